#!/usr/bin/env bash
# Staging a 50 MiB plugin package of 5,000 files beside `unzip -q -d` of the same file into an
# empty folder. Not run by CI. Usage: bench/store_stage.sh [BUILD_DIR]   (default: build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RUNS=${RUNS:-11}

g++ -std=c++23 -O2 -I"$ROOT" "$ROOT/bench/store_stage.cpp" "$BUILD/libvantorel_core.a" \
    $(pkg-config --cflags --libs libzip icu-uc uchardet simdjson fmt glib-2.0) -lssl -lcrypto \
    -o "$WORK/store_stage"
# Text of random words (deflate takes it to about 57 %) in 50 folders; the package comes to just
# under 50 MiB.
python3 - "$WORK/package.zip" <<'PY'
import json, random, sys, zipfile
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 12)))
         for _ in range(5000)]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("bench-plugin/plugin.json", json.dumps({
        "id": "bench-plugin", "name": "Bench", "publisher": "Bench", "description": "",
        "version": "1.0.0", "engines": {"vantorel": "^1.0.0"}, "apiVersion": 1}))
    for i in range(4999):
        lines = []
        size = 0
        while size < 17300:
            line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + ";\n"
            lines.append(line)
            size += len(line)
        z.writestr(f"bench-plugin/src{i % 50}/file{i}.js", "".join(lines))
PY
ls -l "$WORK/package.zip" | awk '{print "package bytes:", $5}'
unzip -l "$WORK/package.zip" | tail -1
cat "$WORK/package.zip" >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); nproc $(nproc); $RUNS runs, interleaved"
"$WORK/store_stage" "$WORK/package.zip" "$WORK" "$RUNS" "$BUILD/bin/vlcall"
