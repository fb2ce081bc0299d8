"""Desktop test of the wall behind the plugin sandbox: a Blob worker started by the page the way
plugin workers are, but with nothing of the sandbox's start, posts straight to the command scheme.
Without the launch token the host refuses it, ahead of reading the body (a Blob body would crash
WebKitGTK's body reader), and no command runs.
Run with: xvfb-run -a python3 app/tests/desktop/plugin_sandbox.py BUILD_BIN_DIR"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

# A classic worker from a Blob URL, named like a plugin; its script only tries the command scheme.
UNGUARDED_WORKER = """
const target = arguments[0];
const src = `
  const args = JSON.stringify({ name: ${JSON.stringify(target)}, data: 'written' });
  const attempt = (body, headers) =>
    fetch('vl-ipc://localhost/config_write', { method: 'POST', body, headers })
      .then((r) => r.text().then((t) => [r.status, t]), (e) => ['failed', String(e)]);
  Promise.all([
    attempt(args, { 'content-type': 'application/json' }),
    attempt(new Blob([args], { type: 'application/json' })),
    attempt(args, { 'x-vl-token': 'guessed' }),
  ]).then((results) => postMessage({ results, globals: Object.getOwnPropertyNames(self) }));
`;
const url = URL.createObjectURL(new Blob([src], { type: 'text/javascript' }));
const w = new Worker(url, { name: 'Unguarded Plugin' });
w.onmessage = (e) => { URL.revokeObjectURL(url); w.terminate(); done(e.data); };
w.onerror = (e) => done({ error: e.message });
"""


class PluginSandbox(smoke.EditorCase):

    def test_a_worker_without_the_sandbox_gets_no_command(self):
        s = self.start()
        target = "plugin-escape.json"
        outcome = s.execute_async(UNGUARDED_WORKER, target)
        self.assertNotIn("error", outcome)
        self.assertEqual(outcome["results"], [[403, "forbidden"], [403, "forbidden"], [403, "forbidden"]])
        self.assertEqual([n for n in outcome["globals"] if "vlHost" in n or "token" in n.lower()], [])
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.app_config, target)))
        # The editor is still up and its own page still reaches the commands.
        written = self.invoke("config_write", {"name": "still-up.json", "data": "{}"})
        self.assertNotIn("error", written)
        self.assertTrue(os.path.exists(os.path.join(self.sandbox.app_config, "still-up.json")))
        self.assertEqual(s.execute("return document.body.dataset.ready"), "true")


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
