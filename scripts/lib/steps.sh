# Step timing for scripts/test: each step's wall time and the CPU time (user + system) of all
# the processes it started, a report at the end, and a CPU budget. Sourced, not run.

steps_init() {
  STEPS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vl-steps.XXXXXX")
  STEPS_START=${EPOCHREALTIME/./}
  STEPS_TICK=$(getconf CLK_TCK)
  : >"$STEPS_DIR/records"
  trap steps_cleanup EXIT
}

steps_cleanup() {
  rm -rf "$STEPS_DIR"
}

# CPU ticks of the reaped children of process $1 (fields cutime and cstime of its stat line).
steps_children_ticks() {
  local line
  read -r line <"/proc/$1/stat"
  local -a f=(${line##*) })
  echo $((f[13] + f[14]))
}

# steps_measured NAME COMMAND...: runs the command and records its wall time, the CPU time of
# everything it started, and its exit status. The CPU time is read from the calling process's
# reaped children, so it is called in a subshell of its own: nothing else the script started and
# reaped meanwhile is counted in it.
steps_measured() {
  local name=$1 me=$BASHPID rc=0 t0 t1 c0 c1
  shift
  t0=${EPOCHREALTIME/./}
  c0=$(steps_children_ticks "$me")
  "$@" || rc=$?
  t1=${EPOCHREALTIME/./}
  c1=$(steps_children_ticks "$me")
  printf '%s\t%d\t%d\t%d\n' "$name" $((t1 - t0)) $(((c1 - c0) * 1000000 / STEPS_TICK)) "$rc" \
    >>"$STEPS_DIR/records"
  return "$rc"
}

# steps_failed NAME STATUS OUTPUT: the table, and what failed; ends the run.
steps_failed() {
  steps_table
  echo "FAILED: $1 (exit $2)"
  steps_failures "$3"
  exit "$2"
}

# step NAME COMMAND...: runs the command, records its times; a failure ends the run. The step's
# output is also kept, so that a failure can end with the names of what failed: CI keeps only the
# tail of the output.
step() {
  local name=$1 rc=0
  shift
  set +e
  (steps_measured "$name" "$@") 2>&1 | tee "$STEPS_DIR/output"
  rc=${PIPESTATUS[0]}
  set -e
  ((rc == 0)) || steps_failed "$name" "$rc" "$STEPS_DIR/output"
}

# The lines of a step's output that name a failed test (Vitest, ctest, Python's unittest, Google
# Test) or an error Vitest caught outside any test (its message, and the file and test that were
# running), without colour codes and repeats, at most 16.
steps_failures() {
  sed -e 's/\x1b\[[0-9;]*m//g' "$1" | awk '
    after_banner && NF { print; after_banner = 0; next }
    /⎯ (Unhandled (Rejection|Error|Exception)|Uncaught Exception) ⎯/ { after_banner = 1; next }
    /^ *(FAIL |×|✗ )|^ *[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)|^(FAIL|ERROR): |^\[  FAILED  \] / { print; next }
    /This error originated in |The latest test that might.ve caused the error/ { print }
  ' | sed -e 's/^ *//' | awk '!seen[$0]++' | head -n 16 || true
}

# side_by_side COMMAND...: runs each command (a string for bash -c) at once and prints their
# outputs in order once all are done; fails when any failed. For checks that each use one core,
# so that a two-core machine is not left half idle.
side_by_side() {
  local dir i rc=0
  local -a commands=("$@") pids=()
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vl-side.XXXXXX")
  for i in "${!commands[@]}"; do
    bash -c "${commands[i]}" >"$dir/$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!commands[@]}"; do
    local failed=0
    wait "${pids[i]}" || failed=1
    cat "$dir/$i"
    if ((failed)); then
      rc=1
      echo "FAILED: ${commands[i]}"
    fi
  done
  rm -rf "$dir"
  return "$rc"
}

steps_table() {
  local now=${EPOCHREALTIME/./}
  awk -F'\t' -v total_wall=$((now - STEPS_START)) '
    { printf "  %-18s wall %7.1f s   cpu %7.1f s%s\n", $1, $2 / 1e6, $3 / 1e6, ($4 != 0 ? "   FAILED" : "")
      cpu += $3 }
    END { printf "  %-18s wall %7.1f s   cpu %7.1f s (%.1f min)\n", "total", total_wall / 1e6, cpu / 1e6, cpu / 6e7 }
  ' "$STEPS_DIR/records"
}

# steps_report BUDGET_FILE: prints the table; fails when the total CPU time is over the budget,
# naming each step over its recorded figure by more than a tenth.
steps_report() {
  echo "== time per step (wall, and CPU of everything the step started)"
  steps_table
  awk -F'\t' '
    FNR == NR { if ($0 !~ /^#/ && NF == 2) ref[$1] = $2; next }
    { cpu[$1] = $3 / 1e6; total += $3 / 1e6 }
    END {
      if (!("total" in ref)) { print "no total in the budget file"; exit 1 }
      if (total <= ref["total"]) {
        printf "CPU time %.1f min, within the budget of %.1f min\n", total / 60, ref["total"] / 60
        exit 0
      }
      printf "CPU time %.1f min is over the budget of %.1f min (scripts/test-budget)\n", total / 60, ref["total"] / 60
      for (s in cpu) if (s in ref && cpu[s] > ref[s] * 1.1 + 10)
        printf "  %s grew: %.1f s against %.1f s recorded\n", s, cpu[s], ref[s]
      for (s in cpu) if (!(s in ref)) printf "  %s has no recorded figure\n", s
      exit 1
    }' FS='[\t ]+' "$1" FS='\t' "$STEPS_DIR/records"
}
