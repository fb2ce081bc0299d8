#pragma once
// Captured runs and terminal sessions by id. An entry is made before its child starts, so that
// the id is taken in the same step as it is checked; its process group is set once the child
// runs. Each entry has a generation, so that a later one with the same id is never touched on
// behalf of an earlier one.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/services/process/pump.hpp"

namespace vl::process {

class ProcessGroup;

template <class Extra>
class SessionTable {
  public:
    struct Entry {
        PumpChannels::ControlSender control;
        std::uint64_t generation = 0;
        std::shared_ptr<ProcessGroup> group;  // null while the child is starting
        bool kill_requested = false;          // asked while starting
        Extra extra{};
    };

    // The new entry's generation, or nothing when the id is taken.
    std::optional<std::uint64_t> claim(const std::string& id, PumpChannels::ControlSender control) {
        const std::uint64_t generation = generation_.fetch_add(1);
        std::lock_guard lock(mu_);
        Entry entry;
        entry.control = std::move(control);
        entry.generation = generation;
        if (!entries_.try_emplace(id, std::move(entry)).second) return std::nullopt;
        return generation;
    }

    // Removes the entry of this generation, if it is still there; handed back so that it is
    // dropped after the lock is released.
    Entry remove(const std::string& id, std::uint64_t generation) {
        Entry removed;
        std::lock_guard lock(mu_);
        auto it = entries_.find(id);
        if (it != entries_.end() && it->second.generation == generation) {
            removed = std::move(it->second);
            entries_.erase(it);
        }
        return removed;
    }

    bool contains(const std::string& id) const {
        std::lock_guard lock(mu_);
        return entries_.contains(id);
    }

    bool empty() const {
        std::lock_guard lock(mu_);
        return entries_.empty();
    }

    // Calls `f(entry)` under the lock for the entry of `id` (of `generation` when given);
    // false when there is none.
    template <class F>
    bool with(const std::string& id, F&& f, std::optional<std::uint64_t> generation = {}) {
        std::lock_guard lock(mu_);
        auto it = entries_.find(id);
        if (it == entries_.end() || (generation && it->second.generation != *generation))
            return false;
        f(it->second);
        return true;
    }

    // Calls `f(entry)` under the lock for every entry.
    template <class F>
    void for_each(F&& f) {
        std::lock_guard lock(mu_);
        for (auto& [id, entry] : entries_) f(entry);
    }

    void ack(const std::string& id, std::uint32_t count) {
        with(id, [&](Entry& e) { e.control.send(AckMessage{count}); });
    }

    // Empties the table; the entries are handed back to be dropped unlocked.
    std::map<std::string, Entry> take_all() {
        std::map<std::string, Entry> all;
        std::lock_guard lock(mu_);
        all.swap(entries_);
        return all;
    }

  private:
    mutable std::mutex mu_;
    std::map<std::string, Entry> entries_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace vl::process
