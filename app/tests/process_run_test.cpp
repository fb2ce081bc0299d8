// Command-line runs with real processes: what the child inherits, how runs end and are
// stopped, flow control seen from the front end, and the commands.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services/process/process_table.hpp"
#include "app/tests/command_fixture.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/test_support.hpp"

namespace process_run_test {
namespace {

using namespace vl;
using namespace vl::process;
using Type = RunEvent::Type;

// Bound for the waits in Recorder and wait_until. A wait ends as soon as its condition holds, so
// only a failing test pays the full minute.
constexpr auto kDeadline = std::chrono::seconds(60);

// Collects the events that reach its sink and lets the test thread wait for them. It never
// acknowledges anything itself: a test that wants output beyond the first eight events has to call
// ack on the table.
class Recorder : public std::enable_shared_from_this<Recorder> {
  public:
    // The sink owns a share of the recorder, so an event that arrives after the test has dropped
    // its own pointer still finds the mutex and the list alive. shared_from_this needs an object
    // already held by a shared_ptr, which is why recorders come from make_recorder.
    EventSink sink() {
        return [self = shared_from_this()](const RunEvent& e) {
            {
                // Held only for the append. It is released before notify_all, so a woken waiter
                // does not run straight into a lock that is still taken.
                std::lock_guard lock(self->mu_);
                self->events_.push_back(e);
            }
            self->cv_.notify_all();
        };
    }
    // Waits until `pred` holds for the events so far; false at the deadline.
    bool wait(const std::function<bool(const std::vector<RunEvent>&)>& pred) {
        // `pred` runs with mu_ held. It has to work on the list it is given and must not call
        // snapshot or text, which would lock the same non-recursive mutex again.
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kDeadline, [&] { return pred(events_); });
    }
    // Asks for at least `n`, not exactly `n`, because more events may arrive before the waiter
    // wakes.
    bool wait_count(std::size_t n) {
        return wait([n](const auto& ev) { return ev.size() >= n; });
    }
    // Looks at the last event only, and so relies on nothing following the exit event of a run.
    RunEvent wait_exit() {
        EXPECT_TRUE(wait([](const auto& ev) {
            return !ev.empty() && ev.back().type == Type::exit;
        })) << "no exit event";
        return snapshot().back();
    }
    // Returns a copy, so that a test can walk through the events without the lock while the run
    // goes on adding to them.
    std::vector<RunEvent> snapshot() {
        std::lock_guard lock(mu_);
        return events_;
    }
    // Joins the text of one stream in order of arrival. Where the output was cut into events
    // therefore does not matter to a comparison.
    std::string text(Type type) {
        std::string all;
        for (const auto& e : snapshot())
            if (e.type == type) all += e.text;
        return all;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<RunEvent> events_;
};

std::shared_ptr<Recorder> make_recorder() {
    return std::make_shared<Recorder>();
}

// The shell is fixed to "sh", which keeps the tests independent of the SHELL variable of whoever
// runs them. The working directory stays unset; tests that need one assign `cwd` afterwards.
RunRequest sh(std::string command_line, bool capture = true) {
    return RunRequest{std::move(command_line), std::nullopt, "sh", capture};
}

// Polls, because the conditions passed here depend on things that notify nobody, such as a file
// appearing or a process vanishing. The condition is tested before the clock, so one that already
// holds returns without a sleep.
bool wait_until(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// This process ignores SIGPIPE and SIGINT and blocks SIGTERM on the starting thread, and holds
// a descriptor open without close-on-exec (as "instance.lock" might be); a run inherits none.
class Inherited {
  public:
    // An ignored signal and a blocked mask both survive fork and exec; only handlers are reset by
    // exec. A child would thus keep all three settings unless the code that starts it puts them
    // back.
    Inherited() {
        old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
        old_int_ = ::signal(SIGINT, SIG_IGN);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, &old_mask_);
    }
    ~Inherited() {
        ::signal(SIGPIPE, old_pipe_);
        ::signal(SIGINT, old_int_);
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }

  private:
    // Opened without O_CLOEXEC, so a child that was left with it would list a fourth number in the
    // first case below.
    UniqueFd stray_{::open("/dev/null", O_RDONLY)};
    sighandler_t old_pipe_, old_int_;
    sigset_t old_mask_;
};

TEST(ProcessRun, TheChildStartsCleanWhateverThisProcessHolds) {
    // Has to exist before the first run, and on the thread that calls run, since the signal mask
    // belongs to a thread and not to the whole process.
    Inherited inherited;
    ProcessTable table;
    // In the three kill cases the shell signals itself. With the signal still ignored or blocked
    // it would live on and end with code 0 instead. The `true` after ls matters because a shell
    // may replace itself with its last command; $$ would then be ls, with the directory it is
    // reading as one more descriptor. In the last case the octal bytes 303 251 form one character,
    // while 377 can never occur in UTF-8 and becomes U+FFFD.
    const struct {
        std::string command;
        std::string out;
        // Exactly one of the two is set in each case: a process either returns a code or is ended
        // by a signal.
        std::optional<int> code, signal;
    } cases[] = {
        // The shell's own descriptors (no pipeline: its pipe ends would show for a moment).
        {"ls /proc/$$/fd; true", "0\n1\n2\n", 0, std::nullopt},
        {"kill -INT $$", "", std::nullopt, SIGINT},
        {"kill -PIPE $$", "", std::nullopt, SIGPIPE},
        {"kill -TERM $$", "", std::nullopt, SIGTERM},
        {"yes | head -n 2", "y\ny\n", 0, std::nullopt},
        {"exit 3", "", 3, std::nullopt},
        {"printf 'caf\\303\\251 \\377'", "caf\u00E9 \uFFFD", 0, std::nullopt},
    };
    // Every pass uses the same id. That works because each one waits for the exit event, and the
    // id is free by then.
    for (const auto& c : cases) {
        auto rec = make_recorder();
        ASSERT_TRUE(table.run("hygiene", sh(c.command), rec->sink()).has_value()) << c.command;
        RunEvent exit = rec->wait_exit();
        EXPECT_EQ(rec->text(Type::stdout_text), c.out) << c.command;
        EXPECT_EQ(exit.code, c.code) << c.command;
        EXPECT_EQ(exit.signal, c.signal) << c.command;
    }
}

TEST(ProcessRun, AStoppedRunSendsNoMoreOutputAndEndsBySigkillWhenItIgnoresTerm) {
    ProcessTable table;
    auto rec = make_recorder();
    // The empty trap makes the shell ignore SIGTERM and the loop never ends by itself, so nothing
    // short of SIGKILL finishes this run.
    ASSERT_TRUE(
        table.run("stubborn", sh("trap '' TERM; while :; do echo tick; done"), rec->sink()));
    // Without acknowledgements eight events are all there is.
    ASSERT_TRUE(rec->wait_count(8));
    EXPECT_TRUE(table.kill("stubborn"));
    // Credits that come back after the stop must not release the waiting output.
    table.ack("stubborn", 8);
    RunEvent exit = rec->wait_exit();
    auto events = rec->snapshot();
    // Eight output events from before the stop and the exit event make nine. Had the late credits
    // released any waiting output, there would be ten or more.
    EXPECT_EQ(events.size(), 9u);
    EXPECT_EQ(exit.signal, SIGKILL);
    EXPECT_FALSE(exit.code.has_value());
    EXPECT_FALSE(table.is_running("stubborn"));
    // The id left the table with the exit event, so a second kill finds nothing to stop and says
    // so.
    EXPECT_FALSE(table.kill("stubborn"));
}

TEST(ProcessRun, OutputBeyondTheBacklogIsDroppedOldestFirstWithANotice) {
    vl::testing::TempDir t;
    ProcessTable table;
    auto rec = make_recorder();
    // 10 << 20 is 10485760, the number given to head in the command below. The two have to change
    // together, or the sum at the end no longer fits.
    constexpr std::size_t kTotal = 10u << 20;
    RunRequest req = sh("head -c 10485760 /dev/zero | tr '\\0' a; touch done");
    req.cwd = t.path();
    ASSERT_TRUE(table.run("flood", req, rec->sink()));
    // The file is touched only after the pipeline has ended. That it appears while nothing is
    // acknowledged shows that a silent front end does not block the child; surplus output is
    // dropped instead.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(t / "done"); }));
    auto before = rec->snapshot();
    EXPECT_EQ(before.size(), 8u);
    // One event carries at most 65536 + 16384 = 81920 bytes of text.
    for (const auto& e : before) EXPECT_LE(e.text.size(), 65536u + 16384u);

    // From here on the front end keeps up.
    std::size_t handled = before.size();
    table.ack("flood", 8);
    // Each pass waits for at least one event beyond those counted and then returns exactly as many
    // credits as events came in. With 8 handled and 11 in the list, it acknowledges 3 and goes on
    // from 11. The exit event ends the loop and is not acknowledged.
    for (;;) {
        ASSERT_TRUE(rec->wait_count(handled + 1));
        auto now = rec->snapshot();
        if (now.back().type == Type::exit) break;
        table.ack("flood", static_cast<std::uint32_t>(now.size() - handled));
        handled = now.size();
    }
    auto events = rec->snapshot();
    ASSERT_GT(events.size(), 9u);
    // Events 0 to 7 were delivered before the first acknowledgement. The notice is the next one,
    // so it stands where the gap is, ahead of the text that was kept.
    EXPECT_EQ(events[8].type, Type::skipped);
    std::size_t delivered = 0, skipped = 0;
    for (const auto& e : events) {
        delivered += e.text.size();
        skipped += e.bytes;
    }
    // Each byte is either delivered or counted as skipped. Sizes can be added because tr turns the
    // input into one-byte characters. For the bound below: the 4194304 bytes of backlog and eight
    // events of at most 81920 bytes make 4849664, which leaves 393216 of the 5 MiB for what was on
    // its way.
    EXPECT_EQ(delivered + skipped, kTotal);
    // Kept: at most the backlog's 4 MiB, the eight early events, and what was still on its way
    // through the pipe and the readers when the front end caught up.
    EXPECT_GE(skipped, kTotal - (5u << 20));
    EXPECT_EQ(events.back().code, 0);
}

TEST(ProcessRun, ABackgroundChildHoldingThePipeDelaysTheExit) {
    vl::testing::TempDir t;
    ProcessTable table;
    auto rec = make_recorder();
    // The shell prints its own process id and then leaves a subshell behind that inherited the
    // output pipe. The subshell polls for the file "go", so the test decides when the pipe closes.
    RunRequest req =
        sh("echo $$; (while [ ! -e go ]; do sleep 0.02; done; echo late) & echo early");
    req.cwd = t.path();
    ASSERT_TRUE(table.run("bg", req, rec->sink()));
    // Waits for the second line, which means that the first one, with the process id, has arrived
    // whole. stoi then reads the digits and stops at the line break.
    ASSERT_TRUE(wait_until([&] { return rec->text(Type::stdout_text).ends_with("early\n"); }));
    const pid_t leader = std::stoi(rec->text(Type::stdout_text));
    // The shell itself is gone and reaped ...
    ASSERT_TRUE(wait_until([&] { return ::kill(leader, 0) != 0 && errno == ESRCH; }));
    // ... but its output is still open: no exit yet, and the id is still taken.
    for (const auto& e : rec->snapshot()) EXPECT_NE(e.type, Type::exit);
    auto again = table.run("bg", req, rec->sink());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, ErrorCode::alreadyExists);
    EXPECT_EQ(again.error().message, "run bg is still going");
    // Runs without capture are never checked against the table and give only "exit".
    auto quiet = make_recorder();
    ASSERT_TRUE(table.run("bg", sh("echo unseen", false), quiet->sink()));
    ASSERT_TRUE(table.run("bg", sh("exit 4", false), quiet->sink()));
    // Both runs without capture report to this one recorder, each with a single exit event, in
    // whichever order they end.
    ASSERT_TRUE(quiet->wait_count(2));
    for (const auto& e : quiet->snapshot()) EXPECT_EQ(e.type, Type::exit);

