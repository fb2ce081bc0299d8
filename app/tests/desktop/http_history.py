"""Desktop test of the HTTP client: a request with a bearer token to a loopback server started
here reaches the server with the token, and the history file in the real configuration folder
does not hold it.
Run with: xvfb-run -a python3 app/tests/desktop/http_history.py BUILD_BIN_DIR"""

import http.server
import json
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

TOKEN = "tok-7f3a9c-never-stored"
# A body large enough to reach the page as shared memory, with no byte where its neighbour is.
LARGE = bytes((i * 7 + i // 251) % 256 for i in range((3 << 20) + 12345))


class Recorder(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.headers.get("Authorization"))
        body = LARGE if self.path == "/large" else b'{"ok": true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class HttpHistory(smoke.EditorCase):

    def setUp(self):
        super().setUp()
        Recorder.seen = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        super().tearDown()

    def test_bearer_token_stays_out_of_history(self):
        s = self.start()
        url = f"http://127.0.0.1:{self.server.server_address[1]}/items"
        s.wait_for("return !!__vl.commands.get('http.openClient')")
        s.execute("""
const app = __vl;
app.commands.execute('http.openClient');
app.commands.execute('http.newRequest');""")
        s.wait_for("return !!document.querySelector('.vl-http-address input')")
        # The draft is edited through the tab's own fields, then sent with its Send button.
        s.execute("""
const set = (input, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
set(document.querySelector('.vl-http-address input'), arguments[0]);
document.querySelector('.vl-http-tabs button[data-tab="auth"]').click();""", url)
        s.wait_for("return !!document.querySelector('select[name=\"authType\"]')")
        s.execute("""
const select = document.querySelector('select[name="authType"]');
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'bearer');
select.dispatchEvent(new Event('change', { bubbles: true }));""")
        s.wait_for("return !!document.querySelector('input[name=\"token\"]')")
        s.execute("""
const input = document.querySelector('input[name="token"]');
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
input.dispatchEvent(new Event('input', { bubbles: true }));
[...document.querySelectorAll('.vl-http-requestbar button')].find((b) => b.textContent === 'Send').click();""", TOKEN)
        s.wait_for("return !!document.querySelector('.vl-http-status[data-status=\"200\"]')")
        self.assertEqual(Recorder.seen, ["Bearer " + TOKEN])

        history = os.path.join(self.sandbox.app_config, "http", "history.json")
        deadline = time.monotonic() + 60
        while not os.path.exists(history) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(history, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn(TOKEN, text)
        entry = json.loads(text)["entries"][0]
        self.assertEqual(entry["status"], 200)
        self.assertEqual(entry["request"]["url"], url)
        self.assertEqual(entry["request"]["auth"]["type"], "bearer")
        self.assertEqual(entry["request"]["auth"]["token"], "")
        self.assertEqual(os.stat(history).st_mode & 0o777, 0o600)

    def test_large_body_reaches_the_page_whole(self):
        s = self.start()
        url = f"http://127.0.0.1:{self.server.server_address[1]}/large"
        s.wait_for("return !!window.__vl && !!__vl.backend")
        reply = s.execute_async("""
__vl.backend.httpRequest({ method: 'GET', url: arguments[0], headers: [], timeoutMs: 30000,
  followRedirects: false, verifyTls: true, decompress: false, maxBytes: arguments[1] }).then(
  (r) => {
    let sum = 0;
    for (let i = 0; i < r.body.length; i++) sum = (sum * 31 + r.body[i]) >>> 0;
    done({ status: r.status, length: r.body.length, bodySize: r.bodySize, truncated: r.truncated,
           sum });
  }, (e) => done({ error: String(e && e.message || e) }));""", url, len(LARGE) - 5)
        kept = LARGE[:-5]
        want = 0
        for b in kept:
            want = (want * 31 + b) & 0xFFFFFFFF
        self.assertEqual(reply, {"status": 200, "length": len(kept), "bodySize": len(LARGE),
                                 "truncated": True, "sum": want})


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
