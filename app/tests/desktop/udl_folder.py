"""Desktop test of the User Defined Language folder: the command saves pending changes, has the
back end create the folder in the configuration folder and hands it to the system's opener.
Run with: xvfb-run -a python3 app/tests/desktop/udl_folder.py BUILD_BIN_DIR"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402


class UdlFolder(smoke.EditorCase):

    def install_opener(self):
        """An xdg-open first on the PATH that logs what it was asked to open."""
        bin_dir = os.path.join(self.sandbox.root, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        log = os.path.join(self.sandbox.root, "opened.log")
        script = os.path.join(bin_dir, "xdg-open")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        self.sandbox.env["PATH"] = bin_dir + os.pathsep + self.sandbox.env.get("PATH", "")
        return log

    def test_open_folder_creates_the_folder_and_hands_it_to_the_opener(self):
        log = self.install_opener()
        s = self.start()
        folder = os.path.join(self.sandbox.app_config, "userDefineLangs")
        self.assertFalse(os.path.exists(folder))
        # A definition created just before is saved first.
        s.execute_async("__vl.commands.execute('udl.create', {name: 'Foo'}, 'api')"
                        ".then(() => __vl.commands.execute('udl.openFolder', undefined, 'api')).then(done)")
        self.assertTrue(os.path.isdir(folder))
        self.assertTrue(os.path.isfile(os.path.join(folder, "Foo.xml")))
        deadline = time.time() + smoke.DEADLINE
        while time.time() < deadline and not os.path.exists(log):
            time.sleep(0.1)
        with open(log) as f:
            self.assertEqual(f.read().splitlines(), [folder])
        self.assertEqual(s.execute("return __vl.notifications.items.get().filter((n) => n.kind === 'error').length"),
                         0)


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