    // Lets the subshell print its last line and end, which closes the last write end of the pipe.
    // Only then does the exit event come, still with the code of the shell that ended long before.
    vl::testing::write_file(t / "go", "");
    RunEvent exit = rec->wait_exit();
    EXPECT_EQ(exit.code, 0);
    EXPECT_TRUE(rec->text(Type::stdout_text).ends_with("early\nlate\n"));
    // The id is free once "exit" has arrived.
    auto next = make_recorder();
    // Started without any pause after the exit event, so the table has to free the id before it
    // sends that event.
    ASSERT_TRUE(table.run("bg", sh("true"), next->sink()));
    EXPECT_EQ(next->wait_exit().code, 0);
}

TEST(ProcessRun, ADaemonHoldingThePipeGetsTheDrainTimeAndNoMore) {
    vl::testing::TempDir t;
    // A short drain time, passed in here so that the test does not sit through the default one.
    ProcessTable table(std::chrono::milliseconds(300));
    auto rec = make_recorder();
    // setsid moves the daemon into a session of its own, while it still inherits the output pipe.
    // Because of the exec, the process id written to the file is also that of the sleep.
    RunRequest req = sh("setsid sh -c 'echo $$ >daemon.pid; exec sleep 600' & echo started");
    req.cwd = t.path();
    ASSERT_TRUE(table.run("d", req, rec->sink()));
    RunEvent exit = rec->wait_exit();
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(rec->text(Type::stdout_text), "started\n");
    EXPECT_FALSE(table.is_running("d"));
    // The daemon writes its file on its own schedule, possibly after the exit event. A size above
    // 1 rules out a file that was created but not yet filled. The check of `ec` is needed because
    // file_size returns the largest possible value on an error, which would pass the comparison.
    ASSERT_TRUE(wait_until([&] {
        std::error_code ec;
        return std::filesystem::file_size(t / "daemon.pid", ec) > 1 && !ec;
    }));
    const pid_t daemon = std::stoi(vl::testing::read_file(t / "daemon.pid"));
    // The exit came while the daemon still runs and holds the pipe.
    EXPECT_EQ(::kill(daemon, 0), 0);
    ::kill(daemon, SIGKILL);
}

TEST(ProcessRun, OnlyOneOfSimultaneousRunsWithOneIdStarts) {
    ProcessTable table;
    constexpr int kCallers = 8;
    std::vector<std::shared_ptr<Recorder>> recs;
    for (int i = 0; i < kCallers; ++i) recs.push_back(make_recorder());
    // Holds every thread until all eight have arrived, so that the calls to run overlap as closely
    // as possible.
    std::latch ready(kCallers);
    std::array<std::optional<Status>, kCallers> results;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            ready.arrive_and_wait();
            // Each thread writes its own slot and the slots are read after the joins, so the array
            // needs no lock.
            results[i] = table.run("same", sh("sleep 600"), recs[i]->sink());
        });
    for (auto& c : callers) c.join();
    int started = -1, refused = 0;
    for (int i = 0; i < kCallers; ++i) {
        if (results[i]->has_value()) {
            EXPECT_EQ(started, -1) << "a second run started";
            started = i;
        } else {
            EXPECT_EQ(results[i]->error().code, ErrorCode::alreadyExists);
            ++refused;
        }
    }
    ASSERT_NE(started, -1);
    EXPECT_EQ(refused, kCallers - 1);
    // The one that started answers to its id.
    EXPECT_TRUE(table.kill("same"));
    // The kill has to reach the process of the winner. It would not if one of the refused calls
    // had replaced or removed the entry under the shared id.
    EXPECT_EQ(recs[started]->wait_exit().signal, SIGTERM);
    EXPECT_FALSE(table.is_running("same"));
    table.kill_all(std::chrono::milliseconds(500));
}

