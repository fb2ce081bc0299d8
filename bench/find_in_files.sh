#!/usr/bin/env bash
# Find in files benchmark: find_in_files_start (through vlcall) against ripgrep and grep, on
# about 50,000 source files (/usr/include, the Python library and generated text) and on a
# 1 GiB log. Each query runs the three tools interleaved; min and median wall times, and the
# ratio to rg.
# Usage: bench/find_in_files.sh [build-dir]   (not run by CI)
#   KEEP=1 keeps the generated data in $DATA (default /tmp/vl-fif-bench) for the next run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build}/bin
data=${DATA:-/tmp/vl-fif-bench}
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$data"' EXIT

if [ ! -f "$data/.complete" ]; then
  rm -rf "$data"
  mkdir -p "$data/tree"
  cp -r /usr/include "$data/tree/include"
  [ -d /usr/lib/python3.11 ] && cp -r /usr/lib/python3.11 "$data/tree/python" 2>/dev/null || true
  python3 - "$data" <<'PY'
import os, random, sys
data = sys.argv[1]
random.seed(11)
words = ("alpha beta gamma delta worker thread mutex lock unlock assert value result error "
         "buffer index count total offset length state config handler request response "
         "pthread_mutex_lock Mutex ErrorCode IoError ParseError größe données").split()
# Generated source-like files up to about 50,000 files in all.
have = sum(len(f) for _, _, f in os.walk(os.path.join(data, "tree")))
need = max(0, 50000 - have)
for i in range(need):
    d = os.path.join(data, "tree", "gen", f"d{i // 200}")
    os.makedirs(d, exist_ok=True)
    lines = []
    for _ in range(random.randint(40, 400)):
        n = random.randint(2, 12)
        ws = [random.choice(words) for _ in range(n)]
        if random.random() < 0.05:
            ws.insert(0, "assert(")
        lines.append("    " * random.randint(0, 3) + " ".join(ws) + ";")
    if i % 5000 == 0:
        lines.append("// NeedleXyz42 marks this file")
    with open(os.path.join(d, f"f{i}.c"), "w") as f:
        f.write("\n".join(lines) + "\n")
# A 1 GiB log: ten million lines of a service log with a few rare words.
levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
with open(os.path.join(data, "big.log"), "w") as f:
    block = []
    for k in range(20000):
        w = random.randint(0, 40)
        msg = random.choice(["request done", "job failed", "cache miss", "retrying",
                             "connection reset", "Größe geändert", "ok"])
        block.append(f"2026-12-14T10:{k % 60:02d}:{k % 57:02d}.{k % 1000:03d}Z "
                     f"{random.choice(levels)} worker-{w} [req {k * 7919 % 100000}] {msg} "
                     f"elapsed={k % 997}ms user=u{k % 313}\n")
    chunk = "".join(block)
    written = 0
    target = 1 << 30
    i = 0
    while written < target:
        part = chunk if i != 25 else chunk.replace("cache miss", "RareToken77 cache miss", 1)
        f.write(part)
        written += len(part.encode())
        i += 1
PY
  touch "$data/.complete"
fi
mkdir -p "$data/logdir"
[ -e "$data/logdir/big.log" ] || ln "$data/big.log" "$data/logdir/big.log"
echo "tree: $(find "$data/tree" -type f | wc -l) files, $(du -sh "$data/tree" | cut -f1); log: $(du -sh "$data/big.log" | cut -f1); $(nproc) cores"

python3 - "$bin" "$data" <<'PY'
import json, os, statistics, subprocess, sys, time
bin_dir, data = sys.argv[1], sys.argv[2]
tree, logdir = os.path.join(data, "tree"), os.path.join(data, "logdir")
RG = ["rg", "--no-mmap", "-c", "--no-ignore", "--hidden", "--glob", "!**/.*/**"]

def ours(directory, search, **opts):
    # rg and grep have no size limit, so none here either.
    req = {"directory": directory, "search": search, "maxFileSize": 1 << 40, **opts}
    return [os.path.join(bin_dir, "vlcall"), "find_in_files_start",
            json.dumps({"id": "bench", "request": req})]

queries = [
    ("tree: literal, case-sensitive", ours(tree, "NeedleXyz42", matchCase=True),
     RG + ["-F", "NeedleXyz42", tree], ["grep", "-r", "-c", "-F", "NeedleXyz42", tree]),
    ("tree: literal, caseless", ours(tree, "pthread_mutex_lock"),
     RG + ["-i", "-F", "pthread_mutex_lock", tree],
     ["grep", "-r", "-c", "-i", "-F", "pthread_mutex_lock", tree]),
    ("tree: whole word", ours(tree, "assert", matchCase=True, wholeWord=True),
     RG + ["-w", "-F", "assert", tree], ["grep", "-r", "-c", "-w", "-F", "assert", tree]),
    ("tree: regex \\bassert\\w*\\(", ours(tree, r"\bassert\w*\(", mode="regex", matchCase=True),
     RG + [r"\bassert\w*\(", tree], ["grep", "-r", "-c", "-P", r"\bassert\w*\(", tree]),
    ("tree: regex [A-Z][a-z]+Error", ours(tree, r"[A-Z][a-z]+Error", mode="regex", matchCase=True),
     RG + [r"[A-Z][a-z]+Error", tree], ["grep", "-r", "-c", "-P", r"[A-Z][a-z]+Error", tree]),
    ("log: literal, case-sensitive", ours(logdir, "RareToken77", matchCase=True),
     RG + ["-F", "RareToken77", logdir], ["grep", "-r", "-c", "-F", "RareToken77", logdir]),
    ("log: literal, caseless", ours(logdir, "raretoken77"),
     RG + ["-i", "-F", "raretoken77", logdir], ["grep", "-r", "-c", "-i", "-F", "raretoken77", logdir]),
    ("log: regex worker-1[0-9] .*failed",
     ours(logdir, "worker-1[0-9] .*failed", mode="regex", matchCase=True),
     RG + ["worker-1[0-9] .*failed", logdir],
     ["grep", "-r", "-c", "-P", "worker-1[0-9] .*failed", logdir]),
]
only = os.environ.get("ONLY")
runs = int(os.environ.get("RUNS", "5"))

def timed(cmd):
    s = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)  # a pipe, as hyperfine --output=pipe
    return time.perf_counter() - s, p.stdout

print(f"load average at start: {os.getloadavg()[0]:.1f}")
print(f"| query | ours min / median | rg min / median | grep min / median | ratio vs rg (min / median) |")
print(f"|---|---|---|---|---|")
for name, a, b, c in queries:
    if only and only not in name:
        continue
    for cmd in (a, b, c):  # warm the cache
        timed(cmd)
    t = {0: [], 1: [], 2: []}
    for _ in range(runs):
        for k, cmd in enumerate((a, b, c)):
            t[k].append(timed(cmd)[0])
    mn = [min(t[k]) for k in range(3)]
    md = [statistics.median(t[k]) for k in range(3)]
    print(f"| {name} | {mn[0]:.3f} / {md[0]:.3f} s | {mn[1]:.3f} / {md[1]:.3f} s | "
          f"{mn[2]:.3f} / {md[2]:.3f} s | {mn[0] / mn[1]:.2f} / {md[0] / md[1]:.2f} |", flush=True)
print(f"load average at end: {os.getloadavg()[0]:.1f}")
PY
