# How many test programs or browser test files run at once: every core, and at least four. The
# C++ and browser tests spend much of their time waiting on servers, child processes and the page,
# so on a two-core machine two at a time would leave the processor idle for half the run. Sourced.
test_jobs() {
  local cores
  cores=$(nproc)
  echo $((cores < 4 ? 4 : cores))
}
