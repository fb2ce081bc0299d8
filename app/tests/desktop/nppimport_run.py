"""Desktop test of Run commands imported from Notepad++: an imported web address runs through the
real process runner and reaches the opener as one argument, shell code in it left as text.
Run with: xvfb-run -a python3 app/tests/desktop/nppimport_run.py BUILD_BIN_DIR"""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smoke import EditorCase  # noqa: E402
import smoke  # noqa: E402

ADDRESS = "http://127.0.0.1:9/page?q='1'&r=$(touch marker)`touch marker2`"

IMPORT = """
const lists = { imported: [], skipped: [], unsupported: [] };
const input = { internal: [], scintilla: [], macros: [], pluginCommands: 0,
  commands: [{ name: 'Open page', keys: { ctrl: true, alt: true, shift: false, key: 79 }, command: arguments[0] }] };
// The import's code loads on the first ask for its conversions.
__vl.whenService({ id: 'nppimport.conversions' })
  .then((conversions) => conversions.importRunCommands(input, { system: 'linux' }, lists))
  .then(() => done(lists), (e) => done(String(e)));
"""


class NppImportRun(EditorCase):

    def fake_opener(self):
        """An `xdg-open` first on PATH that writes its arguments, one per line, to a log."""
        folder = os.path.join(self.sandbox.root, "bin")
        os.makedirs(folder)
        log = os.path.join(self.sandbox.root, "xdg-open.args")
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$#" "$@" > "{log}.new" && mv "{log}.new" "{log}"\n')
        os.chmod(script, 0o755)
        self.sandbox.env["PATH"] = folder + os.pathsep + self.sandbox.env.get("PATH", "")
        # Run commands go through the user's login shell, which sets PATH from the system profile
        # and then the user's own, as a real user's would.
        self.sandbox.env["SHELL"] = "/bin/bash"
        with open(os.path.join(self.sandbox.home, ".bash_profile"), "w") as f:
            f.write(f'PATH="{folder}:$PATH"\n')
        return log

    def markers(self):
        found = []
        for folder, _dirs, files in os.walk(self.sandbox.root):
            found += [os.path.join(folder, f) for f in files if f.startswith("marker")]
        return found

    def test_imported_address_reaches_the_opener_verbatim(self):
        log = self.fake_opener()
        s = self.start()
        # The Run commands are loaded (a fresh configuration starts with the presets).
        s.wait_for("return (__vl.service({ id: 'run.commands' })?.list().length ?? 0) > 0")

        lists = s.execute_async(IMPORT, '"' + ADDRESS + '"')
        self.assertEqual(lists["skipped"], [])
        self.assertEqual(lists["unsupported"], [])
        self.assertEqual([line["text"] for line in lists["imported"]], ["Open page"])
        saved = s.execute("return __vl.service({ id: 'run.commands' }).get('Open page')")
        self.assertEqual(saved["shortcut"], "Mod-Alt-o")
        self.assertTrue(saved["command"].startswith("xdg-open '"), saved)

        # The record of the import lists the command.
        with open(os.path.join(self.sandbox.app_config, "nppimport.json")) as f:
            record = json.load(f)
        self.assertEqual(record["version"], 2)
        self.assertEqual([e["name"] for e in record["runCommands"]], ["Open page"])

        ran = s.execute_async("__vl.commands.execute('run.command', { name: 'Open page' }).then(done, (e) => done(String(e)))")
        deadline = time.time() + smoke.DEADLINE
        while not os.path.exists(log):
            if time.time() > deadline:
                notes = s.execute("return __vl.notifications.items.get().map((n) => [n.message, n.detail])")
                self.fail(f"the opener did not run ({ran}): {notes}")
            time.sleep(0.1)
        with open(log) as f:
            self.assertEqual(f.read(), f"1\n{ADDRESS}\n")
        self.assertEqual(self.markers(), [])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
