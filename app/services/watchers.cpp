/*
 * Maps ids to shared watchers, moving each outgoing one into a local so that its release happens
 * after unlocking.
 */
#include "app/services/watchers.hpp"

#include <utility>

namespace vl::app {

void Watchers::insert(const std::string& id, WatcherPtr watcher) {
    WatcherPtr replaced;
    {
        std::lock_guard lock(mu_);
        // For a new id, `map_[id]` first creates a null entry, so `replaced` stays null and
        // nothing is released.
        replaced = std::exchange(map_[id], std::move(watcher));
    }
    // Released here, after the lock: the last reference stops it.
}

Watchers::WatcherPtr Watchers::get(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
}

void Watchers::stop(const std::string& id) {
    // Declared outside the locked block so that it outlives the lock.
    WatcherPtr taken;
    {
        std::lock_guard lock(mu_);
        auto it = map_.find(id);
        if (it == map_.end()) return;
        taken = std::move(it->second);
        map_.erase(it);
    }
}

std::size_t Watchers::size() const {
    std::lock_guard lock(mu_);
    return map_.size();
}

}  // namespace vl::app