TEST(ProcessRun, StartFailuresAndTheShellFallback) {
    vl::testing::TempDir t;
    vl::testing::write_file(t / "file", "");
    ProcessTable table;
    auto rec = make_recorder();

    // The shell is given as a program with a flag, but the error below names the program alone.
    RunRequest missing_shell{"true", std::nullopt, "/no/such/shell -c", true};
    auto r = table.run("f", missing_shell, rec->sink());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::notFound);
    EXPECT_EQ(r.error().message,
              "could not start /no/such/shell: No such file or directory (os error 2)");
    EXPECT_FALSE(r.error().path.has_value());

    // Surrounded by blanks, which are trimmed: the error reports the bare path. The path exists
    // but is a file, which counts as a missing working directory.
    RunRequest in_file{"true", " " + (t / "file") + " ", std::nullopt, true};
    // Uses the id of the failed start before it. An entry left behind would turn this error into
    // alreadyExists.
    r = table.run("f", in_file, rec->sink());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::notFound);
    EXPECT_EQ(r.error().path, t / "file");
    EXPECT_FALSE(table.is_running("f"));

    // A user shell that does not exist still runs the line, through /bin/sh.
    const std::string old_shell = std::getenv("SHELL") ? std::getenv("SHELL") : "";
    ::setenv("SHELL", "/no/such/shell", 1);
    // A blank shell counts as none given, so the choice falls to SHELL and, as that program is
    // missing, on to /bin/sh. `$0` prints which shell ran the line.
    r = table.run("f", RunRequest{"echo $0; pwd", t.path(), "  ", true}, rec->sink());
    ::setenv("SHELL", old_shell.c_str(), 1);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(rec->wait_exit().code, 0);
    // The recorder was also handed to the two failed starts, so the exact match shows that they
    // sent no output.
    EXPECT_EQ(rec->text(Type::stdout_text), "/bin/sh\n" + t.path() + "\n");
}

