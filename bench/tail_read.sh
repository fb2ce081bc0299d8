#!/usr/bin/env bash
# tail_read of the last 4 MiB of a 64 MiB UTF-8 log beside `tail -c 4194304` on the same file.
# Not run by CI. Usage: bench/tail_read.sh [BUILD_DIR]   (default: build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RUNS=${RUNS:-30}

g++ -std=c++23 -O2 -I"$ROOT" "$ROOT/bench/tail_read.cpp" "$BUILD/libvantorel_core.a" \
    $(pkg-config --cflags --libs uchardet simdjson fmt glib-2.0) -lssl -lcrypto -o "$WORK/tail_read"
python3 - "$WORK/app.log" <<'PY'
import sys
line = "2026-12-14T10:00:00.123Z INFO  worker-7 request done path=/api/v1/items?id=42 ms=17 — ok ✓\n".encode()
n = 64 << 20
with open(sys.argv[1], "wb") as f:
    f.write((line * (n // len(line) + 1))[:n])
PY
cat "$WORK/app.log" >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); nproc $(nproc); $RUNS runs, interleaved"
"$WORK/tail_read" "$WORK/app.log" "$BUILD/bin/vlcall" "$RUNS"
