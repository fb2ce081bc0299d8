# How many C++ test programs run at once: every core, and at least four. They spend much of their
# time waiting on servers and child processes, so on a two-core machine two at a time would leave
# the processor idle for much of the run. Sourced.
test_jobs() {
  local cores
  cores=$(nproc)
  echo $((cores < 4 ? 4 : cores))
}
