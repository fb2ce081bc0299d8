"""Desktop tests of a plugin panel in WebKitGTK: the panel's sandboxed srcdoc frame runs the bridge
(admitted by its digest in both the window's and the page's policy), but cannot reach the host
bridge of the top page, load an image from the network, or call the command scheme.
Run with: xvfb-run -a python3 app/tests/desktop/plugin_panels.py BUILD_BIN_DIR"""

import http.server
import json
import os
import sys
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

MANIFEST = {
    "id": "acme.panel",
    "name": "Panel Plugin",
    "version": "1.0.0",
    "publisher": "acme",
    "description": "Shows a panel",
    "engines": {"vantorel": ">=0.0.0"},
    "apiVersion": 1,
    "main": "main.js",
    "activationEvents": ["onView:main"],
    "contributes": {"panels": [{"id": "main", "title": "Acme Panel", "region": "bottom", "html": "main.html"}]},
}

PAGE = """<!doctype html><html><body>
<p id="heard"></p>
<button id="go" data-vl-message="show">Show</button>
<img id="pic" alt="picture">
</body></html>"""

# A click on the marked button points the image where the button's data says; every event heard
# is written into the page.
MAIN = """
exports.activate = () => {
  vl.panels.onMessage((panelId, message) => {
    const updates = [{ selector: '#heard', text: message.event }];
    if (message.event === 'click') updates.push({ selector: '#pic', attributes: { src: message.data.url } });
    vl.panels.postMessage(panelId, updates);
  });
};
"""

FRAME = 'iframe.vl-plugin-panel-frame[data-plugin="acme.panel"]'


class Requests(http.server.BaseHTTPRequestHandler):
    paths = []

    def do_GET(self):
        Requests.paths.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "image/gif")
        self.end_headers()
        self.wfile.write(b"GIF89a")

    def log_message(self, *args):
        pass


class PluginPanels(smoke.EditorCase):

    def setUp(self):
        super().setUp()
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Requests)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        Requests.paths = []
        folder = os.path.join(self.sandbox.app_config, "plugins", "acme.panel")
        os.makedirs(folder)
        for name, text in (("plugin.json", json.dumps(MANIFEST)), ("main.html", PAGE), ("main.js", MAIN)):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        super().tearDown()

    def in_frame(self, script, *args):
        s = self.session
        frame = s.cmd("POST", "/element", {"using": "css selector", "value": FRAME})
        s.cmd("POST", "/frame", {"id": frame})
        try:
            return s.execute(script, *args)
        finally:
            s.cmd("POST", "/frame/parent", {})

    def wait_in_frame(self, script, *args, timeout=smoke.DEADLINE):
        deadline = time.time() + timeout
        while not self.in_frame(script, *args):
            if time.time() > deadline:
                self.fail(f"timed out waiting in the panel for: {script}")
            time.sleep(0.1)

    def test_the_frame_runs_the_bridge_but_reaches_neither_the_host_nor_the_network(self):
        s = self.start()
        s.wait_for("return !!__vl.commands.get('plugins.panel.acme.panel.main')")
        s.execute("__vl.commands.execute('plugins.panel.acme.panel.main')")
        self.assertEqual(s.wait_for("const f = document.querySelector(arguments[0]);"
                                    "return f && f.getAttribute('sandbox')", smoke.DEADLINE, FRAME), "allow-scripts")
        # The bridge ran: the worker heard "ready" and its answer arrived, the theme too.
        self.wait_in_frame("return document.getElementById('heard').textContent === 'ready'")
        self.assertNotEqual(self.in_frame(
            "return document.documentElement.style.getPropertyValue('--vl-bg')"), "")

        reach = self.in_frame("""
try { return typeof parent.__vlHost; } catch (e) { return 'blocked: ' + e.name; }""")
        self.assertEqual(reach, "blocked: SecurityError")

        url = f"http://127.0.0.1:{self.server.server_address[1]}/pixel.gif"
        self.in_frame("const b = document.getElementById('go'); b.dataset.url = arguments[0]; b.click();", url)
        self.wait_in_frame("return document.getElementById('pic').getAttribute('src') === arguments[0]"
                           " && document.getElementById('pic').complete", url)
        self.assertEqual(self.in_frame("return document.getElementById('pic').naturalWidth"), 0)
        self.assertEqual(Requests.paths, [])
        # The server does answer requests that are let through.
        with urllib.request.urlopen(url + "?control", timeout=10) as r:
            r.read()
        self.assertEqual(Requests.paths, ["/pixel.gif?control"])

        frame = s.cmd("POST", "/element", {"using": "css selector", "value": FRAME})
        s.cmd("POST", "/frame", {"id": frame})
        try:
            called = s.execute_async("""
fetch('vl-ipc://localhost/config_write', { method: 'POST', body: JSON.stringify({ name: 'from-panel.json', data: '{}' }) })
  .then((r) => done(r.status), (e) => done('failed'));""")
        finally:
            s.cmd("POST", "/frame/parent", {})
        self.assertIn(called, ("failed", 403))
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.app_config, "from-panel.json")))


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