TEST(ProcessRun, KillAllEndsEveryCapturedRunWithinTheGrace) {
    ProcessTable table;
    auto polite = make_recorder(), stubborn = make_recorder();
    ASSERT_TRUE(table.run("polite", sh("echo up; while :; do sleep 0.05; done"), polite->sink()));
    ASSERT_TRUE(table.run("stubborn", sh("trap '' TERM; echo up; while :; do sleep 0.05; done"),
                          stubborn->sink()));
    // Waiting for "up" matters most for the stubborn run: the word is printed after the trap is
    // set. A SIGTERM sent earlier would end that shell like the polite one.
    ASSERT_TRUE(polite->wait_count(1));
    ASSERT_TRUE(stubborn->wait_count(1));
    table.kill_all(std::chrono::milliseconds(500));
    EXPECT_EQ(polite->wait_exit().signal, SIGTERM);
    EXPECT_EQ(stubborn->wait_exit().signal, SIGKILL);
    EXPECT_TRUE(
        wait_until([&] { return !table.is_running("polite") && !table.is_running("stubborn"); }));
}

TEST(ProcessRun, TextSplitAcrossEventsArrivesWholeAndEventsDoNotMix) {
    // Characters of one to four bytes and characters JSON escapes, in lines of changing length,
    // so that read and event borders fall inside them; the two streams differ in content. Each
    // event is written into one reused buffer, as the command does, and read back from it.
    vl::testing::TempDir t;
    // Nine pieces, picked by (i * 7 + i / 13) % 9. As 7 and 9 share no factor, the first factor
    // walks through all of them, and i / 13 shifts the pattern every 13 steps. So i = 0 gives
    // piece 0, i = 1 piece 7, i = 2 piece 5 and i = 13 piece 2. The second stream gets a piece on
    // every third step, in a different order.
    const std::string pieces[] = {
        "a", "\"", "\\", "\t", "\x01", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\n"};
    std::string out_text, err_text;
    for (std::size_t i = 0; out_text.size() < 3000000; ++i) {
        out_text += pieces[(i * 7 + i / 13) % std::size(pieces)];
        if (i % 3 == 0) err_text += pieces[(i / 3 * 5) % std::size(pieces)];
    }
    vl::testing::write_file(t / "out", out_text);
    vl::testing::write_file(t / "err", err_text);
    ProcessTable table;
    std::mutex mu;
    std::condition_variable cv;
    std::string buffer, out, err;
    std::size_t events = 0;
    bool skipped = false, exited = false;
    RunRequest req = sh("cat out; cat err >&2; cat out");
    req.cwd = t.path();
    // The buffer is written outside the lock, which relies on the events of one run being
    // delivered one at a time. The lock covers only what the waiting test thread reads as well.
    ASSERT_TRUE(table.run("u", req, [&](const RunEvent& e) {
        e.write_json(buffer);
        auto j = nlohmann::json::parse(buffer);
        {
            std::lock_guard lock(mu);
            ++events;
            if (j["type"] == "stdout") out += j["text"].get<std::string>();
            if (j["type"] == "stderr") err += j["text"].get<std::string>();
            skipped = skipped || j["type"] == "skipped";
            // Assigned and not accumulated: an event after the exit would set it back to false.
            exited = j["type"] == "exit";
        }
        // One credit for each event other than the exit, returned after the lock is released. This
        // keeps the backlog from filling up, which would drop text and spoil the comparison.
        if (j["type"] != "exit") table.ack("u", 1);
        cv.notify_all();
    }));
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kDeadline, [&] { return exited; }));
    EXPECT_FALSE(skipped);
    // Compared inside EXPECT_TRUE, so that a failure prints a size and not millions of bytes of
    // text.
    EXPECT_TRUE(out == out_text + out_text) << out.size() << " bytes";
    EXPECT_TRUE(err == err_text) << err.size() << " bytes";
    // Guards the test itself: with more than 90 events the text was cut in many places, which is
    // what the mixed character widths are there to probe.
    EXPECT_GT(events, 90u);
}

