#!/usr/bin/env bash
# Large-file benchmark on a generated 1 GiB UTF-8 log of about 10 million lines, warm cache:
# indexing beside `wc -l`, and match counts (rare literal, caseless literal, a common word with
# about 12.8 million matches, a regex) beside `rg --no-mmap --count-matches` and `grep -c`.
# Interleaved runs; min and median of each, the ratio to the reference, the load average.
# Also the first progress message and 128-line reads once indexed. Then the end of a freshly
# opened file: open and read its last 128 lines backwards (what Ctrl+End shows before the index
# is complete) beside `tail -n 11 | head -1`, and the old way, waiting for the index first.
# Our counts are timed in the driver once the file is open and indexed (the references pay their
# process start, ~2 ms). END_ONLY=1 runs only the end of a fresh file.
# Usage: bench/largefile.sh [build-dir] [runs]   (not run by CI; the build must exist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d /tmp/vl-largefile-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

libs=$(awk '/^build bin\/vlcall:/ {found=1} found && /LINK_LIBRARIES =/ {sub(/.*LINK_LIBRARIES = /, ""); print; exit}' "$build/build.ninja")
(cd "$build" && g++ -std=c++23 -O2 -I"$root" -o "$work/largefile" "$root/bench/largefile.cpp" $libs -lpthread)

python3 - "$work/big.log" <<'PY'
import random, sys
random.seed(11)
levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
block = []
for k in range(20000):
    w = random.randint(0, 40)
    msg = random.choice(["request done", "job failed", "cache miss", "retrying", "connection reset",
                         "Größe geändert", "ok"])
    extra = " worker" if k % 4 == 0 else ""
    block.append(f"2026-12-14T10:{k % 60:02d}:{k % 57:02d}.{k % 1000:03d}Z {random.choice(levels)} "
                 f"worker-{w} [req {k * 7919 % 100000}] {msg}{extra} elapsed={k % 997}ms\n")
chunk = "".join(block).encode()
with open(sys.argv[1], "wb") as f:
    written, i = 0, 0
    while written < 1 << 30:
        part = chunk if i != 25 else chunk.replace(b"cache miss", b"RareToken77 cache miss", 1)
        f.write(part)
        written += len(part)
        i += 1
PY
cat "$work/big.log" > /dev/null
log=$work/big.log
echo "log: $(du -h "$log" | cut -f1), $(wc -l < "$log") lines, $(nproc) cores"
if [ "${END_ONLY:-0}" != 1 ]; then
  "$work/largefile" index "$log"
  "$work/largefile" read "$log"
fi

python3 - "$work/largefile" "$log" "$runs" "${END_ONLY:-0}" <<'PY'
import json, os, statistics, subprocess, sys, time
tool, log, runs, end_only = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
def q(text, **kw):
    return json.dumps({"query": text, **kw})
rows = [
    ("index", [tool, "index", log], ["wc", "-l", log], None),
    ("count rare literal", [tool, "count", log, q("RareToken77", matchCase=True)],
     ["rg", "--no-mmap", "--count-matches", "-F", "RareToken77", log], ["grep", "-c", "-F", "RareToken77", log]),
    ("count caseless literal", [tool, "count", log, q("raretoken77")],
     ["rg", "--no-mmap", "--count-matches", "-i", "-F", "raretoken77", log], ["grep", "-c", "-i", "-F", "raretoken77", log]),
    ("count common word", [tool, "count", log, q("worker", matchCase=True)],
     ["rg", "--no-mmap", "--count-matches", "-F", "worker", log], ["grep", "-c", "-F", "worker", log]),
    ("count regex", [tool, "count", log, q("worker-1[0-9] .*failed", mode="regex", matchCase=True)],
     ["rg", "--no-mmap", "--count-matches", "worker-1[0-9] .*failed", log], ["grep", "-c", "-E", "worker-1[0-9] .*failed", log]),
]
def timed(cmd):
    s = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)  # a pipe: grep stops early on /dev/null
    took = time.perf_counter() - s
    words = p.stdout.decode().split()
    if cmd[0] == tool and cmd[1] == "count":
        took = float(words[1])  # the count itself; the file is open and indexed first
    return took, words[0] if words else ""
if end_only:
    rows = []
print(f"load average at start: {os.getloadavg()[0]:.1f}")
print("| operation | ours min / median | reference min / median | grep -c min / median | ratio vs reference (min / median) | results ours / reference |")
print("|---|---|---|---|---|---|")
for name, ours, ref, grep in rows:
    cmds = [c for c in (ours, ref, grep) if c]
    for c in cmds:
        timed(c)
    t = [[] for _ in cmds]
    outs = [None] * len(cmds)
    for r in range(runs):
        order = list(range(len(cmds))) if r % 2 == 0 else list(reversed(range(len(cmds))))
        for k in order:
            d, out = timed(cmds[k])
            t[k].append(d)
            outs[k] = out
    mn = [min(x) for x in t]
    md = [statistics.median(x) for x in t]
    g = f"{mn[2]:.3f} / {md[2]:.3f} s" if grep else "-"
    print(f"| {name} | {mn[0]:.3f} / {md[0]:.3f} s | {mn[1]:.3f} / {md[1]:.3f} s | {g} | "
          f"{mn[0] / mn[1]:.2f} / {md[0] / md[1]:.2f} | {outs[0]} / {outs[1]} |", flush=True)
print(f"load average at end: {os.getloadavg()[0]:.1f}")

# The end of a fresh file: each command prints the last line (the file ends without a break).
print()
print(f"load average at start: {os.getloadavg()[0]:.1f}")
print("| operation | ours min / median | tail -n 11 \\| head -1 min / median | ratio min / median | last line agrees |")
print("|---|---|---|---|---|")
ref = ["sh", "-c", 'tail -n 11 "$0" | head -1', log]
for name, ours in (("open, last 128 lines read backwards", [tool, "tail", log]),
                   ("open, wait for the index, read the last line", [tool, "end", log])):
    cmds = [ours, ref]
    for c in cmds:
        timed(c)
    t = [[], []]
    outs = [None, None]
    for r in range(max(runs, 10)):
        for k in ((0, 1) if r % 2 == 0 else (1, 0)):
            s = time.perf_counter()
            p = subprocess.run(cmds[k], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            t[k].append(time.perf_counter() - s)
            outs[k] = p.stdout.decode().rstrip("\n")
    mn = [min(x) * 1000 for x in t]
    md = [statistics.median(x) * 1000 for x in t]
    print(f"| {name} | {mn[0]:.1f} / {md[0]:.1f} ms | {mn[1]:.1f} / {md[1]:.1f} ms | "
          f"{mn[0] / mn[1]:.2f} / {md[0] / md[1]:.2f} | {outs[0] == outs[1]} |", flush=True)
print(f"load average at end: {os.getloadavg()[0]:.1f}")
PY
