// The log commands through the dispatcher: arguments and headers, channels before the reply,
// jobs under one id, and cancels that come before their job.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/tests/dispatch_harness.hpp"
#include "core/loganalyze/pipeline.hpp"
#include "core/tests/log_lines.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::app {
namespace loganalyze_commands_test {
namespace {

using vl::testing::TempDir;

// Records channel messages and the reply in the order they arrive.
struct Journal {
    // Guards entries and outcome: jobs write them from their own threads while the test waits on
    // cv, so both are read and written under this lock until the reply is in.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> entries;  // channel message texts, then "reply"
    // Empty until the reply callback in Fixture::start fills it. The waits test this value, not
    // the "reply" mark in entries.
    std::optional<Outcome> outcome;

    void add(std::string s) {
        std::lock_guard lock(mu);
        entries.push_back(std::move(s));
        cv.notify_all();
    }
    // Blocks until the reply is in. After 120 seconds it records a test failure and returns an
    // internal error in place of the missing outcome, so the empty optional is not dereferenced
    // and the caller's comparison fails with readable text.
    Outcome wait() {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return outcome.has_value(); })) {
            ADD_FAILURE() << "no reply";
            return VlError(ErrorCode::internal, "no reply");
        }
        return *outcome;
    }
    // Unlike wait(), a timeout here is no test failure: the caller gets false and decides, which
    // lets the FIFO test poll in short steps.
    bool replied_within(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, deadline, [&] { return outcome.has_value(); });
    }
    // Waits until the job sent its first channel message.
    bool sent_within(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mu);
        // The condition is any entry at all, so the "reply" mark of a job that ended without a
        // message also wakes this wait.
        return cv.wait_for(lock, deadline, [&] { return !entries.empty(); });
    }
    // Parses the recorded texts and leaves out the "reply" mark, which is not JSON. ordered_json
    // keeps the keys in the order they were sent, so a test may compare dump() with an exact text.
    std::vector<nlohmann::ordered_json> messages() {
        std::lock_guard lock(mu);
        std::vector<nlohmann::ordered_json> out;
        for (auto& e : entries)
            if (e != "reply") out.push_back(nlohmann::ordered_json::parse(e));
        return out;
    }
};

// Holds a job inside its channel sends until opened: the job stays running meanwhile.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    // Goes from false to true once and stays there: after release() later sends pass without
    // waiting.
    bool open = false;
    void pass() {
        std::unique_lock lock(mu);
        // There is no time limit here. A test that gates a job must call release() before it waits
        // for that job's reply, or the job stays held in its send.
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            // The lock ends with this inner block, before the notify, so a woken sender does not
            // run straight into a mutex that is still held.
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
};

// The channel given to the command under test. Shared ownership keeps the journal and the gate
// alive for as long as the job holds the channel, even if the test has let go of its own pointers.
struct JournalChannel : Channel {
    std::shared_ptr<Journal> journal;
    std::shared_ptr<Gate> gate;
    JournalChannel(std::shared_ptr<Journal> j, std::shared_ptr<Gate> g)
        : journal(std::move(j)), gate(std::move(g)) {}
    // Goes through send_text, so messages sent as JSON values and as ready text end up in the
    // journal in the same form and both stop at the gate.
    void send(const nlohmann::json& m) override { send_text(m.dump()); }
    void send_text(const std::string& json) override {
        // Recorded before the gate is passed: sent_within() can then see the message while its
        // sender is still held, which is how a test knows that the job is running.
        journal->add(json);
        if (gate) gate->pass();
    }
};

struct Fixture : testing::DispatchHarness {
    // The time the job registry sees. It stands still until a test moves it forward, so ages of 29
    // or 31 seconds need no sleeping.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    TempDir dir;

    Fixture() {
        // The lambda reads now through this, so a later change to the member is seen at the
        // registry's next look at the clock. The fixture must stay where it was built.
        states.log_jobs.set_clock_for_testing([this] { return now; });
    }

