#pragma once
// Running curl for the back end's HTTP users: one runner with limits, cancel, deadline and
// progress, and on it the HTTP client's request with its single retry without decompression.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/http/http.hpp"
#include "core/jobs.hpp"
#include "core/shared_buffer.hpp"

namespace vl::app {

// curl reads its configuration here and writes its header dump here: both are memory files
// handed over by descriptor, so no request data reaches its command line or the disk.
inline constexpr std::string_view kCurlConfigPath = "/dev/fd/3";
inline constexpr std::string_view kCurlHeaderDumpPath = "/dev/fd/4";

// The response heads curl has written so far.
class HeaderDump {
  public:
    explicit HeaderDump(int fd) : fd_(fd) {}
    Result<std::string> read() const;

  private:
    int fd_;
};

struct CurlRun {
    std::string config;  // names kCurlHeaderDumpPath as its header dump
    std::string_view body;
    bool send_body = false;  // the body on curl's standard input; else the null device
    // More output than this stops curl and is reported as an overflow, not a failure.
    std::uint64_t kept_limit = 0;
    // curl is stopped this long after the start, or after this long without output (0: never),
    // and the run fails with "the request timed out".
    std::chrono::milliseconds deadline{0};
    std::chrono::milliseconds stall{0};
    CancelFlag cancel;
    VlError cancelled;      // the run's error when `cancel` is set
    std::string not_found;  // the run's error text when there is no curl to start
    // Called on the watching thread whenever the output has grown, with the bytes written.
    std::function<void(std::uint64_t written, const HeaderDump& dump)> on_output;
};

struct CurlOutcome {
    std::optional<int> wait_status;  // how curl ended; none when it was stopped for an overflow
    bool overflow = false;
    std::uint64_t written = 0;  // all curl wrote to its output
    SharedBuffer output;        // that output, after `headroom` bytes of free room
    std::size_t headroom = 0;
    UniqueFd header_dump_fd;
    std::string error_text;  // the start of curl's standard error; empty when it is not UTF-8

    bool exited_with_0() const;
    HeaderDump header_dump() const { return HeaderDump(header_dump_fd.get()); }
};

// Starts curl with "-q --config" and the configuration, watches how far it has written (every 2
// to 16 ms, at once when it exits) and stops it for the kept limit, a cancel, the deadline or a
// stall. curl has been reaped and the side threads joined whatever the outcome.
Result<CurlOutcome> run_curl(const CurlRun& run);

// A byte frame of `head` and the output after the room in front of it: a large output stays in
// its memory file, framed in place.
Reply framed_reply(const nlohmann::ordered_json& head, SharedBuffer&& output, std::size_t headroom);

struct HttpReply {
    nlohmann::ordered_json head;  // the response record
    SharedBuffer body;            // the response body, after `headroom` bytes of free room
    std::size_t headroom = 0;     // room for the reply's head in front of the body
};

VlError http_cancelled();

// Validates, runs curl (again without decompression when curl could not undo an encoding)
// and maps curl's failure to a plain error.
Result<HttpReply> http_request(const http::Request& request, std::string_view body,
                               std::string_view user_agent, const CancelFlag& cancel);

}  // namespace vl::app
