#!/usr/bin/env bash
# Log analysis and filtering through vlcall beside goaccess, mawk, jq, grep and rg, on generated
# 1 GB and 10 GB combined and Traefik logs and a 1 GB JSON-lines log. `wc -l` is printed as the
# floor; a harness prints the same runs with one worker and the cancel latency.
# Not run by CI. Usage: bench/log_analyze.sh [BUILD_DIR [OLD_BUILD_DIR]]   (default: build)
# With OLD_BUILD_DIR, the mawk report and rg rows also time that build's vlcall in the same
# rounds (ours, old and reference interleaved), e.g. `ROUNDS=5 FILES=combined BIG=0
# bench/log_analyze.sh build /work/base/build`.
# Data stays in $LOGBENCH_DIR (default /tmp/vl-logbench); BIG=0 skips the 10 GB files;
# FILES picks some of "combined traefik json combined-10g traefik-10g"; GOACCESS_BIG=1 also
# runs goaccess on the 10 GB files, GOACCESS=0 on none; JQ=0 skips the jq rows (40 s each); ROUNDS (default 1) repeats each pair, alternating which
# side runs first. Each ratio row prints min/median over the rounds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
OLD=${2:-}
DATA=${LOGBENCH_DIR:-/tmp/vl-logbench}
SIZE=${LOGBENCH_BYTES:-1000000000}
ROUNDS=${ROUNDS:-1}
mkdir -p "$DATA"
for tool in mawk jq goaccess rg; do
  pkg=$tool; [ "$tool" = rg ] && pkg=ripgrep
  command -v "$tool" >/dev/null || { echo "installing $pkg"; apt-get install -y "$pkg" >/dev/null; }
done

ninja -C "$BUILD" vlcall vantorel_core >/dev/null
g++ -std=c++23 -O2 -I"$ROOT" "$ROOT/bench/log_analyze.cpp" "$BUILD/libvantorel_core.a" \
    $(pkg-config --cflags --libs re2 simdjson fmt) -lpthread -o "$DATA/log_analyze"
python3 "$ROOT/bench/lib/log_gen.py" "$DATA" "$SIZE"
if [ "${BIG:-1}" = 1 ]; then
  for name in combined traefik; do
    f="$DATA/$name-10g.log"
    [ -f "$f" ] || { for _ in $(seq 10); do cat "$DATA/$name.log"; done >"$f.tmp" && mv "$f.tmp" "$f"; }
  done
fi

VLCALL="$BUILD/bin/vlcall"
secs() { local s e; s=$(date +%s.%N); "$@" >"$DATA/out.txt" 2>"$DATA/err.txt" || { cat "$DATA/err.txt" >&2; return 1; }; e=$(date +%s.%N); echo "$e - $s" | bc; }
analyze() { "${VLCALL_USED:-$VLCALL}" log_analyze "{\"id\":\"bench\",\"path\":\"$1\",\"options\":{}}"; }
filter() { "${VLCALL_USED:-$VLCALL}" log_filter "{\"id\":\"bench\",\"path\":\"$1\",\"options\":{\"query\":\"$2\"}}"; }
old_analyze() { VLCALL_USED="$OLD/bin/vlcall" analyze "$@"; }
old_filter() { VLCALL_USED="$OLD/bin/vlcall" filter "$@"; }
rg_count() { rg -c "$@" || [ $? = 1 ]; }
mawk_report() {
  mawk '{ s[$9]++; p[$7]++ } END { for (k in s) print "status", k, s[k]; for (k in p) print p[k], k }' "$1" |
    sort -k1,1nr | sed -n 1,25p
}
jq_status() { jq -n 'reduce inputs as $l ({}; .[$l.status | tostring] += 1)' "$1"; }
grep_count() { grep "$@" || [ $? = 1 ]; }  # a count of 0 is an answer, not a failure
goaccess_report() { (cd "$DATA" && goaccess --log-format=COMBINED --no-global-config -o report.json "$1"); }

