#pragma once
// The progress of one upload or download, thinned to one report per 100 ms, and the
// process-wide nonce that makes temporary file names unique.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vl::remote {

class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    using Callback = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

    static constexpr std::chrono::milliseconds kInterval{100};

    // `cancel` is set by whoever cancels the transfer (a flag of its own when null); the
    // transfer reads it before each chunk. `now` reads a monotonic clock (tests inject their own).
    Progress(std::shared_ptr<std::atomic<bool>> cancel, Callback callback,
             std::function<Clock::time_point()> now = &Clock::now);

    // Calls back at once for the first report, then at most once per interval, and always for
    // the report that reaches a known total. The callback runs under the lock, so the calls of
    // one transfer never overlap and arrive in order.
    void report(std::uint64_t done, std::optional<std::uint64_t> total);

    bool cancelled() const { return cancel_->load(); }
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }

  private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    Callback callback_;
    std::function<Clock::time_point()> now_;
    std::mutex mu_;
    std::optional<Clock::time_point> last_;
};

// 31 × the microseconds since 1970 plus a process-wide counter, wrapping: two calls never give
// the same number within one microsecond.
std::uint64_t nonce();

}  // namespace vl::remote
