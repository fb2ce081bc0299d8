#!/usr/bin/env bash
# Log line parsing on one thread beside mawk (access logs) and jq (JSON lines), 1 GB each.
# Not run by CI. Usage: bench/log_parse.sh [BUILD_DIR]   (default: build)
# The generated files stay in $LOGBENCH_DIR (default /tmp/vl-logbench) for later runs;
# LOGBENCH_FORMATS picks formats (default "combined traefik json").
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
DATA=${LOGBENCH_DIR:-/tmp/vl-logbench}
SIZE=${LOGBENCH_BYTES:-1000000000}
mkdir -p "$DATA"
for tool in mawk jq; do
  command -v "$tool" >/dev/null || { echo "installing $tool"; apt-get install -y "$tool" >/dev/null; }
done

ninja -C "$BUILD" vantorel_core >/dev/null
g++ -std=c++23 -O2 -I"$ROOT" "$ROOT/bench/log_parse.cpp" "$BUILD/libvantorel_core.a" \
    $(pkg-config --cflags --libs re2 simdjson fmt) -o "$DATA/log_parse"

python3 "$ROOT/bench/lib/log_gen.py" "$DATA" "$SIZE"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); nproc $(nproc)"
secs() { local s e; s=$(date +%s.%N); "$@" >"$DATA/out.txt" 2>"$DATA/err.txt"; e=$(date +%s.%N); echo "$e - $s" | bc; }
for name in ${LOGBENCH_FORMATS:-combined traefik json}; do
  f="$DATA/$name.log"
  cat "$f" >/dev/null
  ours=$(secs "$DATA/log_parse" "$name" "$f")
  cp "$DATA/out.txt" "$DATA/ours-$name.txt"; cat "$DATA/err.txt"
  if [ "$name" = json ]; then
    ref=$(secs bash -c "jq -r .status '$f' | sort | uniq -c")
    refname="jq -r .status | sort | uniq -c"
    awk '{print $2, $1}' "$DATA/out.txt" | sort >"$DATA/ref-$name.txt"
  else
    ref=$(secs mawk '{c[$9]++} END {for (k in c) print k, c[k]}' "$f")
    refname="mawk {c[\$9]++}"
    sort "$DATA/out.txt" >"$DATA/ref-$name.txt"
  fi
  if diff -q <(sort "$DATA/ours-$name.txt") "$DATA/ref-$name.txt" >/dev/null; then same=same; else same=DIFFERENT; fi
  printf '%-9s ours %7.2f s   %-32s %7.2f s   ratio %.2f   counts %s\n' \
    "$name" "$ours" "$refname" "$ref" "$(echo "$ours / $ref" | bc -l)" "$same"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
