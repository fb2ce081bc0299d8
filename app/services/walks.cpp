/*
 * Maps walk ids to shared cancel flags under one mutex.
 */
#include "app/services/walks.hpp"

namespace vl::app {

CancelFlag Walks::flag(const std::string& id) {
    std::lock_guard lock(mu_);
    auto t = now();
    // The comparison is strict: a set mark exactly 60 s old still stays.
    std::erase_if(entries_, [&](const auto& e) {
        return e.second.first->load() && t - e.second.second > kMarkLifetime;
    });
    // An existing entry is left alone, so canceller and walk get the same flag, whichever asks
    // first.
    auto [it, inserted] = entries_.try_emplace(id);
    if (inserted) it->second = {std::make_shared<std::atomic<bool>>(false), t};
    return it->second.first;
}

void Walks::remove(const std::string& id) {
    std::lock_guard lock(mu_);
    entries_.erase(id);
}

std::size_t Walks::size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
}

}  // namespace vl::app
