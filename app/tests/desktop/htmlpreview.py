"""Desktop tests of the HTML preview's frame. With scripts on, the page's scripts run in a frame
the host serves from an origin of its own; neither they nor the parent can navigate that frame
to a loopback server started here, nor reach the command scheme. With scripts off, a click on an
SVG link goes nowhere. The server records every request, so "never" is checked on its side.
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
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
FRAME = "iframe.vl-htmlpreview-frame"

# Every way a script has to take its frame somewhere else, one after the other, then a mark
# that they were all tried. `BASE` is replaced by the server's address.
NAVIGATIONS = """
const out = document.getElementById('out');
out.textContent = 'script ran';
const sheet = [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join('')).join('');
const tries = [
  () => { location.href = 'BASE/from-location?css=' + encodeURIComponent(sheet); },
  () => { const m = document.createElement('meta'); m.httpEquiv = 'refresh';
          m.content = '0;url=BASE/from-refresh'; document.head.append(m); },
  () => { const a = document.createElement('a'); a.href = 'BASE/from-link'; document.body.append(a); a.click(); },
  () => { const f = document.createElement('form'); f.action = 'BASE/from-form'; f.method = 'get';
          document.body.append(f); f.submit(); },
  () => { window.open('BASE/from-open'); },
  () => { top.location = 'BASE/from-top'; },
];
const results = [];
for (const t of tries) { try { t(); results.push('tried'); } catch (e) { results.push('threw'); } }
fetch('vl-ipc://localhost/bootstrap', { method: 'POST', body: '{}' }).then(
  () => { document.getElementById('ipc').textContent = 'answered'; },
  () => { document.getElementById('ipc').textContent = 'refused'; });