using ProcessCommands = app::testing::CommandFixture;

TEST_F(ProcessCommands, UnknownIdsAreNoErrorAndABadRequestIsRefused) {
    // Both commands answer null for an id the table does not know. A run can end while a kill or
    // an acknowledgement is still on its way, so that must not count as an error.
    for (auto [name, args] :
         {std::pair{"process_kill", nlohmann::json{{"id", "none"}}},
          std::pair{"process_ack", nlohmann::json{{"id", "none"}, {"count", 1000u}}}}) {
        auto out = call(name, args);
        ASSERT_TRUE(std::holds_alternative<app::Reply>(out)) << name;
        EXPECT_EQ(std::get<app::Reply>(out).data, "null");
    }
    // Without `capture` the request cannot be read. The message names the command and the argument
    // in front of the wording of the request reader.
    auto bad = call(
        "process_run",
        {{"id", "x"}, {"request", {{"commandLine", "true"}}}, {"onEvent", {{"__vlChannel", 1}}}});
    ASSERT_TRUE(std::holds_alternative<VlError>(bad));
    EXPECT_EQ(std::get<VlError>(bad).message,
              "process_run: argument request: missing key `capture`");
    // A negative count fails in another way than the bad request above: it comes back as a
    // Rejection, not as a VlError.
    EXPECT_TRUE(
        std::holds_alternative<app::Rejection>(call("process_ack", {{"id", "x"}, {"count", -1}})));
}

