/*
 * Tests a line comparison that works on 32-bit ids instead of text, from decoding the binary
 * request and its JSON settings, through the diff, to the encoded reply. Fixed cases demand exact
 * hunks, while random ones go through expect_valid, which walks both sides and accepts any correct
 * description of the change. Hunks are half-open ranges in the order left start, left end, right
 * start, right end. Small budgets and the cancel flag cover the ways a search can be cut short.
 */
#include "core/compare.hpp"
#include "core/tests/build_bin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

namespace vl::compare {
namespace compare_test {
namespace {

using Ids = std::vector<std::uint32_t>;

// Packs each value low byte first by shifting, so the bytes do not depend on the host's byte
// order: 258 becomes 02 01 00 00.
std::string words(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (auto v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

std::vector<std::uint32_t> read_words(const std::string& bytes) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t v = 0;
        // The cast to unsigned char matters: where char is signed, a byte such as 0xFF would widen
        // to a negative number and set all the higher bits.
        for (int b = 0; b < 4; ++b)
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        out.push_back(v);
    }
    return out;
}

// The flag is never raised here, so an error is a test failure. An empty Outcome is then returned
// so that the caller can carry on without reading a missing value.
Outcome run(const Ids& left, const Ids& right, std::uint64_t budget = kDefaultBudget) {
    std::atomic<bool> cancel{false};
    auto outcome = diff(left, right, budget, cancel);
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? *outcome : Outcome{};
}

// Every hunk in order and within bounds; lines outside the hunks pair up equal, in order.
void expect_valid(const Ids& left, const Ids& right, const std::vector<Hunk>& hunks) {
    // The first line on each side not yet accounted for by a hunk or an equal run.
    std::uint32_t at_left = 0;
    std::uint32_t at_right = 0;
    // A failed ASSERT leaves only this lambda; the failure is recorded and the outer loop goes on
    // from the end of the hunk.
    auto equal_run = [&](std::uint32_t to_left, std::uint32_t to_right) {
        ASSERT_EQ(to_left - at_left, to_right - at_right);
        for (; at_left < to_left; ++at_left, ++at_right)
            ASSERT_EQ(left[at_left], right[at_right]) << "line " << at_left;
    };
    for (const Hunk& h : hunks) {
        ASSERT_LE(at_left, h.left_start);
        ASSERT_LE(at_right, h.right_start);
        ASSERT_LE(h.left_start, h.left_end);
        ASSERT_LE(h.right_start, h.right_end);
        // A hunk may be empty on one side, as in a pure insertion or deletion, but not on both.
        ASSERT_TRUE(h.left_start < h.left_end || h.right_start < h.right_end);
        equal_run(h.left_start, h.right_start);
        // Applying the hunk: its right lines take the place of its left lines.
        at_left = h.left_end;
        at_right = h.right_end;
    }
    // Both ends are checked before the last equal run, since its unsigned subtraction would wrap
    // if a hunk reached past the end.
    ASSERT_LE(at_left, left.size());
    ASSERT_LE(at_right, right.size());
    equal_run(static_cast<std::uint32_t>(left.size()), static_cast<std::uint32_t>(right.size()));
}

TEST(CompareDecode, RefusesBodiesWhoseLengthDisagrees) {
    // A body is two counts, n and m, then n left ids and m right ids, and its length must match
    // exactly. {2, 1, 5, 6} promises three ids but carries two.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"7 bytes", std::string(7, '\0')},
        {"one id short", words({2, 1, 5, 6})},
        {"one byte over", words({1, 0, 5}) + "x"},
        {"n of 2^32 - 1", words({4294967295u, 0})},
        {"m of 2^32 - 1", words({0, 4294967295u})},
        // 4n + 4m is 2^32 + 2^32: zero when computed in 32 bits.
        {"lengths that wrap 32 bits", words({0x40000000u, 0x40000000u})},
        {"both at the maximum", words({4294967295u, 4294967295u})},
    };
    for (const auto& [name, body] : cases) {
        auto r = decode_request(body);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput) << name;
        EXPECT_EQ(r.error().message, "malformed comparison request") << name;
    }
}

TEST(CompareDecode, ReadsBothSides) {
    // Two zero counts with nothing after them form a valid request for two empty sides.
    auto empty = decode_request(words({0, 0}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->left.empty() && empty->right.empty());
    auto r = decode_request(words({2, 1, 7, 4000000000u, 9}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->left, (Ids{7, 4000000000u}));
    EXPECT_EQ(r->right, (Ids{9}));
}

TEST(CompareMeta, ReadsIdAndBudget) {
    // A null budget means the same as a missing one, and unknown keys are ignored.
    auto plain = read_meta({{"id", "j"}, {"budget", nullptr}, {"extra", {1, 2}}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "j");
    EXPECT_EQ(plain->budget, 400'000'000u);
    auto absent = read_meta({{"id", "k"}});
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->budget, 400'000'000u);
    // The largest 64-bit value must come through exactly; a detour through double would round it.
    auto big = read_meta({{"id", "k"}, {"budget", 18446744073709551615ull}});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->budget, 18446744073709551615ull);

    // The empty object and array are spelled out because bare braces would make a JSON null.
    const std::pair<nlohmann::json, std::string> refused[] = {
        {nlohmann::json::object(), "missing key `id`"},
        {{{"id", 3}}, "expected a string, got the number 3"},
        {{{"id", "j"}, {"budget", -1}}, "expected a whole number 0 or more, got the number -1"},
        {{{"id", "j"}, {"budget", "5"}}, "expected a whole number 0 or more, got the string \"5\""},
        {{{"id", "j"}, {"budget", 1.5}}, "expected a whole number 0 or more, got the number 1.5"},
        {nlohmann::json::array(), "expected an object, got an empty array"},
    };
    for (const auto& [meta, message] : refused) {
        auto r = read_meta(meta);
        ASSERT_FALSE(r) << meta.dump();
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput) << meta.dump();
        EXPECT_EQ(r.error().message, message) << meta.dump();
    }
}

TEST(CompareDiff, KnownInputs) {
    constexpr std::uint32_t A = 10, B = 11, C = 12, D = 13;
    struct Case {
        const char* name;
        Ids left, right;
        std::uint64_t budget;
        std::vector<Hunk> hunks;
        bool approximate;
    };
    // In the moved-line case A is deleted at left 0 to 1 and inserted again at right 3 to 4. With
    // budget 0, {7,1,2,8} against {7,3,1,8} still keeps the shared first and last lines, and the
    // middle becomes one hunk flagged approximate even though both sides contain 1. When only one
    // side has lines left in the middle, a single hunk is exact, so the flag stays false.
    const Case cases[] = {
        {"both empty", {}, {}, kDefaultBudget, {}, false},
        {"left empty", {}, {1, 2}, kDefaultBudget, {{0, 0, 0, 2}}, false},
        {"right empty", {1, 2}, {}, kDefaultBudget, {{0, 2, 0, 0}}, false},
        {"identical", {1, 2, 3, 1}, {1, 2, 3, 1}, kDefaultBudget, {}, false},
        {"prefix gains lines", {1, 2}, {1, 2, 3, 4}, kDefaultBudget, {{2, 2, 2, 4}}, false},
        {"one line replaced", {1, 2, 3}, {1, 4, 3}, kDefaultBudget, {{1, 2, 1, 2}}, false},
        {"unique line moved",
         {A, B, C, D},
         {B, C, D, A},
         kDefaultBudget,
         {{0, 1, 0, 0}, {4, 4, 3, 4}},
         false},
        {"huge ids renumbered",
         {4000000000u, 4000000001u, 4000000002u, 4000000003u},
         {4000000001u, 4000000002u, 4000000003u, 4000000000u},
         kDefaultBudget,
         {{0, 1, 0, 0}, {4, 4, 3, 4}},
         false},
        {"nothing in common", {1, 2}, {3, 4, 5}, kDefaultBudget, {{0, 2, 0, 3}}, false},
        {"budget 0, both sides", {7, 1, 2, 8}, {7, 3, 1, 8}, 0, {{1, 3, 1, 3}}, true},
        {"budget 0, one side", {7, 1, 2, 8}, {7, 8}, 0, {{1, 3, 1, 1}}, false},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.left, c.right, c.budget);
        EXPECT_EQ(o.hunks, c.hunks) << c.name;
        EXPECT_EQ(o.approximate, c.approximate) << c.name;
        // Also guards the table itself: an expected hunk list that does not describe the change
        // fails here.
        expect_valid(c.left, c.right, o.hunks);
    }
}

