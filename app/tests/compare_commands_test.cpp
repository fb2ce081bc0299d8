// compare_diff_lines through the dispatcher: body and header checks, the job table around the
// diff, and compare_cancel before and during a run.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>
#include "app/tests/dispatch_harness.hpp"

namespace vl::app {
namespace compare_commands_test {
namespace {

using namespace std::chrono_literals;

// Writes each value as four bytes, lowest byte first, whatever the host's byte order: 258 becomes
// 02 01 00 00.
std::string words(const std::vector<std::uint32_t>& values) {
    std::string out;
    for (auto v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// Inverse of `words`. One to three bytes left over at the end are dropped silently, so comparing
// the result does not prove that the length was a multiple of four.
std::vector<std::uint32_t> read_words(const std::string& bytes) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t v = 0;
        // The cast to unsigned char comes first because a plain char may be signed: byte 0xFF
        // would widen to 0xFFFFFFFF and overwrite the higher bytes.
        for (int b = 0; b < 4; ++b)
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        out.push_back(v);
    }
    return out;
}

// Percent-encodes everything `isalnum` rejects, so `{"id"` becomes `%7B%22id%22`. The loop
// variable is unsigned because `std::isalnum` is undefined for negative values.
std::string encode_header(const std::string& json) {
    std::string out;
    for (unsigned char c : json) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// An empty `body` or `meta_json` leaves that part of the call unset, which is how the refusal
// cases build incomplete requests.
Call compare_call(std::optional<std::string> body, std::optional<std::string> meta_json) {
    Call c;
    c.name = "compare_diff_lines";
    c.body = std::move(body);
    if (meta_json) c.headers["x-vl-meta"] = encode_header(*meta_json);
    return c;
}

// Two sides of `n` lines that share only one frequent line: without a budget the middle-snake
// search would run for hours, so only a cancel ends it.
std::string endless_body(std::uint32_t n) {
    // The two counts go first, then the left lines, then the right. With n = 4 the sides are
    // 1,0,3,0 and 5,0,7,0: left values stay at or below n and the right ones above it, so only 0
    // can match.
    std::vector<std::uint32_t> v = {n, n};
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i % 2 ? 0 : 1 + i);
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i % 2 ? 0 : 1 + n + i);
    return words(v);
}

// GoogleTest builds a new fixture for each test, so running jobs and early cancel marks do not
// carry over from one test to the next.
class CompareCommands : public ::testing::Test {
  protected:
    testing::DispatchHarness h;
    CompareJobs& jobs() { return h.states.compare_jobs; }

    Outcome call(Call c) { return call_and_wait(h.dispatcher, std::move(c)); }

    // Dispatches without waiting; the future holds the outcome.
    std::future<Outcome> start(Call c) {
        // Shared with the callback, because the outcome may arrive after this function has
        // returned.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        EXPECT_TRUE(h.dispatcher.dispatch(
            std::move(c), [promise](Outcome o) { promise->set_value(std::move(o)); }));
        return future;
    }

