#!/usr/bin/env bash
# The plugin store's checks against the reference tools, one process per run on each side:
# verify_minisign of an 8 MiB registry index beside `minisign -V`, and download_package of a
# 50 MiB package from a loopback server (curl under it, SHA-256 checked in memory) beside
# `curl -s -o FILE` followed by `sha256sum FILE`. Not run by CI.
# Usage: bench/plugin_store.sh [BUILD_DIR]   (default: build; the build must exist)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
ROUNDS=${ROUNDS:-7}
SIZE=$((50 << 20))
WORK=$(mktemp -d /tmp/vl-store-bench-XXXXXX)
trap 'kill $SERVER 2>/dev/null; rm -rf "$WORK"' EXIT

libs=$(awk '/^build bin\/vlcall:/ {found=1} found && /LINK_LIBRARIES =/ {sub(/.*LINK_LIBRARIES = /, ""); print; exit}' "$BUILD/build.ninja")
(cd "$BUILD" && g++ -std=c++23 -O2 -I"$ROOT" -o "$WORK/plugin_store" "$ROOT/bench/plugin_store.cpp" $libs -lpthread)

# An 8 MiB index (the registry limit) of plugin entries, signed with a key made here.
python3 - "$WORK/index.json" <<'PY'
import json, sys
entries, size, i = [], 0, 0
while size < (8 << 20) - 65536:
    e = {"id": f"plugin-{i}", "name": f"Plugin {i}", "version": "1.0.0",
         "description": "A plugin of the benchmark registry " * 3,
         "url": f"https://registry.example/p/plugin-{i}.zip", "sha256": "ab" * 32}
    size += len(json.dumps(e)) + 1
    entries.append(e)
    i += 1
open(sys.argv[1], "w").write(json.dumps({"plugins": entries}))
PY
minisign -G -W -p "$WORK/key.pub" -s "$WORK/key.sec" </dev/null >/dev/null 2>&1
minisign -S -s "$WORK/key.sec" -m "$WORK/index.json" -t "bench" </dev/null >/dev/null 2>&1

PORT_FILE="$WORK/port"
python3 "$ROOT/app/tests/fixtures/http_server.py" >"$PORT_FILE" &
SERVER=$!
while [ ! -s "$PORT_FILE" ]; do sleep 0.05; done
URL="http://127.0.0.1:$(head -1 "$PORT_FILE")/pattern?n=$SIZE"
SUM=$(curl -s "$URL" | sha256sum | cut -d' ' -f1)
echo "nproc $(nproc); index $(stat -c %s "$WORK/index.json") bytes; package $SIZE bytes"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "verify_minisign 8 MiB index vs minisign -V",
   "ours": ["$WORK/plugin_store", "verify", "$WORK/key.pub", "$WORK/index.json",
            "$WORK/index.json.minisig"],
   "ref": ["minisign", "-V", "-q", "-p", "$WORK/key.pub", "-m", "$WORK/index.json"],
   "target": "<= 1.0x"},
  {"label": "download_package 50 MiB vs curl -s -o FILE && sha256sum FILE",
   "ours": ["$WORK/plugin_store", "download", "$URL", "$SUM"],
   "ref": "curl -s -o '$WORK/pkg.zip' '$URL' && sha256sum '$WORK/pkg.zip'",
   "target": "<= 1.0x"}
]}
JSON