    // Starts a command; its messages and reply go to the returned journal. With a gate, each
    // channel message waits for it to open.
    std::shared_ptr<Journal> start(std::string name, nlohmann::json args,
                                   std::shared_ptr<Gate> gate = {}) {
        // Returns without waiting, so a test can have several commands under way. Callbacks hold
        // the journal by shared pointer, and each call gets a journal of its own.
        auto journal = std::make_shared<Journal>();
        Call c;
        c.name = std::move(name);
        c.args = std::move(args);
        // The channel id and the arguments are ignored: whatever channel the command asks for
        // writes to this one journal, which gives a single order across messages and reply.
        c.channels = [journal, gate](std::string_view, const nlohmann::json&) {
            return std::make_shared<JournalChannel>(journal, gate);
        };
        dispatcher.dispatch(std::move(c), [journal](Outcome o) {
            // The mark and the outcome are set under one lock. A waiter that sees the outcome
            // therefore also finds "reply" in entries, behind the messages that were recorded
            // earlier.
            std::lock_guard lock(journal->mu);
            journal->entries.push_back("reply");
            journal->outcome = std::move(o);
            journal->cv.notify_all();
        });
        return journal;
    }
    // Calls a command that takes a raw body with its arguments in the x-vl-meta header. An absent
    // body and an absent header stay absent, which the commands tell apart from empty ones, and
    // the call waits for its outcome.
    Outcome text_call(std::string name, std::optional<std::string> body,
                      std::optional<std::string> header) {
        Call c;
        c.name = std::move(name);
        c.body = std::move(body);
        if (header) c.headers["x-vl-meta"] = *header;
        return call_and_wait(dispatcher, std::move(c));
    }
};

// Turns a successful reply into JSON. For an error or a rejection it records the message as a test
// failure and returns null, so the caller's later lookups compare unequal instead of throwing.
nlohmann::ordered_json reply_json(const Outcome& o) {
    if (auto* e = std::get_if<VlError>(&o)) ADD_FAILURE() << e->message;
    if (auto* r = std::get_if<Rejection>(&o)) ADD_FAILURE() << r->text;
    if (!std::holds_alternative<Reply>(o)) return nullptr;
    return nlohmann::ordered_json::parse(std::get<Reply>(o).data);
}

// Flattens the three kinds of outcome into one string so that a table can hold the expected text.
// A VlError gives "code: message", a refused argument "rejected: text", and an unexpected success
// shows its data after "reply: ".
std::string error_text(const Outcome& o) {
    if (auto* e = std::get_if<VlError>(&o))
        return std::string(error_code_name(e->code)) + ": " + e->message;
    if (auto* r = std::get_if<Rejection>(&o)) return "rejected: " + r->text;
    return "reply: " + std::get<Reply>(o).data;
}

// The argument value that stands for a channel. The same marker serves as onProgress for
// log_analyze and as onEvent for log_filter.
const nlohmann::json kChannel = {{"__vlChannel", 1}};

