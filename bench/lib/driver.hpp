#pragma once
// What the C++ benchmark drivers share: timing, running a reference tool with its output
// dropped, and the min/median line beside the reference.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `args` with its standard output to /dev/null; its time in ms, or -1 when it failed.
inline double run_quiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = ms_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// One line: `name`'s min and median and their ratios to the reference's.
inline void report(const char* name, std::vector<double> v, const char* reference, double ref_min,
                   double ref_median) {
    std::sort(v.begin(), v.end());
    const double min = v.front(), median = v[v.size() / 2];
    std::printf("%-30s min %8.2f ms  median %8.2f ms  ratio to %s: min %.2f median %.2f\n", name,
                min, median, reference, min / ref_min, median / ref_median);
}

}  // namespace bench
