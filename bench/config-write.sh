#!/usr/bin/env bash
# Backup writes: config_write of 1, 8 and 32 MiB through the dispatcher (in-process, as the UI
# thread runs it) against write+fsync of the same bytes, and the vlcall process end to end for
# the largest text a command-line argument can carry.
# Usage: bench/config-write.sh [build-dir]   (not run by CI; the build must exist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/vl-config-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Link against what vlcall links against, as the build recorded it.
libs=$(awk '/^build bin\/vlcall:/ {found=1} found && /LINK_LIBRARIES =/ {sub(/.*LINK_LIBRARIES = /, ""); print; exit}' "$build/build.ninja")
(cd "$build" && g++ -std=c++23 -O2 -I"$root" -o "$work/config-write" "$root/bench/config-write.cpp" $libs -lpthread)
echo "config_write through the dispatcher ($(nproc) cores, $(df -T "$work" | awk 'NR==2{print $2}') in $work)"
"$work/config-write" "$work/config"

# vlcall: one process per call; an argument is at most 128 KiB, so 96 KiB stands for "small".
python3 - "$work" "$build/bin/vlcall" <<'PY'
import json, subprocess, sys, time
work, vlcall = sys.argv[1], sys.argv[2]
data = ("x" * 63 + "\n") * (96 * 1024 // 64)
args = json.dumps({"name": "backup/v.txt", "data": data})
best = {}
for label, argv in (("noop config_read", ["config_read", json.dumps({"name": "none.json"})]),
                    ("config_write 96 KiB", ["config_write", args])):
    times = []
    for _ in range(5):
        t = time.perf_counter()
        subprocess.run([vlcall, *argv, "--config-dir", f"{work}/vc"], check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - t) * 1000)
    best[label] = min(times)
for label, ms in best.items():
    print(f"vlcall {label}: {ms:.1f} ms")
PY
