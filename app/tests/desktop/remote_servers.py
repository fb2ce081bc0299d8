"""What the desktop tests of Remote Files share: child processes that end with the test, and the
paramiko SSH server of the remote tests on 127.0.0.1 serving a folder of the test's sandbox."""

import json
import os
import select
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SSH_SERVER = os.path.join(ROOT, "remote", "tests", "fixtures", "ssh_server.py")

# Clicks the dialog button with this text; false while there is none.
CLICK_BUTTON = """
const button = [...document.querySelectorAll('.vl-dialog button')].find((b) => b.textContent === arguments[0]);
if (!button) return false;
button.click();
return true;
"""


class RemoteServerCase(smoke.EditorCase):
    """An editor test with child processes, which end after the editor."""

    def setUp(self):
        super().setUp()
        self.children = []

    def tearDown(self):
        # The editor goes first, while what it talks to is still there.
        if self.session:
            self.session.close()
            self.session = None
        for child in reversed(self.children):
            try:
                os.killpg(child.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
            if child.stdout:
                child.stdout.close()
        super().tearDown()

    def spawn(self, argv, log_name, **kwargs):
        with self.sandbox.log(log_name) as log:
            child = subprocess.Popen(argv, env=self.sandbox.env, cwd=self.sandbox.work, start_new_session=True,
                                     stderr=log, **kwargs)
        self.children.append(child)
        return child

    def start_ssh_server(self, user, password):
        """Starts the server for one user; its port, and the folder it serves as "/"."""
        key = os.path.join(self.sandbox.root, "host_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key], check=True)
        served = os.path.join(self.sandbox.root, "served")
        os.makedirs(served)
        # Debian's python3, which has paramiko.
        server = self.spawn(["/usr/bin/python3", SSH_SERVER, "--host-key", key, "--root", served,
                             "--log", os.path.join(self.sandbox.root, "ssh-server-requests.txt"),
                             "--user", user, "--password", password], "ssh-server", stdout=subprocess.PIPE)
        ready, _, _ = select.select([server.stdout], [], [], 60)
        self.assertTrue(ready, "the SSH server printed no port")
        return int(server.stdout.readline()), served

    def write_sites(self, sites):
        os.makedirs(os.path.join(self.sandbox.app_config, "remote"), exist_ok=True)
        with open(os.path.join(self.sandbox.app_config, "remote", "sites.json"), "w") as f:
            json.dump({"version": 1, "sites": sites}, f)

    def find(self, selector):
        found = self.session.cmd("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(found.values()))

    def type_password(self, password):
        """Answers the connect flow's password prompt."""
        s = self.session
        s.wait_for("return !!document.querySelector('.vl-remote-secret input[type=\"password\"]')")
        field = self.find('.vl-remote-secret input[type="password"]')
        s.cmd("POST", f"/element/{field}/value", {"text": password})
        s.wait_for(CLICK_BUTTON, smoke.DEADLINE, "Connect")