row() {  # label, ours..., --, reference...
  local label=$1; shift
  local ours=() ref=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done; shift
  ref=("$@")
  local best_o=999999 best_r=999999 t
  for r in $(seq "$ROUNDS"); do
    if [ $((r % 2)) = 1 ]; then
      t=$(secs "${ours[@]}"); best_o=$(echo "if ($t < $best_o) $t else $best_o" | bc)
      t=$(secs "${ref[@]}"); best_r=$(echo "if ($t < $best_r) $t else $best_r" | bc)
    else
      t=$(secs "${ref[@]}"); best_r=$(echo "if ($t < $best_r) $t else $best_r" | bc)
      t=$(secs "${ours[@]}"); best_o=$(echo "if ($t < $best_o) $t else $best_o" | bc)
    fi
  done
  printf '| %s | %.2f s | %.2f s | %.2f | %s |\n' "$label" "$best_o" "$best_r" \
    "$(echo "$best_o / $best_r" | bc -l)" "$(cut -d' ' -f1 /proc/loadavg)"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Like row, with min/median; with OLD_BUILD_DIR also that build's vlcall (`old_` + the command).
abrow() {
  local label=$1; shift
  local ours=() ref=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done; shift
  ref=("$@")
  local o=() b=() r=() loads=()
  for i in $(seq "$ROUNDS"); do
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    if [ $((i % 2)) = 1 ]; then
      o+=("$(secs "${ours[@]}")"); [ -n "$OLD" ] && b+=("$(secs "old_${ours[0]}" "${ours[@]:1}")")
      r+=("$(secs "${ref[@]}")")
    else
      r+=("$(secs "${ref[@]}")"); [ -n "$OLD" ] && b+=("$(secs "old_${ours[0]}" "${ours[@]:1}")")
      o+=("$(secs "${ours[@]}")")
    fi
  done
  local om rm omin rmin
  omin=$(printf '%s\n' "${o[@]}" | sort -n | head -1); om=$(printf '%s\n' "${o[@]}" | median)
  rmin=$(printf '%s\n' "${r[@]}" | sort -n | head -1); rm=$(printf '%s\n' "${r[@]}" | median)
  local before="-"
  if [ -n "$OLD" ]; then
    local bmin bm
    bmin=$(printf '%s\n' "${b[@]}" | sort -n | head -1); bm=$(printf '%s\n' "${b[@]}" | median)
    before=$(printf '%.2f/%.2f s (%.2f/%.2f)' "$bmin" "$bm" "$(echo "$bmin / $rmin" | bc -l)" \
      "$(echo "$bm / $rm" | bc -l)")
  fi
  printf '| %s | %.2f/%.2f s | %s | %.2f/%.2f s | %.2f/%.2f | %s-%s |\n' "$label" "$omin" "$om" \
    "$before" "$rmin" "$rm" "$(echo "$omin / $rmin" | bc -l)" "$(echo "$om / $rm" | bc -l)" \
    "$(printf '%s\n' "${loads[@]}" | sort -n | head -1)" "$(printf '%s\n' "${loads[@]}" | sort -n | tail -1)"
}

echo "nproc $(nproc); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Rows with min/median: | run | ours | old build (ratio) | reference | ratio | load |"
echo "| run | ours (vlcall, all workers) | reference | ratio | load |"
echo "|---|---|---|---|---|"
files=${FILES:-combined traefik json}
[ "${BIG:-1}" = 1 ] && [ -z "${FILES:-}" ] && files="$files combined-10g traefik-10g"
for name in $files; do
  f="$DATA/$name.log"
  cat "$f" >/dev/null
  if [ "$name" = json ]; then
    if [ "${JQ:-1}" = 1 ]; then
      row "json: wc -l (floor) vs jq status counts" wc -l "$f" -- jq_status "$f"
      row "json: log_analyze vs jq status counts" analyze "$f" -- jq_status "$f"
    fi
    abrow "json: log_filter status>=500 vs rg -c '\"status\": 5'" filter "$f" 'status>=500' -- \
      rg_count '"status": 5' "$f"
    continue
  fi
  row "$name: wc -l (floor) vs mawk report" wc -l "$f" -- mawk_report "$f"
  # goaccess takes 4 minutes or more per GB here; on 10 GB only when asked.
  if [ "${GOACCESS:-1}" = 1 ] && { [ "${name%-10g}" = "$name" ] || [ "${GOACCESS_BIG:-0}" = 1 ]; }; then
    row "$name: log_analyze vs goaccess -o report.json" analyze "$f" -- goaccess_report "$f"
  fi
  abrow "$name: log_analyze vs mawk status + top paths" analyze "$f" -- mawk_report "$f"
  abrow "$name: log_filter status>=500 vs rg -c ' 5[0-9][0-9] '" filter "$f" 'status>=500' -- \
    rg_count ' 5[0-9][0-9] ' "$f"
  row "$name: log_filter status>=500 vs grep -c ' 5[0-9][0-9] '" filter "$f" 'status>=500' -- grep_count -c ' 5[0-9][0-9] ' "$f"
  row "$name: log_filter status>=500 vs mawk '\$9>=500'" filter "$f" 'status>=500' -- mawk '$9>=500' "$f"
  row "$name: log_filter error vs grep -ci error" filter "$f" error -- grep_count -ci error "$f"
done

echo
echo "One worker against all workers (harness, same library, no vlcall):"
for name in combined json; do
  f="$DATA/$name.log"
  printf '%s analyze: 1 worker %s s, %s workers %s s\n' "$name" \
    "$("$DATA/log_analyze" analyze "$f" 1 | cut -d' ' -f1)" "$(nproc)" \
    "$("$DATA/log_analyze" analyze "$f" 8 | cut -d' ' -f1)"
done
echo "cancel latency (combined, cancelled 500 ms in): $("$DATA/log_analyze" cancel "$DATA/combined.log")"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
