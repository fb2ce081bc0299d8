#!/usr/bin/env bash
# Folder walk benchmark: fs_walk_files (through vlcall) against ripgrep and fd on one
# generated tree of about 200,000 files in 20,000 folders with nested ignore files.
# Usage: bench/walk.sh [build-dir]   (not run by CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build}/bin
tree=$(mktemp -d /tmp/vl-walk-bench-XXXXXX)
trap 'rm -rf "$tree"' EXIT

python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
exts = ["c", "h", "py", "js", "md", "txt", "o", "log", "json", "tmp"]
dirs = [""]
# 20,000 folders, each with 10 files; every 40th folder has a .gitignore, every 200th a .ignore.
while len(dirs) < 20000:
    parent = random.choice(dirs[-500:]) if len(dirs) > 1 else ""
    d = os.path.join(parent, f"d{len(dirs)}")
    dirs.append(d)
for i, d in enumerate(dirs):
    full = os.path.join(root, d)
    os.makedirs(full, exist_ok=True)
    for j in range(10):
        open(os.path.join(full, f"f{j}.{exts[(i + j) % len(exts)]}"), "w").close()
    if i % 40 == 0:
        with open(os.path.join(full, ".gitignore"), "w") as f:
            f.write("*.o\n*.tmp\n!keep.tmp\nbuild/\n/f9.*\n")
    if i % 200 == 0:
        with open(os.path.join(full, ".ignore"), "w") as f:
            f.write("*.log\n")
PY
git -C "$tree" init -q  # so that fd, which has no --no-require-git, honours .gitignore too
files=$(find "$tree" -type f | wc -l)
folders=$(find "$tree" -type d | wc -l)
echo "tree: $files files in $folders folders ($(nproc) cores)"
sync

# Warm the cache once, then time each tool (best of 3).
find "$tree" >/dev/null

time_ms() {  # prints wall milliseconds of "$@" with output discarded
    local best=999999
    for _ in 1 2 3; do
        local s=$(date +%s%N)
        "$@" >/dev/null
        local e=$(date +%s%N)
        local ms=$(((e - s) / 1000000))
        ((ms < best)) && best=$ms
    done
    echo "$best"
}

args=$(printf '{"id":"bench","roots":["%s"],"options":{}}' "$tree")
ours=$(time_ms "$bin/vlcall" fs_walk_files "$args")
rg_ms=$(time_ms rg --files --hidden --no-require-git "$tree")
fd_ms=$(time_ms fdfind --type f --hidden . "$tree")

# Time to the first batch: from process start to the first "onBatch" line.
first=$(python3 - "$bin/vlcall" "$args" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    t0 = time.monotonic()
    p = subprocess.Popen([sys.argv[1], "fs_walk_files", sys.argv[2]], stdout=subprocess.PIPE)
    for line in p.stdout:
        if line.startswith(b"onBatch:"):
            t = (time.monotonic() - t0) * 1000
            best = t if best is None else min(best, t)
            break
    p.stdout.read()
    p.wait()
print(f"{best:.1f}")
PY
)
ours_count=$("$bin/vlcall" fs_walk_files "$args" | tail -1)
rg_count=$(rg --files --hidden --no-require-git "$tree" | wc -l)
fd_count=$(fdfind --type f --hidden . "$tree" | wc -l)

echo "fs_walk_files: ${ours} ms  (first batch ${first} ms)  summary $ours_count"
echo "rg --files --hidden --no-require-git: ${rg_ms} ms  ($rg_count files)"
echo "fdfind --type f --hidden: ${fd_ms} ms  ($fd_count files)"
awk -v a="$ours" -v b="$rg_ms" -v c="$fd_ms" 'BEGIN { printf "ratio vs ripgrep: %.2f   ratio vs fd: %.2f\n", a / b, a / c }'
