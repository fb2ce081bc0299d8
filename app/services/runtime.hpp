#pragma once
// The async runtime: a few workers for command tasks and a larger pool for blocking work.
// Threads start as queued work finds no idle one, up to each pool's limit, so a short-lived
// process that runs one quick command starts one thread, not a pool's worth.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"

namespace vl::app {

// A pool that grows on demand: a post that finds every started worker busy starts another
// one while fewer than `limit` run; otherwise the work waits in the queue. Idle workers stay.
class WorkerPool {
  public:
    WorkerPool(std::string name, unsigned limit) : name_(std::move(name)), limit_(limit) {}
    ~WorkerPool() { join(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> work);
    // Runs what is queued (and what that work posts), then ends the workers.
    void join();
    unsigned started() const;
    // Workers parked waiting for work.
    unsigned idle() const;

  private:
    void work_loop();

    std::string name_;
    unsigned limit_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    unsigned started_ = 0;
    bool stopping_ = false;
};

class Runtime {
  public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);           // a task on a runtime worker
    void spawn_blocking(std::function<void()> work);  // work on the blocking pool
    // Work on the blocking pool, one at a time, in the order submitted.
    void spawn_ordered(std::function<void()> work);
    // Ordered work queued or running: 0 when nothing submitted earlier is left to finish.
    std::size_t ordered_pending() const;
    // Whether the calling thread is running ordered work right now.
    static bool on_ordered_lane();
    void shutdown();  // waits for running work; later submissions are dropped
    // Threads started so far by both pools.
    unsigned threads_started() const;
    // Of those, the ones parked waiting for work.
    unsigned threads_idle() const;

  private:
    struct OrderedLane;
    static void drain(const std::shared_ptr<OrderedLane>& lane);

    mutable std::mutex mu_;
    std::unique_ptr<WorkerPool> tasks_;
    std::unique_ptr<WorkerPool> blocking_;
    std::shared_ptr<OrderedLane> ordered_;
    bool stopped_ = false;
};

// What a blocking job that did not complete reports.
VlError job_failed(std::string_view job, std::string_view what);

}  // namespace vl::app
