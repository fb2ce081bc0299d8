// tail_read of the last 4 MiB of a log file beside `tail -c 4194304` on the same file,
// interleaved: the in-process read, `vlcall tail_read` (process start included) and `tail`.
// Usage: tail_read FILE VLCALL RUNS
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/lib/driver.hpp"
#include "core/tail.hpp"

using bench::Clock;
using bench::ms_since;
using bench::run_quiet;

// Each round runs the three readers one after another, so a drift in machine load touches all of
// them alike. The file size is taken once at the start and fixes the offset, and a read that ends
// anywhere else stops the run with code 1. The times of tail then become the reference for both
// reports.
int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string path = argv[1], vlcall = argv[2];
    const int runs = std::stoi(argv[3]);
    struct ::stat st {};
    ::stat(path.c_str(), &st);
    const std::uint64_t size = st.st_size, want = 4194304;
    // A file of 10,000,000 bytes is read from 5,805,696; a shorter one than 4 MiB from 0, where
    // the unsigned subtraction would wrap.
    const std::uint64_t offset = size > want ? size - want : 0;
    const std::string args = "{\"path\":\"" + path + "\",\"offset\":" + std::to_string(offset) +
                             ",\"encoding\":\"utf-8\",\"maxBytes\":null}";
    std::vector<double> ours, ours_process, tail;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto r = vl::tail::read_tail(path, offset, "utf-8", std::nullopt);
        ours.push_back(ms_since(start));
        if (!r || r->newOffset != size) return 1;
        ours_process.push_back(run_quiet({vlcall, "tail_read", args, "--config-dir", "/tmp"}));
        tail.push_back(run_quiet({"tail", "-c", "4194304", path}));
    }
    std::sort(tail.begin(), tail.end());
    // With 10 runs this takes element 5, the upper of the two middle values, as report does.
    const double ref_min = tail.front(), ref_median = tail[tail.size() / 2];
    std::printf("%-28s min %8.2f ms  median %8.2f ms\n", "tail -c 4194304 (process)", ref_min,
                ref_median);
    bench::report("tail_read in process", ours, "tail", ref_min, ref_median);
    bench::report("vlcall tail_read (process)", ours_process, "tail", ref_min, ref_median);
    return 0;
}
