#pragma once
// The async runtime: a few workers for command tasks and a larger pool for blocking work.
// Created on first use.

#include <functional>
#include <memory>
#include <mutex>

#include "core/error.hpp"

namespace asio {
class thread_pool;
}

namespace vl::app {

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
    void shutdown();  // waits for running work; later submissions are dropped

  private:
    asio::thread_pool& tasks();
    asio::thread_pool& blocking_pool();

    std::mutex mu_;
    std::unique_ptr<asio::thread_pool> tasks_;
    std::unique_ptr<asio::thread_pool> blocking_;
    struct OrderedLane;
    std::unique_ptr<OrderedLane> ordered_;
    bool stopped_ = false;
};

// What a blocking job that did not complete reports.
VlError job_failed(std::string_view job, std::string_view what);

}  // namespace vl::app
