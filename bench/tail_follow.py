"""Follow latency of a monitored file in the real desktop app beside `tail -f` on the same file,
in one run: a writer appends a timestamped line every 50 ms for 30 s; the page records when each
line reaches the document (at the next animation frame), and `tail -f`'s output is timestamped
as it arrives. Both clocks are the system's wall clock. Not run by CI.
Usage: xvfb-run -a python3 bench/tail_follow.py BUILD_BIN_DIR   (DURATION=seconds to shorten)"""

import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session  # noqa: E402

INTERVAL = 0.05
DURATION = float(os.environ.get("DURATION", "30"))

RECORD = """
window.__arrivals = [];
const doc = __vl.docs.findByPath(arguments[0]);
__vl.docs.activate(doc);
__vl.docs.onDidChangeContent(({doc: d, transactions}) => {
  if (d !== doc) return;
  let text = '';
  for (const tr of transactions) tr.changes.iterChanges((a, b, c, e, inserted) => { text += inserted.toString(); });
  requestAnimationFrame(() => {
    const t = Date.now();
    for (const m of text.matchAll(/seq (\\d+)/g)) window.__arrivals.push([Number(m[1]), t]);
  });
});
"""


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def summary(name, latencies, expected):
    if not latencies:
        return f"{name}: no lines arrived"
    return (f"{name:<22} lines {len(latencies)}/{expected}  p50 {percentile(latencies, 50):7.1f} ms"
            f"  p95 {percentile(latencies, 95):7.1f} ms  max {max(latencies):7.1f} ms")


def main():
    binary = os.path.abspath(os.path.join(sys.argv[1], "fennimar-plus"))
    sandbox = Sandbox()
    path = os.path.join(sandbox.work, "follow.log")
    with open(path, "w") as f:
        f.write("start\n")
    s = Session(binary, sandbox, ["-monitor", path])
    tail = None
    try:
        s.wait_for("return document.body && document.body.dataset.ready === 'true'")
        s.wait_for("const d = __vl.docs.findByPath(arguments[0]); return !!d && d.monitoring", 30, path)
        s.execute(RECORD, path)
        tail = subprocess.Popen(["tail", "-n", "0", "-f", path], stdout=subprocess.PIPE, text=True)
        tail_arrivals = {}

        def read_tail():
            for line in tail.stdout:
                t = time.time() * 1000
                if line.startswith("seq "):
                    tail_arrivals[int(line.split()[1])] = t

        reader = threading.Thread(target=read_tail, daemon=True)
        reader.start()
        time.sleep(1)  # tail -f has opened the file and set its watch
        written = {}
        n = int(DURATION / INTERVAL)
        with open(path, "a") as f:
            start = time.time()
            for i in range(n):
                target = start + i * INTERVAL
                time.sleep(max(0.0, target - time.time()))
                written[i] = time.time() * 1000
                f.write(f"seq {i} {time.time_ns()}\n")
                f.flush()
        deadline = time.time() + 15
        while time.time() < deadline:
            count = s.execute("return window.__arrivals.length")
            if count >= n and len(tail_arrivals) >= n:
                break
            time.sleep(0.2)
        arrivals = dict(s.execute("return window.__arrivals"))
        ours = [arrivals[i] - written[i] for i in written if i in arrivals]
        theirs = [tail_arrivals[i] - written[i] for i in written if i in tail_arrivals]
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"{n} lines, one every {INTERVAL * 1000:.0f} ms; load average {load}; nproc {os.cpu_count()}")
        print(summary("Fennimar+ monitoring", ours, n))
        print(summary("tail -f", theirs, n))
        if ours and theirs:
            print(f"ratio p95 {percentile(ours, 95) / max(percentile(theirs, 95), 0.001):.1f}; "
                  f"target: p95 <= 300 ms, never above 1100 ms")
    finally:
        if tail:
            tail.terminate()
        s.close()
        sandbox.cleanup()


if __name__ == "__main__":
    main()
