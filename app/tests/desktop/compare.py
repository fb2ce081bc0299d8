"""Desktop test: Compare to Last Save re-reads the file through the back end; an edited CRLF file
shows only the edited line as changed.
Run with: xvfb-run -a python3 app/tests/desktop/compare.py BUILD_BIN_DIR"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

SIDES = """
const { docs } = __vl;
const marked = (pane) => {
  const doc = docs.activeIn(pane);
  const view = doc && doc.view;
  if (!view) return null;
  return [...view.contentDOM.querySelectorAll('.cm-line')]
    .map((line, i) => (line.classList.contains('vl-diff-line') ? `${i + 1} ${line.className.match(/vl-diff-(added|removed|changed|moved)/)[1]}` : null))
    .filter((x) => x !== null);
};
return { main: docs.title(docs.activeIn('main')), sub: docs.title(docs.activeIn('sub')), marksMain: marked('main'), marksSub: marked('sub') };
"""


class CompareToLastSave(smoke.EditorCase):

    def test_an_edited_crlf_file_marks_only_the_edited_line(self):
        path = os.path.join(self.sandbox.work, "crlf.txt")
        with open(path, "wb") as f:
            f.write(b"alpha\r\nbeta\r\ngamma\r\ndelta\r\n")
        s = self.start()
        s.execute_async("__vl.docs.open(arguments[0]).then(() => done())", path)
        s.wait_for("return __vl.docs.active() && __vl.docs.active().path === arguments[0]", smoke.DEADLINE, path)
        self.record_notifications()
        s.execute("""
          const doc = __vl.docs.active();
          const at = doc.state.doc.line(3).from;
          doc.dispatch({ changes: { from: at, to: at + 5, insert: 'GAMMA' }, userEvent: 'input' });
          __vl.commands.execute('compare.lastSave');
        """)
        summary = "0 added, 0 removed, 1 changed, 0 moved lines"
        s.wait_for("return window.__vlNotes.some((n) => n.message === arguments[0]) || null", smoke.DEADLINE, summary)
        s.wait_for("return document.querySelectorAll('.vl-compare .vl-diff-line').length === 2 || null")
        sides = s.execute(SIDES)
        self.assertEqual(
            sides,
            {"main": "crlf.txt", "sub": "crlf.txt (last save)", "marksMain": ["3 changed"], "marksSub": ["3 changed"]},
        )
        # The file itself is untouched, CRLF endings included.
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"alpha\r\nbeta\r\ngamma\r\ndelta\r\n")


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
