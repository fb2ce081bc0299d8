// config_write of large texts (unsaved-text backups) through the dispatcher, on the ordered lane
// as the desktop runs it: the request body parsed as JSON, then the atomic write with its full
// flush.
// Compared with writing the same bytes with write(2)+fsync(2) and with dd conv=fsync.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/setup.hpp"
#include "app/services/state.hpp"
#include "bench/lib/driver.hpp"

using namespace vl;
using namespace vl::app;
using bench::Clock;
using bench::ms_since;

namespace {

// `fn` does its own timing and returns milliseconds. The minimum is taken because other load on
// the machine can only make a run slower. The huge start value gives way to the first result.
double best_of(int runs, auto&& fn) {  // best of `runs` timings
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, fn());
    return best;
}

// The reference cost: truncate, write in place, flush, close, all inside the timing.
double plain_write(const std::string& path, const std::string& data) {
    auto start = Clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    // `write` may take fewer bytes than it was offered, so the loop goes on from `off` until all
    // are accepted. A failure aborts, because the time of a partial write would be a misleading
    // reference.
    for (std::size_t off = 0; off < data.size();) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n <= 0) std::abort();
        off += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: config-write CONFIG_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    // States, host and runtime are declared before the dispatcher that is given them, so they are
    // destroyed after it.
    States states({}, false, true);
    HeadlessHost host([](std::string_view, const nlohmann::json&) {});
    if (!install_config_store(states.app, dir)) return 1;
    Runtime runtime;
    CommandTable table;
    register_all_commands(table);
    Dispatcher dispatcher(states, host, runtime, std::move(table));

    fmt::print("{:>6} {:>12} {:>12} {:>12} {:>12} {:>8}\n", "MiB", "parse ms", "dispatch ms",
               "total ms", "write+fsync", "ratio");
    for (int mib : {1, 8, 32}) {
        std::string text;
        text.reserve(static_cast<std::size_t>(mib) << 20);
        // The quotes and the newline must be escaped in JSON, so the parse has real unescaping to
        // do. Only whole lines of 61 bytes are added: for 1 MiB that is 17189 lines, 47 bytes
        // short of the full size.
        const std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ~ \"q\"\n";
        while (text.size() + line.size() <= (static_cast<std::size_t>(mib) << 20)) text += line;
        // What the page sends: the arguments as one JSON body.
        std::string body = nlohmann::json{{"name", "backup/bench.txt"}, {"data", text}}.dump();
        // Each column keeps its own minimum, possibly from different runs, so parse and dispatch
        // need not add up to the total.
        double parse = 1e300, dispatch = 1e300, total = 1e300;
        for (int run = 0; run < 5; ++run) {
            auto start = Clock::now();
            // Built anew in each run because the dispatch below moves it away.
            Call call;
            call.name = "config_write";
            call.args = nlohmann::json::parse(body);
            double p = ms_since(start);
            auto mid = Clock::now();
            Outcome outcome = call_and_wait(dispatcher, std::move(call));
            // Anything but a reply aborts, so a quick failure cannot pass for a fast write.
            if (!std::holds_alternative<Reply>(outcome)) std::abort();
            double d = ms_since(mid);
            parse = std::min(parse, p);
            dispatch = std::min(dispatch, d);
            total = std::min(total, ms_since(start));
        }
        // Written in the same directory as the store, with the same text. A total of 30 ms against
        // 20 ms here prints as ratio 1.50.
        double reference = best_of(5, [&] { return plain_write(dir + "/plain.txt", text); });
        fmt::print("{:>6} {:>12.1f} {:>12.1f} {:>12.1f} {:>12.1f} {:>8.2f}\n", mib, parse, dispatch,
                   total, reference, total / reference);
    }
    runtime.shutdown();
    return 0;
}
