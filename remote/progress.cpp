#include "remote/progress.hpp"

namespace vl::remote {

Progress::Progress(std::shared_ptr<std::atomic<bool>> cancel, Callback callback,
                   std::function<Clock::time_point()> now)
    : cancel_(cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false)),
      callback_(std::move(callback)),
      now_(std::move(now)) {}

void Progress::report(std::uint64_t done, std::optional<std::uint64_t> total) {
    std::lock_guard lock(mu_);
    auto now = now_();
    bool due = (total && done >= *total) || !last_ || now - *last_ >= kInterval;
    // A clock that reads earlier than the last report reports nothing.
    if (last_ && now < *last_) due = false;
    if (!due) return;
    last_ = now;
    if (callback_) callback_(done, total);
}

namespace {
std::atomic<std::uint64_t> nonce_counter{0};
}

std::uint64_t nonce() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    std::uint64_t t =
        since.count() < 0
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    std::uint64_t c = nonce_counter.fetch_add(1, std::memory_order_relaxed);
    return 31 * t + c;
}

}  // namespace vl::remote
