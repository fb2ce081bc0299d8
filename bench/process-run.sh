#!/usr/bin/env bash
# A run's output through the whole back-end path: `cat` of a 256 MiB text file through
# process_run (pipes, readers, UTF-8 decoding, the pump, JSON events, vlcall acknowledging each
# one as the desktop client does), side by side with the plain pipe `cat FILE | cat >/dev/null`.
# The run goes through the user's login shell, as the Run menu's do; a second row uses `sh`.
# Interleaved rounds; min and median. Not run by CI.
# Usage: bench/process-run.sh [BUILD_DIR]   (default: build; ROUNDS=n for more than 5 rounds)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
VLCALL=$BUILD/bin/vlcall
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/lib/log_text.py" 268435456 >"$WORK/out.txt"
cat "$WORK/out.txt" >/dev/null

python3 - "$WORK" "$VLCALL" "${ROUNDS:-5}" <<'PY' | python3 "$ROOT/bench/lib/rounds.py"
import json, os, sys
work, vlcall, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
f = f"{work}/out.txt"
rows = []
for label, shell in (("login shell", None), ("sh", "sh")):
    request = {"commandLine": f"cat {f}", "capture": True}
    if shell:
        request["shell"] = shell
    rows.append({"label": f"process_run cat 256 MiB ({label}) vs cat | cat",
                 "ours": [vlcall, "process_run", json.dumps({"id": "bench", "request": request})],
                 "ref": f"cat {f} | cat >/dev/null", "size": os.path.getsize(f), "target": "<= 1.5x"})
print(json.dumps({"rounds": rounds, "rows": rows}))
PY
echo "(vlcall start-up and its printing of every event to /dev/null are included in ours)"
