"""Transport benchmark in the real app under Xvfb (driven through WebKitWebDriver), timed from
the page. Each measure runs beside its reference in the same rounds, interleaved:

- sequential small commands (config_read of a small file) against a bare fetch of the entry
  page from the page's own asset scheme, and the same with a command that does no work
  (hash_cancel of an unknown id), which shows what the transport itself costs;
- 64 MiB page -> host (config_write of a 64 MiB string) against file_save of the same bytes as
  a raw body (both write the file with a full flush);
- 64 MiB host -> page (config_read of that file) against file_open of the same file;
- 64 MiB file_open through the transport against `cat FILE > /dev/null` (run from here).

Prints min and median over the rounds, the ratio and the target, and the load average.
Usage: xvfb-run -a python3 bench/transport.py BUILD_BIN_DIR [ROUNDS]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session  # noqa: E402

SIZE = 64 << 20
SMALL_CALLS = 500


def stats(values):
    return min(values), statistics.median(values)


def row(what, ours, ref, ref_name, unit, target, higher_is_better):
    o_min, o_med = stats(ours)
    r_min, r_med = stats(ref)
    if higher_is_better:
        best, med = max(ours), statistics.median(ours)
        rbest, rmed = max(ref), statistics.median(ref)
        print(f"| {what} | {best:.0f} / {med:.0f} {unit} | {ref_name} {rbest:.0f} / {rmed:.0f} {unit}"
              f" | {best / rbest:.2f} / {med / rmed:.2f} | {target} |")
    else:
        print(f"| {what} | {o_min:.3f} / {o_med:.3f} {unit} | {ref_name} {r_min:.3f} / {r_med:.3f} {unit}"
              f" | {o_min / r_min:.2f} / {o_med / r_med:.2f} | {target} |")


def main():
    binary = os.path.abspath(os.path.join(sys.argv[1], "fennimar-plus"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sandbox = Sandbox()
    big = os.path.join(sandbox.work, "big.txt")
    line = b"The quick brown fox jumps over the lazy dog, 0123456789 times.\n"
    with open(big, "wb") as f:
        f.write((line * (SIZE // len(line) + 1))[:SIZE])
    s = Session(binary, sandbox)
    try:
        s.wait_for("return document.body && document.body.dataset.ready === 'true' && !!window.__vlHost", 60)
        s.cmd("POST", "/timeouts", {"script": 600_000})
        s.execute_async("__vlHost.invoke('config_write', {name: 'small.json', data: '{}'}).then(() => done(1))")
        s.execute("window.__big = new TextDecoder().decode(new Uint8Array(%d).fill(120)); return 1" % SIZE)
        small, floor, empty, up, up_ref, down, down_ref, open_ms, cat_ms = ([] for _ in range(9))
        for _ in range(rounds):
            r = s.execute_async(f"""
(async () => {{
  let t = performance.now();
  for (let i = 0; i < {SMALL_CALLS}; i++) await __vlHost.invoke('config_read', {{name: 'small.json'}});
  const small = (performance.now() - t) / {SMALL_CALLS};
  t = performance.now();
  for (let i = 0; i < {SMALL_CALLS}; i++) await (await fetch('vl-app://localhost/index.html')).text();
  const floor = (performance.now() - t) / {SMALL_CALLS};
  t = performance.now();
  for (let i = 0; i < {SMALL_CALLS}; i++) await __vlHost.invoke('hash_cancel', {{id: 'none'}});
  const empty = (performance.now() - t) / {SMALL_CALLS};
  done({{small, floor, empty}});
}})().catch((e) => done({{error: String(e)}}));""")
            if "error" in r:
                raise SystemExit("small commands failed: " + r["error"])
            small.append(r["small"])
            floor.append(r["floor"])
            empty.append(r["empty"])
            r = s.execute_async(f"""
(async () => {{
  const path = arguments[0];
  const meta = encodeURIComponent(JSON.stringify({{path: path + '.saved', target: {{encoding: 'utf-8', bom: false, eol: 'lf'}}}}));
  let t = performance.now();
  await __vlHost.invoke('config_write', {{name: 'big.txt', data: window.__big}});
  const up = performance.now() - t;
  const bytes = new TextEncoder().encode(window.__big);
  t = performance.now();
  await __vlHost.invokeRaw('file_save', bytes, {{'x-vl-meta': meta}});
  const upRef = performance.now() - t;
  t = performance.now();
  const back = await __vlHost.invoke('config_read', {{name: 'big.txt'}});
  const down = performance.now() - t;
  if (back.length !== {SIZE}) throw new Error('short read ' + back.length);
  t = performance.now();
  const opened = await __vlHost.invoke('file_open', {{path}});
  const open = performance.now() - t;
  if (opened.length < {SIZE}) throw new Error('short open ' + opened.length);
  done({{up, upRef, down, open}});
}})().catch((e) => done({{error: String(e)}}));""", big)
            if "error" in r:
                raise SystemExit("bulk transfers failed: " + r["error"])
            mb = SIZE / 1e6
            up.append(mb / (r["up"] / 1000))
            up_ref.append(mb / (r["upRef"] / 1000))
            down.append(mb / (r["down"] / 1000))
            open_ms.append(mb / (r["open"] / 1000))
            down_ref.append(open_ms[-1])
            t = time.perf_counter()
            subprocess.run(f"cat '{big}' > /dev/null", shell=True, check=True)
            cat_ms.append(mb / (time.perf_counter() - t))

        print(f"rounds {rounds}, nproc {os.cpu_count()}, load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print("| measure | ours (min / median, or best / median for MB/s) | reference | ratio | target |")
        print("|---|---|---|---|---|")
        row(f"sequential small command (config_read), per call", small, floor, "bare asset fetch", "ms",
            "< 0.5 ms", False)
        row("  of which the transport alone (hash_cancel, no work)", empty, floor, "bare asset fetch", "ms",
            "", False)
        row("64 MiB page -> host (config_write)", up, up_ref, "file_save raw body", "MB/s", ">= 150 MB/s", True)
        row("64 MiB host -> page (config_read)", down, down_ref, "file_open", "MB/s", ">= 150 MB/s", True)
        row("64 MiB file_open through the transport", open_ms, cat_ms, "cat", "MB/s", ">= 300 MB/s", True)
    finally:
        s.close()
        sandbox.cleanup()


if __name__ == "__main__":
    main()
