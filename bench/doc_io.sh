#!/usr/bin/env bash
# Opening, saving and hashing documents through vlcall, side by side with the I/O floor:
# `cat file >/dev/null` for open, `cp file dest && sync` for save, `sha256sum` for hashing.
# Sizes 16, 64 and 256 MiB of UTF-8 text with CRLF endings. Not run by CI.
# Usage: bench/doc_io.sh [BUILD_DIR]   (default: build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
VLCALL=$BUILD/bin/vlcall
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
# Best of three runs of a command, in seconds.
best() {
    local best=999999 s e t
    for _ in 1 2 3; do
        s=$(now); "$@" >/dev/null; e=$(now)
        t=$(echo "$e - $s" | bc -l)
        if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    done
    echo "$best"
}
row() {  # name size ours reference
    awk -v n="$1" -v mb="$2" -v o="$3" -v r="$4" \
        'BEGIN { printf "%-8s %6d MiB %9.3f s %9.3f s %7.2fx\n", n, mb, o, r, o / r }'
}
save_meta() { printf '{"path":"%s","target":{"encoding":"utf-8","bom":false,"eol":"crlf"}}' "$1"; }
cp_sync() { cp "$1" "$2" && sync; }

printf "%-8s %10s %11s %11s %8s\n" op size ours reference "ours/ref"
# What one vlcall process costs before any file work (loading, dispatcher, runtime).
startup=$(best "$VLCALL" file_stat '{"path":"/"}')
echo "vlcall start-up alone: $startup s (included in every 'ours' figure below)"
for mb in 16 64 256; do
    f=$WORK/doc-$mb.txt
    python3 -c "
import sys
line = 'Le cœur de la forêt était à l\'écart — int main() { return 0; } 0123456789\r\n'.encode()
n = $mb << 20
sys.stdout.buffer.write((line * (n // len(line) + 1))[:n])" >"$f"
    tr -d '\r' <"$f" >"$WORK/lf-$mb.txt"  # the editor's text: LF only
    cat "$f" >/dev/null
    ours=$(best "$VLCALL" file_open "{\"path\":\"$f\"}")
    ref=$(best cat "$f")
    row open "$mb" "$ours" "$ref"
    ours=$(best "$VLCALL" file_save --body "$WORK/lf-$mb.txt" --meta "$(save_meta "$WORK/out-$mb.txt")")
    ref=$(best cp_sync "$f" "$WORK/cp-$mb.txt")
    row save "$mb" "$ours" "$ref"
    ours=$(best "$VLCALL" hash_files "{\"id\":\"b\",\"paths\":[\"$f\"],\"algorithm\":\"sha256\"}")
    ref=$(best sha256sum "$f")
    row sha256 "$mb" "$ours" "$ref"
    rm -f "$WORK"/out-* "$WORK"/cp-*
done
echo "(vlcall runs one command per process, start-up included; best of 3; nproc $(nproc))"
