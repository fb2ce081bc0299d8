#pragma once
// Cancel flags of folder walks by id. A cancel for a walk that is not running leaves a set
// flag that a walk started under that id within 60 s finds; running walks are never dropped.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/jobs.hpp"

namespace vl::app {

class Walks {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kMarkLifetime = std::chrono::seconds(60);

    // The id's flag, created unset when the id has none. Drops stale marks first.
    CancelFlag flag(const std::string& id);
    void remove(const std::string& id);

    void set_clock_for_testing(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    std::size_t size() const;

  private:
    Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

    std::function<Clock::time_point()> now_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::pair<CancelFlag, Clock::time_point>> entries_;
};

}  // namespace vl::app
