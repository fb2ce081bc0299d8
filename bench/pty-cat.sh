#!/usr/bin/env bash
# A terminal session's output through the whole back-end path: `cat` of a 100 MB text file
# inside a session started by pty_spawn (the pseudo-terminal, the reader, UTF-8 decoding, the
# pump under credits, JSON events, vlcall acknowledging each one as the page does), side by
# side with a bare pseudo-terminal: `script -q -c 'cat FILE' /dev/null >/dev/null`.
# Interleaved rounds; min and median. Not run by CI.
# Usage: bench/pty-cat.sh [BUILD_DIR]   (default: build; ROUNDS=n for more than 5 rounds)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
VLCALL=$BUILD/bin/vlcall
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/lib/log_text.py" 100000000 >"$WORK/out.txt"
cat "$WORK/out.txt" >/dev/null

python3 - "$WORK" "$VLCALL" "${ROUNDS:-5}" <<'PY' | python3 "$ROOT/bench/lib/rounds.py"
import json, os, sys
work, vlcall, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
f = f"{work}/out.txt"
request = {"command": f"cat {f}", "shell": "sh", "cols": 120, "rows": 40}
rows = [{"label": "pty_spawn cat 100 MB vs script -c cat",
         "ours": [vlcall, "pty_spawn", json.dumps({"id": "bench", "request": request})],
         "ref": f"script -q -c 'cat {f}' /dev/null >/dev/null", "size": os.path.getsize(f),
         "target": "<= 1.0x"}]
print(json.dumps({"rounds": rounds, "rows": rows}))
PY
echo "(vlcall start-up and its printing of every event to /dev/null are included in ours; sh -l -i)"
