"""Transport benchmark, measured in the real app under Xvfb through WebKitWebDriver, from the
page: round trips of small commands, and 64 MiB each way (config_write carries the bytes from
the page, config_read brings them back; both include the command's own work: JSON encoding
and parsing of a 64 MiB string and an fsync of the file). The reference is the floor of the
page's own scheme: a bare fetch of the entry page from the asset scheme, and the targets.
Usage: xvfb-run -a python3 bench/transport.py BUILD_BIN_DIR"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session  # noqa: E402

SIZE = 64 << 20


def main():
    binary = os.path.abspath(os.path.join(sys.argv[1], "fennimar-plus"))
    sandbox = Sandbox()
    s = Session(binary, sandbox)
    try:
        s.wait_for("return !!window.__vlHost")
        s.execute_async("__vlHost.invoke('bootstrap').then(() => done(1))")
        s.execute_async("__vlHost.invoke('config_write', {name: 'small.json', data: '{}'}).then(() => done(1))")
        seq = s.execute_async("""
(async () => {
  let t = performance.now();
  for (let i = 0; i < 1000; i++) await (await fetch('vl-app://localhost/index.html')).text();
  const floor = performance.now() - t;
  const runs = [];
  for (let r = 0; r < 3; r++) {
    const t0 = performance.now();
    for (let i = 0; i < 1000; i++) await __vlHost.invoke('config_read', {name: 'small.json'});
    runs.push(performance.now() - t0);
  }
  const t0 = performance.now();
  await Promise.all(Array.from({length: 1000}, () => __vlHost.invoke('config_read', {name: 'small.json'})));
  done({runs, floor, concurrent: performance.now() - t0});
})();""")
        best = min(seq["runs"]) / 1000
        print(f"1000 sequential small commands (config_read): {', '.join(f'{r:.0f} ms' for r in seq['runs'])}"
              f" -> {best:.3f} ms per round trip (best run)")
        print(f"reference: 1000 bare fetches from the asset scheme: {seq['floor']:.0f} ms"
              f" -> {seq['floor'] / 1000:.3f} ms; ratio {best / (seq['floor'] / 1000):.2f}; target 0.5 ms")
        print(f"1000 concurrent small commands: {seq['concurrent']:.0f} ms")

        bulk = s.execute_async(f"""
(async () => {{
  const size = {SIZE};
  const text = 'x'.repeat(size);
  const up = [], down = [];
  for (let r = 0; r < 3; r++) {{
    let t0 = performance.now();
    await __vlHost.invoke('config_write', {{name: 'big.txt', data: text}});
    up.push(performance.now() - t0);
    t0 = performance.now();
    const back = await __vlHost.invoke('config_read', {{name: 'big.txt'}});
    down.push(performance.now() - t0);
    if (back.length !== size) throw new Error('short read');
  }}
  done({{up, down}});
}})().catch((e) => done({{error: String(e)}}));""")
        if "error" in bulk:
            print("bulk failed:", bulk["error"])
        else:
            mb = SIZE / 1e6
            up = [mb / (t / 1000) for t in bulk["up"]]
            down = [mb / (t / 1000) for t in bulk["down"]]
            print("64 MiB page -> host (config_write):", ", ".join(f"{v:.0f} MB/s" for v in up),
                  f"; best/target {max(up) / 150:.2f}")
            print("64 MiB host -> page (config_read):", ", ".join(f"{v:.0f} MB/s" for v in down),
                  f"; best/target {max(down) / 150:.2f}")
    finally:
        s.close()
        sandbox.cleanup()


if __name__ == "__main__":
    main()
