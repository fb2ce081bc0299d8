#!/usr/bin/env bash
# Plugin file listing benchmark: plugin_files (through vlcall) against
# `find -L DIR -type f -printf '%P %s\n' | LC_ALL=C sort` on the same folders:
#   one plugin of 4000 files in 200 folders, and
#   50 plugins of 80 files each (what start-up lists), one vlcall running the 50 calls in turn.
# Usage: bench/plugin_files.sh [build-dir]   (not run by CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build}/bin
cfg=$(mktemp -d /tmp/vl-plugin-files-bench-XXXXXX)
trap 'rm -rf "$cfg"' EXIT
plugins=$cfg/plugins

python3 - "$plugins" <<'PY'
import os, sys
plugins = sys.argv[1]
def make(plugin, folders, files):
    # Folders nested up to four deep, files spread evenly over them.
    dirs = []
    for i in range(folders):
        parts = [f"d{i % 10}", f"s{i // 10 % 5}", f"t{i // 50}"][: 1 + i % 3]
        dirs.append(os.path.join(plugin, *parts, f"f{i}"))
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    for j in range(files):
        with open(os.path.join(dirs[j % folders], f"file{j}.js"), "w") as f:
            f.write("x" * (j % 300))
make(os.path.join(plugins, "big-plugin"), 200, 4000)
for p in range(50):
    make(os.path.join(plugins, f"plugin-{p}"), 8, 80)
PY
sync
find -L "$plugins" >/dev/null  # warm the cache

rounds=${ROUNDS:-9}
# Prints "min median" wall milliseconds of the shell command line "$1", output discarded.
time_ms() {
    local runs=()
    for ((i = 0; i < rounds; i++)); do
        local s=$(date +%s%N)
        bash -c "$1" >/dev/null
        local e=$(date +%s%N)
        runs+=($(((e - s) / 100000)))
    done
    printf '%s\n' "${runs[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f %.1f\n", a[1] / 10, a[int((NR + 1) / 2)] / 10 }'
}

vlcall=$(printf '%q' "$bin/vlcall")
one="$vlcall plugin_files '{\"id\":\"big-plugin\"}' --config-dir $(printf '%q' "$cfg")"
many="$vlcall"
for p in $(seq 0 49); do
    [ "$p" -gt 0 ] && many+=" --"
    many+=" plugin_files '{\"id\":\"plugin-$p\"}'"
done
many+=" --config-dir $(printf '%q' "$cfg")"
find_one="find -L $(printf '%q' "$plugins/big-plugin") -type f -printf '%P %s\n' | LC_ALL=C sort"
find_many="find -L $(printf '%q' "$plugins") -path '*/big-plugin' -prune -o -type f -printf '%P %s\n' | LC_ALL=C sort"

# The same files on both sides.
ours_count=$(bash -c "$one" | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
find_count=$(bash -c "$find_one" | wc -l)
many_count=$(bash -c "$many" | python3 -c 'import json, sys; print(sum(len(json.loads(l)) for l in sys.stdin if l.startswith("[")))')
find_many_count=$(bash -c "$find_many" | wc -l)

echo "machine: $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"
read -r one_min one_med < <(time_ms "$one")
read -r find_one_min find_one_med < <(time_ms "$find_one")
read -r many_min many_med < <(time_ms "$many")
read -r find_many_min find_many_med < <(time_ms "$find_many")
# What any vlcall run costs before the listing: starting the process and its runtime.
read -r start_min start_med < <(time_ms "$vlcall plugins_list '{}' --config-dir $(printf '%q' "$cfg")")
echo "load after: $(uptime | sed 's/.*load average: //')"
echo "one plugin, $ours_count files ($find_count by find): plugin_files ${one_min} / ${one_med} ms, find ${find_one_min} / ${find_one_med} ms (min / median of $rounds)"
echo "50 plugins, $many_count files ($find_many_count by find): plugin_files ${many_min} / ${many_med} ms, find ${find_many_min} / ${find_many_med} ms"
echo "vlcall plugins_list alone (process start): ${start_min} / ${start_med} ms"
awk -v a="$one_min" -v b="$find_one_min" -v c="$one_med" -v d="$find_one_med" \
    -v e="$many_min" -v f="$find_many_min" -v g="$many_med" -v h="$find_many_med" \
    'BEGIN { printf "ratio one plugin: %.2f / %.2f   ratio 50 plugins: %.2f / %.2f (target <= 1.0)\n", a / b, c / d, e / f, g / h }'
