"""Desktop test of the HTML preview's frame: with scripts on, neither the page's own script nor
its parent can navigate the frame to a loopback server started here; the server never sees it.
Run with: xvfb-run -a python3 app/tests/desktop/htmlpreview.py BUILD_BIN_DIR"""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "http_server.py")


class HtmlPreviewFrame(smoke.EditorCase):

    def setUp(self):
        super().setUp()
        self.server = subprocess.Popen([sys.executable, FIXTURE], stdout=subprocess.PIPE, text=True)
        self.base = f"http://127.0.0.1:{int(self.server.stdout.readline())}"

    def tearDown(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()
        super().tearDown()

    def seen(self):
        with urllib.request.urlopen(self.base + "/seen", timeout=30) as reply:
            return json.loads(reply.read())

    def test_frame_never_navigates_away(self):
        page = os.path.join(self.sandbox.work, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><p id="out">page</p>'
                    f'<script>location.href = "{self.base}/from-script?secret=1";</script>')
        s = self.start(page)
        s.wait_for("return __vl.docs.active()?.meta.languageId === 'html'"
                   " && !!__vl.commands.get('htmlPreview.toggle')", 60)
        s.execute("""
__vl.settings.set('htmlPreview.runScripts', true);
__vl.commands.execute('htmlPreview.toggle');""")
        s.wait_for("const f = document.querySelector('iframe.vl-htmlpreview-frame');"
                   " return !!f && f.getAttribute('sandbox') === 'allow-scripts' && f.srcdoc.includes('from-script')", 60)
        # The parent may navigate its child frame too; that is refused the same way.
        s.execute("document.querySelector('iframe.vl-htmlpreview-frame').contentWindow.location = arguments[0];",
                  self.base + "/from-parent?secret=2")
        # The page's own policy (frame-src, script-src) already stops both of those; the shell's
        # navigation rule is what stops the top page itself from going to the server.
        s.execute("setTimeout(() => { location.href = arguments[0]; }, 0);", self.base + "/from-top?secret=3")
        # A request the app makes on purpose, sent after the navigations were decided on.
        reply = s.execute_async("""
__vl.backend.httpRequest({ method: 'GET', url: arguments[0], headers: [], timeoutMs: 30000,
  followRedirects: false, verifyTls: true, decompress: true, maxBytes: 1048576 }).then(
  (r) => done({ status: r.status }), (e) => done({ error: String(e && e.message || e) }));""",
                                self.base + "/hello")
        self.assertEqual(reply, {"status": 200})
        deadline = time.monotonic() + 30
        while "/hello" not in self.seen() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.seen(), ["/hello"])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
