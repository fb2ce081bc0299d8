/*
 * Runs one plugin request through curl and returns the parsed head with the body still in the
 * buffer curl wrote to. http_fetch_controlled refuses a bad or cancelled request before starting
 * anything, describes the run in a CurlRun and blocks in run_curl until curl is gone. It then
 * checks the outcome in a fixed order: run error, overflow, exit status, and last the header dump.
 * Progress reports come from inside that wait, on the caller's thread.
 */
#include "app/services/http_fetch.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <charconv>

#include "app/services/http_run.hpp"
#include "core/base.hpp"

namespace vl::app {

namespace {

// The first Content-Length of the last head curl has written so far, when it reads as a number.
std::optional<std::uint64_t> content_length(const HeaderDump& dump) {
    auto bytes = dump.read();
    if (!bytes) return std::nullopt;
    // During a run the dump may hold only part of a head; one that does not parse gives no total,
    // not an error.
    auto head = plugins::parse_header_dump(lossy_utf8(*bytes), "");
    if (!head) return std::nullopt;
    for (const auto& h : head->headers) {
        if (!base::ascii_iequals(h.name, "content-length")) continue;
        std::string_view v = h.value;
        // from_chars takes no plus sign, so "+42" has to lose it to read as 42.
        if (v.starts_with('+')) v.remove_prefix(1);
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The number must fill the whole value: "12, 12" stops at the comma and gives no total, as
        // does a number too big for 64 bits.
        if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

}  // namespace

Result<FetchReply> http_fetch_controlled(const plugins::HttpRequest& request, std::string_view body,
                                         std::string_view user_agent,
                                         const plugins::FetchLimits& limits,
                                         const CancelFlag& cancel,
                                         const FetchProgressFn& on_progress) {
    if (auto ok = plugins::validate_request(request); !ok) return fail(ok.error());
    if (cancel->load()) return fail(plugins::fetch_cancelled());

    const std::uint64_t limit = plugins::byte_limit(request, limits);
    const bool head_only = request.method == "HEAD";
    const bool body_sent = plugins::sends_body(request, body);
    // With HEAD curl echoes the head as its output; that is no body, and no part of the limit.
    constexpr std::uint64_t kHeadEcho = 1 << 20;
    std::optional<std::uint64_t> total;
    bool total_read = false;
    CurlRun run{
        .config = plugins::curl_config(request, body_sent, user_agent, limits, kCurlHeaderDumpPath),
        .body = body_sent ? body : std::string_view(),
        .send_body = body_sent,
        .kept_limit = head_only ? limit + kHeadEcho : limit,
        .deadline = std::chrono::milliseconds(plugins::exit_wait_ms(request, limits)),
        .stall = std::chrono::seconds(limits.stall_secs),
        .cancel = cancel,
        .cancelled = plugins::fetch_cancelled(),
        .not_found = "curl is not installed: plugins cannot use the network",
        .on_output = {},
    };
    if (on_progress && !head_only)
        run.on_output = [&](std::uint64_t written, const HeaderDump& dump) {
            // Looked up once, at the first output; a length not found then stays unknown for the
            // whole run.
            if (!total_read) {
                total = content_length(dump);
                total_read = true;
            }
            on_progress({written, total});
        };
    auto outcome = run_curl(run);
    if (!outcome) return fail(outcome.error());
    // Must come before the exit status: a curl killed for overflow has no wait_status, and reading
    // it below would be undefined.
    if (outcome->overflow) return fail(plugins::too_large(limit));
    if (!outcome->exited_with_0()) {
        const int st = *outcome->wait_status;
        return fail(plugins::curl_error(WIFEXITED(st), WIFEXITED(st) ? WEXITSTATUS(st) : -1,
                                        outcome->error_text, limit));
    }
    auto dump = outcome->header_dump().read();
    if (!dump) return fail(dump.error());
    auto head = plugins::parse_header_dump(lossy_utf8(*dump), request.url);
    if (!head) return fail(head.error());
    const std::uint64_t kept = head_only ? 0 : outcome->written;
    // Cuts the buffer behind the last body byte: with 65536 bytes of headroom and 1000 written,
    // 66536 remain. For HEAD only the headroom stays, which drops the echoed head.
    if (auto cut = outcome->output.truncate(outcome->headroom + static_cast<std::size_t>(kept));
        !cut)
        return fail(cut.error());
    return FetchReply{std::move(*head), std::move(outcome->output), outcome->headroom};
}

Result<FetchReply> http_fetch_limited(const plugins::HttpRequest& request, std::string_view body,
                                      std::string_view user_agent,
                                      const plugins::FetchLimits& limits,
                                      const CancelFlag& cancel) {
    // An empty progress function tests false, so no output callback is set.
    return http_fetch_controlled(request, body, user_agent, limits, cancel, {});
}

}  // namespace vl::app
