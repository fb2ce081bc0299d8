#!/usr/bin/env bash
# Decoding against `iconv -f X -t UTF-8` on the same files. First file_open through vlcall on
# 256 MiB of windows-1252 (detected) and UTF-16LE, in interleaved rounds with peak memory; then
# the codecs alone in memory (decode + LF normalisation, 200 MiB) for UTF-8, windows-1252,
# Shift_JIS and UTF-16LE. Not run by CI.
# Usage: bench/encoding_throughput.sh [BUILD_DIR]   (default: build; ROUNDS=n for more than 5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SIZE_MB=${SIZE_MB:-200}

g++ -std=c++23 -O2 -I"$ROOT" "$ROOT/bench/encoding_throughput.cpp" "$BUILD/libvantorel_core.a" \
    $(pkg-config --cflags --libs uchardet simdjson fmt glib-2.0) -lssl -lcrypto -o "$WORK/decode"

# Mixed prose with CRLF endings, written in each encoding by Python's codecs.
python3 - "$WORK" "$SIZE_MB" <<'PY'
import sys
work, size = sys.argv[1], int(sys.argv[2]) << 20
latin = "Le cœur de la forêt était à l'écart, où l'été brûlait les prés — 42 €.\r\n"
ascii_line = "int main(int argc, char** argv) { return printf(\"%d\\n\", argc); }\r\n"
jp = "日本語のテキストとカタカナ、漢字を含む行です。ASCII mixed in.\r\n"
for name, text, codec in [("utf-8", latin + ascii_line + jp, "utf-8"),
                          ("windows-1252", latin + ascii_line, "cp1252"),
                          ("shift_jis", jp + ascii_line, "cp932"),
                          ("utf-16le", latin + jp, "utf-16-le")]:
    chunk = text.encode(codec)
    with open(f"{work}/{name}.txt", "wb") as f:
        f.write(chunk * (size // len(chunk)))
PY

# file_open through vlcall: the whole command, reading included.
python3 - "$WORK" <<'PY'
import sys
work, size = sys.argv[1], 256 << 20
latin = "Le cœur de la forêt était à l'écart, où l'été brûlait les prés — 42 €.\r\n"
ascii_line = "int main(int argc, char** argv) { return printf(\"%d\\n\", argc); }\r\n"
jp = "日本語のテキストとカタカナ、漢字を含む行です。ASCII mixed in.\r\n"
for name, text, codec in [("open-windows-1252", latin + ascii_line, "cp1252"),
                          ("open-utf-16le", latin + jp, "utf-16-le")]:
    chunk = text.encode(codec)
    with open(f"{work}/{name}.txt", "wb") as f:
        f.write(chunk * (size // len(chunk)))
PY
python3 - "$WORK" "$BUILD/bin/vlcall" "${ROUNDS:-5}" <<'PY' | python3 "$ROOT/bench/lib/rounds.py"
import json, os, subprocess, sys
work, vlcall, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = []
for name, iconv_id in [("windows-1252", "WINDOWS-1252"), ("utf-16le", "UTF-16LE")]:
    f = f"{work}/open-{name}.txt"
    subprocess.run(["cat", f], stdout=subprocess.DEVNULL, check=True)
    # The text file_open hands over: decoded, line breaks made LF.
    text = subprocess.run(["iconv", "-f", iconv_id, "-t", "UTF-8", f], capture_output=True, check=True).stdout
    decoded = len(text) - text.count(b"\r")
    rows.append({"label": f"file_open {name} 256 MiB vs iconv", "ours": [vlcall, "file_open", json.dumps({"path": f})],
                 "ref": f"iconv -f {iconv_id} -t UTF-8 {f}", "size": max(os.path.getsize(f), decoded),
                 "target": "<= 0.5x iconv; memory <= 1.15x"})
print(json.dumps({"rounds": rounds, "rows": rows}))
PY
echo "(peak memory relative to the larger of the file and the decoded text)"
echo

printf "%-14s %16s %16s %12s %8s\n" encoding "ours cold MB/s" "ours warm MB/s" "iconv MB/s" "ratio(warm)"
for pair in utf-8:UTF-8 windows-1252:WINDOWS-1252 shift_jis:CP932 utf-16le:UTF-16LE; do
    ours_id=${pair%%:*}; iconv_id=${pair##*:}
    f="$WORK/$ours_id.txt"
    bytes=$(stat -c %s "$f")
    cat "$f" >/dev/null  # warm the page cache for both sides
    read -r cold_s warm_s _ < <("$WORK/decode" "$f" "$ours_id")
    start=$(date +%s.%N)
    iconv -f "$iconv_id" -t UTF-8 "$f" >/dev/null
    end=$(date +%s.%N)
    iconv_s=$(echo "$end - $start" | bc -l)
    awk -v b="$bytes" -v c="$cold_s" -v o="$warm_s" -v i="$iconv_s" -v n="$ours_id" \
        'BEGIN { printf "%-14s %16.0f %16.0f %12.0f %7.1fx\n", n, b/c/1e6, b/o/1e6, b/i/1e6, i/o }'
done
echo "(ours: decode + LF normalisation in memory; iconv: decode only, output to /dev/null; nproc $(nproc))"
