/*
 * Runs submitted callables on two thread pools created on demand, with a strand over the blocking
 * pool for ordered work. Submissions and shutdown share one mutex, which guards the pools and the
 * stop flag. Shutdown sets the flag, then joins whatever was created.
 */
#include "app/runtime.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace vl::app {

struct Runtime::OrderedLane {
    asio::strand<asio::thread_pool::executor_type> strand;
};

Runtime::Runtime() = default;
Runtime::~Runtime() {
    shutdown();
}

asio::thread_pool& Runtime::tasks() {
    // Callers hold mu_, as this check has no lock. hardware_concurrency() may return 0, which
    // becomes 2 workers.
    if (!tasks_)
        tasks_ = std::make_unique<asio::thread_pool>(
            std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return *tasks_;
}

asio::thread_pool& Runtime::blocking_pool() {
    // Long jobs (hashing, walks' consumers, transfers) sit here, so it is generous.
    if (!blocking_) blocking_ = std::make_unique<asio::thread_pool>(64);
    return *blocking_;
}

void Runtime::spawn(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    asio::post(tasks(), std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> work) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    asio::post(blocking_pool(), std::move(work));
}

void Runtime::spawn_ordered(std::function<void()> work) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (!ordered_)
        ordered_ = std::make_unique<OrderedLane>(
            OrderedLane{asio::make_strand(blocking_pool().get_executor())});
    // The strand keeps posting order, though jobs may run on different threads.
    asio::post(ordered_->strand, std::move(work));
}

void Runtime::shutdown() {
    // Joined outside mu_: a running job that calls spawn would otherwise wait for the lock while
    // join waits for it.
    std::unique_ptr<asio::thread_pool> t, b;
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
        t = std::move(tasks_);
        b = std::move(blocking_);
        ordered_.reset();
    }
    if (t) t->join();
    if (b) b->join();
}

VlError job_failed(std::string_view job, std::string_view what) {
    return VlError(ErrorCode::internal,
                   fmt::format("task {} panicked with message \"{}\"", job, what));
}

}  // namespace vl::app