TEST(LogCommands, TextCommandsCheckBodyThenHeaderThenMeta) {
    Fixture f;
    // The first row has a good header but no body, so it shows that the body is checked first. A
    // broken percent escape and raw non-ASCII bytes are both answered like an absent header.
    // Columns point at the end of the value in question: {"id":"a"} is 10 characters long, and its
    // missing key is reported at column 10.
    struct Case {
        const char* name;
        std::optional<std::string> body;
        std::optional<std::string> header;
        std::string want;
    } cases[] = {
        {"log_analyze_text", std::nullopt, R"({"id":"a","options":{}})",
         "invalidInput: expected a raw body"},
        {"log_filter_text", "x\n", std::nullopt, "invalidInput: missing x-vl-meta header"},
        {"log_filter_text", "x\n", "%zz", "invalidInput: missing x-vl-meta header"},
        {"log_analyze_text", "x\n", std::string("{\"id\":\"\xC3\xA9\"}"),
         "invalidInput: missing x-vl-meta header"},
        {"log_analyze_text", "x\n", R"({"options": {}})",
         "invalidInput: log_analyze_text: argument meta: missing key `id` at line 1 column 15"},
        {"log_filter_text", "x\n", R"({"id":"a"})",
         "invalidInput: log_filter_text: argument meta: missing key `options` at line 1 column 10"},
        {"log_filter_text", "x\n", R"({"id":"a","id":"b","options":{}})",
         "invalidInput: key `id` is given twice at line 1 column 32"},
        {"log_analyze_text", "x\n", R"({"id":"a","options":{"topN":1,"topN":2}})",
         "invalidInput: key `topN` is given twice at line 1 column 40"},
        {"log_analyze_text", "x\n", R"({"id":"a","options":{"format":"bogus"}})",
         "invalidInput: log_analyze_text: argument meta: unknown value `bogus`, expected one of "
         "`auto`, `traefik`, `combined`, `common`, `apacheError`, `nginxError`, `json`, `syslog`, "
         "`app`, `custom`, `unknown` at line 1 column 39"},
        {"log_filter_text", "x\n", R"(["a",{},3])",
         "invalidInput: log_filter_text: argument meta: expected an object with keys id, options "
         "or an array of 2 values, got an array of 3 values at line 1 column 10"},
        {"log_filter_text", "x\n", R"({"id":"a","options":{}} x)",
         "invalidInput: syntax error while parsing value - unexpected end of input; expected "
         "end of input at line 1 column 26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header ? *c.header : "<none>");
        auto out = f.text_call(c.name, c.body, c.header);
        // For a syntax error just the error code is compared, since the rest is the JSON parser's
        // own wording. The other rows must match to the letter.
        if (c.want.find("syntax error") != std::string::npos)
            EXPECT_TRUE(error_text(out).starts_with("invalidInput: ")) << error_text(out);
        else
            EXPECT_EQ(error_text(out), c.want);
    }
}

TEST(LogCommands, TextCommandsAnswerReportAndRows) {
    Fixture f;
    // Four lines: the empty third one counts and so does the last one, which has no newline. Of
    // these, three are reported as unparsed, the empty line being the one left out. The two bytes
    // after "bad" are not valid UTF-8.
    const std::string text = "ok line\nbad \xFF\xFE byte error\n\nlast error";
    auto report = reply_json(
        f.text_call("log_analyze_text", text, R"(["job",{"format":"unknown","unknown":[1]}])"));
    EXPECT_EQ(report["format"], "unknown");
    EXPECT_EQ(report["totalLines"], 4);
    EXPECT_EQ(report["unparsedLines"], 3);

    auto result = reply_json(
        f.text_call("log_filter_text", text,
                    "%7B%22id%22%3A%22j%22%2C%22options%22%3A%7B%22query%22%3A%22error%22%7D%7D"));
    EXPECT_EQ(result.dump(),
              "{\"rows\":[{\"line\":2,\"message\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD byte error\"},"
              R"({"line":4,"message":"last error"}],)"
              R"("summary":{"matched":2,"returned":2,"truncated":false,"lines":4}})");
    // The same arguments as plain, unencoded JSON are accepted too. A find() result of 0 means
    // that the reply starts with this text.
    EXPECT_EQ(std::get<Reply>(
                  f.text_call("log_filter_text", text, R"({"id":"j","options":{"query":"error"}})"))
                  .data.find(R"({"rows":[{"line":2,)"),
              0u);
}

TEST(LogCommands, FileCommandsRefuseBadArgumentsBeforeRegistering) {
    Fixture f;
    const std::string path = f.dir.write("a.log", "x\n");
    // Two kinds of refusal are mixed here. Arguments that cannot be decoded give "rejected:",
    // while a folder as path or a query that does not parse gets through decoding and gives an
    // error with a code.
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string want;
    } cases[] = {
        {"log_analyze",
         {{"id", "a"}, {"path", path}, {"options", {{"topN", "x"}}}, {"onProgress", kChannel}},
         "rejected: log_analyze: argument options: expected a whole number from 0 to 4294967295, "
         "got the string \"x\""},
        {"log_filter",
         {{"id", "a"}, {"path", path}, {"options", {{"format", "nope"}}}, {"onEvent", kChannel}},
         "rejected: log_filter: argument options: unknown value `nope`, "
         "expected one of `auto`, `traefik`, `combined`, `common`, `apacheError`, `nginxError`, "
         "`json`, `syslog`, `app`, `custom`, `unknown`"},
        {"log_filter",
         {{"id", "a"}, {"path", path}, {"options", nlohmann::json::object()}},
         "rejected: log_filter: missing argument onEvent"},
        {"log_analyze",
         {{"id", 1},
          {"path", path},
          {"options", nlohmann::json::object()},
          {"onProgress", kChannel}},
         "rejected: log_analyze: argument id: expected a string, got the number 1"},
        {"log_analyze",
         {{"id", "a"},
          {"path", f.dir.path()},
          {"options", nlohmann::json::object()},
          {"onProgress", kChannel}},
         "isDirectory: is a directory"},
        {"log_filter",
         {{"id", "a"},
          {"path", path},
          {"options", {{"query", "status>=x"}}},
          {"onEvent", kChannel}},
         "invalidInput: badNumber: status>=x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto journal = f.start(c.name, c.args);
        EXPECT_EQ(error_text(journal->wait()), c.want);
        EXPECT_EQ(journal->entries.size(), 1u);  // the reply alone
    }
}

// A combined log with more than 1000 distinct paths and, as Traefik lines, durations.
std::string traefik_log(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i)
        out += fmt::format(
            "10.0.0.{} - - [10/Oct/2023:13:55:{:02} +0000] \"GET /p/{} HTTP/1.1\" {} 10 \"-\" "
            "\"ua\" {} \"web\" \"svc\" {}ms\n",
            i % 200, i % 60, i, i % 7 ? 200 : 500, i, 1 + i % 977);
    return out;
}

