"""Opening a 20 MB text file in the real desktop app under Xvfb: time from the open request to the
editor's first paint of the document (the animation frame after the view shows the file's first
line) and to the open call's answer (the whole text in the document), beside `vlcall file_open`
of the same file (the back end alone, process start included) and the page's own file_open
without a view (the reply through the transport, then unpacked to a string as the desktop
backend does), to tell the transport from the editor. With
a second build directory, that build runs in its own app beside this one, and every measure is
interleaved across both builds.
Usage: xvfb-run -a python3 bench/desktop-open.py BUILD_BIN_DIR [PREVIOUS_BUILD_BIN_DIR]
(ROUNDS=n, default 7; SIZE_MB=n, default 20)"""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from desktop_page import start_editor  # noqa: E402

ROUNDS = max(5, int(os.environ.get("ROUNDS", "7")))
SIZE = int(float(os.environ.get("SIZE_MB", "20")) * 1_000_000)
FIRST_LINE = "first line of the benchmark file: 0001"

# The page's file_open alone: the reply through the transport (its head and text made strings in
# the web process by the host's extension), then its head parsed as the desktop backend's
# openFile does; nothing is shown.
PAGE_OPEN = """
const path = arguments[0];
(async () => {
  const options = __vl.docs.openOptions(null);
  const call = __vlHost.invokeTextFrame ?? __vlHost.invoke;
  let t = performance.now();
  const reply = await call('file_open', { path, options });
  const transport = performance.now() - t;
  t = performance.now();
  // The host's web extension answers a document as its head and text, both strings already.
  if (typeof reply?.text !== 'string' || typeof reply?.head !== 'string') throw new Error('not a decoded frame');
  const opened = { head: JSON.parse(reply.head), text: reply.text };
  const decoded = performance.now() - t;
  if (opened.text.length !== %d) throw new Error('short reply');
  if (!opened.text.startsWith(arguments[1])) throw new Error('unexpected text');
  done({ transport, decoded });
})().catch((e) => done({ error: String(e) }));
""" % SIZE

# Opens the file as a document: the time to the frame after its first line was painted in the
# pane (which may come before the whole text is in the document), and to the open call's answer
# with the whole text in.
OPEN_PAINT = """
const [path, first] = arguments;
const painted = () => {
  const line = document.querySelector('.cm-editor[data-pane="main"] .cm-content .cm-line');
  return line !== null && line.textContent === first;
};
const t0 = performance.now();
let paint = null;
let whole = null;
const finish = () => {
  if (paint !== null && whole !== null) done({ paint, whole });
};
const check = () => {
  if (painted()) requestAnimationFrame(() => {
    paint = performance.now() - t0;
    finish();
  });
  else requestAnimationFrame(check);
};
__vl.docs.open(path).then((doc) => {
  if (!doc) return done({ error: 'not opened' });
  if (doc.state.doc.length !== %d) return done({ error: 'opened short' });
  whole = performance.now() - t0;
  globalThis.__benchDoc = doc;
  finish();
}, (e) => done({ error: String(e) }));
requestAnimationFrame(check);
""" % SIZE

# Closes the document and waits until the pane no longer shows it.
CLOSE = """
const first = arguments[0];
const doc = globalThis.__benchDoc;
if (doc) __vl.docs.removeDoc(doc);
globalThis.__benchDoc = null;
const check = () => {
  const line = document.querySelector('.cm-editor[data-pane="main"] .cm-content .cm-line');
  if (line && line.textContent === first) requestAnimationFrame(check);
  else requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
};
check();
"""


def write_file(path):
    words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()
    lines = [FIRST_LINE]
    size = len(FIRST_LINE) + 1
    n = 0
    while size < SIZE:
        n += 1
        line = f"{n:07d} " + " ".join(words[(n + k) % len(words)] for k in range(3 + n % 9)) + f" = {n * 7919 % 100003};"
        lines.append(line)
        size += len(line) + 1
    data = ("\n".join(lines) + "\n").encode()[:SIZE]
    with open(path, "wb") as f:
        f.write(data)
    return len(lines)


class Build:
    def __init__(self, name, bin_dir):
        self.name = name
        self.vlcall = os.path.abspath(os.path.join(bin_dir, "vlcall"))
        self.sandbox, self.session = start_editor(bin_dir)
        self.session.cmd("POST", "/timeouts", {"script": 600_000})
        self.times = {"vlcall": [], "transport": [], "decoded": [], "paint": [], "whole": []}

    def round(self, path):
        start = time.perf_counter()
        subprocess.run([self.vlcall, "file_open", json.dumps({"path": path})], stdout=subprocess.DEVNULL, check=True)
        self.times["vlcall"].append((time.perf_counter() - start) * 1000)
        page = self.session.execute_async(PAGE_OPEN, path, FIRST_LINE)
        if "error" in page:
            sys.exit(f"{self.name}: page file_open failed: {page['error']}")
        opened = self.session.execute_async(OPEN_PAINT, path, FIRST_LINE)
        if "error" in opened:
            sys.exit(f"{self.name}: open failed: {opened['error']}")
        self.session.execute_async(CLOSE, FIRST_LINE)
        self.times["transport"].append(page["transport"])
        self.times["decoded"].append(page["decoded"])
        self.times["paint"].append(opened["paint"])
        self.times["whole"].append(opened["whole"])

    def close(self):
        self.session.close()
        self.sandbox.cleanup()


def min_med(values):
    return f"{min(values):.0f} / {statistics.median(values):.0f}"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    builds = []
    try:
        builds.append(Build("this build", sys.argv[1]))
        if len(sys.argv) > 2:
            builds.append(Build("previous build", sys.argv[2]))
        path = os.path.join(builds[0].sandbox.work, "big.txt")
        lines = write_file(path)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm cache for every side
        for b in builds:  # one untimed open each: first-use code and caches
            b.round(path)
            for series in b.times.values():
                series.clear()
        loads = [os.getloadavg()[0]]
        for r in range(ROUNDS):
            for b in builds if r % 2 == 0 else builds[::-1]:
                b.round(path)
            loads.append(os.getloadavg()[0])
    finally:
        for b in builds:
            b.close()

    print(f"file: {SIZE:,} bytes, {lines:,} lines (UTF-8, LF); {ROUNDS} interleaved rounds; nproc {os.cpu_count()}; "
          f"load average {min(loads):.1f}-{max(loads):.1f}")
    print("| measure, min / median ms | " + " | ".join(b.name for b in builds) + " |")
    print("|---|" + "---|" * len(builds))
    labels = {
        "vlcall": "`vlcall file_open` (process start included)",
        "transport": "page file_open: the reply through the transport",
        "decoded": "page: the reply unpacked (and decoded, if bytes) to a string",
        "paint": "open to first paint of the document",
        "whole": "open to the call's answer, the whole text in the document",
    }
    for key, label in labels.items():
        print(f"| {label} | " + " | ".join(min_med(b.times[key]) for b in builds) + " |")
    ratios = []
    for b in builds:
        p, v = b.times["paint"], b.times["vlcall"]
        ratios.append(f"{min(p) / min(v):.2f}x / {statistics.median(p) / statistics.median(v):.2f}x")
    print("| first paint / `vlcall file_open` (target <= 2x) | " + " | ".join(ratios) + " |")


if __name__ == "__main__":
    main()
