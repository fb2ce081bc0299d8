// Harness for bench/log_analyze.sh: an analysis or a filter with a chosen worker count, and the
// time a cancel takes to end a running analysis.
// Usage: log_analyze analyze FILE WORKERS | filter FILE WORKERS QUERY | cancel FILE
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/loganalyze/run.hpp"

using namespace vl::loganalyze;
using Clock = std::chrono::steady_clock;

static double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    FileSource source{argv[2]};
    std::atomic<bool> cancel{false};
    auto start = Clock::now();
    if (mode == "analyze") {
        auto r = run::analyze_with(source, {}, cancel, {}, std::atoi(argv[3]));
        if (!r) return std::fprintf(stderr, "%s\n", r.error().message.c_str()), 1;
        std::printf("%.3f lines=%llu\n", since(start),
                    static_cast<unsigned long long>((*r)["totalLines"].get<std::uint64_t>()));
    } else if (mode == "filter") {
        run::FilterOptions o;
        o.query = argv[4];
        auto r = run::filter_with(source, o, cancel, {}, std::atoi(argv[3]));
        if (!r) return std::fprintf(stderr, "%s\n", r.error().message.c_str()), 1;
        std::printf("%.3f matched=%llu\n", since(start),
                    static_cast<unsigned long long>(r->matched));
    } else if (mode == "cancel") {
        // Cancel once the run has done some work; report how long the run took to end.
        Clock::time_point cancelled_at{};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cancelled_at = Clock::now();
            cancel = true;
        });
        auto r = run::analyze(source, {}, cancel, {});
        auto ended = Clock::now();
        canceller.join();
        std::printf("%.1f ms %s\n",
                    std::chrono::duration<double, std::milli>(ended - cancelled_at).count(),
                    r ? "finished before the cancel" : r.error().message.c_str());
    }
    return 0;
}