TEST(LogCommands, AnalyzeClampsTopListsAndSlowest) {
    Fixture f;
    const std::string path = f.dir.write("t.log", traefik_log(1500));
    // The log has 1500 paths and 1500 timed lines, so a shorter list comes from the option and not
    // from a lack of data. topN is held to 1 to 1000 and slowest to at most 1000, 0 included; left
    // out, each gives 20. The last row passes the options by position, with null for those left at
    // their default.
    struct Case {
        nlohmann::json options;
        std::size_t paths, slowest;
    } cases[] = {
        {{{"topN", 0}}, 1, 20},
        {{{"topN", 5000}, {"slowest", 2000}}, 1000, 1000},
        {{{"slowest", 0}}, 20, 0},
        {nlohmann::json::array({"traefik", nullptr, 3, nullptr, 4}), 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        auto journal = f.start(
            "log_analyze",
            {{"id", "t"}, {"path", path}, {"options", c.options}, {"onProgress", kChannel}});
        auto report = reply_json(journal->wait());
        EXPECT_EQ(report["format"], "traefik");
        EXPECT_EQ(report["paths"].size(), c.paths);
        EXPECT_EQ(report["slowest"].size(), c.slowest);
        // Progress went out before the reply, the last one complete.
        auto messages = journal->messages();
        // Stops the case here because back() on an empty list would be undefined.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(journal->entries.back(), "reply");
        EXPECT_EQ(messages.back().dump(), fmt::format(R"({{"bytes":{0},"total":{0},"lines":1500}})",
                                                      std::filesystem::file_size(path)));
    }
}

TEST(LogCommands, FilterStreamsRowsThenProgressThenReplies) {
    Fixture f;
    vl::testing::CombinedLogWriter writer(3);
    const std::string path = f.dir.write("big.log", writer.text(9 * 1024 * 1024));
    // Runs once without a limit and once with limit 0. With 0 no row may be sent, yet the whole
    // file is still counted: matched stays above 1000, returned is 0 and truncated is true.
    for (std::optional<int> limit : {std::optional<int>(), std::optional<int>(0)}) {
        SCOPED_TRACE(limit ? *limit : -1);
        nlohmann::json options = {{"query", "status>=500"}};
        if (limit) options["limit"] = *limit;
        auto journal =
            f.start("log_filter",
                    {{"id", "f"}, {"path", path}, {"options", options}, {"onEvent", kChannel}});
        auto summary = reply_json(journal->wait());
        EXPECT_EQ(journal->entries.back(), "reply");
        // Rows come in batches, so their sizes are added up over the messages. The sum has to
        // equal the summary's returned count, which shows that no batch was lost or sent twice.
        std::uint64_t rows = 0;
        auto messages = journal->messages();
        for (auto& m : messages) {
            ASSERT_TRUE(m["type"] == "rows" || m["type"] == "progress") << m;
            if (m["type"] == "rows") rows += m["rows"].size();
        }
        EXPECT_GT(summary["matched"].get<std::uint64_t>(), 1000u);
        EXPECT_EQ(summary["returned"], limit ? nlohmann::ordered_json(0) : summary["matched"]);
        EXPECT_EQ(summary["truncated"], limit.has_value());
        EXPECT_EQ(rows, summary["returned"]);
        // The closing progress message carries the final counts, so a listener that follows just
        // the channel ends with the same numbers as the reply.
        EXPECT_EQ(messages.back()["type"], "progress");
        EXPECT_EQ(messages.back()["matched"], summary["matched"]);
        EXPECT_EQ(messages.back()["lines"], summary["lines"]);
    }
}

TEST(LogCommands, ACancelBeforeTheJobHoldsFor30Seconds) {
    Fixture f;
    const std::string path = f.dir.write("a.log", "one\ntwo\n");
    struct Step {
        int advance_seconds;
        bool cancelled;
    } steps[] = {{29, true}, {31, false}};
    for (auto step : steps) {
        SCOPED_TRACE(step.advance_seconds);
        // No job has this id yet, and the cancel is still answered with null. It is kept for a job
        // that may come later under the same id.
        EXPECT_EQ(std::get<Reply>(f.call("log_cancel", {{"id", "early"}})).data, "null");
        // Moves the clock between the cancel and the start. At 29 seconds the cancel still hits
        // the new job; at 31 seconds it has lapsed and the job reads both lines.
        f.now += std::chrono::seconds(step.advance_seconds);
        auto journal = f.start("log_analyze", {{"id", "early"},
                                               {"path", path},
                                               {"options", nlohmann::json::object()},
                                               {"onProgress", kChannel}});
        auto out = journal->wait();
        if (step.cancelled) {
            EXPECT_EQ(error_text(out), "cancelled: log analysis cancelled");
            // No chunk was read: no progress beyond the first report of nothing.
            for (auto& m : journal->messages()) EXPECT_EQ(m["lines"], 0);
        } else {
            EXPECT_EQ(reply_json(out)["totalLines"], 2);
        }
    }
}

TEST(LogCommands, ASecondFilterUnderTheSameIdCancelsTheFirst) {
    Fixture f;
    const std::string path = f.dir.write("a.log", "one\ntwo\n");
    const auto deadline = std::chrono::seconds(60);
    auto args = nlohmann::json{{"id", "same"},
                               {"path", path},
                               {"options", {{"format", "combined"}}},
                               {"onEvent", kChannel}};
    auto first_gate = std::make_shared<Gate>(), second_gate = std::make_shared<Gate>();
    auto one = f.start("log_filter", args, first_gate);
    // The second command may start only once the first is known to run. Otherwise the two could
    // register in either order and the wrong one would be cancelled.
    ASSERT_TRUE(one->sent_within(deadline));  // registered, and held in its first progress
    auto two = f.start("log_filter", args, second_gate);
    ASSERT_TRUE(two->sent_within(deadline));
    // Opened after the second job has sent its first message, so the first job goes on only when
    // its id has already been taken over, and must then end as cancelled.
    first_gate->release();
    EXPECT_EQ(error_text(one->wait()), "cancelled: log analysis cancelled");
    // The first job's end left the second registered: a cancel still reaches it.
    EXPECT_EQ(std::get<Reply>(f.call("log_cancel", {{"id", "same"}})).data, "null");
    // The second job is still held when the cancel arrives. Opening its gate earlier would let it
    // finish the two-line file first and reply with a summary.
    second_gate->release();
    EXPECT_EQ(error_text(two->wait()), "cancelled: log analysis cancelled");
    EXPECT_EQ(one->entries.back(), "reply");
    EXPECT_EQ(two->entries.back(), "reply");
}

// A FIFO without a writer would block open() for ever and a device would be read for ever: both
// are refused before anything is read, whether the format is detected or given.
TEST(LogCommands, FileCommandsRefuseWhatIsNotARegularFile) {
    Fixture f;
    const std::string fifo = f.dir / "pipe.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string not_regular = "invalidInput: path is not a regular file";
    struct Case {
        std::string path, want;
    } cases[] = {
        {fifo, not_regular},
        {"/dev/zero", not_regular},
        {f.dir.path(), "isDirectory: is a directory"},
    };
    int n = 0;
    for (const char* command : {"log_analyze", "log_filter"}) {
        for (const char* format : {"auto", "combined"}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(fmt::format("{} {} {}", command, format, c.path));
                // A fresh id per job, job-0 to job-11 for two commands, two formats and three
                // paths. A shared id would let one job cancel another, or let a cancel from the
                // fallback below hit the next job.
                const std::string id = fmt::format("job-{}", n++);
                auto journal =
                    f.start(command,
                            {{"id", id},
                             {"path", c.path},
                             {"options", {{"format", format}}},
                             {std::string_view(command) == "log_analyze" ? "onProgress" : "onEvent",
                              kChannel}});
                // Reached only when a job hangs. The failure is recorded first, then the job is
                // freed in steps of 100 ms until it replies, so that the test program can go on to
                // the other cases.
                if (!journal->replied_within(std::chrono::seconds(60))) {
                    ADD_FAILURE() << "the job is still running";
                    // Free it so the test ends: a writer for a FIFO, a cancel for a device.
                    while (!journal->replied_within(std::chrono::milliseconds(100))) {
                        vl::testing::release_fifo_readers(fifo);
                        f.call("log_cancel", {{"id", id}});
                    }
                }
                EXPECT_EQ(error_text(journal->wait()), c.want);
                EXPECT_EQ(journal->entries.size(), 1u);  // the reply alone: nothing was read
            }
        }
    }
}

