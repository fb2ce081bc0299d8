"""How long the window's UI thread is held while a large configuration write is under way.

Runs the real editor under Xvfb (xvfb-run -a python3 bench/config-write-stall.py build/bin): the page
starts a config_write of N MiB and, meanwhile, calls bootstrap every 5 ms; the longest bootstrap
round trip is what a user would feel as a frozen window."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session  # noqa: E402

PROBE = """
const [mib] = arguments;
const data = 'x'.repeat(mib * 1024 * 1024);
const worst = { ms: 0 };
let writing = true;
const write = performance.now();
const pending = __vlHost.invoke('config_write', { name: 'backup/bench.txt', data }).then(() => {
  writing = false;
  return performance.now() - write;
});
(async () => {
  while (writing) {
    const t = performance.now();
    await __vlHost.invoke('bootstrap');
    worst.ms = Math.max(worst.ms, performance.now() - t);
    await new Promise((ok) => setTimeout(ok, 5));
  }
  done({ writeMs: Math.round(await pending), worstBootstrapMs: Math.round(worst.ms) });
})();
"""


def main():
    binary = os.path.abspath(os.path.join(sys.argv[1], "fennimar-plus"))
    sandbox = Sandbox()
    session = Session(binary, sandbox, ())
    try:
        session.wait_for("return document.body && document.body.dataset.ready === 'true'")
        print("size     config_write   worst UI round trip meanwhile")
        for mib in (1, 8, 32):
            r = session.execute_async(PROBE, mib)
            print(f"{mib:>3} MiB  {r['writeMs']:>9} ms   {r['worstBootstrapMs']:>9} ms")
    finally:
        session.close()
        sandbox.cleanup()


if __name__ == "__main__":
    main()
