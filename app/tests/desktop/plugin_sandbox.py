"""Desktop tests of the plugin sandbox in WebKitGTK. The wall behind it: a Blob worker started by the
page the way plugin workers are, but with nothing of the sandbox's start, posts straight to the
command scheme; without the launch token the host refuses it, ahead of reading the body (a Blob
body would crash WebKitGTK's body reader), and no command runs. And the sandbox's start itself,
the prelude every plugin worker begins with, blocking the way out in this web view's engine.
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


PRELUDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "web", "src", "features",
                       "plugins", "worker", "prelude.js")

# A plugin whose command tries the ways out; the page speaks the worker protocol to run it.
PROBE = """
const attempt = (run) => { try { run(); return 'ran'; } catch (e) { return e.constructor.name + ': ' + e.message; } };
exports.activate = () => vl.commands.register('probe.run', async () => ({
  fetch: attempt(() => fetch('vl-ipc://localhost/config_write')),
  xhr: attempt(() => new XMLHttpRequest()),
  post: attempt(() => postMessage({ k: 'res' })),
  func: attempt(() => new Function('return 1')),
  asyncFunc: attempt(() => (async () => {}).constructor('')),
  timer: attempt(() => setTimeout('1')),
  storage: typeof indexedDB,
  importCall: await __vlImport('x').then(() => 'loaded', (e) => e.message),
  vlFrozen: Object.isFrozen(vl) && Object.isFrozen(vl.editor),
}));
"""

RUN_PROBE = """
const [prelude, probe] = [arguments[0], arguments[1]];
const source = prelude + '\\n;__vlDefine(function (module, exports, vl, require) {\\n' + probe + '\\n});\\n';
const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
const w = new Worker(url, { name: 'Probe Plugin' });
w.onerror = (e) => done({ error: e.message });
w.onmessage = (e) => {
  const m = e.data;
  if (m.k === 'loaded') {
    w.postMessage({ k: 'init', data: { apiVersion: 1, plugin: { id: 'probe', name: 'Probe', version: '1.0.0' },
      settings: {}, l10n: {}, locale: 'en', commands: ['probe.run'], panels: [] } });
    w.postMessage({ k: 'call', id: 1, method: 'activate' });
  } else if (m.k === 'req') {
    w.postMessage({ k: 'res', id: m.id, ok: true, value: null });
  } else if (m.k === 'ret' && m.id === 1) {
    w.postMessage({ k: 'call', id: 2, method: 'command.run', params: { id: 'probe.run' } });
  } else if (m.k === 'ret' && m.id === 2) {
    URL.revokeObjectURL(url);
    w.terminate();
    done(m);
  } else if (m.k === 'error') {
    done({ error: m.message });
  }
};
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

    maxDiff = None

    def test_the_prelude_blocks_the_way_out_in_this_engine(self):
        s = self.start()
        with open(PRELUDE, encoding="utf-8") as f:
            prelude = f.read()
        outcome = s.execute_async(RUN_PROBE, prelude, PROBE)
        self.assertEqual(outcome.get("ok"), True, outcome)
        unavailable = "TypeError: {} is not available to Fennimar+ plugins"
        self.assertEqual(outcome["value"], {
            "fetch": unavailable.format("fetch") + " (use vl.net.fetch)",
            "xhr": unavailable.format("XMLHttpRequest") + " (use vl.net.fetch)",
            "post": unavailable.format("postMessage"),
            "func": unavailable.format("Function"),
            "asyncFunc": unavailable.format("AsyncFunction"),
            "timer": "TypeError: setTimeout needs a function",
            "storage": "undefined",
            "importCall": "import() is not available to Fennimar+ plugins: bundle your code",
            "vlFrozen": True,
        })


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
