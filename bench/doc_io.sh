#!/usr/bin/env bash
# Opening, saving and hashing documents through vlcall, side by side with the I/O floor:
# `cat file >/dev/null` for open, `cp file dest && sync dest` for save, `sha256sum` for hashing.
# UTF-8 text with CRLF endings, 64 and 256 MiB. Interleaved rounds; min and median. Not run by CI.
# Usage: bench/doc_io.sh [BUILD_DIR]   (default: build; ROUNDS=n for more than 5 rounds;
# BASELINE=<another build dir> adds that build's file_open rows to the same rounds, for A/B;
# ONLY=open runs the open rows alone)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
VLCALL=$BUILD/bin/vlcall
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for mb in 64 256; do
    python3 -c "
import sys
line = 'Le cœur de la forêt était à l\'écart — int main() { return 0; } 0123456789\r\n'.encode()
n = $mb << 20
sys.stdout.buffer.write((line * (n // len(line) + 1))[:n])" >"$WORK/doc-$mb.txt"
    tr -d '\r' <"$WORK/doc-$mb.txt" >"$WORK/lf-$mb.txt"  # the editor's text: LF only
    cat "$WORK/doc-$mb.txt" "$WORK/lf-$mb.txt" >/dev/null
done

BASELINE_VLCALL=${BASELINE:+$(cd "$BASELINE" && pwd)/bin/vlcall}
python3 - "$WORK" "$VLCALL" "${ROUNDS:-5}" "$BASELINE_VLCALL" "${ONLY:-}" <<'PY' | python3 "$ROOT/bench/lib/rounds.py"
import json, os, sys
work, vlcall, rounds, baseline, only = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
rows = []
for mb in (64, 256):
    f = f"{work}/doc-{mb}.txt"
    builds = [("", vlcall)] + ([("(baseline) ", baseline)] if baseline else [])
    for tag, exe in builds:
        rows.append({"label": f"{tag}file_open UTF-8 {mb} MiB vs cat", "ours": [exe, "file_open", json.dumps({"path": f})],
                     "ref": ["cat", f], "size": os.path.getsize(f), "target": "<= 3x cat, median <= 1.5x min"})
    # One read into fresh memory, whose pages the kernel must fault in and zero (cat reuses one
    # small buffer); a large UTF-8 open goes into shared memory instead and avoids that.
    rows.append({"label": f"(floor) dd one {mb} MiB read into fresh memory vs cat",
                 "ours": ["dd", f"if={f}", "of=/dev/null", f"bs={mb}M", "count=1", "status=none"],
                 "ref": ["cat", f]})
if only == "open":
    print(json.dumps({"rounds": rounds, "rows": rows}))
    sys.exit()
f, out, ref = f"{work}/lf-256.txt", f"{work}/out.txt", f"{work}/cp.txt"
meta = {"path": out, "target": {"encoding": "utf-8", "bom": False, "eol": "crlf"}}
rows.append({"label": "file_save 256 MiB (LF to CRLF) vs cp && sync", "ours": [vlcall, "file_save", "--body", f, "--meta", json.dumps(meta)],
             "ref": f"cp {work}/doc-256.txt {ref} && sync {ref}", "before": f"rm -f {out} {ref}",
             "size": os.path.getsize(f"{work}/doc-256.txt"), "target": "<= 1.5x, memory <= 1.15x"})
# The same text kept with LF endings: no second full-size buffer for the conversion.
meta = {"path": out, "target": {"encoding": "utf-8", "bom": False, "eol": "lf"}}
rows.append({"label": "file_save 256 MiB (LF kept) vs cp && sync", "ours": [vlcall, "file_save", "--body", f, "--meta", json.dumps(meta)],
             "ref": f"cp {f} {ref} && sync {ref}", "before": f"rm -f {out} {ref}", "target": "<= 1.5x"})
f = f"{work}/doc-256.txt"
rows.append({"label": "hash_files sha256 256 MiB vs sha256sum",
             "ours": [vlcall, "hash_files", json.dumps({"id": "b", "paths": [f], "algorithm": "sha256"})],
             "ref": ["sha256sum", f]})
print(json.dumps({"rounds": rounds, "rows": rows}))
PY
echo "(vlcall runs one command per process, start-up included; peak memory is the process's maximum RSS)"
