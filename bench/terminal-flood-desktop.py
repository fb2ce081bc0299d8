"""`yes` flooding a terminal tab of the real desktop app (a real shell on a pseudo-terminal, the
back end's pump with its eight credits, the page acknowledging what xterm.js has processed),
beside the same tab idle, in interleaved rounds. Printed: the text the page took per second, the
longest gap between animation frames and between 0 ms timer tasks. Not run by CI.
Usage: xvfb-run -a python3 bench/terminal-flood-desktop.py BUILD_BIN_DIR
(ROUNDS=n, default 5; SECONDS=s per round, default 5)"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from desktop_page import max_median, min_median, start_editor  # noqa: E402

ROUNDS = max(5, int(os.environ.get("ROUNDS", "5")))
SECONDS = float(os.environ.get("SECONDS", "5"))

# Counts the terminal output the page receives (every data event of every session).
COUNT_OUTPUT = """
const backend = __vl.backend;
const spawn = backend.ptySpawn.bind(backend);
globalThis.__received = 0;
backend.ptySpawn = (id, request, onEvent) => spawn(id, request, (event) => {
  if (event.type === 'data') globalThis.__received += event.data.length;
  onEvent(event);
});
"""

# One round: `yes` typed into the shell (or nothing), measured for the given seconds, then Ctrl+C.
ROUND = """
const [flood, seconds] = arguments;
const id = document.querySelector('.vl-terminal-instance').dataset.session;
globalThis.__received = 0;
__probe.start();
const start = performance.now();
if (flood) __vl.backend.ptyWrite(id, 'yes\\r');
setTimeout(() => {
  const probe = __probe.stop();
  const elapsed = (performance.now() - start) / 1000;
  const received = globalThis.__received;
  if (flood) __vl.backend.ptyWrite(id, '\\x03');
  done({ ...probe, mbPerS: received / 1e6 / elapsed });
}, seconds * 1000);
"""

# Resolves once no output has come for half a second (the shell is back at its prompt).
QUIET = """
let last = globalThis.__received, since = performance.now();
const check = () => {
  if (globalThis.__received !== last) { last = globalThis.__received; since = performance.now(); }
  if (performance.now() - since >= 500) done(true); else setTimeout(check, 50);
};
check();
"""


def main():
    sandbox, s = start_editor(sys.argv[1])
    loads = [os.getloadavg()[0]]
    results = {"flood": [], "idle": []}
    try:
        s.execute(COUNT_OUTPUT)
        s.execute("__vl.commands.execute('terminal.new')")
        s.wait_for("return document.querySelector('.vl-terminal-tab.active')?.dataset.state === 'running'", 60)
        s.execute_async(QUIET)
        for r in range(ROUNDS):
            for side in (["flood", "idle"] if r % 2 == 0 else ["idle", "flood"]):
                results[side].append(s.execute_async(ROUND, side == "flood", SECONDS))
                s.execute_async(QUIET)
            loads.append(os.getloadavg()[0])
        alive = s.execute("return document.querySelector('.vl-terminal-tab.active')?.dataset.state")
        if alive != "running":
            sys.exit(f"the terminal ended during the benchmark ({alive})")
    finally:
        s.close()
        sandbox.cleanup()

    print(f"nproc {os.cpu_count()}, load average {min(loads):.1f}-{max(loads):.1f}, "
          f"{ROUNDS} interleaved rounds of {SECONDS:g} s")
    print("| case | throughput min / median | frames per round min / median | longest frame gap max / median "
          "| longest timer-task gap max / median | target |")
    print("|---|---|---|---|---|---|")
    for side, label in (("flood", "yes flood"), ("idle", "idle tab (reference)")):
        rows = results[side]
        rate = min_median([x["mbPerS"] for x in rows], "{:.1f}") + " MB/s" if side == "flood" else "-"
        print(f"| {label} | {rate} | {min_median([x['frames'] for x in rows])} | "
              f"{max_median([x['worstFrame'] for x in rows])} ms | {max_median([x['worstTask'] for x in rows])} ms | "
              f"{'frames under 50 ms' if side == 'flood' else ''} |")


if __name__ == "__main__":
    main()
