#include "app/services/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vl::app {
namespace runtime_test {
namespace {

// A gate that jobs wait at until the test opens it.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;

    void pass() {
        std::unique_lock lock(mu);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    bool wait_for_waiting(int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return waiting >= n; });
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

TEST(Runtime, StartsThreadsOnlyAsWorkNeedsThem) {
    Runtime runtime;
    EXPECT_EQ(runtime.threads_started(), 0u);

    // One job starts one thread; jobs one after another reuse it. A worker that has just
    // signalled its job's end is not parked yet (on a loaded machine it can stay so for a
    // while), so each job waits for every worker to be parked before the next one comes.
    auto all_parked = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (runtime.threads_idle() != runtime.threads_started()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    };
    auto run_one = [&] {
        Gate done;
        runtime.spawn_blocking([&] { done.release(); });
        {
            std::unique_lock lock(done.mu);
            if (!done.cv.wait_for(lock, std::chrono::seconds(60), [&] { return done.open; }))
                return false;
        }
        return all_parked();
    };
    ASSERT_TRUE(run_one());
    EXPECT_EQ(runtime.threads_started(), 1u);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(run_one());
    EXPECT_LE(runtime.threads_started(), 10u);

    // Jobs that wait for each other get a thread each, up to the pool's limit.
    Gate gate;
    for (int i = 0; i < 12; ++i) runtime.spawn_blocking([&] { gate.pass(); });
    ASSERT_TRUE(gate.wait_for_waiting(12));
    EXPECT_GE(runtime.threads_started(), 12u);
    EXPECT_LE(runtime.threads_started(), 22u);
    gate.release();
    runtime.shutdown();
}

TEST(Runtime, OrderedWorkRunsOneAtATimeInOrderAndShutdownRunsWhatIsQueued) {
    Runtime runtime;
    std::mutex mu;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    Gate gate;
    runtime.spawn_ordered([&] { gate.pass(); });
    for (int i = 0; i < 200; ++i) {
        runtime.spawn_ordered([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            {
                std::lock_guard lock(mu);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
        // Other blocking work runs beside the lane.
        if (i % 50 == 0) runtime.spawn_blocking([] {});
    }
    std::atomic<int> tasks{0};
    for (int i = 0; i < 100; ++i) runtime.spawn([&] { tasks.fetch_add(1); });
    ASSERT_TRUE(gate.wait_for_waiting(1));
    gate.release();
    runtime.shutdown();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(tasks.load(), 100);

    // Nothing runs after shutdown.
    std::atomic<bool> late{false};
    runtime.spawn([&] { late = true; });
    runtime.spawn_blocking([&] { late = true; });
    runtime.shutdown();
    EXPECT_FALSE(late);
}

}  // namespace
}  // namespace runtime_test
}  // namespace vl::app
