"""100,000 lines of a real run's output (every tenth coloured, the others holding a file:line
link) shown in the Run Output panel of the real desktop app: the command runs through the Run
command, the back end's runner and pump, and the page's acknowledgements. Reference: the same
text put into an editor document in one transaction in the same web view, in interleaved rounds.
Printed: time until the run's exit line is painted, and the longest gaps between animation frames
and between 0 ms timer tasks. Not run by CI.
Usage: xvfb-run -a python3 bench/run-output-desktop.py BUILD_BIN_DIR   (ROUNDS=n, default 5)"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from desktop_page import max_median, min_median, start_editor  # noqa: E402

ROUNDS = max(5, int(os.environ.get("ROUNDS", "5")))
LINES = int(os.environ.get("LINES", "100000"))

GENERATOR = r"""BEGIN {
  for (i = 0; i < n; i++)
    if (i % 10 == 0) printf "\033[32mline %d ok\033[0m\n", i
    else printf "line %d src/main.c:%d: note\n", i, i + 1
}"""

# Runs the command captured and resolves once the finished status is in the panel and painted.
OURS = """
const command = arguments[0];
__probe.start();
const start = performance.now();
__vl.commands.execute('run.execute', { command, capture: true });
const check = () => {
  const status = document.querySelector('.vl-run-status.finished');
  if (!status) return requestAnimationFrame(check);
  requestAnimationFrame(() => {
    const ms = performance.now() - start;
    done({ ms, status: status.textContent, ...__probe.stop() });
  });
};
requestAnimationFrame(check);
"""

REFERENCE = """
const text = arguments[0];
const doc = __vl.docs.newDocument('main', '');
setTimeout(() => {
  const view = __vl.docs.activeView();
  __probe.start();
  const start = performance.now();
  view.dispatch({ changes: { from: 0, insert: text }, selection: { anchor: text.length }, scrollIntoView: true });
  requestAnimationFrame(() => {
    const ms = performance.now() - start;
    const probe = __probe.stop();
    __vl.docs.removeDoc(doc);
    done({ ms, ...probe });
  });
}, 50);
"""


def main():
    sandbox, s = start_editor(sys.argv[1])
    script = os.path.join(sandbox.work, "lines.awk")
    with open(script, "w") as f:
        f.write(GENERATOR)
    command = f"awk -v n={LINES} -f {script}"
    plain = "\n".join(f"line {i} ok" if i % 10 == 0 else f"line {i} src/main.c:{i + 1}: note" for i in range(LINES))
    loads = [os.getloadavg()[0]]
    results = {"ours": [], "ref": []}
    try:
        # The panel's first opening (its view and style sheet) is timed on its own, not in the rounds.
        first = s.execute_async(OURS, "echo warm")
        for r in range(ROUNDS):
            for side in (["ours", "ref"] if r % 2 == 0 else ["ref", "ours"]):
                if side == "ours":
                    got = s.execute_async(OURS, command)
                    if not got["status"].startswith("Exit code 0"):
                        sys.exit(f"the run did not finish well: {got['status']}")
                    shown = s.execute("return [...document.querySelectorAll('.vl-run-host .cm-line')]"
                                      ".map((l) => l.textContent)")
                    if f"line {LINES - 1} src/main.c:{LINES}: note" not in shown:
                        sys.exit("the last line of the run is not shown")
                else:
                    got = s.execute_async(REFERENCE, plain)
                results[side].append(got)
            loads.append(os.getloadavg()[0])
    finally:
        s.close()
        sandbox.cleanup()

    o = [x["ms"] for x in results["ours"]]
    f = [x["ms"] for x in results["ref"]]
    print(f"nproc {os.cpu_count()}, load average {min(loads):.1f}-{max(loads):.1f}, {ROUNDS} interleaved rounds")
    print(f"first opening of the panel with a one-line run: {first['ms']:.0f} ms, longest frame gap "
          f"{first['worstFrame']:.0f} ms, longest timer-task gap {first['worstTask']:.0f} ms")
    print("| case | ours min / median ms | reference min / median ms | ratio min / median |"
          " longest timer-task gap max / median (ours; reference) | longest frame gap max / median (ours; reference) |")
    print("|---|---|---|---|---|---|")
    print(f"| {LINES:,} run output lines shown vs one editor insert | {min_median(o)} | {min_median(f)} | "
          f"{min(o) / min(f):.2f} / {statistics.median(o) / statistics.median(f):.2f} | "
          f"{max_median([x['worstTask'] for x in results['ours']])}; {max_median([x['worstTask'] for x in results['ref']])} ms | "
          f"{max_median([x['worstFrame'] for x in results['ours']])}; {max_median([x['worstFrame'] for x in results['ref']])} ms |")


if __name__ == "__main__":
    main()
