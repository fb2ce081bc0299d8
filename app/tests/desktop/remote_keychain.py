"""Desktop test of Remote Files with the system keychain: a password typed into the editor's prompt
with "Save in the system keychain" ticked lands in GNOME Keyring, which runs on a private session
bus in the test's sandbox (a login keyring unlocked with a test password); the server is the
paramiko SSH server of the remote tests on 127.0.0.1.
Run with: xvfb-run -a python3 app/tests/desktop/remote_keychain.py BUILD_BIN_DIR"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402
from remote_servers import CLICK_BUTTON, RemoteServerCase  # noqa: E402

SERVICE = "Fennimar+ Remote Files"
SITE_ID = "keychainsite"
PASSWORD = "correct horse"

BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class RemoteKeychain(RemoteServerCase):

    def setUp(self):
        super().setUp()
        # Nothing of the accessibility bus: the private bus holds the keyring alone.
        self.sandbox.env["NO_AT_BRIDGE"] = "1"
        self.start_keyring()

    def start_keyring(self):
        socket = os.path.join(self.sandbox.root, "bus")
        conf = os.path.join(self.sandbox.root, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONF.format(socket=socket))
        keyring = self.spawn(["dbus-run-session", f"--config-file={conf}", "--", "gnome-keyring-daemon",
                              "--foreground", "--unlock", "--components=secrets"], "keyring",
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        keyring.stdin.write(b"keyring test password")
        keyring.stdin.close()
        self.sandbox.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={socket}"
        deadline = time.time() + smoke.DEADLINE
        while time.time() < deadline:
            self.assertIsNone(keyring.poll(), "the keyring's session ended")
            owner = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"], env=self.sandbox.env,
                                   capture_output=True, text=True)
            if "boolean true" in owner.stdout:
                return
            time.sleep(0.05)
        self.fail("no Secret Service on the private bus")

    def lookup(self):
        return subprocess.run(["secret-tool", "lookup", "service", SERVICE, "account", f"site:{SITE_ID}"],
                              env=self.sandbox.env, capture_output=True, text=True)

    def test_a_password_saved_from_the_prompt_goes_to_the_keychain(self):
        port, _ = self.start_ssh_server("tester", PASSWORD)
        self.assertNotEqual(self.lookup().returncode, 0)
        self.write_sites([{"id": SITE_ID, "name": "Paramiko", "protocol": "sftp", "host": "127.0.0.1", "port": port,
                           "user": "tester", "auth": "password"}])

        s = self.start()
        s.wait_for("return __vl.commands.has('remote.connect')")
        s.execute("window.__connected = null; __vl.commands.execute('remote.connect', {siteId: arguments[0]})"
                  ".then((value) => { window.__connected = value; })", SITE_ID)
        s.wait_for("return document.querySelector('.vl-dialog-title')?.textContent === 'Unknown Server'")
        s.wait_for(CLICK_BUTTON, smoke.DEADLINE, "Trust and Connect")

        s.wait_for("return !!document.querySelector('.vl-remote-secret input[type=\"password\"]')")
        self.assertEqual(s.execute("return document.querySelector('.vl-remote-secret-for').textContent"),
                         "Password of tester on Paramiko:")
        box = self.find('.vl-remote-secret input[type="checkbox"]')
        self.assertFalse(s.cmd("GET", f"/element/{box}/selected"))
        s.cmd("POST", f"/element/{box}/click", {})
        self.assertTrue(s.cmd("GET", f"/element/{box}/selected"))
        field = self.find('.vl-remote-secret input[type="password"]')
        s.cmd("POST", f"/element/{field}/value", {"text": PASSWORD})
        s.wait_for(CLICK_BUTTON, smoke.DEADLINE, "Connect")

        self.assertIs(s.wait_for("return window.__connected !== null ? [window.__connected] : null")[0], True)
        self.assertTrue(s.execute("return __vl.context.lookup('remoteConnected')"))
        found = self.lookup()
        self.assertEqual((found.returncode, found.stdout), (0, PASSWORD))
        # The site keeps the choice, never the password.
        with open(os.path.join(self.sandbox.app_config, "remote", "sites.json")) as f:
            text = f.read()
        self.assertNotIn(PASSWORD, text)
        self.assertTrue(json.loads(text)["sites"][0]["savePassword"])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
