#!/usr/bin/env bash
# http_request of a 200 MiB response (maxBytes 256 MiB) from a loopback server, through vlcall,
# beside `curl -s -o /dev/null` on the same URL, and beside curl piped into a process that keeps
# the whole body (what any caller of curl that must hand the body on pays). Not run by CI.
# Usage: bench/http_request.sh [BUILD_DIR [OLD_BUILD_DIR]]   (default: build)
# With OLD_BUILD_DIR, a third row times this build against that one in the same rounds (A/B).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
OLD=${2:-}
ROUNDS=${ROUNDS:-7}
PORT_FILE=$(mktemp)
python3 "$ROOT/app/tests/fixtures/http_server.py" >"$PORT_FILE" &
SERVER=$!
trap 'kill $SERVER; rm -f "$PORT_FILE"' EXIT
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
  {"label": "(floor) the same vs curl piped into a reader that keeps the body",
   "ours": ["$BUILD/bin/vlcall", "http_request", "--meta", $META_JSON],
   "ref": "curl -s '$URL' | python3 -c 'import sys; sys.stdin.buffer.read()'",
   "size": $((200 << 20))}$AB_ROW
]}
JSON
