"""The paged viewer of the real desktop app on a 1 GiB file of 10,000,000 lines, beside `less -N`
driven in tmux on the same file, in interleaved rounds: time to the first rows on screen, to the
exact line count (`G` in less, which must number every line), to paint line 9,000,000 after a
go-to (`9000000g` in less), and to show the last screen when the end is asked for right after the
open (Ctrl+End, while our index still grows; `G` in less without line numbers). Also the frame rate while scrolling. Not run by CI.
Usage: xvfb-run -a python3 bench/largefile-viewer.py BUILD_BIN_DIR   (ROUNDS=n, default 5)"""

import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from large_file import LINES, needed_bytes, write_numbered_lines  # noqa: E402
from webdriver import Sandbox, Session  # noqa: E402

ROUNDS = max(5, int(os.environ.get("ROUNDS", "5")))
JUMP = 9_000_000

# Opens the file and reports when its first row is painted and when the index is complete.
OPEN = """
const path = arguments[0];
const t0 = performance.now();
const painted = new Promise((ok) => {
  const check = () => {
    const row = document.querySelector('.vl-paged-row[data-line="1"]');
    if (row && row.textContent) requestAnimationFrame(() => ok(performance.now() - t0));
    else requestAnimationFrame(check);
  };
  check();
});
__vl.docs.open(path).then((doc) => {
  const counted = new Promise((ok) => {
    const check = () => (doc.paged.progress.get().done ? ok(performance.now() - t0) : setTimeout(check, 1));
    check();
  });
  Promise.all([painted, counted]).then(([first, count]) => done({ first, count }));
});
"""

# Goes to a line from the top and reports when that row is painted as the caret row.
JUMP_TO = """
const line = arguments[0];
const doc = __vl.docs.active();
doc.paged.navigator.toStart(false);
requestAnimationFrame(() => requestAnimationFrame(() => {
  const t0 = performance.now();
  __vl.docs.goTo(doc, line);
  const check = () => {
    const row = document.querySelector(`.vl-paged-row.caret[data-line="${line}"]`);
    if (row && row.textContent) requestAnimationFrame(() => done(performance.now() - t0));
    else requestAnimationFrame(check);
  };
  check();
}));
"""

# Opens the file, goes to its end at once (Ctrl+End) and reports when the last line is painted as
# the caret row, whatever the index has reached.
OPEN_END = """
const [path, last] = arguments;
const t0 = performance.now();
__vl.docs.open(path).then((doc) => {
  const check = () => {
    const model = doc.paged && doc.paged.navigator;
    if (model && !model.ended) { model.ended = true; model.toEnd(false); }
    const row = document.querySelector('.vl-paged-row.caret');
    if (row && row.textContent.startsWith(last)) requestAnimationFrame(() => done(performance.now() - t0));
    else requestAnimationFrame(check);
  };
  check();
});
"""

