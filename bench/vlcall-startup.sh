#!/usr/bin/env bash
# Start-up of vlcall for trivial commands beside `stat` of the same folder: config_list (runs on
# the calling thread) and file_stat (runs on the blocking pool). Interleaved runs, min / median of
# each, the ratio and the load average, and the threads each process started (clone calls of a
# traced run). The desktop app sets up the same runtime at launch.
# With BASELINE=<another build dir>, that build's vlcall runs in the same rounds, interleaved, for
# an A/B comparison on the same machine load.
# Usage: [BASELINE=dir] bench/vlcall-startup.sh [build-dir] [runs]   (not run by CI; the build must exist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-200}
work=$(mktemp -d /tmp/vl-startup-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cfg" "$work/x"

baseline=${BASELINE:+$(cd "$BASELINE" && pwd)/bin/vlcall}
python3 - "$build/bin/vlcall" "$work" "$runs" "$baseline" <<'PY'
import os, statistics, subprocess, sys, time
vlcall, work, runs, baseline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cfg = ["--config-dir", os.path.join(work, "cfg")]
builds = [("vlcall", vlcall)] + ([("baseline vlcall", baseline)] if baseline else [])
commands = (("config_list", '{"dir":"x"}'), ("file_stat", '{"path":"x"}'))
ref = ["stat", os.path.join(work, "x")]
def timed(cmd):
    s = time.perf_counter()
    p = subprocess.run(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - s
    if p.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {p.stderr.decode()}")
    return took * 1000
def threads_of(cmd):
    out = os.path.join(work, "trace")
    p = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", out] + cmd,
                       cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        return "?"
    with open(out) as f:
        return sum(1 for line in f if "clone" in line and "resumed" not in line and "= -1" not in line)
load0 = os.getloadavg()[0]
results = []
for cmd, args in commands:
    # Every build and the reference in each round, the order turning round by round.
    sides = [[exe, cmd, args] + cfg for _, exe in builds] + [ref]
    for _ in range(5):
        for argv in sides:
            timed(argv)
    t = [[] for _ in sides]
    for r in range(runs):
        for k in range(len(sides)):
            k = (k + r) % len(sides)
            t[k].append(timed(sides[k]))
    for b, (label, _) in enumerate(builds):
        results.append((f"{label} {cmd}", (t[b], t[-1]), threads_of(sides[b])))
load1 = os.getloadavg()[0]
print(f"nproc {os.cpu_count()}, load average {load0:.1f} at start, {load1:.1f} at end, {runs} interleaved runs")
print("| command | ours min / median | stat min / median | ratio min / median | threads started |")
print("|---|---|---|---|---|")
for name, t, threads in results:
    mn = [min(x) for x in t]
    md = [statistics.median(x) for x in t]
    print(f"| {name} | {mn[0]:.1f} / {md[0]:.1f} ms | {mn[1]:.1f} / {md[1]:.1f} ms | "
          f"{mn[0] / mn[1]:.2f} / {md[0] / md[1]:.2f} | {threads} |")
PY
