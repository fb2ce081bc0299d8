/*
 * Hands out cancel flags by job id under one mutex, and remembers a cancel for an id that is not
 * running so that a later start begins already cancelled.
 */
#include "core/jobs.hpp"

namespace vl {

void JobTable::drop_old_marks(Clock::time_point now) {
    std::erase_if(early_, [&](const auto& kv) { return now - kv.second >= mark_lifetime_; });
}

CancelFlag JobTable::start(const std::string& id) {
    std::lock_guard lock(mu_);
    drop_old_marks(now());
    // Erasing uses the mark up, so it cancels one start and not the next under the same id.
    bool marked = early_.erase(id) > 0;
    auto flag = std::make_shared<std::atomic<bool>>(marked);
    auto& slot = running_[id];
    // The earlier job holds the same flag object, so it sees this even after its slot is
    // overwritten.
    if (slot && restart_cancels_running_) slot->store(true);
    slot = flag;
    return flag;
}

void JobTable::cancel(const std::string& id) {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(id); it != running_.end()) {
        it->second->store(true);
        return;
    }
    auto t = now();
    drop_old_marks(t);
    early_[id] = t;
}

void JobTable::end(const std::string& id, const CancelFlag& flag) {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(id); it != running_.end() && it->second == flag) running_.erase(it);
}

std::size_t JobTable::mark_count() const {
    std::lock_guard lock(mu_);
    return early_.size();
}

std::size_t JobTable::running_count() const {
    std::lock_guard lock(mu_);
    return running_.size();
}

}  // namespace vl
