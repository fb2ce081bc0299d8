/*
 * Fetches over HTTP for the plugin store. http_get runs one request per hop and follows redirects
 * itself, so that every hop can be checked and charged to a single time budget. download_package
 * puts the checksum test around it: the digest must be given before anything is sent, and must
 * match before the bytes are returned. Progress flows from the fetch engine through the callback
 * of progress_reporter to the page's channel.
 */
#include "app/services/store_download.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "core/base.hpp"
#include "core/hash.hpp"
#include "core/store/store.hpp"

namespace vl::app {

namespace {

using Clock = std::chrono::steady_clock;

// Other 3xx answers, such as 304, are not followed; http_get reports them as errors.
bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const std::string* location_of(const plugins::HttpResponseHead& head) {
    for (const auto& h : head.headers)
        if (base::ascii_iequals(h.name, "location")) return &h.value;
    return nullptr;
}

VlError download_failure(std::string detail, ErrorCode code) {
    return store::fail("download", detail, code);
}

std::string answered(std::string_view url, const plugins::HttpResponseHead& head) {
    // With an empty status text this ends in a space, as in "answered 404 ", which the loop below
    // trims.
    std::string text = fmt::format("{} answered {} {}", url, head.status, head.status_text);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

std::uint64_t whole_ms_since(Clock::time_point start) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // A negative count cast to unsigned would become huge and read as a spent budget.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

Result<Download> http_get(std::string_view url, const plugins::FetchLimits& limits,
                          std::string_view user_agent, const CancelFlag& cancel,
                          const FetchProgressFn& on_progress) {
    const auto start = Clock::now();
    std::vector<std::string> urls{std::string(url)};
    int redirects = 0;
    while (true) {
        // Measured anew for each hop: with a budget of 600000 ms and 1500 ms used, the next hop
        // gets 598500 ms. Equality counts as spent, so no hop starts with 0 ms left.
        const std::uint64_t used = whole_ms_since(start);
        if (used >= limits.timeout_ms)
            return fail(download_failure("the request timed out", ErrorCode::cancelled));
        const std::uint64_t left = limits.timeout_ms - used;
        const std::string& current = urls.back();
        plugins::HttpRequest request;
        request.url = current;
        request.method = "GET";
        request.timeout_ms = left;
        const plugins::FetchLimits hop{
            .max_bytes = limits.max_bytes, .timeout_ms = left, .stall_secs = limits.stall_secs};
        auto reply = http_fetch_controlled(request, "", user_agent, hop, cancel, on_progress);
        if (!reply) return fail(store::download_error(reply.error()));
        const auto& head = reply->head;
        if (head.status == 200) return Download{std::move(*reply), std::move(urls)};
        if (!is_redirect(head.status))
            return fail(download_failure(answered(current, head),
                                         head.status == 404 ? ErrorCode::notFound : ErrorCode::io));
        const std::string* location = location_of(head);
        // The base is the hop that answered, not the first address, since a relative Location
        // refers to the page that sent it.
        auto next = location ? store::resolve_location(current, *location) : std::nullopt;
        if (!next)
            return fail(
                download_failure(fmt::format("{} redirected nowhere", current), ErrorCode::io));
        ++redirects;
        // Compares neighbouring hops, so a step up from HTTP to HTTPS is accepted while a step
        // down is refused, wherever in the chain it comes.
        if (store::is_https(current) && !store::is_https(*next))
            return fail(download_failure(
                fmt::format("{} redirected to an address that is not secure ({})", current, *next),
                ErrorCode::io));
        // The count was raised before this test: with a limit of 5 the sixth redirect fails, after
        // six requests.
        if (redirects > kMaxRedirects)
            return fail(download_failure(
                fmt::format("{} redirected more than {} times", url, kMaxRedirects),
                ErrorCode::io));
        // Must stay the last step of a turn: growing the vector can move its strings and leave
        // `current` dangling. The next turn takes a new reference.
        urls.push_back(std::move(*next));
    }
}

Result<Download> download_package(std::string_view url, std::string_view checksum,
                                  std::string_view user_agent, const CancelFlag& cancel,
                                  const FetchProgressFn& on_progress) {
    if (base::trim_white_space(checksum).empty())
        return fail(store::fail("checksum", "a download needs the package's SHA-256",
                                ErrorCode::invalidInput));
    auto download = http_get(url, kPackageLimits, user_agent, cancel, on_progress);
    if (!download) return fail(std::move(download.error()));
    // Catches a cancel that came after the last byte, when the fetch itself had already succeeded.
    if (cancel->load())
        return fail(download_failure("the download was cancelled", ErrorCode::cancelled));
    if (auto checked = store::verify_sha256(download->body(), checksum); !checked)
        return fail(std::move(checked.error()));
    return download;
}

std::string progress_json(const plugins::FetchProgress& p) {
    // Doubled braces print as single ones: 10 bytes of an unknown length give
    // {"received":10,"total":null}.
    return fmt::format(R"({{"received":{},"total":{}}})", p.received,
                       p.total ? std::to_string(*p.total) : "null");
}

FetchProgressFn progress_reporter(std::shared_ptr<Channel> channel,
                                  std::function<Clock::time_point()> now) {
    // Shared because copying a std::function copies its closure; all copies then count against the
    // same throttle.
    auto throttle = std::make_shared<hash::ProgressThrottle>();
    return [channel = std::move(channel), now = std::move(now),
            throttle](const plugins::FetchProgress& p) {
        // Unknown length: no report is final.
        const std::uint64_t total = p.total.value_or(std::numeric_limits<std::uint64_t>::max());
        if (!throttle->should_send(p.received, total, now())) return;
        send_text_or_drop(channel, progress_json(p));
    };
}

}  // namespace vl::app