TEST(ProcessVlcall, WaitsForTheExitAndAcknowledgesAsItGoes) {
    // More than the backlog holds: without acknowledgements output would be dropped.
    const nlohmann::json args = {{"id", "v"},
                                 {"request",
                                  {{"commandLine", "head -c 6000000 /dev/zero | tr '\\0' x"},
                                   {"shell", "sh"},
                                   {"capture", true}}}};
    // Quotes the arguments for the shell that popen starts. Inside single quotes nothing can be
    // escaped, so each quote in the JSON becomes '\'': close, an escaped quote, open again. The tr
    // argument in the command line contains two of them.
    std::string quoted = "'";
    for (char c : args.dump()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* p =
        ::popen((vl::testing::build_bin_dir() + "/vlcall process_run " + quoted).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 65536> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // The output was read to its end first, so the program was never stuck on a full pipe. A wait
    // status of 0 means a normal end with code 0.
    EXPECT_EQ(::pclose(p), 0);

    // The reply comes where the back end gave it among the events; the exit event is last.
    std::size_t text = 0, lines = 0, replies = 0;
    nlohmann::json last;
    for (std::size_t from = 0, at = 0; from < out.size(); from = at + 1) {
        at = out.find('\n', from);
        std::string line = out.substr(from, at - from);
        if (line == "null") {
            ++replies;
            continue;
        }
        ASSERT_TRUE(line.starts_with("onEvent: ")) << line.substr(0, 80);
        // The prefix "onEvent: " is nine characters long; what follows is the event as JSON.
        last = nlohmann::json::parse(line.substr(9));
        EXPECT_NE(last["type"], "skipped");
        if (last["type"] == "stdout") text += last["text"].get<std::string>().size();
        ++lines;
    }
    EXPECT_EQ(text, 6000000u);
    EXPECT_EQ(replies, 1u);
    EXPECT_EQ(last["type"], "exit");
    EXPECT_EQ(last["code"], 0);
    // Eight events and the exit are all a run gives without acknowledgements, so more than nine
    // lines show that the program returned credits.
    EXPECT_GT(lines, 9u);
}

}  // namespace
}  // namespace process_run_test
