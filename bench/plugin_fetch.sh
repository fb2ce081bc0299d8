#!/usr/bin/env bash
# plugin_fetch of a 50 MiB response from a loopback server, through vlcall, beside `curl -s` on
# the same URL, both outputs discarded. Not run by CI.
# The fetch runs curl itself; what it adds is the memory file curl writes into and the reply
# frame. The peak memory column is vlcall's resident set against the byte limit B (64 MiB, the
# command's own limit): the target is B plus 1 MiB.
# The floor rows show what keeping the body costs at all: curl writing it into a file in memory
# (/dev/shm) that is then removed, and vlcall's own start with a request refused before curl.
# The last line samples, while vlcall runs, its memory outside the memory file (anonymous and
# file-backed resident pages) plus the pages the memory file holds, which the resident set does not
# show: their peak is the memory a fetch takes, against B + 1 MiB.
# Usage: bench/plugin_fetch.sh [BUILD_DIR]   (default: build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-7}
SIZE=$((50 << 20))
LIMIT=$((64 << 20))
PORT_FILE=$(mktemp)
SHM_FILE=$(mktemp -u /dev/shm/fetch-bench-XXXXXX)
python3 "$ROOT/app/tests/fixtures/http_server.py" >"$PORT_FILE" &
SERVER=$!
trap 'kill $SERVER; rm -f "$PORT_FILE" "$SHM_FILE"' EXIT
while [ ! -s "$PORT_FILE" ]; do sleep 0.05; done
URL="http://127.0.0.1:$(head -1 "$PORT_FILE")/big?n=$SIZE"
META=$(printf '{"url":"%s","method":"GET","timeoutMs":120000}' "$URL")
META_JSON=$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$META")
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "plugin_fetch 50 MiB vs curl -s (memory against B = 64 MiB)",
   "ours": ["$BUILD/bin/vlcall", "plugin_fetch", "--meta", $META_JSON],
   "ref": ["curl", "-s", "$URL"],
   "size": $LIMIT, "target": "<= 1.1x, memory <= B + 1 MiB"},
  {"label": "(floor) curl -o a file in /dev/shm, then rm, vs curl -s",
   "ours": "curl -s -o '$SHM_FILE' '$URL' && rm '$SHM_FILE'",
   "ref": ["curl", "-s", "$URL"]},
  {"label": "plugin_fetch 50 MiB vs that floor",
   "ours": ["$BUILD/bin/vlcall", "plugin_fetch", "--meta", $META_JSON],
   "ref": "curl -s -o '$SHM_FILE' '$URL' && rm '$SHM_FILE'",
   "size": $LIMIT}
]}
JSON
python3 - "$BUILD/bin/vlcall" "$META" "$LIMIT" <<'PY'
import os, subprocess, sys, time
vlcall, meta, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])

def sample(pid):
    held = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if "memfd:vl-curl-output" in os.readlink(f"/proc/{pid}/fd/{fd}"):
                held = max(held, os.stat(f"/proc/{pid}/fd/{fd}").st_blocks * 512)
        except OSError:
            pass
    status = open(f"/proc/{pid}/status").read().split("\n")
    rss = sum(int(l.split()[1]) * 1024 for l in status if l.startswith(("RssAnon:", "RssFile:")))
    return held, rss

peak_file = peak_rss = 0
for _ in range(5):
    proc = subprocess.Popen([vlcall, "plugin_fetch", "--meta", meta], stdout=subprocess.DEVNULL)
    while proc.poll() is None:
        try:
            held, rss = sample(proc.pid)
        except OSError:
            break
        peak_file, peak_rss = max(peak_file, held), max(peak_rss, rss)
        time.sleep(0.0005)
mib = lambda v: f"{v / 2**20:.1f} MiB"
print(f"peak of the body's memory file (5 runs): {mib(peak_file)} = B {(peak_file - limit) / 2**20:+.2f} MiB "
      f"(target: within B + 1 MiB); peak resident set outside it: {mib(peak_rss)}")
PY
