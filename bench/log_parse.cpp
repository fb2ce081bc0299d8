// One thread parses a whole log: 4 MiB pread blocks, lines split with memchr, every line given
// to the format's parser, statuses counted. Prints the counts, the time and the heap
// allocations made while parsing (counted by replacing the global operator new).
// Usage: log_parse FORMAT FILE
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/loganalyze/formats.hpp"

// Global counters and one reusable buffer carry the whole measurement. Bytes go from pread into
// the buffer, are cut at newlines into views and pass through handle into the tallies, while an
// unfinished last line moves to the front to be completed by the next block. The heap figure is
// the difference in g_allocations across that loop. The counter is a plain integer, so it relies
// on allocations staying on one thread.
static unsigned long long g_allocations = 0;

void* operator new(std::size_t n) {
    ++g_allocations;
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    // The replaced operator new takes its memory from malloc, so every form of delete has to end
    // in free.
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    using namespace vl::loganalyze;
    if (argc != 3) {
        std::fprintf(stderr, "usage: log_parse FORMAT FILE\n");
        return 2;
    }
    auto format = log_format_from_name(argv[1]);
    if (!format) {
        std::fprintf(stderr, "unknown format %s\n", argv[1]);
        return 2;
    }
    auto parser = Parser::make(*format, std::nullopt, 2024);
    if (!parser) {
        std::fprintf(stderr, "%s\n", parser.error().message.c_str());
        return 1;
    }
    int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    constexpr std::size_t kBlock = 4 << 20;
    // Room for two blocks: at most kBlock carried bytes, then a full read behind them. The check
    // on carry after the split keeps this true.
    std::vector<char> buf(kBlock * 2);
    std::vector<unsigned long long> counts(1000, 0);
    unsigned long long lines = 0, unparsed = 0, no_status = 0;
    off_t offset = 0;
    std::size_t carry = 0;

    auto start = std::chrono::steady_clock::now();
    // Read after the buffer and the counts exist, so their allocations are left out.
    unsigned long long allocations_before = g_allocations;
    auto handle = [&](std::string_view line) {
        ++lines;
        auto e = parser->parse(line);
        // A status of 1000 or more would index past counts, so it is tallied with the lines that
        // have none.
        if (!e)
            ++unparsed;
        else if (e->status && *e->status < 1000)
            ++counts[*e->status];
        else
            ++no_status;
    };
    for (;;) {
        ssize_t n = ::pread(fd, buf.data() + carry, kBlock, offset);
        if (n < 0) {
            std::perror("pread");
            return 1;
        }
        if (n == 0) break;
        offset += n;
        std::size_t end = carry + static_cast<std::size_t>(n);
        const char* p = buf.data();
        const char* stop = buf.data() + end;
        // The views point into buf and hold only until the memmove below.
        while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', stop - p))) {
            std::string_view line(p, nl - p);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            handle(line);
            p = nl + 1;
        }
        carry = static_cast<std::size_t>(stop - p);
        if (carry > kBlock) {
            std::fprintf(stderr, "line longer than 4 MiB\n");
            return 1;
        }
        // memmove because the ranges can overlap: a 3 MiB remainder starting at 1 MiB is moved to
        // 0.
        std::memmove(buf.data(), p, carry);
    }
    // A file that does not end in a newline leaves its last line here.
    if (carry) handle(std::string_view(buf.data(), carry));
    unsigned long long allocations = g_allocations - allocations_before;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);

    for (std::size_t s = 0; s < counts.size(); ++s)
        if (counts[s]) std::printf("%zu %llu\n", s, counts[s]);
    std::fprintf(stderr,
                 "lines %llu unparsed %llu without status %llu; %.3f s, %.0f MB/s; "
                 "allocations while parsing %llu (%.3f per line)\n",
                 lines, unparsed, no_status, secs, static_cast<double>(offset) / secs / 1e6,
                 allocations, lines ? static_cast<double>(allocations) / lines : 0.0);
    return 0;
}
