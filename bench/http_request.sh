#!/usr/bin/env bash
# http_request of a 200 MiB response (maxBytes 256 MiB) from a loopback server, through vlcall,
# beside `curl -s -o /dev/null` on the same URL, and beside two floors: curl writing the body into
# a file in memory (/dev/shm) that is then removed (the least any design pays that has curl put
# the body where it can be kept: one more copy, fresh pages, and giving them back), and curl piped
# into a process that keeps the whole body. Not run by CI.
# The peak memory column is vlcall's resident set: the body's memory file gets its pages without
# being mapped here, so its ~200 MiB show as shared memory (Shmem in /proc/meminfo), not there.
# Usage: bench/http_request.sh [BUILD_DIR [OLD_BUILD_DIR]]   (default: build)
# With OLD_BUILD_DIR, a last row times this build against that one in the same rounds (A/B), e.g.
# `ROUNDS=9 bench/http_request.sh build /work/base`.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
OLD=${2:-}
ROUNDS=${ROUNDS:-7}
PORT_FILE=$(mktemp)
SHM_FILE=$(mktemp -u /dev/shm/http-bench-XXXXXX)
python3 "$ROOT/app/tests/fixtures/http_server.py" >"$PORT_FILE" &
SERVER=$!
trap 'kill $SERVER; rm -f "$PORT_FILE" "$SHM_FILE"' EXIT
while [ ! -s "$PORT_FILE" ]; do sleep 0.05; done
URL="http://127.0.0.1:$(head -1 "$PORT_FILE")/big?n=$((200 << 20))"
META=$(printf '{"id":"bench","request":{"url":"%s","method":"GET","followRedirects":false,"timeoutMs":0,"verifyTls":true,"maxBytes":%d}}' "$URL" $((256 << 20)))
META_JSON=$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$META")
AB_ROW=""
if [ -n "$OLD" ]; then
  AB_ROW=",
  {\"label\": \"A/B: this build vs $OLD\",
   \"ours\": [\"$BUILD/bin/vlcall\", \"http_request\", \"--meta\", $META_JSON],
   \"ref\": [\"$OLD/bin/vlcall\", \"http_request\", \"--meta\", $META_JSON],
   \"size\": $((200 << 20))}"
fi
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "http_request 200 MiB vs curl -o /dev/null",
   "ours": ["$BUILD/bin/vlcall", "http_request", "--meta", $META_JSON],
   "ref": ["curl", "-s", "-o", "/dev/null", "$URL"],
   "size": $((200 << 20)), "target": "<= 1.5x, memory bounded by the limit"},
  {"label": "(floor) curl -o a file in /dev/shm, then rm, vs curl -o /dev/null",
   "ours": "curl -s -o '$SHM_FILE' '$URL' && rm '$SHM_FILE'",
   "ref": ["curl", "-s", "-o", "/dev/null", "$URL"],
   "size": $((200 << 20))},
  {"label": "http_request 200 MiB vs that floor (curl -o /dev/shm file, then rm)",
   "ours": ["$BUILD/bin/vlcall", "http_request", "--meta", $META_JSON],
   "ref": "curl -s -o '$SHM_FILE' '$URL' && rm '$SHM_FILE'",
   "size": $((200 << 20))},
  {"label": "http_request 200 MiB vs curl piped into a reader that keeps the body",
   "ours": ["$BUILD/bin/vlcall", "http_request", "--meta", $META_JSON],
   "ref": "curl -s '$URL' | python3 -c 'import sys; sys.stdin.buffer.read()'",
   "size": $((200 << 20))}$AB_ROW
]}
JSON