// A long line of control characters would take six bytes per byte in the rows' JSON: the rows
// are bounded by what they take there, and the line is left out like any row over the budget.
TEST(LogCommands, FilterRowsStayBoundedOnALineOfControlCharacters) {
    Fixture f;
    // Built inside a lambda called on the spot, so the large text is freed before the job runs and
    // just the path remains.
    const std::string path = [&] {
        // Longer than the longest line a run keeps, so the whole kept part is at stake.
        std::string text(loganalyze::pipeline::kLongestLine + 1024 * 1024, '\x01');
        text += "\nafter\n";
        return f.dir.write("controls.log", text);
    }();
    auto journal = f.start("log_filter", {{"id", "c"},
                                          {"path", path},
                                          {"options", {{"format", "unknown"}, {"withText", true}}},
                                          {"onEvent", kChannel}});
    auto summary = reply_json(journal->wait());
    // The oversized first line counts as matched but not as returned, which sets truncated. The
    // run goes on after it: the short line behind it still fits and is sent.
    EXPECT_EQ(summary.dump(), R"({"matched":2,"returned":1,"truncated":true,"lines":2})");
    std::uint64_t sent = 0;
    // Adds up all recorded texts, the progress messages and the five letters of "reply" included,
    // so the check is slightly stricter than the budget for rows alone.
    for (const auto& e : journal->entries) sent += e.size();
    EXPECT_LE(sent, loganalyze::pipeline::kRowTextJsonBudget);
    std::vector<nlohmann::ordered_json> rows;
    for (const auto& m : journal->messages()) {
        if (m["type"] == "rows")
            for (const auto& r : m["rows"]) rows.push_back(r);
    }
    ASSERT_EQ(rows.size(), 1u);
    // With withText a row carries its line twice, as message and as text, and both count towards
    // what the row takes in JSON.
    EXPECT_EQ(rows[0].dump(), R"({"line":2,"message":"after","text":"after"})");
}

}  // namespace
}  // namespace loganalyze_commands_test
}  // namespace vl::app