TEST(CompareDiff, HugeIdsGiveTheSameHunksAsSmallOnes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        Ids left(rng() % 40), right(rng() % 40);
        // Six values over as many as 39 lines force many repeats, where several alignments are
        // possible and a choice that depended on the id values would show.
        for (auto& v : left) v = rng() % 6;
        for (auto& v : right) v = rng() % 6;
        Ids big_left = left, big_right = right;
        // Multiplying by 7 keeps different ids different and in the same order; the largest,
        // 4,000,000,035, still fits in 32 bits.
        for (auto& v : big_left) v = 4'000'000'000u + v * 7;
        for (auto& v : big_right) v = 4'000'000'000u + v * 7;
        EXPECT_EQ(run(big_left, big_right).hunks, run(left, right).hunks) << round;
    }
}

TEST(CompareDiff, RandomSequencesDescribeTheChange) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 400; ++round) {
        // Odd rounds draw from at most 4 different ids and even rounds from at most 40, so both
        // crowded and sparse matches occur.
        const std::uint32_t alphabet = 1 + rng() % (round % 2 ? 4 : 40);
        Ids left(rng() % 200);
        for (auto& v : left) v = rng() % alphabet;
        // Right is left after random edits, so long equal runs survive.
        Ids right;
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Of ten equally likely rolls, 0 deletes the line, 1 inserts a random line before it,
            // and the other eight copy it unchanged.
            const auto roll = rng() % 10;
            if (roll == 0) continue;
            if (roll == 1) right.push_back(rng() % alphabet);
            right.push_back(left[i]);
        }
        // Every third round gets a budget of 0 to 299, so results cut short are held to the same
        // validity check as full ones.
        const std::uint64_t budget = round % 3 == 0 ? rng() % 300 : kDefaultBudget;
        Outcome o = run(left, right, budget);
        SCOPED_TRACE(round);
        expect_valid(left, right, o.hunks);
        // An ASSERT inside expect_valid returns only from that helper, so the test has to stop
        // itself after the first bad round.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(CompareDiff, BudgetMakesVeryDifferentInputsCoarseAndFlagged) {
    std::mt19937 rng(3);
    Ids left(20000), right(20000);
    for (auto& v : left) v = rng() % 3000;
    for (auto& v : right) v = rng() % 3000;
    Outcome full = run(left, right);
    EXPECT_FALSE(full.approximate);
    // The same input with a far smaller budget must still give a valid description, only with
    // fewer hunks and fewer steps.
    Outcome tight = run(left, right, 10'000);
    EXPECT_TRUE(tight.approximate);
    expect_valid(left, right, tight.hunks);
    EXPECT_LT(tight.hunks.size(), full.hunks.size());
    EXPECT_LT(tight.steps, full.steps);
}