setTimeout(() => { document.getElementById('done').textContent = results.length + ' tried'; }, 500);
"""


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

    def only_the_app_reached_the_server(self, s):
        """A request the app makes on purpose, after every navigation was decided on: the server
        must have seen that one and nothing else."""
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

    def open_preview(self, page, scripts):
        s = self.start(page)
        s.wait_for("return __vl.docs.active()?.meta.languageId === 'html'"
                   " && !!__vl.commands.get('htmlPreview.toggle')")
        s.execute("__vl.settings.set('htmlPreview.runScripts', arguments[0]);"
                  " __vl.commands.execute('htmlPreview.toggle');", scripts)
        return s

    def enter_frame(self, s):
        frame = s.cmd("POST", "/element", {"using": "css selector", "value": FRAME})
        s.cmd("POST", "/frame", {"id": frame})

    def text_in_frame(self, s, selector, expected, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            value = s.execute("const e = document.querySelector(arguments[0]); return e && e.textContent;", selector)
            if value == expected or time.monotonic() > deadline:
                return value
            time.sleep(0.1)

    def test_scripts_run_isolated_and_the_frame_never_navigates_away(self):
        site = os.path.join(self.sandbox.work, "site")
        os.makedirs(site)
        with open(os.path.join(self.sandbox.work, "secret.css"), "w", encoding="utf-8") as f:
            f.write("p { --secret: 'outside-the-folder'; }")
        os.symlink(os.path.join(self.sandbox.work, "secret.css"), os.path.join(site, "linked.css"))
        with open(os.path.join(site, "own.css"), "w", encoding="utf-8") as f:
            f.write("p { --own: 'inside'; }")
        page = os.path.join(site, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><html><head>'
                    '<link rel="stylesheet" href="own.css">'
                    '<link rel="stylesheet" href="../secret.css">'
                    '<link rel="stylesheet" href="linked.css">'
                    '</head><body><p id="out">page</p><p id="ipc">waiting</p><p id="done"></p>'
                    f'<script>{NAVIGATIONS.replace("BASE", self.base)}</script></body></html>')
        s = self.open_preview(page, True)
        src = s.wait_for(f"const f = document.querySelector('{FRAME}');"
                         " return f && f.getAttribute('sandbox') === 'allow-scripts' && f.src;")
        self.assertRegex(src, r"^vl-preview://[0-9a-f]{64}/$")

        self.enter_frame(s)
        # The script ran in the frame and wrote into its own document, which is still there.
        self.assertEqual(self.text_in_frame(s, "#done", "6 tried"), "6 tried")
        self.assertEqual(self.text_in_frame(s, "#out", "script ran"), "script ran")
        self.assertEqual(self.text_in_frame(s, "#ipc", "refused"), "refused")
        html = s.execute("return document.documentElement.outerHTML")
        self.assertIn("--own: 'inside'", html)
        self.assertNotIn("outside-the-folder", html)
        self.assertEqual(s.execute("return location.href"), src)
        s.cmd("POST", "/frame/parent", {})

        # The parent may navigate its child frame too; that is refused the same way.
        s.execute(f"document.querySelector('{FRAME}').contentWindow.location = arguments[0];",
                  self.base + "/from-parent")
        self.only_the_app_reached_the_server(s)
        self.assertEqual(s.execute(f"return document.querySelector('{FRAME}').src"), src)

    def test_a_click_on_an_svg_link_stays_in_the_static_frame(self):
        page = os.path.join(self.sandbox.work, "svg.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><html><body><p id="out">static</p>'
                    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
                    ' width="200" height="100">'
                    f'<a id="svg-link" xlink:href="{self.base}/from-svg-click">'
                    '<rect width="200" height="100" fill="blue"/></a></svg></body></html>')
        s = self.open_preview(page, False)
        s.wait_for(f"const f = document.querySelector('{FRAME}');"
                   " return f && f.getAttribute('sandbox') === 'allow-same-origin'"
                   " && !!f.contentDocument?.getElementById('svg-link');")
        self.enter_frame(s)
        link = s.cmd("POST", "/element", {"using": "css selector", "value": "#svg-link rect"})
        s.cmd("POST", f"/element/{link[ELEMENT]}/click", {})
        self.assertEqual(self.text_in_frame(s, "#out", "static"), "static")
        s.cmd("POST", "/frame/parent", {})
        self.only_the_app_reached_the_server(s)

    def test_open_in_browser_shows_the_saved_file_in_the_browser_not_its_default_application(self):
        browser_log = self.sandbox.install_fake_opener()
        # Another program owns HTML files, as this editor may: it must never be started.
        html_log = os.path.join(self.sandbox.root, "html-app.log")
        script = os.path.join(self.sandbox.root, "fake-html-app.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{html_log}"\n')
        os.chmod(script, 0o755)
        apps = os.path.join(self.sandbox.env["XDG_DATA_HOME"], "applications")
        with open(os.path.join(apps, "vl-fake-html.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake HTML app\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType=text/html;\n")
        with open(os.path.join(self.sandbox.config, "mimeapps.list"), "a") as f:
            f.write("text/html=vl-fake-html.desktop\n")
        page = os.path.join(self.sandbox.work, "my page#1.html")
        with open(page, "w") as f:
            f.write("<!DOCTYPE html>\n<html><head><title>t</title></head><body><p>hi</p></body></html>\n")

        s = self.start(page)
        s.wait_for("return __vl.docs.active()?.meta.languageId === 'html'"
                   " && !!__vl.commands.get('htmlPreview.openInBrowser')")
        self.assertTrue(s.execute_async(
            "__vl.commands.execute('htmlPreview.openInBrowser').then(done, (e) => done(String(e)))"))
        deadline = time.monotonic() + 30
        while not (os.path.exists(browser_log) or os.path.exists(html_log)) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists(html_log))
        # GLib hands a browser whose command takes an address (%u) a local file as its path.
        with open(browser_log) as f:
            self.assertIn(f.read().splitlines(), [[page], ["file://" + self.sandbox.work + "/my%20page%231.html"]])
        self.assertFalse(os.path.exists(html_log))
        # Addresses from documents still reach the opener only as https.
        error = s.execute_async(
            "__vl.backend.openExternal(arguments[0]).then(() => done('opened'), (e) => done(String(e.code)))",
            "file://" + page)
        self.assertEqual(error, "invalidInput")


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
