// Helpers of bench/hex_find.sh:
//   hex_find naive FILE HEX_NEEDLE   the byte search as a compare at every position, in 512 KiB
//                                    reads overlapping by needle - 1 bytes; prints the offset or
//                                    null
//   hex_find finder FILE HEX_NEEDLE  the finder alone on the first 256 MiB held in memory,
//                                    against glibc memmem; prints both GB/s (best of 5)
//   hex_find slice FILE              hex_read_slice of 64 KiB through the dispatcher, as the page
//                                    calls it, 4 MiB apart (the file must hold 800 MiB);
//                                    prints min and median microseconds over 200 calls
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"
#include "core/hex.hpp"

using namespace vl;
using namespace vl::app;
using Clock = std::chrono::steady_clock;

namespace {

// Two digits make one byte: "0aff" gives 10 and 255. The bound `i + 1` leaves out a single digit
// at the end, so "abc" gives one byte.
std::vector<unsigned char> parse_hex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

int naive(const char* path, const std::string& hex) {
    const auto needle = parse_hex(hex);
    const std::size_t m = needle.size(), chunk = 524'288;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    // Room for one full read behind the bytes carried over from the previous one. With a 4-byte
    // needle that is 3 + 524288.
    std::vector<unsigned char> window(m - 1 + chunk);
    std::size_t held = 0;
    // The file offset of the first byte in `window`, so a hit at `p` lies at the sum of the two.
    std::uint64_t window_offset = 0;
    for (;;) {
        ssize_t n = ::read(fd, window.data() + held, chunk);
        if (n <= 0) break;
        held += static_cast<std::size_t>(n);
        // Written as a sum because `held - m` would wrap around when fewer bytes than the needle
        // are held.
        for (std::size_t p = 0; p + m <= held; ++p) {
            if (std::memcmp(window.data() + p, needle.data(), m) == 0) {
                fmt::print("{}\n", window_offset + p);
                return 0;
            }
        }
        // The last m - 1 bytes are too few for a whole match but may begin one, so they are kept
        // for the next round; no match is missed or tested twice. With m = 4 and 524288 bytes
        // held, 3 stay and the offset grows by 524285. The ranges can overlap, hence `memmove`.
        const std::size_t keep = std::min(held, m - 1);
        std::memmove(window.data(), window.data() + held - keep, keep);
        // Must use the old `held`, so it comes before the assignment below.
        window_offset += held - keep;
        held = keep;
    }
    fmt::print("null\n");
    return 0;
}

int finder(const char* path, const std::string& hex) {
    const auto needle = parse_hex(hex);
    std::vector<unsigned char> hay(256u << 20);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    // One read has to fill the whole buffer, so a file shorter than 256 MiB ends with status 1.
    if (fd < 0 || ::pread(fd, hay.data(), hay.size(), 0) != static_cast<ssize_t>(hay.size()))
        return 1;
    ::close(fd);
    // Divides the full buffer size by the time, in units of 10^9 bytes: 256 MiB in 0.0268 s is
    // about 10. A search that stops at an early match is still credited with the whole buffer, so
    // the figures mean something when the needle is absent or near the end.
    auto best_gbps = [&](auto&& run) {
        double best = 0;
        for (int i = 0; i < 5; ++i) {
            auto start = Clock::now();
            run();
            double s = std::chrono::duration<double>(Clock::now() - start).count();
            best = std::max(best, static_cast<double>(hay.size()) / s / 1e9);
        }
        return best;
    };
    std::size_t ours = 0;
    const void* theirs = nullptr;
    double a = best_gbps([&] { ours = hex::find_in(hay, needle); });
    double b =
        best_gbps([&] { theirs = ::memmem(hay.data(), hay.size(), needle.data(), needle.size()); });
    // Brings the pointer from `memmem` into the form `find_in` returns, an offset or `npos`, so
    // the two can be compared.
    const std::size_t theirs_at =
        theirs ? static_cast<std::size_t>(static_cast<const unsigned char*>(theirs) - hay.data())
               : hex::npos;
    // Speeds are printed only if both searches agree; status 3 sets a disagreement apart from a
    // file that could not be read.
    if (ours != theirs_at) return 3;
    fmt::print("{:.1f} {:.1f}\n", a, b);
    return 0;
}

int slice(const char* path) {
    States states({}, false, true);
    HeadlessHost host([](std::string_view, const nlohmann::json&) {});
    Runtime runtime;
    CommandTable table;
    register_all_commands(table);
    Dispatcher dispatcher(states, host, runtime, std::move(table));
    std::vector<double> us;
    std::size_t reply_size = 0;
    // The last slice starts at 199 * 4 = 796 MiB and ends 64 KiB later, which is where the 800 MiB
    // requirement comes from.
    for (int i = 0; i < 200; ++i) {
        Call call;
        call.name = "hex_read_slice";
        // The page's arguments as JSON text, parsed as the transport does.
        call.args = nlohmann::json::parse(
            fmt::format(R"({{"path":"{}","offset":{},"length":65536}})", path, i * (4ull << 20)));
        // Starts after the arguments are parsed, so the figure covers the dispatch and the reply
        // alone.
        auto start = Clock::now();
        Outcome out = call_and_wait(dispatcher, std::move(call));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!std::holds_alternative<Reply>(out)) return 1;
        reply_size = std::get<Reply>(out).data.size();
    }
    std::sort(us.begin(), us.end());
    // After the sort the first entry is the minimum and entry 100 of 200 the median, the upper of
    // the two middle values. The size is that of the last reply.
    fmt::print("{:.0f} {:.0f} {}\n", us.front(), us[us.size() / 2], reply_size);
    runtime.shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "naive") == 0) return naive(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "finder") == 0) return finder(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "slice") == 0) return slice(argv[2]);
    std::fprintf(stderr, "usage: hex_find naive|finder FILE HEX_NEEDLE | hex_find slice FILE\n");
    return 2;
}
