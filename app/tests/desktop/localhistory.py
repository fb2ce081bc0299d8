"""Desktop test: local-history snapshots land under the real configuration folder on save.
Run with: xvfb-run -a python3 app/tests/desktop/localhistory.py BUILD_BIN_DIR"""

import glob
import hashlib
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

SAVE = """
const text = arguments[0].repeat(arguments[1]);
const app = globalThis.__vl;
const doc = app.docs.active();
doc.dispatch({ changes: { from: 0, to: doc.state.doc.length, insert: text } });
app.docs.save(doc).then((ok) => done(ok), (e) => done(String(e)));
"""


class LocalHistoryOnDisk(smoke.EditorCase):

    def history_dir(self, path):
        key = hashlib.sha256(("path:" + path).encode("utf-8")).hexdigest()[:16]
        return os.path.join(self.sandbox.app_config, "history", key)

    def wait_newest(self, folder, text, timeout=smoke.DEADLINE):
        """The index once its newest entry holds `text` (the capture runs after the save)."""
        digest = hashlib.sha256(text.encode("utf-8")).hexdigest()[:32]
        deadline = time.time() + timeout
        while True:
            try:
                with open(os.path.join(folder, "index.json"), encoding="utf-8") as f:
                    entries = json.load(f)
                if entries and entries[0]["hash"] == digest:
                    return entries
            except (OSError, ValueError):
                pass
            if time.time() > deadline:
                self.fail(f"{folder}/index.json never listed a snapshot of {text!r} first")
            time.sleep(0.1)

    def open_file(self, name, text):
        path = os.path.join(self.sandbox.work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.session.execute_async("__vl.docs.open(arguments[0]).then(() => done())", path)
        self.session.wait_for("return __vl.docs.active() && __vl.docs.active().path === arguments[0]",
                              smoke.DEADLINE, path)
        return path

    def test_saves_keep_snapshots_named_by_the_sha256_of_the_path(self):
        s = self.start()
        self.assertTrue(s.execute("return window.isSecureContext && typeof crypto.subtle.digest === 'function'"))
        path = self.open_file("a.txt", "start\n")
        folder = self.history_dir(path)

        # Two saves of the same text keep one snapshot, under the key `sha256sum` gives.
        self.assertTrue(s.execute_async(SAVE, "version 0\n", 1))
        self.assertTrue(s.execute_async(SAVE, "version 0\n", 1))
        entries = self.wait_newest(folder, "version 0\n")
        self.assertEqual(len(entries), 1)
        self.assertEqual(entries[0]["reason"], "save")
        with open(os.path.join(folder, entries[0]["id"] + ".txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "version 0\n")

        # 26 distinct saves: 25 entries and 25 snapshot files, newest first.
        for i in range(1, 27):
            self.assertTrue(s.execute_async(SAVE, f"version {i}\n", 1))
            entries = self.wait_newest(folder, f"version {i}\n")
        self.assertEqual(len(entries), 25)
        with open(os.path.join(folder, entries[0]["id"] + ".txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "version 26\n")
        files = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(folder, "*.txt")))
        self.assertEqual(files, sorted(e["id"] for e in entries))

        # A 2 MB document is saved without a snapshot and without a message.
        big = self.open_file("big.txt", "")
        self.assertTrue(s.execute_async(SAVE, "x", 2_000_000))
        # A later capture of the small file has come through once its snapshot is listed.
        s.execute_async("__vl.docs.open(arguments[0]).then(() => done())", path)
        s.wait_for("return __vl.docs.active().path === arguments[0]", smoke.DEADLINE, path)
        self.assertTrue(s.execute_async(SAVE, "after the big one\n", 1))
        self.wait_newest(folder, "after the big one\n")
        self.assertFalse(os.path.exists(self.history_dir(big)))
        self.assertEqual(s.execute("return __vl.notifications.items.get().map((n) => n.message)"), [])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
