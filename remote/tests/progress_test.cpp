#include "remote/progress.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace progress_test {
namespace {

using namespace vl::remote;
using namespace std::chrono_literals;

struct Recorded {
    std::uint64_t done;
    std::optional<std::uint64_t> total;
    bool operator==(const Recorded&) const = default;
};

// A progress whose clock reads whatever the test sets.
struct Fixture {
    Progress::Clock::time_point t0{};
    Progress::Clock::duration at{};
    std::vector<Recorded> calls;
    Progress progress{nullptr,
                      [this](std::uint64_t d, std::optional<std::uint64_t> t) {
                          calls.push_back({d, t});
                      },
                      [this] { return t0 + at; }};

    void report(std::chrono::milliseconds when, std::uint64_t done,
                std::optional<std::uint64_t> total) {
        at = when;
        progress.report(done, total);
    }
};

TEST(Progress, FirstAtOnceThenThrottledAndTheTotalForced) {
    Fixture f;
    f.report(0ms, 0, 1000);
    f.report(50ms, 100, 1000);
    f.report(60ms, 1000, 1000);
    EXPECT_EQ(f.calls, (std::vector<Recorded>{{0, 1000}, {1000, 1000}}));
}

TEST(Progress, WithoutATotalTheLastReportWaitsForTheInterval) {
    Fixture f;
    f.report(0ms, 0, std::nullopt);
    f.report(60ms, 500, std::nullopt);
    f.report(99ms, 600, std::nullopt);
    f.report(100ms, 700, std::nullopt);
    f.report(150ms, 800, std::nullopt);
    f.report(200ms, 900, std::nullopt);
    EXPECT_EQ(f.calls,
              (std::vector<Recorded>{{0, std::nullopt}, {700, std::nullopt}, {900, std::nullopt}}));
}

TEST(Progress, AClockGoingBackwardsReportsNothing) {
    Fixture f;
    f.report(500ms, 1, 10);
    f.report(100ms, 10, 10);  // even the final one
    f.report(650ms, 5, 10);
    EXPECT_EQ(f.calls, (std::vector<Recorded>{{1, 10}, {5, 10}}));
}

TEST(Progress, CarriesTheCancelFlag) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Progress p(flag, nullptr);
    EXPECT_FALSE(p.cancelled());
    flag->store(true);
    EXPECT_TRUE(p.cancelled());
    p.report(1, 1);  // no callback: nothing to call
}

// Reports from several threads never overlap and arrive one at a time.
TEST(Progress, CallsNeverOverlap) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> calls{0};
    Progress p(nullptr, [&](std::uint64_t, std::optional<std::uint64_t>) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        calls.fetch_add(1);
        inside.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) p.report(10, 10);  // each one reaches the total
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(calls.load(), 8000);
}

TEST(Nonce, TwoInARowDiffer) {
    std::uint64_t a = nonce();
    std::uint64_t b = nonce();
    EXPECT_NE(a, b);
    // 31 × microseconds since 1970: far beyond any count taken in a test.
    EXPECT_GT(a, 31ull * 1'600'000'000'000'000ull);
}

}  // namespace
}  // namespace progress_test
