/*
 * Feeds hand-built entries with line numbers into the log aggregator and compares the JSON report
 * it gives at the end, down to key order where a whole dump is compared. Most tests go through add
 * and then a report taken from a moved aggregator, so the report is the last step for that object;
 * a few test the latency, distinct, top-key and timeline parts directly. Limits are tested at the
 * last exact value and one past it, both by adding and by merging. The global allocation functions
 * are replaced for the whole program, but they count only while the last test sets this thread's
 * flag.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "core/loganalyze/aggregate.hpp"

// Heap allocations made by this thread while `g_counting` is set. The replacement pairs
// malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static thread_local bool g_counting = false;
// Per thread like the flag, so allocations on other threads can't disturb a measured count.
static thread_local unsigned long g_allocations = 0;

// A request for zero bytes becomes one byte, because malloc(0) may return null and that would be
// taken for a failure and throw.
void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array allocation is counted
// once.
void* operator new[](std::size_t n) {
    return operator new(n);
}
// Counts for itself and reports failure by returning null; going through the throwing form would
// end the program, as this one is noexcept.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
// Called when a constructor throws inside a nothrow new expression. Every form of new here gets
// its memory from malloc, so every form of delete must hand it to free.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size is ignored, since free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace loganalyze_aggregate_test {
namespace {

using namespace vl::loganalyze;
using aggregate::Aggregator;
using aggregate::Settings;
using nlohmann::ordered_json;

// An entry with nothing but a time, so that only time-based results depend on it.
Entry timed(std::int64_t t) {
    Entry e;
    e.time_ms = t;
    return e;
}

Entry with_duration(std::uint64_t us) {
    Entry e;
    e.duration_us = us;
    return e;
}

// Compares the whole dump, which fixes the key order too. Parts that need data, such as latency,
// timeStart and firstUnparsedLine, are absent from an empty report rather than null.
TEST(LogAggregate, EmptyReport) {
    auto r = Aggregator(Settings{}).report("unknown");
    EXPECT_EQ(
        r.dump(),
        R"({"format":"unknown","totalLines":0,"parsedLines":0,"unparsedLines":0,"requests":0,)"
        R"("bucket":"minute","timeline":[],"statusClasses":{"c1xx":0,"c2xx":0,"c3xx":0,"c4xx":0,)"
        R"("c5xx":0,"other":0},"statusCodes":[],"methods":[],"ips":[],"paths":[],"userAgents":[],)"
        R"("bots":[],"botRequests":0,"referrers":[],"routers":[],"backends":[],"levels":[],)"
        R"("errorMessages":[],"uniqueIps":0,"uniqueIpsApprox":false,"bytesTotal":0,"slowest":[],)"
        R"("approximate":false})");
}

TEST(LogAggregate, CountsOneRequest) {
    Aggregator a(Settings{});
    Entry e;
    e.status = 404;
    e.method = "GET";
    e.client = "10.0.0.1";
    e.path = "/a?x=1";
    e.user_agent = "curl/8.0";
    e.level = "ERROR";
    e.message = "user 42 failed";
    e.bytes = 10;
    e.duration_us = 1500;
    e.time_ms = 1705314645000;
    a.add(e, 3);
    a.add_blank();
    // Given in descending order, so the expected 5 shows that the lowest line number is kept and
    // not the first one reported.
    a.add_unparsed(7);
    a.add_unparsed(5);
    auto r = std::move(a).report("json");
    // One entry, one blank line and two unparsed lines make four.
    EXPECT_EQ(r["totalLines"], 4);
    EXPECT_EQ(r["firstUnparsedLine"], 5);
    // Paths are counted without their query string, while the slowest list below keeps the full
    // "/a?x=1".
    EXPECT_EQ(r["paths"].dump(), R"([{"key":"/a","count":1,"firstLine":3}])");
    EXPECT_EQ(r["bots"][0]["key"], "curl/8.0");
    EXPECT_EQ(r["errorMessages"][0]["key"], "user <n> failed");
    // The bucket starts at the full minute: 1705314645000 is 45 seconds past 1705314600000.
    EXPECT_EQ(
        r["timeline"].dump(),
        R"([{"start":1705314600000,"total":1,"s2xx":0,"s3xx":0,"s4xx":1,"s5xx":0,"warn":0,"error":1}])");
    EXPECT_EQ(
        r["slowest"].dump(),
        R"([{"line":3,"durationMs":1.5,"time":1705314645000,"method":"GET","path":"/a?x=1","status":404,"ip":"10.0.0.1"}])");
    EXPECT_EQ(
        r["latency"].dump(),
        R"({"count":1,"minMs":1.5,"avgMs":1.5,"p50Ms":1.5,"p95Ms":1.5,"p99Ms":1.5,"maxMs":1.5,"approximate":false})");
}

// Tries both sides of the class limits: 0 and 600 fall into "other", 199 is still 1xx, and 503 and
// 599 give the two 5xx.
TEST(LogAggregate, StatusClasses) {
    Aggregator a(Settings{});
    for (std::uint16_t s : {0, 199, 200, 302, 404, 503, 599, 600}) {
        Entry e;
        e.status = s;
        // Zero is a real time, not a missing one: all eight entries land in the bucket at 0.
        e.time_ms = 0;
        a.add(e, 1);
    }
    auto r = std::move(a).report("json");
    EXPECT_EQ(r["statusClasses"].dump(),
              R"({"c1xx":1,"c2xx":1,"c3xx":1,"c4xx":1,"c5xx":2,"other":2})");
    // The total includes the 1xx and "other" entries, for which a timeline bucket has no field of
    // its own.
    EXPECT_EQ(r["timeline"][0]["total"], 8);
    EXPECT_EQ(r["timeline"][0]["s5xx"], 2);
    EXPECT_EQ(r["statusCodes"][0]["key"], "0");
}

// Reference percentile for the exact mode. It sorts its own copy and takes rank ceil(n * p / 100),
// counted from 1. For two values, p50 gives (100 + 99) / 100 = 1 and p95 gives (190 + 99) / 100 =
// 2, so the lower and the higher one. The list must not be empty.
std::uint64_t nearest_rank(std::vector<std::uint64_t> v, int p) {
    std::sort(v.begin(), v.end());
    std::uint64_t rank = (v.size() * p + 99) / 100;
    return v[rank ? rank - 1 : 0];
}

// Covers three stages: exact percentiles up to the limit, the switch to a histogram by one more
// add, and the same switch caused by a merge.
TEST(LogAggregate, LatencyExactThenHistogram) {
    {
        Aggregator a(Settings{});
        // Added in descending order, so the percentiles are right only if the durations get
        // sorted.
        a.add(with_duration(9000), 1);
        a.add(with_duration(1000), 2);
        auto r = std::move(a).report("json");
        EXPECT_EQ(r["latency"]["p50Ms"], 1.0);
        EXPECT_EQ(r["latency"]["p95Ms"], 9.0);
    }
    // Exact up to 100,000 durations, percentiles by nearest rank.
    std::mt19937_64 rng(5);
    std::vector<std::uint64_t> all;
    // Gets the same 100,000 durations as the copy below. The copy is used up by its report at the
    // limit, which leaves this one free to go one past it.
    Aggregator one(Settings{});
    for (int i = 0; i < 100'000; ++i) {
        all.push_back(rng() % 5'000'000);
        one.add(with_duration(all.back()), static_cast<std::uint64_t>(i + 1));
    }
    {
        Aggregator copy(Settings{});
        for (std::size_t i = 0; i < all.size(); ++i) copy.add(with_duration(all[i]), i + 1);
        auto r = std::move(copy).report("json");
        EXPECT_EQ(r["latency"]["approximate"], false);
        for (auto [key, p] : {std::pair{"p50Ms", 50}, {"p95Ms", 95}, {"p99Ms", 99}})
            EXPECT_EQ(r["latency"][key], static_cast<double>(nearest_rank(all, p)) / 1000) << key;
    }
    // The 100,001st duration causes the switch. The count stays exact; only the percentiles become
    // approximate.
    one.add(with_duration(42), 100'001);
    auto r = std::move(one).report("json");
    EXPECT_EQ(r["latency"]["approximate"], true);
    EXPECT_EQ(r["latency"]["count"], 100'001);

    // Spread over two aggregators: the merge switches as well.
    Aggregator left(Settings{}), right(Settings{});
    // Neither side passes 100,000 alone, but together they hold 100,001, so the merge itself has
    // to notice the limit.
    for (int i = 0; i < 60'000; ++i) left.add(with_duration(7), 1);
    for (int i = 0; i < 40'001; ++i) right.add(with_duration(63), 1);
    left.merge(std::move(right));
    auto m = std::move(left).report("json");
    EXPECT_EQ(m["latency"]["approximate"], true);
    // 0 to 63 microseconds stay exact in histogram mode.
    EXPECT_EQ(m["latency"]["p50Ms"], 0.007);
    // Of 100,001 values, p50 is rank 50,001, within the 60,000 sevens, and p99 is rank 99,001,
    // among the 63s.
    EXPECT_EQ(m["latency"]["p99Ms"], 0.063);
}

// Values below 64 have a bucket each; from there every power of two is split into 32 equal
// buckets. So 64 to 127 uses buckets of width 2, 128 to 255 of width 4, and so on. The 58 powers
// from 2^6 to 2^63 give 64 + 58 * 32 = 1920 buckets, the last being 1919.
TEST(LogAggregate, HistogramBuckets) {
    using aggregate::Latency;
    EXPECT_EQ(Latency::bucket_of(63), 63u);
    EXPECT_EQ(Latency::bucket_of(64), 64u);
    EXPECT_EQ(Latency::bucket_of(65), 64u);
    EXPECT_EQ(Latency::bucket_of(66), 65u);
    EXPECT_EQ(Latency::bucket_of(UINT64_MAX), 1919u);
    EXPECT_EQ(Latency::representative(64), 64u);
    EXPECT_EQ(Latency::representative(96), 129u);   // 128..131, midpoint rounded down
    EXPECT_EQ(Latency::representative(128), 259u);  // 256..263
    // A bucket's representative must lie inside that bucket. UINT64_MAX tests the top one, where
    // adding the two ends to find the midpoint would overflow.
    for (std::uint64_t v : std::array<std::uint64_t, 5>{64, 100, 1000, 123456789, UINT64_MAX}) {
        auto j = Latency::bucket_of(v);
        EXPECT_EQ(Latency::bucket_of(Latency::representative(j)), j) << v;
    }
    // Clamped to the observed range.
    Latency l;
    // 1000 falls into the bucket 992..1007 with midpoint 999, so without the clamp the result
    // would be 0.999 ms. One value past 100,000 is needed to reach histogram mode.
    for (int i = 0; i < 100'001; ++i) l.add(1000);
    EXPECT_EQ(l.report()->p50_ms, 1.0);
}

TEST(LogAggregate, PathCounterPrunes) {
    // The list limit is above the number of keys left after pruning, so the report shows all of
    // them.
    Aggregator a(Settings{.top_n = 20'000});
    Entry hot;
    hot.path = "/hot";
    for (int i = 0; i < 3; ++i) a.add(hot, 1);
    std::vector<std::string> paths;
    for (int i = 0; i < 20'000; ++i) paths.push_back("/p" + std::to_string(i));
    for (int i = 0; i < 20'000; ++i) {
        Entry e;
        e.path = paths[i];
        a.add(e, static_cast<std::uint64_t>(i + 2));
    }
    // The 20,001st key pruned the counter to 10,000: "/hot", then keys of count 1 in byte
    // order. "/p9999" sorts late and was dropped; seen again it restarts at 1.
    Entry again;
    again.path = "/p9999";
    a.add(again, 99'999);
    auto r = std::move(a).report("common");
    EXPECT_EQ(r["approximate"], true);
    // The 10,000 keys that survived pruning plus the one that came back.
    ASSERT_EQ(r["paths"].size(), 10'001u);
    EXPECT_EQ(r["paths"][0].dump(), R"({"key":"/hot","count":3,"firstLine":1})");
    EXPECT_EQ(r["paths"][1]["key"], "/p0");
    bool restarted = false;
    for (const auto& p : r["paths"])
        if (p["key"] == "/p9999") restarted = p["firstLine"] == 99'999 && p["count"] == 1;
    EXPECT_TRUE(restarted);
}

// Each address is added twice, so a count of 100,000 also shows that repeats are ignored.
TEST(LogAggregate, UniqueAddressesExactThenEstimated) {
    aggregate::Distinct d, half;
    for (int i = 0; i < 100'000; ++i) {
        std::string ip = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                         "." + std::to_string(i % 256);
        d.add(ip);
        d.add(ip);
        // Takes 50,000 addresses that the other set already has, so the merge must recognise them;
        // only the address added later is new.
        if (i % 2) half.add(ip);
    }
    EXPECT_EQ(d.count(), 100'000u);
    EXPECT_FALSE(d.approximate());
    half.add("192.168.0.1");
    d.merge(std::move(half));  // the union holds 100,001 hashes: an estimate from now on
    EXPECT_TRUE(d.approximate());
    EXPECT_NEAR(static_cast<double>(d.count()), 100'001.0, 5'000.0);
    aggregate::Distinct few;
    few.add("a");
    few.add("b");
    few.add("a");
    EXPECT_EQ(few.count(), 2u);
}

// With a limit of four, the fifth key prunes the counter to two. "b" to "e" all have count 1, and
// the tie goes to the smallest key, so "b" stays and the newcomer "e" is dropped at once.
TEST(LogAggregate, PrunedKeyRestarts) {
    aggregate::TopCounter c(4);
    c.add("a", 1);
    c.add("a", 2);
    c.add("b", 3);
    c.add("c", 4);
    c.add("d", 5);
    c.add("e", 6);  // five keys: pruned to "a" and "b"
    EXPECT_TRUE(c.approximate());
    EXPECT_EQ(c.size(), 2u);
    c.add("e", 7);
    auto top = c.top(10);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0], (aggregate::LogCount{"a", 2, 1}));
    EXPECT_EQ(top[1], (aggregate::LogCount{"b", 1, 3}));
    EXPECT_EQ(top[2], (aggregate::LogCount{"e", 1, 7}));
    EXPECT_TRUE(c.top(0).empty());
}

TEST(LogAggregate, SlowestRequests) {
    {
        Aggregator a(Settings{.slowest = 0});
        a.add(with_duration(5), 1);
        EXPECT_TRUE(std::move(a).report("json")["slowest"].empty());
    }
    Aggregator a(Settings{.slowest = 2});
    a.add(with_duration(5), 4);
    a.add(with_duration(5), 3);
    a.add(with_duration(5), 9);
    a.add(with_duration(5), 1);
    a.add(with_duration(1), 0);
    auto r = std::move(a).report("json");
    ASSERT_EQ(r["slowest"].size(), 2u);
    EXPECT_EQ(r["slowest"][0]["line"], 1);
    EXPECT_EQ(r["slowest"][1]["line"], 3);
}

// Each pair of cases sits on a limit. Three hours still give minutes, 180 plus the closing one,
// and a millisecond more gives hours; three days do the same for hours and days. Gaps are filled
// up to 2000 buckets: a span of 2000 days would need 2001, so only the two buckets with data are
// listed.
TEST(LogAggregate, TimelineUnits) {
    const std::int64_t t0 = 1705276800000;  // 2024-01-15
    struct Case {
        std::int64_t span;
        std::string unit;
        std::size_t buckets;
    };
    const Case cases[] = {
        {10'800'000, "minute", 181},        {10'800'001, "hour", 4},
        {259'200'000, "hour", 73},          {259'200'001, "day", 4},
        {1999LL * 86'400'000, "day", 2000}, {2000LL * 86'400'000, "day", 2},
    };
    for (const auto& c : cases) {
        Aggregator a(Settings{});
        a.add(timed(t0), 1);
        a.add(timed(t0 + c.span), 2);
        auto r = std::move(a).report("json");
        EXPECT_EQ(r["bucket"], c.unit) << c.span;
        EXPECT_EQ(r["timeline"].size(), c.buckets) << c.span;
        // The ends of the time range are the exact entry times, not rounded to buckets.
        EXPECT_EQ(r["timeStart"], t0);
        EXPECT_EQ(r["timeEnd"], t0 + c.span);
    }
    // More than 20,000 minute buckets coarsen to hours while adding.
    aggregate::Timeline tl;
    // The inclusive bound gives 20,001 different minutes, one more than the limit.
    for (std::int64_t i = 0; i <= 20'000; ++i) tl.add(i * 60'000, aggregate::Bucket{1});
    EXPECT_EQ(tl.width(), aggregate::Timeline::kHour);
}

// Entries from a small pool so that keys repeat; all under the caps.
Entry random_entry(std::mt19937& rng, std::vector<std::string>& pool) {
    Entry e;
    auto pick = [&]() -> std::string_view { return pool[rng() % pool.size()]; };
    // Gives 100 to 649, so some codes lie outside the five classes; about a quarter of the entries
    // get no status.
    if (rng() % 4) e.status = static_cast<std::uint16_t>(100 + rng() % 550);
    if (rng() % 3) e.method = pick();
    if (rng() % 3) e.client = pick();
    if (rng() % 3) e.path = pick();
    if (rng() % 3) e.user_agent = rng() % 2 ? std::string_view("curl/8") : pick();
    if (rng() % 5 == 0) e.referrer = pick();
    if (rng() % 5 == 0) e.router = pick();
    if (rng() % 5 == 0) e.backend = pick();
    if (rng() % 3) e.level = rng() % 2 ? std::string_view("ERROR") : std::string_view("WARN");
    if (rng() % 3) e.message = pick();
    if (rng() % 2) e.bytes = rng() % 100000;
    if (rng() % 2) e.duration_us = rng() % 100000;
    // Times spread over about five and a half hours, past the three-hour limit for minute buckets,
    // so the unit can depend on the merged range.
    if (rng() % 2) e.time_ms = 1705276800000 + static_cast<std::int64_t>(rng() % 20'000'000);
    return e;
}

// Splitting the entries at random points, aggregating each part and merging must give the very
// same report as one aggregator. The fixed seed makes a failing round repeatable.
TEST(LogAggregate, MergedSplitsEqualOneAggregator) {
    std::mt19937 rng(11);
    std::vector<std::string> pool;
    for (int i = 0; i < 50; ++i)
        pool.push_back("k" + std::to_string(i) + " /x " + std::to_string(i * 7));
    for (int round = 0; round < 20; ++round) {
        std::vector<Entry> entries;
        int n = 1 + static_cast<int>(rng() % 3000);
        for (int i = 0; i < n; ++i) entries.push_back(random_entry(rng, pool));
        // At most 30 slowest requests are kept from up to 3000 entries, so a merge has to choose
        // again between the parts' lists.
        Settings s{.top_n = 1000, .slowest = 1 + rng() % 30};
        Aggregator whole(s);
        for (int i = 0; i < n; ++i) whole.add(entries[i], static_cast<std::uint64_t>(i + 1));
        // Cuts may coincide or hit an end, which yields empty parts; merging one must change
        // nothing.
        std::vector<int> cuts{0, n};
        for (int k = static_cast<int>(rng() % 5); k > 0; --k)
            cuts.push_back(static_cast<int>(rng() % (n + 1)));
        std::sort(cuts.begin(), cuts.end());
        Aggregator merged(s);
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            Aggregator part(s);
            // Parts keep the line numbers of the whole log; restarting at 1 would change first
            // lines and the order of ties.
            for (int i = cuts[c]; i < cuts[c + 1]; ++i)
                part.add(entries[i], static_cast<std::uint64_t>(i + 1));
            merged.merge(std::move(part));
        }
        EXPECT_EQ(std::move(merged).report("json").dump(), std::move(whole).report("json").dump())
            << round;
    }
}

// Once its keys are known, an entry must be counted without touching the heap. This is shown for
// entries that carry no message and no duration.
TEST(LogAggregate, AddingKnownKeysAllocatesNothing) {
    Aggregator a(Settings{});
    Entry e;
    e.status = 200;
    e.method = "GET";
    e.client = "10.0.0.1";
    e.path = "/api/items?id=1";
    // Longer than common std::string implementations store in place, so copying it into a string
    // would show up as an allocation.
    e.user_agent = "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0";
    e.referrer = "https://example.com/a/long/referrer/path";
    e.router = "web@docker";
    e.backend = "http://10.0.1.2:8080";
    e.level = "INFO";
    e.bytes = 100;
    e.time_ms = 1705276800000;
    // Stays outside the measurement, since storing new keys may allocate.
    a.add(e, 1);
    g_allocations = 0;
    g_counting = true;
    for (std::uint64_t line = 2; line < 1000; ++line) a.add(e, line);
    // Cleared before the check, so that allocations made by the test framework aren't counted.
    g_counting = false;
    EXPECT_EQ(g_allocations, 0u);
}

}  // namespace
}  // namespace loganalyze_aggregate_test
