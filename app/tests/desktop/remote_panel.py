"""Desktop test of the Remote panel against OpenSSH's sshd, run here as the current user on
127.0.0.1 with a key login: a folder shown in the tree and then removed on the server is marked
unavailable on refresh, with the server's message as its tooltip, and keeps the rows it showed.
Run with: xvfb-run -a python3 app/tests/desktop/remote_panel.py BUILD_BIN_DIR"""

import getpass
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402


class Sshd:
    """sshd on a free 127.0.0.1 port with its own host key; only `userkey` may log in."""

    def __init__(self, folder, log):
        os.makedirs(folder)
        if os.getuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
        for name in ("hostkey", "userkey"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(folder, name)],
                           check=True)
        shutil.copy(os.path.join(folder, "userkey.pub"), os.path.join(folder, "authorized_keys"))
        self.key = os.path.join(folder, "userkey")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as f:
            f.write(f"ListenAddress 127.0.0.1\nPort {self.port}\nHostKey {folder}/hostkey\n"
                    f"AuthorizedKeysFile {folder}/authorized_keys\nPubkeyAuthentication yes\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                    f"PidFile {folder}/sshd.pid\nSubsystem sftp internal-sftp\n")
        self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stdout=log,
                                        stderr=subprocess.STDOUT)
        deadline = time.time() + smoke.DEADLINE
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.time() > deadline:
                    raise RuntimeError("sshd did not start")
                time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


ROW = "document.querySelector(`.vl-remote-row[data-path=\"${arguments[0]}\"]`)"


class RemotePanel(smoke.EditorCase):

    def setUp(self):
        super().setUp()
        self.sshd_log = self.sandbox.log("sshd")
        self.sshd = Sshd(os.path.join(self.sandbox.root, "sshd"), self.sshd_log)

    def tearDown(self):
        self.sshd.stop()
        self.sshd_log.close()
        super().tearDown()

    def test_a_folder_removed_on_the_server_shows_unavailable_and_keeps_its_rows(self):
        served = os.path.join(self.sandbox.root, "served")
        os.makedirs(os.path.join(served, "site", "docs"))
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(served, "site", "docs", name), "w") as f:
                f.write(name)
        site = {"id": "s1", "name": "Test server", "protocol": "sftp", "host": "127.0.0.1",
                "port": self.sshd.port, "user": getpass.getuser(), "auth": "keyFile", "keyPath": self.sshd.key,
                "initialDir": served}
        os.makedirs(os.path.join(self.sandbox.app_config, "remote"))
        with open(os.path.join(self.sandbox.app_config, "remote", "sites.json"), "w") as f:
            json.dump({"version": 1, "sites": [site]}, f)

        s = self.start()
        s.wait_for("return __vl.commands.has('remote.togglePanel')")
        s.execute("__vl.commands.execute('remote.connect', {siteId: 's1'}); return null")
        # A first connection asks about the server's key.
        s.wait_for("return [...document.querySelectorAll('.vl-dialog button')]"
                   ".some((b) => b.textContent === 'Trust and Connect')")
        s.execute("[...document.querySelectorAll('.vl-dialog button')]"
                  ".find((b) => b.textContent === 'Trust and Connect').click(); return null")
        folder = f"{served}/site"
        docs = f"{folder}/docs"
        s.wait_for(f"return !!{ROW}", smoke.DEADLINE, folder)
        s.execute("__vl.commands.execute('remote.open', {siteId: 's1', path: arguments[0]}); return null", folder)
        s.wait_for(f"return !!{ROW}", smoke.DEADLINE, docs)
        s.execute("__vl.commands.execute('remote.open', {siteId: 's1', path: arguments[0]}); return null", docs)
        s.wait_for(f"return !!{ROW}", smoke.DEADLINE, f"{docs}/b.txt")

        shutil.rmtree(os.path.join(served, "site", "docs"))
        expected = s.execute_async("__vl.backend.remoteList('s1', arguments[0]).then("
                                   "() => done(null), (error) => done(error.message))", docs)
        self.assertTrue(expected)
        s.execute_async("__vl.commands.execute('remote.refresh', {siteId: 's1', path: arguments[0]}).then(done)", docs)
        marker = s.wait_for(f"const m = {ROW}?.querySelector('.vl-remote-unavailable');"
                            " return m && [m.textContent, m.title]", smoke.DEADLINE, docs)
        self.assertEqual(marker, ["(unavailable)", expected])
        rows = s.execute("return [...document.querySelectorAll('.vl-remote-row')].map((r) => r.dataset.name)")
        self.assertIn("a.txt", rows)
        self.assertIn("b.txt", rows)


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