TEST(CompareDiff, CancelBeforeStartAndAtAStepCheck) {
    std::atomic<bool> set{true};
    // These inputs are far too small to reach a periodic step check, so the flag must also be
    // looked at before work starts.
    auto early = diff({1}, {2}, kDefaultBudget, set);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().code, ErrorCode::cancelled);
    EXPECT_EQ(early.error().message, "comparison cancelled");

    // Set while running: the flag is read at the step checks, every 65,536 steps.
    Ids left(400'000), right(400'000);
    // Odd positions hold 0 on both sides. Even positions hold ids found on one side only: the left
    // ones stay below 400,000 and the right ones start at 2,000,000.
    for (std::uint32_t i = 0; i < left.size(); ++i) {
        left[i] = i % 2 ? 0 : 1 + i;
        right[i] = i % 2 ? 0 : 2'000'000 + i;
    }
    // Without a budget this middle-snake search would run for hours; only the flag ends it.
    std::atomic<bool> later{false};
    // The task uses both vectors and the flag by reference. They are declared before the future,
    // whose destructor waits for the task, so they outlive it.
    auto running =
        std::async(std::launch::async, [&] { return diff(left, right, UINT64_MAX, later); });
    // This may land before the diff begins or in the middle of it; the expected error is the same
    // either way.
    later.store(true);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto stopped = running.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "comparison cancelled");
}

