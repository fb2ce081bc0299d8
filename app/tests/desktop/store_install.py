"""Desktop test of the plugin store with the real back end: a signed registry list served over
HTTPS from 127.0.0.1 with a certificate of a test CA (handed to curl through CURL_CA_BUNDLE), its
index signed with minisign, and a package installed into the real plugins folder.
Run with: xvfb-run -a python3 app/tests/desktop/store_install.py BUILD_BIN_DIR"""

import hashlib
import http.server
import io
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

MANIFEST = {
    "id": "acme.hello",
    "name": "Hello Plugin",
    "version": "1.0.0",
    "publisher": "acme",
    "description": "Says hello",
    "engines": {"vantorel": ">=0.0.0"},
    "apiVersion": 1,
    "permissions": {"notifications": True},
    "contributes": {"commands": [{"id": "acme.hello.say", "title": "Say Hello",
                                  "action": {"type": "showMessage", "message": "Hello!"}}]},
}


def run(folder, *args):
    subprocess.run(args, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """A test CA and a server certificate for 127.0.0.1 signed by it."""
    run(folder, "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-subj", "/CN=Fennimar test CA", "-keyout", "ca.key", "-out", "ca.pem")
    run(folder, "openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run(folder, "openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")


class Files(http.server.BaseHTTPRequestHandler):
    files = {}

    def do_GET(self):
        body = Files.files.get(self.path)
        if body is None:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class StoreInstall(smoke.EditorCase):

    def setUp(self):
        super().setUp()
        keys = os.path.join(self.sandbox.root, "keys")
        os.makedirs(keys)
        make_certificates(keys)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(keys, "server.pem"), os.path.join(keys, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        base = f"https://127.0.0.1:{self.server.server_address[1]}"

        package = io.BytesIO()
        with zipfile.ZipFile(package, "w") as z:
            z.writestr("plugin.json", json.dumps(MANIFEST))
        package = package.getvalue()
        entry = dict(MANIFEST, download=f"{base}/acme.hello-1.0.0.zip",
                     sha256=hashlib.sha256(package).hexdigest(), size=len(package))
        index = json.dumps({"schema": 1, "plugins": [entry]}).encode()
        with open(os.path.join(keys, "index.json"), "wb") as f:
            f.write(index)
        run(keys, "minisign", "-G", "-W", "-p", "registry.pub", "-s", "registry.key")
        run(keys, "minisign", "-S", "-s", "registry.key", "-m", "index.json", "-t", "test registry")
        with open(os.path.join(keys, "index.json.minisig"), "rb") as f:
            signature = f.read()
        with open(os.path.join(keys, "registry.pub")) as f:
            self.public_key = f.read().strip().splitlines()[-1]
        Files.files = {"/index.json": index, "/index.json.minisig": signature,
                       "/acme.hello-1.0.0.zip": package}
        self.registry = f"{base}/index.json"
        self.sandbox.env["CURL_CA_BUNDLE"] = os.path.join(keys, "ca.pem")

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        super().tearDown()

    def test_a_signed_list_installs_into_the_plugins_folder(self):
        s = self.start()
        s.execute("__vl.settings.setMany({'plugins.registryUrl': arguments[0],"
                  " 'plugins.registryPublicKey': arguments[1]});"
                  "__vl.commands.execute('plugins.admin', { tab: 'available' });",
                  self.registry, self.public_key)
        status = s.wait_for("const e = document.querySelector('.vl-pstore-status-text');"
                            "return e && !/Loading/.test(e.textContent) && e.textContent")
        self.assertEqual(status, "1 plugin in the list")
        s.wait_for("const b = document.querySelector('.vl-padmin-row[data-plugin=\"acme.hello\"] .vl-btn-primary');"
                   "if (!b) return false; b.click(); return true;")
        self.record_notifications()
        s.wait_for("const b = document.querySelector('.vl-pstore-consent button[data-primary=\"true\"]');"
                   "if (!b) return false; b.click(); return true;")
        installed = os.path.join(self.sandbox.app_config, "plugins", "acme.hello", "plugin.json")
        deadline = time.time() + smoke.DEADLINE
        while not os.path.exists(installed):
            if time.time() > deadline:
                self.fail("the plugin did not reach the plugins folder")
            time.sleep(0.1)
        with open(installed) as f:
            self.assertEqual(json.load(f)["version"], "1.0.0")
        s.wait_for("return window.__vlNotes.some((n) => n.message.includes('Hello Plugin 1.0.0 was installed'))")
        self.assertEqual(os.listdir(os.path.join(self.sandbox.app_config, "plugins", ".staging"))
                         if os.path.isdir(os.path.join(self.sandbox.app_config, "plugins", ".staging")) else [], [])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
