// find_in_files_start and find_in_files_cancel through the dispatcher and through vlcall.

#include <gtest/gtest.h>

#include <mutex>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"
#include "app/tests/dispatch_harness.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::app {
namespace search_commands_test {
namespace {

using vl::testing::run_output;
using vl::testing::shell_quote;
using vl::testing::TempDir;

// Collects what a search sends to its event channel and checks it against the replies of the
// commands. Events stores each message as text under a lock, and Fixture hands that one object to
// the dispatcher for whatever channel a command names. Tests call start() and then take() without
// waiting, so a search has to have sent its last event by the time the call returns. Time for the
// search jobs comes from the fixture's own clock, which stands still until a test moves it.
struct Events : Channel {
    std::mutex mu;
    std::vector<std::string> texts;
    void send(const nlohmann::json& m) override { send_text(m.dump()); }
    void send_text(const std::string& json) override {
        std::lock_guard lock(mu);
        texts.push_back(json);
    }
};

struct Fixture : testing::DispatchHarness {
    // Shared because the dispatcher is given the same object that the fixture later reads.
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

    Fixture() {
        // The clock reads the member through this, so adding to now is seen at once and a Fixture
        // has to stay at the address where it was built.
        states.find_in_files.jobs->set_clock_for_testing([this] { return now; });
    }

    Outcome call(std::string name, nlohmann::json args) {
        auto ev = events;
        // The factory ignores the channel's name and arguments, so the number that start() puts in
        // onEvent doesn't matter.
        return DispatchHarness::call(std::move(name), std::move(args),
                                     [ev](std::string_view, const nlohmann::json&) { return ev; });
    }
    Outcome start(const std::string& id, const std::string& dir) {
        return call("find_in_files_start", {{"id", id},
                                            {"request", {{"directory", dir}, {"search", "foo"}}},
                                            {"onEvent", {{"__vlChannel", 1}}}});
    }
    std::vector<nlohmann::json> take() {
        std::lock_guard lock(events->mu);
        std::vector<nlohmann::json> out;
        for (auto& t : events->texts) out.push_back(nlohmann::json::parse(t));
        // Emptying the list lets each step of a test see only the events of its own search.
        events->texts.clear();
        return out;
    }
};

TEST(FindInFilesCommands, EarlyCancelHoldsFor30Seconds) {
    Fixture f;
    TempDir d;
    d.write("a.txt", "foo\n");
    struct Step {
        int advance_seconds;
        bool cancelled;
    } table[] = {{29, true}, {31, false}};
    // Each step cancels id j before a search with that id exists, moves the clock, then starts it.
    // After 29 seconds the cancel still applies; after 31 it has lapsed and the search runs in
    // full. The second step sends a fresh cancel, so its 31 seconds count from there.
    for (auto step : table) {
        SCOPED_TRACE(step.advance_seconds);
        EXPECT_EQ(std::get<Reply>(f.call("find_in_files_cancel", {{"id", "j"}})).data, "null");
        f.now += std::chrono::seconds(step.advance_seconds);
        auto out = f.start("j", d.path());
        ASSERT_TRUE(std::holds_alternative<Reply>(out));
        EXPECT_EQ(std::get<Reply>(out).data, "null");
        auto events = f.take();
        int done = 0;
        // The comparison adds 1 for each done event. Exactly one is allowed, and it must also be
        // the last event.
        for (auto& e : events) done += e["type"] == "done";
        EXPECT_EQ(done, 1);
        EXPECT_EQ(events.back()["type"], "done");
        EXPECT_EQ(events.back()["cancelled"], step.cancelled);
        // A cancelled search matches no file, while the full one finds foo in a.txt, the only file
        // written to the folder.
        EXPECT_EQ(events.back()["filesMatched"], step.cancelled ? 0 : 1);
    }
}

TEST(FindInFilesCommands, ErrorsReplyWithoutEvents) {
    Fixture f;
    TempDir d;
    struct Case {
        nlohmann::json request;
        std::string message;
    } table[] = {
        {{{"directory", "  "}}, "no folder to search in"},
        {{{"directory", d.path()}, {"mode", "glob"}},
         "find_in_files_start: argument request: unknown value `glob`, "
         "expected one of `normal`, `extended`, `regex`"},
        {"text",
         "find_in_files_start: argument request: expected an object with keys directory, "
         "filters, search, mode, matchCase, wholeWord, dotMatchesNewline, inSubfolders, "
         "inHiddenFolders, respectGitignore, maxFileSize, maxHits, detect or an array of up to 13 "
         "values, got the string \"text\""},
    };
    // The rows are a folder name made of blanks, a mode outside the known set and a request that
    // isn't an object. A channel is passed each time, so the lack of events shows that the error
    // travels in the reply alone.
    for (const auto& c : table) {
        auto out = f.call("find_in_files_start",
                          {{"id", "e"}, {"request", c.request}, {"onEvent", {{"__vlChannel", 1}}}});
        ASSERT_TRUE(std::holds_alternative<VlError>(out));
        EXPECT_EQ(std::get<VlError>(out).message, c.message);
        EXPECT_TRUE(f.take().empty());
    }
}

TEST(FindInFilesCommands, DuplicateKeysAreRefusedByTheArgumentReader) {
    // The arguments are given as raw text because a parsed JSON object can't hold the same key
    // twice, so the repeat would be gone before the check.
    auto r =
        parse_args("find_in_files_start", R"({"id":"x","request":{"search":"a","search":"b"}})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "find_in_files_start: key `search` is given twice");
    // Repeats are judged within one object: k may appear in both a and b.
    EXPECT_TRUE(parse_args("x", R"({"a":{"k":1},"b":{"k":2}})").has_value());
}

TEST(FindInFilesCommands, VlcallChainsCommandsAndStopsAtTheFirstError) {
    const char* bin = std::getenv("VL_BUILD_BIN");
    if (!bin) GTEST_SKIP() << "VL_BUILD_BIN is not set";
    TempDir d, cfg;
    d.write("a.txt", "foo\n");
    std::string vlcall = shell_quote(std::string(bin) + "/vlcall");
    nlohmann::json start = {{"id", "j"}, {"request", {{"directory", d.path()}, {"search", "foo"}}}};
    // The double dash separates two commands of one vlcall run, and the cancel from the first
    // still holds when the second starts j. Error output is merged and the exit code echoed
    // because only the text comes back to the test.
    std::string out = run_output(vlcall + " find_in_files_cancel '{\"id\":\"j\"}' --config-dir " +
                                 shell_quote(cfg.path()) + " -- find_in_files_start " +
                                 shell_quote(start.dump()) + " 2>&1; echo rc=$?");
    EXPECT_NE(out.find("\"cancelled\":true"), std::string::npos) << out;
    // A search that ends as cancelled is still a success for the exit code.
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    std::string failed =
        run_output(vlcall + " find_in_files_start " +
                   shell_quote(R"({"id":"k","request":{"directory":" "}})") +
                   " -- find_in_files_start " + shell_quote(start.dump()) + " 2>&1; echo rc=$?");
    EXPECT_NE(failed.find("no folder to search in"), std::string::npos) << failed;
    // The second search is valid and would end with a done event, so the absence of one shows it
    // was never started.
    EXPECT_EQ(failed.find("\"type\":\"done\""), std::string::npos) << failed;
    EXPECT_NE(failed.find("rc=1"), std::string::npos) << failed;
}

}  // namespace
}  // namespace search_commands_test
}  // namespace vl::app