    // Polls until the condition holds, or gives up with false after 60 seconds so that a stuck job
    // fails the test instead of hanging it.
    static bool wait_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(CompareCommands, RepliesTheFlagAndHunksAsBytes) {
    // Requests are left count, right count, left lines, right lines. Replies are the flag, then
    // four words per hunk: left start and end, right start and end, with ends exclusive. In the
    // last case 10 moves from front to back, giving a deletion 0,1,0,0 and an insertion 4,4,3,4.
    const std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> cases[] = {
        {{0, 0}, {0}},
        {{3, 3, 1, 2, 3, 1, 4, 3}, {0, 1, 2, 1, 2}},
        {{4, 4, 10, 11, 12, 13, 11, 12, 13, 10}, {0, 0, 1, 0, 0, 4, 4, 3, 4}},
    };
    for (const auto& [request, reply] : cases) {
        auto out = call(compare_call(words(request), R"({"id":"j","budget":null})"));
        ASSERT_TRUE(std::holds_alternative<Reply>(out));
        const Reply& r = std::get<Reply>(out);
        EXPECT_EQ(r.kind, Reply::Kind::bytes);
        EXPECT_EQ(read_words(r.data), reply);
    }
    // Budget 0 with lines left on both sides: one coarse hunk, flagged.
    auto coarse = call(compare_call(words({3, 3, 7, 1, 2, 7, 3, 1}), R"({"id":"j","budget":0})"));
    ASSERT_TRUE(std::holds_alternative<Reply>(coarse));
    EXPECT_EQ(read_words(std::get<Reply>(coarse).data),
              (std::vector<std::uint32_t>{1, 1, 3, 1, 3}));
    EXPECT_EQ(jobs().running_count(), 0u);
}

TEST_F(CompareCommands, RefusesBadRequestsWithoutRegisteringAJob) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
        std::optional<std::string> meta;
        std::string message;
    };
    // The last three bodies break the size rule in different ways: 7 bytes cannot hold the two
    // counts, `{2, 0, 1}` promises two left lines but carries one, and 4294967295 would wrap a
    // 32-bit sum, since adding the two count words gives 1.
    const Case cases[] = {
        {"JSON body", std::nullopt, R"({"id":"j"})", "compare_diff_lines expects a raw body"},
        {"no header", words({0, 0}), std::nullopt, "missing x-vl-meta header"},
        {"no id", words({0, 0}), R"({"budget":1})",
         "compare_diff_lines: argument meta: missing key `id`"},
        {"bad budget", words({0, 0}), R"({"id":"j","budget":-3})",
         "compare_diff_lines: argument meta: expected a whole number 0 or more, got the number -3"},
        {"7 bytes", std::string(7, '\0'), R"({"id":"j"})", "malformed comparison request"},
        {"short body", words({2, 0, 1}), R"({"id":"j"})", "malformed comparison request"},
        {"huge n", words({4294967295u, 0}), R"({"id":"j"})", "malformed comparison request"},
    };
    for (const Case& c : cases) {
        auto out = call(compare_call(c.body, c.meta));
        ASSERT_TRUE(std::holds_alternative<VlError>(out)) << c.name;
        EXPECT_EQ(std::get<VlError>(out).code, ErrorCode::invalidInput) << c.name;
        EXPECT_EQ(std::get<VlError>(out).message, c.message) << c.name;
        EXPECT_EQ(jobs().running_count(), 0u) << c.name;
    }
    // The header's own JSON error comes from the reader.
    auto bad_json = call(compare_call(words({0, 0}), "{"));
    ASSERT_TRUE(std::holds_alternative<VlError>(bad_json));
    EXPECT_EQ(std::get<VlError>(bad_json).code, ErrorCode::invalidInput);
}

TEST_F(CompareCommands, ACancelBeforeTheStartEndsTheRunAtOnce) {
    // Cancelling an id that is not running still gets a normal reply, and the request is
    // remembered for that id.
    ASSERT_TRUE(std::holds_alternative<Reply>(call_and_wait(h.dispatcher, [] {
        Call c;
        c.name = "compare_cancel";
        c.args = {{"id", "early"}};
        return c;
    }())));
    auto out = call(compare_call(endless_body(1000), R"({"id":"early","budget":null})"));
    ASSERT_TRUE(std::holds_alternative<VlError>(out));
    EXPECT_EQ(std::get<VlError>(out).code, ErrorCode::cancelled);
    EXPECT_EQ(std::get<VlError>(out).message, "comparison cancelled");
    EXPECT_EQ(jobs().running_count(), 0u);
    // The same id runs normally afterwards: the early mark was used up.
    auto again = call(compare_call(words({1, 1, 5, 5}), R"({"id":"early"})"));
    // This header has no `budget` key, so the reply also shows that the key may be left out.
    EXPECT_TRUE(std::holds_alternative<Reply>(again));
}

TEST_F(CompareCommands, ACancelDuringALargeRunEndsIt) {
    // Started without waiting, since `call` would block this thread and the cancel could never be
    // sent. The budget is the largest unsigned 64-bit value, so it is not what ends the run.
    auto running = start(
        compare_call(endless_body(1'000'000), R"({"id":"big","budget":18446744073709551615})"));
    // The job must be in the table before the cancel goes out. Otherwise the cancel could arrive
    // first and end the run through the early mark, with the same outcome but without testing a
    // cancel in mid-run.
    ASSERT_TRUE(wait_until([&] { return jobs().running_count() == 1; }));
    Call cancel;
    cancel.name = "compare_cancel";
    cancel.args = {{"id", "big"}};
    ASSERT_TRUE(std::holds_alternative<Reply>(call(std::move(cancel))));
    // Bounded wait, because `get` alone would block forever if the cancel were missed.
    ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
    auto out = running.get();
    ASSERT_TRUE(std::holds_alternative<VlError>(out));
    EXPECT_EQ(std::get<VlError>(out).code, ErrorCode::cancelled);
    EXPECT_EQ(std::get<VlError>(out).message, "comparison cancelled");
    // Read as soon as the outcome arrives, without polling, so the job has to leave the table
    // before its callback runs.
    EXPECT_EQ(jobs().running_count(), 0u);
    // Cancelling a running job must not leave an early mark behind, or the next run with the same
    // id would be cancelled at its start.
    EXPECT_EQ(jobs().mark_count(), 0u);
}

}  // namespace
}  // namespace compare_commands_test
}  // namespace vl::app
