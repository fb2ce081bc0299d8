#pragma once
// Helpers for log analyzer tests: generated access-log lines (the same seed gives the same
// log), small read blocks for file runs, and a way out for a run stuck on a FIFO.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/loganalyze/pipeline.hpp"

namespace vl::testing {

// Sets the size of the blocks file runs read, for one test.
struct SmallBlocks {
    explicit SmallBlocks(std::size_t bytes) { loganalyze::pipeline::set_file_block_size(bytes); }
    ~SmallBlocks() { loganalyze::pipeline::set_file_block_size(0); }
    SmallBlocks(const SmallBlocks&) = delete;
    SmallBlocks& operator=(const SmallBlocks&) = delete;
};

class CombinedLogWriter {
  public:
    explicit CombinedLogWriter(std::uint64_t seed = 1) : state_(seed) {}

    // One combined-format line with its line feed; every 97th line is not a log line.
    std::string line() {
        ++count_;
        if (count_ % 97 == 0) return fmt::format("garbage line {} error here\n", count_);
        static constexpr int kStatus[] = {200, 200, 200, 200, 301, 304, 404, 404, 500, 503};
        static constexpr const char* kMethods[] = {"GET", "GET", "GET", "POST", "PUT"};
        auto ip = next() % 300;
        auto path = next() % 1500;
        int status = kStatus[next() % 10];
        const char* method = kMethods[next() % 5];
        auto second = count_ % 86400;
        return fmt::format(
            "10.0.{}.{} - - [10/Oct/2023:{:02}:{:02}:{:02} +0000] \"{} /p/{}?q={} HTTP/1.1\" {} {} "
            "\"-\" \"agent/{}\"\n",
            ip / 256, ip % 256, second / 3600, second / 60 % 60, second % 60, method, path,
            next() % 7, status, next() % 50000, next() % 20);
    }

    std::string text(std::size_t bytes) {
        std::string out;
        out.reserve(bytes + 256);
        while (out.size() < bytes) out += line();
        return out;
    }

  private:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::uint64_t state_;
    std::uint64_t count_ = 0;
};

// Opens and closes the FIFO's writing end without waiting: a reader blocked in open() goes on
// and reads an end of file. Lets a test that found such a reader end instead of hanging.
inline void release_fifo_readers(const std::string& fifo) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

}  // namespace vl::testing
