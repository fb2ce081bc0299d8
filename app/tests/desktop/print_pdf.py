"""Desktop printing: the page laid out for print goes through WebKit's print operation and GTK's
file printer into a PDF whose first page carries the header band.
Run with: xvfb-run -a python3 app/tests/desktop/print_pdf.py BUILD_BIN_DIR"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smoke import EditorCase  # noqa: E402
import smoke  # noqa: E402

PRINT_NOW = """
__vl.commands.execute('file.printNow', arguments[0]).then(
  (value) => done({ value }), (error) => done({ error: String(error) }));
"""


def first_page_text(pdf):
    return subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], check=True,
                          capture_output=True, text=True).stdout


class DesktopPrint(EditorCase):

    def test_printing_writes_the_header_and_lines_to_the_file_printer(self):
        pdf = os.path.join(self.sandbox.work, "out.pdf")
        self.sandbox.env["VL_PRINT_TO_FILE"] = pdf
        source = os.path.join(self.sandbox.work, "print-sample.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write("".join(f"int value_{n} = {n};\n" for n in range(1, 201)))
        s = self.start(source)
        s.wait_for("return __vl.docs.active()?.path === arguments[0]", smoke.DEADLINE, source)
        result = s.execute_async(PRINT_NOW, {"range": {"from": 1, "to": 120}, "lineNumbers": True})
        self.assertEqual(result, {"value": True})
        # GTK's file printer finishes the file after the operation reports done.
        deadline = time.monotonic() + 60
        text = ""
        while time.monotonic() < deadline:
            if os.path.exists(pdf) and os.path.getsize(pdf) > 0:
                try:
                    text = first_page_text(pdf)
                    if "print-sample.c" in text:
                        break
                except subprocess.CalledProcessError:
                    pass
            time.sleep(0.2)
        self.assertIn("print-sample.c", text)
        self.assertIn("int value_1 = 1;", text)
        self.assertNotIn("int value_121", subprocess.run(["pdftotext", pdf, "-"], capture_output=True,
                                                         text=True).stdout)
        # The application's own window is back: the print nodes do not show on screen.
        self.assertEqual(s.execute("return getComputedStyle(document.getElementById('vl-print-root')).display"),
                         "none")


if __name__ == "__main__":
    smoke.BINARY = os.path.join(os.path.abspath(sys.argv.pop(1)), "fennimar-plus")
    unittest.main()
