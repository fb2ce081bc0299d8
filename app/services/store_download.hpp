#pragma once
// The plugin store's downloads: GET requests that follow redirects themselves under one time
// budget, packages taken only with the SHA-256 the registry lists, and their progress.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/http_fetch.hpp"
#include "core/error.hpp"
#include "core/jobs.hpp"
#include "core/store/store.hpp"

namespace vl::app {

class Channel;

inline constexpr plugins::FetchLimits kPackageLimits{
    .max_bytes = 52'428'800, .timeout_ms = 600'000, .stall_secs = 60};
inline constexpr int kMaxRedirects = 5;

// Whole milliseconds since `start`; 0 when the clock reads earlier.
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start);

struct Download {
    FetchReply reply;               // the answer that was no redirect
    std::vector<std::string> urls;  // every address requested, the given one first
    std::string_view body() const { return reply.body_view(); }
};

// The body of the 200 answer at the end of at most five redirects, every hop through the fetch
// engine with what is left of `limits.timeout_ms`. Never leaves HTTPS for another scheme.
Result<Download> http_get(std::string_view url, const plugins::FetchLimits& limits,
                          std::string_view user_agent, const CancelFlag& cancel,
                          const FetchProgressFn& on_progress);

// The package at `url`, whose SHA-256 must be `checksum`; an empty checksum sends nothing.
Result<Download> download_package(std::string_view url, std::string_view checksum,
                                  std::string_view user_agent, const CancelFlag& cancel,
                                  const FetchProgressFn& on_progress);

// {"received", "total"}: one progress message, "total" null while the length is not known.
std::string progress_json(const plugins::FetchProgress& progress);

// Forwards progress to the page as progress_json, at most one message every 100 ms but
// always the one that completes a download of known length. `now` is for tests.
FetchProgressFn progress_reporter(
    std::shared_ptr<Channel> channel,
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

}  // namespace vl::app
