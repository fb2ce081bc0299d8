/*
 * Runs background work on two thread pools that are created on first use: short tasks on a small
 * one, blocking work on a large one. Ordered work goes through a lane, a queue that one job on the
 * blocking pool empties item by item. Runtime's lock is taken before a lane's or a pool's, and
 * none of them is held while work runs, so work may spawn more. Shutdown refuses new work, then
 * waits for what is queued.
 */
#include "app/services/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vl::app {

namespace {

// Long jobs (hashing, walks' consumers, transfers) sit on the blocking pool, so it may grow far.
constexpr unsigned kBlockingLimit = 64;

// Per thread, because successive drains may run on different pool threads.
thread_local bool running_ordered = false;

unsigned task_limit() {
    // hardware_concurrency may return 0 when unknown, which becomes 2 here; 16 cores give 8.
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

}  // namespace

void WorkerPool::post(std::function<void()> work) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(work));
    // Every idle worker takes one item; start another only when the queue outruns them.
    if (idle_ >= queue_.size()) {
        wake_.notify_one();
        return;
    }
    // At the limit no signal is needed: workers look at the queue again before they wait.
    if (threads_.size() >= limit_) return;
    try {
        threads_.emplace_back([this] { work_loop(); });
        ++started_;
    } catch (const std::system_error&) {
        if (threads_.empty()) throw;  // nothing would ever run the work
    }
}

void WorkerPool::work_loop() {
    // Linux thread names hold 15 characters at most.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mu_);
    for (;;) {
        // The queue is tested before `stopping_`, so work already queued still runs after join()
        // begins.
        if (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // An exception that leaves `work` would leave the thread function and end the process.
            work();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        // A notified worker counts as idle until it wakes, hence the comparison with the queue's
        // size in post(): with one idle worker and two items queued, a second thread is started.
        ++idle_;
        wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        --idle_;
    }
}

void WorkerPool::join() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    // Work that is running may still post more; the workers drain the queue before they end.
    while (!threads_.empty()) {
        std::thread t = std::move(threads_.back());
        threads_.pop_back();
        // Workers need the lock to finish, so joining with it held would deadlock. `threads_` is
        // read afresh each round, which also catches threads started meanwhile.
        lock.unlock();
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
        lock.lock();
    }
}

unsigned WorkerPool::started() const {
    std::lock_guard lock(mu_);
    return started_;
}

unsigned WorkerPool::idle() const {
    std::lock_guard lock(mu_);
    return static_cast<unsigned>(idle_);
}

struct Runtime::OrderedLane {
    std::mutex mu;
    std::deque<std::function<void()>> queue;
    bool draining = false;
    std::size_t pending = 0;  // queued, plus the one running
};

Runtime::Runtime() = default;
Runtime::~Runtime() {
    shutdown();
}

// Runs the lane's work one item at a time on the blocking pool; one drain is queued at most.
void Runtime::drain(const std::shared_ptr<OrderedLane>& lane) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(lane->mu);
            if (lane->queue.empty()) {
                // Cleared under the same lock as the emptiness test: an item pushed before it is
                // taken by this loop, one pushed after it starts a new drain.
                lane->draining = false;
                return;
            }
            work = std::move(lane->queue.front());
            lane->queue.pop_front();
        }
        running_ordered = true;
        work();
        running_ordered = false;
        std::lock_guard lock(lane->mu);
        --lane->pending;
    }
}

void Runtime::spawn(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (!tasks_) tasks_ = std::make_unique<WorkerPool>("vl-task", task_limit());
    tasks_->post(std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> work) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (!blocking_) blocking_ = std::make_unique<WorkerPool>("vl-blocking", kBlockingLimit);
    blocking_->post(std::move(work));
}

void Runtime::spawn_ordered(std::function<void()> work) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (!blocking_) blocking_ = std::make_unique<WorkerPool>("vl-blocking", kBlockingLimit);
    if (!ordered_) ordered_ = std::make_shared<OrderedLane>();
    bool start = false;
    {
        std::lock_guard lane_lock(ordered_->mu);
        ordered_->queue.push_back(std::move(work));
        ++ordered_->pending;
        // True just for the push that finds no drain active: of three quick pushes the first
        // starts one and the other two only queue.
        start = !std::exchange(ordered_->draining, true);
    }
    // The job holds its own reference, so the lane outlives the reset in shutdown() and its queued
    // items still run.
    if (start) blocking_->post([lane = ordered_] { drain(lane); });
}

std::size_t Runtime::ordered_pending() const {
    std::lock_guard lock(mu_);
    if (!ordered_) return 0;
    std::lock_guard lane_lock(ordered_->mu);
    return ordered_->pending;
}

bool Runtime::on_ordered_lane() {
    return running_ordered;
}

void Runtime::shutdown() {
    std::unique_ptr<WorkerPool> t, b;
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
        t = std::move(tasks_);
        b = std::move(blocking_);
        ordered_.reset();
    }
    // Joined without `mu_`, because running work may call spawn, which takes it. A later call,
    // such as the destructor's, finds both pointers null.
    if (t) t->join();
    if (b) b->join();
}

unsigned Runtime::threads_started() const {
    std::lock_guard lock(mu_);
    // Falls back to 0 after shutdown, when the pools have been moved out.
    return (tasks_ ? tasks_->started() : 0) + (blocking_ ? blocking_->started() : 0);
}

unsigned Runtime::threads_idle() const {
    std::lock_guard lock(mu_);
    return (tasks_ ? tasks_->idle() : 0) + (blocking_ ? blocking_->idle() : 0);
}

// Builds the error for the caller to pass on; it does not throw.
VlError job_failed(std::string_view job, std::string_view what) {
    return VlError(ErrorCode::internal,
                   fmt::format("task {} panicked with message \"{}\"", job, what));
}

}  // namespace vl::app
