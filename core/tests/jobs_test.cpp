/*
 * Checks the tables that link job names to cancel flags. start hands out a shared flag, cancel
 * sets the flag of the running job or, if there is none, leaves a mark for a later start, and end
 * removes the job's entry. A fake clock tests how marks age without waiting.
 */
#include "core/jobs.hpp"

#include <gtest/gtest.h>

namespace vl {
namespace jobs_test {
namespace {

struct FakeClock {
    JobTable::Clock::time_point now = JobTable::Clock::now();
    void advance(std::chrono::seconds s) { now += s; }
};

TEST(JobTable, EarlyCancelStopsAJobStartedWithin30Seconds) {
    FakeClock clock;
    JobTable table;
    table.set_clock_for_testing([&] { return clock.now; });
    table.cancel("a");
    // The limit is exclusive: after 29 seconds the mark still works, after exactly 30 it does not.
    clock.advance(std::chrono::seconds(29));
    auto a = table.start("a");
    EXPECT_TRUE(a->load());
    table.end("a", a);

    table.cancel("b");
    clock.advance(std::chrono::seconds(30));
    EXPECT_FALSE(table.start("b")->load());  // the mark expired
}

TEST(JobTable, CancelSetsRunningFlagAndEndKeepsMarks) {
    JobTable table;
    auto flag = table.start("x");
    table.cancel("x");
    EXPECT_TRUE(flag->load());
    table.end("x", flag);
    table.cancel("x");  // after the end: a mark that a later start would consume
    EXPECT_EQ(table.mark_count(), 1u);
}

// A plain JobTable does not cancel the displaced job; SearchJobs below does.
TEST(JobTable, DisplacedJobKeepsItsFlag) {
    JobTable table;
    auto first = table.start("dup");
    auto second = table.start("dup");
    table.cancel("dup");
    EXPECT_FALSE(first->load());
    EXPECT_TRUE(second->load());
}

TEST(SearchJobs, RestartCancelsTheEarlierJobAndItsEndKeepsTheNewEntry) {
    SearchJobs jobs;
    auto first = jobs.start("j");
    auto second = jobs.start("j");
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(second->load());
    // end takes the flag to tell whose entry it is.
    jobs.end("j", first);  // the earlier job ends late: the newer entry stays
    jobs.cancel("j");
    EXPECT_TRUE(second->load());
    EXPECT_EQ(jobs.mark_count(), 0u);
    jobs.end("j", second);
    jobs.cancel("j");
    EXPECT_EQ(jobs.mark_count(), 1u);
}

TEST(JobTable, OldMarksAreDroppedByTheNextCancel) {
    FakeClock clock;
    // Marks are kept for 60 seconds here, so w1 goes at 59 + 1.
    JobTable table(std::chrono::seconds(60));
    table.set_clock_for_testing([&] { return clock.now; });
    table.cancel("w1");
    clock.advance(std::chrono::seconds(59));
    table.cancel("w2");
    EXPECT_EQ(table.mark_count(), 2u);
    clock.advance(std::chrono::seconds(1));
    table.cancel("w3");
    EXPECT_EQ(table.mark_count(), 2u);  // w1 is gone
}

}  // namespace
}  // namespace jobs_test
}  // namespace vl
