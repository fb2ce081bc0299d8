#!/usr/bin/env bash
# Line compare benchmark: compare_diff_lines through vlcall (and the compare core alone) against
# `git diff --no-index --histogram` and GNU diff (default and --minimal) on the same pairs of
# 1,000,000-line files: 1 % scattered edits, moved blocks, many blank and brace lines, and two
# fully different files that share only their blank and brace lines. The lines are interned to
# ids once (as the page does) before the runs; our figures hold the request only. Runs are
# interleaved; the reference tools write their output to /dev/null.
# Usage: bench/compare_diff_lines.sh [build-dir] [runs]   (not run by CI; the build must exist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
work=$(mktemp -d /tmp/vl-compare-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

libs=$(awk '/^build bin\/vlcall:/ {found=1} found && /LINK_LIBRARIES =/ {sub(/.*LINK_LIBRARIES = /, ""); print; exit}' "$build/build.ninja")
(cd "$build" && g++ -std=c++23 -O2 -I"$root" -o "$work/core" "$root/bench/compare_diff_lines.cpp" $libs -lpthread)

python3 - "$work" <<'PY'
import random, struct, sys
work = sys.argv[1]
N = 1_000_000
rnd = random.Random(61)
words = ["value", "count", "index", "buffer", "result", "node", "item", "offset", "total", "entry"]

def code_line(i, r, tag=""):
    kind = r.randrange(10)
    w = tag + r.choice(words)
    if kind < 4: return f"    let {w}{r.randrange(100000)} = compute({w}, {r.randrange(1000)}, {i});"
    if kind < 7: return f"        if ({w}_{r.randrange(5000)} > {r.randrange(99999)}) {{ update({w}, {i % 977}); }}"
    if kind < 9: return f"    // {w} handling for case {r.randrange(10**6)}"
    return f"    return {w}.map(x => x * {r.randrange(10**5)});"

def base(seed, blank_share=0.04, tag=""):
    r = random.Random(seed)
    out = []
    for i in range(N):
        roll = r.random()
        if roll < blank_share: out.append("")
        elif roll < 2 * blank_share: out.append("}")
        else: out.append(code_line(i, r, tag))
    return out

def scattered(lines, seed, share=0.01):
    r = random.Random(seed)
    out = []
    for i, line in enumerate(lines):
        roll = r.random()
        if roll < share / 3: continue                                  # deleted
        if roll < 2 * share / 3: out.append(code_line(-i, r)); continue  # replaced
        if roll < share: out.append(code_line(-i - N, r))               # inserted
        out.append(line)
    return out

def moved(lines, seed):
    r = random.Random(seed)
    out = list(lines)
    for _ in range(200):
        size = r.randrange(50, 2000)
        start = r.randrange(0, len(out) - size)
        block = out[start:start + size]
        del out[start:start + size]
        at = r.randrange(0, len(out))
        out[at:at] = block
    return out

pairs = {}
a = base(1); pairs["scattered"] = (a, scattered(a, 2))
a = base(3); pairs["moved"] = (a, moved(a, 4))
a = base(5, blank_share=0.2); pairs["blank-brace"] = (a, scattered(a, 6))
# Other names on the right: only the blank and brace lines are common.
pairs["different"] = (base(7, blank_share=0.2), base(8, blank_share=0.2, tag="other_"))
for name, (left, right) in pairs.items():
    ids = {}
    def intern(side):
        return [ids.setdefault(line, len(ids)) for line in side]
    l, r = intern(left), intern(right)
    with open(f"{work}/{name}.a", "w") as f: f.write("\n".join(left) + "\n")
    with open(f"{work}/{name}.b", "w") as f: f.write("\n".join(right) + "\n")
    with open(f"{work}/{name}.body", "wb") as f:
        f.write(struct.pack("<II", len(l), len(r)))
        f.write(struct.pack(f"<{len(l)}I", *l))
        f.write(struct.pack(f"<{len(r)}I", *r))
PY
cat "$work"/*.a "$work"/*.b "$work"/*.body > /dev/null  # warm the cache
echo "pairs of 1,000,000-line files; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$build/bin/vlcall" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
work, vlcall, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
LIMIT = 300  # seconds; GNU diff --minimal on the fully different pair would run for hours

def timed(argv, out=subprocess.DEVNULL):
    t = time.perf_counter()
    try:
        proc = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return None
    return time.perf_counter() - t

def words(path):
    data = open(path, "rb").read()
    return [int.from_bytes(data[i:i + 4], "little") for i in range(0, min(len(data), 8), 4)]

def fmt(xs):
    xs = [x for x in xs if x is not None]
    if not xs: return f">{LIMIT} s"
    return f"{min(xs) * 1000:.0f}/{statistics.median(xs) * 1000:.0f}"

print(f"{'pair':<12}{'vlcall ms':>14}{'core ms':>14}{'git hist ms':>14}{'diff ms':>14}{'diff --min ms':>16}{'vlcall/git':>12}{'core/git':>10}  hunks approx")
for name in ["scattered", "moved", "blank-brace", "different"]:
    a, b, body = f"{work}/{name}.a", f"{work}/{name}.b", f"{work}/{name}.body"
    reply = f"{work}/{name}.reply"
    ours, git, gnu, gnu_min = [], [], [], []
    with open(reply, "wb") as f: timed([vlcall, "compare_diff_lines", "--body", body, "--meta", '{"id":"bench","budget":null}'], f)
    for r in range(runs):
        with open(reply, "wb") as f:
            ours.append(timed([vlcall, "compare_diff_lines", "--body", body, "--meta", '{"id":"bench","budget":null}'], f))
        git.append(timed(["git", "diff", "--no-index", "--histogram", a, b]))
        gnu.append(timed(["diff", a, b]))
        if r == 0 or gnu_min[-1] is not None:
            gnu_min.append(timed(["diff", "--minimal", a, b]))
    core = subprocess.run([f"{work}/core", body, str(max(runs, 3))], capture_output=True, text=True, check=True).stdout.split()
    flag = words(reply)[0]
    hunks = (os.path.getsize(reply) - 4) // 16
    core_min, core_med = float(core[0]), float(core[1])
    git_min = min(git)
    print(f"{name:<12}{fmt(ours):>14}{core_min:>7.0f}/{core_med:<6.0f}{fmt(git):>14}{fmt(gnu):>14}{fmt(gnu_min):>16}"
          f"{min(ours) / git_min:>12.2f}{core_min / 1000 / git_min:>10.2f}  {hunks} {flag}")
PY