TEST(CompareHunks, SortIsStableAndMergesTouchingHunks) {
    // After sorting, {2,4,2,2} ends at left 4 and right 2, exactly where {4,6,2,5} starts, so the
    // two become {2,6,2,5}.
    std::vector<Hunk> two = {{4, 6, 2, 5}, {2, 4, 2, 2}};
    sort_and_merge(two);
    EXPECT_EQ(two, (std::vector<Hunk>{{2, 6, 2, 5}}));

    // Above 20 hunks the merge-based sort runs; the result must be the same.
    for (std::size_t count : {5u, 20u, 21u, 300u}) {
        std::vector<Hunk> hunks;
        // Two untouched left lines separate neighbours, as in {0,1,0,0} and {3,4,2,2}, so nothing
        // merges and the list before shuffling is the only right answer.
        for (std::uint32_t i = 0; i < count; ++i) hunks.push_back({3 * i, 3 * i + 1, 2 * i, 2 * i});
        std::vector<Hunk> expected = hunks;
        std::shuffle(hunks.begin(), hunks.end(), std::mt19937(count));
        sort_and_merge(hunks);
        EXPECT_EQ(hunks, expected) << count;
    }
    // Same left start: ordered by right start, ties keep their order.
    std::vector<Hunk> ties = {{5, 5, 9, 10}, {5, 5, 3, 4}, {1, 2, 0, 0}};
    // The two hunks at left 5 stay separate because the first ends at right 4 and the next starts
    // at right 9.
    sort_and_merge(ties);
    EXPECT_EQ(ties, (std::vector<Hunk>{{1, 2, 0, 0}, {5, 5, 3, 4}, {5, 5, 9, 10}}));
}

TEST(CompareEncode, FlagThenFourValuesPerHunk) {
    // Even without hunks the reply carries its flag word, so it is four bytes long and not empty.
    EXPECT_EQ(encode_outcome(Outcome{}), std::string(4, '\0'));
    // Two hunks give nine words: the flag, then four for each hunk. The ids above the signed
    // 32-bit range must survive the trip.
    Outcome o{{{1, 2, 1, 2}, {4000000000u, 4000000001u, 0, 0}}, true, 0};
    EXPECT_EQ(read_words(encode_outcome(o)),
              (std::vector<std::uint32_t>{1, 1, 2, 1, 2, 4000000000u, 4000000001u, 0, 0}));
}

// The same cases are read by the front end's tests: both engines give the same hunks.
TEST(CompareSharedCases, MatchTheFrontEndEngine) {
    std::ifstream in(vl::testing::source_dir() + "/core/tests/data" + "/line_compare_cases.json");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str());
    // A file that parses but has lost its cases would otherwise pass without comparing anything.
    ASSERT_GT(doc["cases"].size(), 10u);
    for (const auto& c : doc["cases"]) {
        const std::string name = c["name"];
        const Ids left = c["a"].get<Ids>();
        const Ids right = c["b"].get<Ids>();
        const std::uint64_t budget = c["budget"].get<std::uint64_t>();
        Outcome o = run(left, right, budget);
        std::vector<Hunk> expected;
        // Each hunk in the file is an array of four numbers in the same order as the Hunk fields.
        for (const auto& h : c["hunks"]) expected.push_back({h[0], h[1], h[2], h[3]});
        EXPECT_EQ(o.hunks, expected) << name;
        // The file's name for the approximate flag is truncated.
        EXPECT_EQ(o.approximate, c["truncated"].get<bool>()) << name;
    }
}

}  // namespace
}  // namespace compare_test
}  // namespace vl::compare
