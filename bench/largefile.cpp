// Driver for bench/largefile.sh: times one large-file operation in-process, so the figures
// hold no process start-up beyond what the reference tools also pay.
//   largefile index FILE          -> lines, first-progress ms, total ms
//   largefile count FILE QUERY    -> matches and seconds of the count alone, once indexed
//                                    (QUERY is a LargeFileQuery JSON)
//   largefile read FILE           -> median ms of 128-line reads at random places once indexed
//   largefile tail FILE           -> the 11th line from the end (as `tail -n 11 | head -1`),
//                                    read backwards right after the open with the rest of the
//                                    viewer's last screen, without waiting for the index
//   largefile end FILE            -> the same line read once the index is complete (the way
//                                    going to the last line worked before)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/lib/driver.hpp"
#include "core/largefile/file.hpp"
#include "core/largefile/search.hpp"

using namespace vl::largefile;
using bench::Clock;
using bench::ms_since;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1], path = argv[2];
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    double first_ms = -1;
    std::uint64_t lines = 0;
    auto start = Clock::now();
    auto file = LargeFile::open(path, {}, [&](const Progress& p) {
        std::lock_guard lock(mu);
        if (first_ms < 0) first_ms = ms_since(start);
        if (p.done) {
            done = true;
            lines = p.lines;
        }
        cv.notify_all();
    });
    if (!file) {
        std::fprintf(stderr, "%s\n", file.error().message.c_str());
        return 1;
    }
    if (mode == "tail") {
        // 128 lines: the cache block the viewer asks for, more than a screen.
        auto tail = (*file)->read_tail(128, 10000, kMaxTotalUnits);
        if (!tail || tail->lines.size() < 12) return 1;
        const auto& l = tail->lines;
        std::printf("%s\n", l[l.size() - (l.back().text.empty() ? 12 : 11)].text.c_str());
        std::fflush(stdout);
        (*file)->close();
        std::_Exit(0);  // the indexer is not waited for
    }
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return done; });
    }
    if (mode == "count") {
        // Timed once the index is complete, as a viewer counts a file it has open.
        auto q = Query::from_json(nlohmann::json::parse(argv[3]));
        std::atomic<bool> cancel{false};
        auto s = Clock::now();
        auto n = count_matches(**file, *q, cancel, {});
        if (!n) return 1;
        std::printf("%llu %.6f\n", static_cast<unsigned long long>(*n), ms_since(s) / 1000);
        return 0;
    }
    if (mode == "end") {
        auto r = (*file)->read_lines(lines - 12, 12, 10000, kMaxTotalUnits);
        if (!r || r->lines.size() != 12) return 1;
        const auto& l = r->lines;
        std::printf("%s\n", l[l.back().text.empty() ? 0 : 1].text.c_str());
        return 0;
    }
    if (mode == "index") {
        std::printf("%llu lines, first progress %.2f ms, indexed in %.1f ms\n",
                    static_cast<unsigned long long>(lines), first_ms, ms_since(start));
        return 0;
    }
    std::mt19937_64 rng(5);
    std::vector<double> t;
    for (int i = 0; i < 200; ++i) {
        std::uint64_t at = rng() % (lines > 128 ? lines - 128 : 1);
        auto s = Clock::now();
        auto r = (*file)->read_lines(at, 128, 10000, kMaxTotalUnits);
        t.push_back(ms_since(s));
        if (!r || r->lines.size() != 128) return 1;
    }
    std::sort(t.begin(), t.end());
    std::printf("128-line read: median %.3f ms, max %.3f ms\n", t[t.size() / 2], t.back());
    return 0;
}
