#pragma once
// Cancel flags by job id. A cancel that arrives before its job starts is remembered for a while,
// so the job stops at its first check.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vl {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class JobTable {
  public:
    using Clock = std::chrono::steady_clock;
    // `restart_cancels_running`: starting an id that is still running cancels the earlier job.
    explicit JobTable(Clock::duration mark_lifetime = std::chrono::seconds(30),
                      bool restart_cancels_running = false)
        : mark_lifetime_(mark_lifetime), restart_cancels_running_(restart_cancels_running) {}

    CancelFlag start(const std::string& id);
    void cancel(const std::string& id);
    // Removes the id's entry only while it still belongs to this job (the same flag object),
    // so a newer job under the same id keeps its entry.
    void end(const std::string& id, const CancelFlag& flag);

    // For tests: pretend time passed.
    void set_clock_for_testing(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    std::size_t mark_count() const;
    std::size_t running_count() const;

  private:
    void drop_old_marks(Clock::time_point now);
    Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

    Clock::duration mark_lifetime_;
    bool restart_cancels_running_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, CancelFlag> running_;
    std::unordered_map<std::string, Clock::time_point> early_;
};

// Unregisters a job when its command returns, whatever the outcome.
class JobGuard {
  public:
    JobGuard(JobTable& table, std::string id)
        : table_(table), id_(std::move(id)), flag_(table_.start(id_)) {}
    ~JobGuard() { table_.end(id_, flag_); }
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;
    const CancelFlag& flag() const { return flag_; }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

  private:
    JobTable& table_;
    std::string id_;
    CancelFlag flag_;
};

// Find-in-files and log-analysis jobs: a new search under a running id replaces the old one.
class SearchJobs : public JobTable {
  public:
    SearchJobs() : JobTable(std::chrono::seconds(30), true) {}
};

}  // namespace vl
