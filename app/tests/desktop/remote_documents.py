"""Desktop test of remote documents: a file on the paramiko SSH server of the remote tests opens in
a tab by its address, and a save after the file changed on the server asks before replacing it.
Run with: xvfb-run -a python3 app/tests/desktop/remote_documents.py BUILD_BIN_DIR"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402
from remote_servers import CLICK_BUTTON, RemoteServerCase  # noqa: E402

PASSWORD = "open sesame"

# Starts a call on the document of the address; its result lands in window.__result.
CALL = """
window.__result = undefined;
const docs = __vl.docs;
const run = {
  open: () => docs.open(arguments[1]).then((doc) => doc?.path ?? null),
  save: () => docs.save(docs.findByPath(arguments[1])),
};
run[arguments[0]]().then((value) => { window.__result = { value: value ?? null }; },
                         (error) => { window.__result = { error: String(error) }; });
"""
RESULT = "return window.__result === undefined ? null : window.__result"
DIALOG_TITLE = "return document.querySelector('.vl-dialog-title')?.textContent ?? null"


class RemoteDocuments(RemoteServerCase):

    def call(self, name, address):
        self.session.execute(CALL, name, address)

    def result(self):
        outcome = self.session.wait_for(RESULT)
        self.assertNotIn("error", outcome)
        return outcome["value"]

    def test_a_save_over_a_file_changed_on_the_server_asks_and_keeps_crlf(self):
        port, served = self.start_ssh_server("tester", PASSWORD)
        os.makedirs(os.path.join(served, "home", "u"), exist_ok=True)
        file = os.path.join(served, "home", "u", "page.txt")
        with open(file, "wb") as f:
            f.write(b"one\r\ntwo\r\n")
        self.write_sites([{"id": "paramiko", "name": "Paramiko", "protocol": "sftp", "host": "127.0.0.1",
                           "port": port, "user": "tester", "auth": "password"}])
        address = f"sftp://tester@127.0.0.1:{port}/home/u/page.txt"

        s = self.start()
        s.wait_for("return __vl.commands.has('remote.connect')")
        # Opening the address connects the site, with its questions.
        self.call("open", address)
        s.wait_for("return document.querySelector('.vl-dialog-title')?.textContent === 'Unknown Server'")
        s.wait_for(CLICK_BUTTON, smoke.DEADLINE, "Trust and Connect")
        self.type_password(PASSWORD)
        self.assertEqual(self.result(), address)
        self.assertEqual(s.execute("const d = __vl.docs.active(); return [d.path, d.primary.state.doc.toString(), "
                                   "d.meta.eol]"), [address, "one\ntwo\n", "crlf"])

        s.execute("__vl.docs.active().dispatch({ changes: { from: 0, insert: 'mine ' } })")
        # Someone else writes the file meanwhile (with another size, as the time is kept in seconds).
        with open(file, "wb") as f:
            f.write(b"theirs, written meanwhile\n")
        self.call("save", address)
        self.assertEqual(s.wait_for(DIALOG_TITLE), "File Changed on the Server")
        self.assertIsNone(s.execute(RESULT))
        with open(file, "rb") as f:
            self.assertEqual(f.read(), b"theirs, written meanwhile\n")

        s.wait_for(CLICK_BUTTON, smoke.DEADLINE, "Overwrite")
        self.assertIs(self.result(), True)
        with open(file, "rb") as f:
            self.assertEqual(f.read(), b"mine one\r\ntwo\r\n")
        self.assertFalse(s.execute("return __vl.docs.active().isDirty()"))

        # The saved file is the one the document knows now: the next save asks nothing.
        s.execute("__vl.docs.active().dispatch({ changes: { from: 0, insert: '+' } })")
        self.call("save", address)
        self.assertIs(self.result(), True)
        self.assertIsNone(s.execute(DIALOG_TITLE))
        with open(file, "rb") as f:
            self.assertEqual(f.read(), b"+mine one\r\ntwo\r\n")


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
