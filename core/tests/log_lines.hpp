#pragma once
// Helpers for log analyzer tests: generated access-log lines (the same seed gives the same
// log), small read blocks for file runs, and a way out for a run stuck on a FIFO.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <iterator>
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

// The writers' numbers: the same seed gives the same sequence.
class XorShift {
  public:
    explicit XorShift(std::uint64_t seed) : state_(seed) {}
    std::uint64_t operator()() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

  private:
    std::uint64_t state_;
};

class CombinedLogWriter {
  public:
    explicit CombinedLogWriter(std::uint64_t seed = 1) : next{seed} {}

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
    XorShift next;
    std::uint64_t count_ = 0;
};

// JSON lines built to trip a status read from raw bytes: the status keys in any letter case
// and their look-alikes, repeated keys, nested objects, numbers and numeric strings in every
// form, escapes, odd white space, and now and then a line that is not JSON at all.
class JsonStatusLineWriter {
  public:
    explicit JsonStatusLineWriter(std::uint64_t seed = 1) : next{seed} {}

    // One line without its line feed.
    std::string line() {
        static constexpr const char* kKeys[] = {
            "status",       "downstreamstatus", "status_code", "statuscode", "response_status",
            "http_status",  "http.status_code", "statuses",    "statu",      "status ",
            "st\\u0061tus", "http.status",      "stätus",      "code",       "msg",
            "status\\\"",
        };
        static constexpr const char* kValues[] = {
            "-503",
            "503.7",
            "4.99e2",
            "99.99999999999999999",
            "1e3",
            "\"503\"",
            "\" 404 \"",
            "\"5\\u00303\"",
            "\"abc\"",
            "\"\"",
            "null",
            "true",
            "false",
            "[500, \"x\"]",
            "0",
            "1000",
            "\"500.9\"",
            "\"+502\"",
            "\"nan\"",
            "-0",
            "{\"status\": 503, \"a\": [{}]}",
            "\"x\\\"status\\\": 500\"",
            "\"C:\\\\\"",
            "12345678901234567890",
            "\"\\t501\"",
            "\"status\"",
            "5E2",
            "\"\\u00e9\"",
        };
        static constexpr const char* kSpaces[] = {"", " ", "  ", "\t"};
        auto space = [&] { return kSpaces[next() % std::size(kSpaces)]; };
        std::string out = next() % 8 == 0 ? " {" : "{";
        const auto members = next() % 6;
        for (std::uint64_t i = 0; i < members; ++i) {
            if (i > 0) out += ",";
            out += space();
            std::string key = kKeys[next() % std::size(kKeys)];
            for (auto& c : key)
                if (next() % 3 == 0)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += "\"" + key + "\"" + space() + ":" + space();
            if (next() % 2 == 0)
                out += std::to_string(next() % 1100);
            else
                out += kValues[next() % std::size(kValues)];
            out += space();
        }
        out += "}";
        switch (next() % 20) {
            case 0:
                out.resize(next() % out.size());
                break;
            case 1:
                out += " x";
                break;
            case 2:
                out.insert(0, "\xC2\xA0");
                break;
            case 3:
                out += ",";
                break;
            default:
                break;
        }
        return out;
    }

    std::string text(std::size_t lines) {
        std::string out;
        for (std::size_t i = 0; i < lines; ++i) out += line() + "\n";
        return out;
    }

  private:
    XorShift next;
};

// Opens and closes the FIFO's writing end without waiting: a reader blocked in open() goes on
// and reads an end of file. Lets a test that found such a reader end instead of hanging.
inline void release_fifo_readers(const std::string& fifo) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

}  // namespace vl::testing
