"""Desktop test of the paged viewer on a real 1 GiB file: it opens paged and goes to its last line.
Run with: xvfb-run -a python3 app/tests/desktop/large_file.py BUILD_BIN_DIR
The file is generated in the test's temporary folder and removed with it; with too little free
space there the test is skipped and says how much it needs."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

LINES = 10_000_000
LINE_BYTES = 108  # 10,000,000 lines of 108 bytes: 1.08 GB, just over 1 GiB
MARGIN = 512 * 2**20


def line_text(n):
    """Line n (1-based) without its line feed."""
    head = f"line {n:09d} "
    return head + "x" * (LINE_BYTES - 1 - len(head))


def write_numbered_lines(path, lines=LINES):
    """Lines "line 000000001 xxx…" of LINE_BYTES bytes each; the last one has no line feed, so
    the last line of the file is the last numbered one."""
    batch = 100_000
    with open(path, "w", encoding="ascii") as f:
        for start in range(1, lines + 1, batch):
            stop = min(lines, start + batch - 1)
            f.write("\n".join(line_text(n) for n in range(start, stop + 1)))
            if stop < lines:
                f.write("\n")
    return lines * LINE_BYTES - 1


def needed_bytes(lines=LINES):
    return lines * LINE_BYTES + MARGIN


ROW_TEXT = "document.querySelector(arguments[0])?.textContent"


class LargeFileDesktop(smoke.EditorCase):

    def test_opens_a_1_gib_file_paged_and_goes_to_its_last_line(self):
        free = shutil.disk_usage(self.sandbox.root).free
        if free < needed_bytes():
            self.skipTest(f"needs {needed_bytes() / 2**30:.1f} GiB free in {self.sandbox.root}, has {free / 2**30:.1f} GiB")
        path = os.path.join(self.sandbox.work, "huge.log")
        size = write_numbered_lines(path)
        self.assertGreaterEqual(size, 2**30)

        s = self.start(path)
        s.wait_for("const d = __vl.docs.active(); return !!d && !!d.paged", 120)
        self.assertEqual(s.execute("return __vl.docs.active().largeFile"), {"mode": "paged", "size": size})
        s.wait_for(f"return ({ROW_TEXT}) === arguments[1]", 120, '.vl-paged-row[data-line="1"]', line_text(1))

        # Asked for while the index may still be growing: kept until the line is indexed.
        s.execute("__vl.docs.goTo(__vl.docs.active(), arguments[0])", LINES)
        s.wait_for("return __vl.docs.active().paged.progress.get().done", 600)
        s.wait_for(f"return ({ROW_TEXT}) === arguments[1]", 120, f'.vl-paged-row.caret[data-line="{LINES}"]', line_text(LINES))
        self.assertEqual(s.execute("return document.querySelector('.vl-paged-lines').textContent"), "10,000,000 lines")
        self.assertEqual(s.execute("return __vl.docs.active().paged.navigator.currentLine()"), LINES)


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
