"""Desktop test of the rich copy: "Copy All Formats" puts text, HTML and RTF on the X clipboard,
read back by another program (xclip).
Run with: xvfb-run -a python3 app/tests/desktop/rich_copy.py BUILD_BIN_DIR"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402


def xclip(*args):
    return subprocess.run(["xclip", "-selection", "clipboard", *args, "-o"], capture_output=True, timeout=30).stdout


class RichCopy(smoke.EditorCase):

    @unittest.skipUnless(shutil.which("xclip"), "xclip is not installed")
    def test_copy_all_formats_offers_html_and_rtf(self):
        source = os.path.join(self.sandbox.work, "main.c")
        with open(source, "w") as f:
            f.write('int main(void) {\n\treturn puts("caf\u00e9 {x}");\n}\n')
        s = self.start(source)
        s.wait_for("return __vl.docs.active() && __vl.docs.active().path === arguments[0]", smoke.DEADLINE, source)
        self.record_notifications()
        result = s.execute_async(
            "__vl.commands.execute('export.copyAll', {selection: false}, 'api').then(done)")
        self.assertTrue(result)
        deadline = time.time() + smoke.DEADLINE
        targets = []
        while time.time() < deadline and "text/rtf" not in targets:
            targets = xclip("-t", "TARGETS").decode().split()
            time.sleep(0.1)
        for target in ("UTF8_STRING", "text/html", "text/rtf", "application/rtf"):
            self.assertIn(target, targets)
        rtf = xclip("-t", "text/rtf")
        self.assertTrue(rtf.startswith(b"{\\rtf1"), rtf[:40])
        self.assertIn(b"caf\\u233? \\{x\\}", rtf)
        self.assertTrue(all(b < 0x80 for b in rtf))
        html = xclip("-t", "text/html").decode()
        self.assertTrue(html.startswith('<meta charset="utf-8"><pre style="'), html[:60])
        self.assertIn("caf\u00e9 {x}", html)
        self.assertEqual(xclip("-t", "UTF8_STRING").decode(), 'int main(void) {\n\treturn puts("caf\u00e9 {x}");\n}\n')
        self.assertIn("Copied as HTML, RTF and plain text.", self.notification_messages())


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