# Scrolls by three rows a frame for two seconds through the middle of the file; frames per second.
SCROLL = """
const model = __vl.docs.active().paged.navigator;
model.setTop(4_000_000);
let frames = 0, worst = 0, last = performance.now();
const t0 = last;
const step = () => {
  const now = performance.now();
  worst = Math.max(worst, now - last);
  last = now;
  frames++;
  if (now - t0 >= 2000) return done({ fps: (frames * 1000) / (now - t0), worst });
  model.setTop(model.top + 3);
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""

# The web view's own frame rate with nothing changing: the ceiling any view reaches here.
IDLE_FRAMES = SCROLL.replace("model.setTop(4_000_000);", "").replace("model.setTop(model.top + 3);", "")

CLOSE = "const d = __vl.docs.active(); if (d) __vl.docs.removeDoc(d);"


def tmux(*args):
    return subprocess.run(["tmux", "-L", "vl-bench", *args], capture_output=True, text=True, check=True).stdout


def wait_screen(predicate, timeout=300):
    start = time.perf_counter()
    while True:
        screen = tmux("capture-pane", "-p", "-t", "less")
        if predicate(screen):
            return (time.perf_counter() - start) * 1000
        if time.perf_counter() - start > timeout:
            raise TimeoutError("less did not show the expected screen")
        time.sleep(0.001)


def less_round(path):
    start = time.perf_counter()
    tmux("new-session", "-d", "-s", "less", "-x", "160", "-y", "48", "less", "-N", path)
    first_line = lambda screen: screen.lstrip().startswith("1 line 000000001")  # noqa: E731
    wait_screen(first_line)
    first = (time.perf_counter() - start) * 1000
    tmux("send-keys", "-t", "less", "G")
    count = wait_screen(lambda screen: f"{LINES} line {LINES:09d}" in screen)
    tmux("send-keys", "-t", "less", f"{JUMP}g")
    jump = wait_screen(lambda screen: screen.lstrip().startswith(f"{JUMP} line {JUMP:09d}"))
    tmux("kill-session", "-t", "less")
    return {"first": first, "count": count, "jump": jump, "end": less_end(path)}


def less_end(path):
    start = time.perf_counter()
    tmux("new-session", "-d", "-s", "less", "-x", "160", "-y", "48", "less", path)
    wait_screen(lambda screen: screen.lstrip().startswith("line 000000001"))
    tmux("send-keys", "-t", "less", "G")
    wait_screen(lambda screen: f"line {LINES:09d}" in screen)
    took = (time.perf_counter() - start) * 1000
    tmux("kill-session", "-t", "less")
    return took


def ours_round(session, path):
    opened = session.execute_async(OPEN, path)
    jump = session.execute_async(JUMP_TO, JUMP)
    session.execute(CLOSE)
    end = session.execute_async(OPEN_END, path, f"line {LINES:09d}")
    session.execute(CLOSE)
    return {"first": opened["first"], "count": opened["count"], "jump": jump, "end": end}


def main():
    binary = os.path.abspath(os.path.join(sys.argv[1], "fennimar-plus"))
    sandbox = Sandbox()
    if shutil.disk_usage(sandbox.root).free < needed_bytes():
        sys.exit(f"needs {needed_bytes() / 2**30:.1f} GiB free in {sandbox.root}")
    path = os.path.join(sandbox.work, "huge.log")
    write_numbered_lines(path)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # both start from a warm cache
    session = Session(binary, sandbox, [])
    loads = [os.getloadavg()[0]]
    results = {"ours": [], "less": []}
    try:
        session.wait_for("return document.body && document.body.dataset.ready === 'true'", 60)
        for r in range(ROUNDS):
            order = ["ours", "less"] if r % 2 == 0 else ["less", "ours"]
            for side in order:
                results[side].append(ours_round(session, path) if side == "ours" else less_round(path))
            loads.append(os.getloadavg()[0])
        session.execute_async(OPEN, path)
        scroll = session.execute_async(SCROLL)
        idle = session.execute_async(IDLE_FRAMES)
    finally:
        session.close()
        subprocess.run(["tmux", "-L", "vl-bench", "kill-server"], capture_output=True)
        sandbox.cleanup()

    size = LINES * 108 - 1
    print(f"file: {size:,} bytes, {LINES:,} lines; nproc {os.cpu_count()}")
    print("| measure | ours min/median ms | less min/median ms | ratio min/median | target |")
    print("|---|---|---|---|---|")
    targets = {"first": "first rows within 100 ms", "count": "ratio at most 1.0", "jump": "ratio at most 1.0, under 50 ms",
               "end": "ratio at most 2.0"}
    labels = {"first": "first rows on screen", "count": "exact line count (less: G)", "jump": f"paint line {JUMP:,} after go-to",
              "end": "open, Ctrl+End: last line painted (less: open, G)"}
    for key in ("first", "count", "jump", "end"):
        o = [r[key] for r in results["ours"]]
        f = [r[key] for r in results["less"]]
        om, od, fm, fd = min(o), statistics.median(o), min(f), statistics.median(f)
        print(f"| {labels[key]} | {om:.0f}/{od:.0f} | {fm:.0f}/{fd:.0f} | {om / fm:.2f}x/{od / fd:.2f}x | {targets[key]} |")
    print(f"scrolling 3 rows a frame for 2 s: {scroll['fps']:.1f} frames/s, longest frame {scroll['worst']:.1f} ms (target 60);"
          f" the web view idle: {idle['fps']:.1f} frames/s")
    print(f"({ROUNDS} interleaved rounds; load average {min(loads):.1f}-{max(loads):.1f}; less polled through "
          "tmux capture-pane every ~1 ms, which adds a few ms to its times)")


if __name__ == "__main__":
    main()
