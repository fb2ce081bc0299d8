// Terminal sessions on real pseudo-terminals, and finding programs for them.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services/process/process_table.hpp"
#include "app/services/process/program_lookup.hpp"
#include "app/services/process/pty_session.hpp"
#include "core/tests/test_support.hpp"

namespace pty_session_test {
namespace {

using namespace vl;
using namespace vl::process;

// Limit for the waits on a screen, and the time given to find_program. Waits end as soon as their
// condition holds.
constexpr auto kDeadline = std::chrono::seconds(60);

// The page's side of one session: every event parsed, credits returned as it goes.
class Screen : public std::enable_shared_from_this<Screen> {
  public:
    // The sink shares ownership of the screen but holds the table by reference, so the table has
    // to outlive every session that uses the sink. The id is copied, as it is needed again for
    // each acknowledgement.
    PtySink sink(PtyTable& table, std::string id) {
        return [self = shared_from_this(), &table, id](const std::string& json) {
            auto event = nlohmann::json::parse(json);
            {
                std::lock_guard lock(self->mu_);
                if (event["type"] == "data")
                    self->text_ += event["data"].get<std::string>();
                else
                    self->exit_ = event;
            }
            // Sent after the lock is released, one credit for each data event. The exit event
            // returns none.
            if (event["type"] == "data") table.ack(id, 1);
            self->cv_.notify_all();
        };
    }
    // Searches all the text received so far. A part that came before the call, or was split over
    // two events, is therefore found too.
    bool wait_text(std::string_view part) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kDeadline, [&] { return text_.find(part) != std::string::npos; });
    }
    nlohmann::json wait_exit() {
        // exit_ starts as JSON null and is set by the first event that is not data, so null means
        // that the session has not ended yet.
        std::unique_lock lock(mu_);
        EXPECT_TRUE(cv_.wait_for(lock, kDeadline, [&] { return !exit_.is_null(); })) << text_;
        return exit_;
    }
    std::string text() {
        std::lock_guard lock(mu_);
        return text_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
    nlohmann::json exit_;
};

// `args` stays unset here. It only counts when there is no command, so tests that pass arguments
// give std::nullopt as the command and fill `args` in afterwards.
PtySpawnRequest request(std::string shell, std::optional<std::string> command,
                        std::uint16_t cols = 80, std::uint16_t rows = 24) {
    PtySpawnRequest r;
    r.shell = std::move(shell);
    r.command = std::move(command);
    r.cols = cols;
    r.rows = rows;
    return r;
}

TEST(PtySession, AnIdIsTakenUntilItsExitEventAndSizesAreClamped) {
    PtyTable table;
    // stty prints rows before columns, the reverse of the fields here. A size of 0 is raised to 1
    // and 5000 columns are cut to 1000, so 5000 by 30 is reported as "30 1000".
    const struct {
        std::uint16_t cols, rows;
        std::string size;
    } cases[] = {{0, 0, "1 1"}, {5000, 30, "30 1000"}, {120, 40, "40 120"}};
    for (const auto& c : cases) {
        auto screen = std::make_shared<Screen>();
        // Waits for input, so the session is still there for the second spawn.
        ASSERT_TRUE(table.spawn("t", request("sh", "stty size; read line", c.cols, c.rows),
                                screen->sink(table, "t")));
        // The terminal turns each line feed of the program into a carriage return and a line feed,
        // hence the "\r\n" in this and other expected texts.
        ASSERT_TRUE(screen->wait_text(c.size + "\r\n")) << screen->text();
        auto again = table.spawn("t", request("sh", "true"), screen->sink(table, "t"));
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().code, ErrorCode::alreadyExists);
        EXPECT_EQ(again.error().message, "terminal t is still running");
        // Ends the pending `read`, and the shell then exits with code 0.
        ASSERT_TRUE(table.write("t", "go\n"));
        EXPECT_EQ(screen->wait_exit()["code"], 0);
        // The exit event has arrived, so the id is gone and input for it is refused. The next pass
        // takes the same id again.
        auto late = table.write("t", "x");
        ASSERT_FALSE(late.has_value());
        EXPECT_EQ(late.error().message, "no terminal t");
    }
}

TEST(PtySession, AMissingShellRegistersNothing) {
    PtyTable table;
    auto screen = std::make_shared<Screen>();
    auto r = table.spawn("n", request("/nope", std::nullopt), screen->sink(table, "n"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::notFound);
    EXPECT_EQ(r.error().message, "the shell was not found: /nope");
    // The failed start must leave no entry, or the id would stay taken with no exit event to free
    // it.
    EXPECT_FALSE(table.is_running("n"));
}

TEST(PtySession, OnlyOneOfSimultaneousSpawnsWithOneIdStarts) {
    PtyTable table;
    constexpr int kCallers = 8;
    std::vector<std::shared_ptr<Screen>> screens;
    for (int i = 0; i < kCallers; ++i) screens.push_back(std::make_shared<Screen>());
    std::latch ready(kCallers);
    std::array<std::optional<Status>, kCallers> results;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            ready.arrive_and_wait();
            // Runs sleep directly in place of a shell, with its argument in `args`, so there is
            // just one process for the hangup to end.
            PtySpawnRequest r = request("sleep", std::nullopt);
            r.args = std::vector<std::string>{"600"};
            results[i] = table.spawn("same", r, screens[i]->sink(table, "same"));
        });
    for (auto& c : callers) c.join();
    int started = -1, refused = 0;
    for (int i = 0; i < kCallers; ++i) {
        if (results[i]->has_value()) {
            EXPECT_EQ(started, -1) << "a second session started";
            started = i;
        } else {
            // Each caller wrote only its own slot, and all were joined before this loop, so no
            // lock is needed here.
            EXPECT_EQ(results[i]->error().code, ErrorCode::alreadyExists);
            ++refused;
        }
    }
    ASSERT_NE(started, -1);
    EXPECT_EQ(refused, kCallers - 1);
    // The one that started answers to its id.
    EXPECT_TRUE(table.kill("same"));
    // A kill begins with SIGHUP, which a plain sleep does not survive. The exit event carries the
    // name of the signal as text.
    EXPECT_EQ(screens[started]->wait_exit()["signal"], "Hangup");
    EXPECT_FALSE(table.is_running("same"));
    table.kill_all(std::chrono::milliseconds(500));
}

TEST(PtySession, EndsWhenItsShellExitsWhileOthersAreStarting) {
    // Were a terminal's slave ever open in this process, a session started at the same moment
    // would inherit it, and the first session's output would never end.
    PtyTable table;
    constexpr int kSessions = 24;
    std::vector<std::shared_ptr<Screen>> screens;
    for (int i = 0; i < kSessions; ++i) screens.push_back(std::make_shared<Screen>());
    std::vector<std::thread> starters;
    // Thread t starts sessions t, t + 4, t + 8 and so on: thread 1 takes 1, 5, 9, 13, 17 and 21.
    // Each of the 24 is started once, and always next to starts on other threads.
    for (int t = 0; t < 4; ++t)
        starters.emplace_back([&, t] {
            for (int i = t; i < kSessions; i += 4) {
                const std::string id = "s" + std::to_string(i);
                EXPECT_TRUE(
                    table.spawn(id, request("sh", "echo done " + id), screens[i]->sink(table, id)));
            }
        });
    for (auto& s : starters) s.join();
    for (int i = 0; i < kSessions; ++i) {
        // A slave end leaked into another session would show up here: the exit event would not
        // come while that session held it.
        EXPECT_EQ(screens[i]->wait_exit()["code"], 0) << i;
        EXPECT_NE(screens[i]->text().find("done s" + std::to_string(i)), std::string::npos);
    }
}

TEST(PtySession, EveryByteWrittenBeforeTheExitArrivesFirst) {
    // Output written right before the exit, enough for several reads, after a quiet spell (so
    // that nothing but the end of the output may end the session), by shells started side by
    // side: the exit event must never overtake any of it.
    PtyTable table;
    constexpr int kSessions = 16;
    std::vector<std::shared_ptr<Screen>> screens;
    for (int i = 0; i < kSessions; ++i) screens.push_back(std::make_shared<Screen>());
    for (int i = 0; i < kSessions; ++i) {
        const std::string id = "b" + std::to_string(i);
        PtySpawnRequest r = request("sh", std::nullopt);
        // Every line carries its number and the session's id, so a lost or foreign piece can be
        // recognized. The 400 lines make more than 6000 bytes per session.
        r.args = std::vector<std::string>{
            "-c", "sleep 0.5; i=0; while [ $i -lt 400 ]; do echo line-$i-of-" + id +
                      "; i=$((i+1)); done; echo end-of-" + id};
        ASSERT_TRUE(table.spawn(id, r, screens[i]->sink(table, id)));
    }
    for (int i = 0; i < kSessions; ++i) {
        const std::string id = "b" + std::to_string(i);
        EXPECT_EQ(screens[i]->wait_exit()["code"], 0) << i;
        const std::string text = screens[i]->text();
        // Checks the tail only: the last numbered line followed directly by the end marker. The
        // text is taken after the exit event, so anything that event had overtaken would be
        // missing.
        EXPECT_NE(text.find("line-399-of-" + id + "\r\nend-of-" + id + "\r\n"), std::string::npos)
            << id << ": " << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    }
}

TEST(PtySession, TwoHundredSessionsFitInTwoGibibytesOfAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit";
#else
    // The test has two sides. Started normally it runs this same program again under a limit, with
    // the variable set; that second process takes this branch and returns before it could start a
    // third. The allocator is capped before the table exists because each arena of its own that a
    // thread gets reserves address space, which is what the limit counts.
    if (const char* child = std::getenv("VL_PTY_MEMORY_CHILD"); child && *child == '1') {
        // The child side, started below under the limit, set up as the programs start.
        limit_allocator_arenas();
        PtyTable table;
        int started = 0;
        for (int i = 0; i < 200; ++i) {
            PtySpawnRequest r = request("sleep", std::nullopt);
            r.args = std::vector<std::string>{"100"};
            // An empty sink that returns no credits is enough, as sleep writes nothing.
            auto s = table.spawn("m" + std::to_string(i), r, [](const std::string&) {});
            if (!s) {
                // Stops at the first failure, since further starts under the same limit would only
                // repeat it.
                ADD_FAILURE() << "session " << i << ": " << s.error().message;
                break;
            }
            ++started;
        }
        EXPECT_EQ(started, 200);
        table.kill_all(std::chrono::seconds(5));
        return;
    }
    // Resolved here and passed on as a plain path. Inside the command, /proc/self/exe would name
    // the shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // `ulimit -v` counts in KiB, so 2097152 is 2 GiB. If it cannot be set, the shell leaves with
    // 3, which tells that apart from a failed test. The open file limit is raised as far as
    // allowed, because the sessions need many descriptors. With exec the test process takes the
    // place of the shell, and its exit code is the one seen below.
    const std::string command =
        "ulimit -v 2097152 || exit 3; ulimit -n \"$(ulimit -H -n)\" 2>/dev/null; "
        "VL_PTY_MEMORY_CHILD=1 exec '" +
        self + "' --gtest_filter=PtySession.TwoHundredSessionsFitInTwoGibibytesOfAddressSpace";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// The page's side of a session that must keep working while memory is short: its events are
// kept in room reserved beforehand, so that taking them needs no memory.
class FrugalScreen : public std::enable_shared_from_this<FrugalScreen> {
  public:
    // All the room is taken at the start, before the test lowers the limit. The sink never goes
    // beyond it.
    FrugalScreen() { text_.reserve(4096); }

    PtySink sink(PtyTable& table, std::string id) {
        return [self = shared_from_this(), &table, id](const std::string& json) {
            const std::string_view event(json);
            // Recognized by its first characters, because parsing the JSON would allocate. This
            // relies on `type` being the first key of an event.
            const bool exit = event.starts_with(R"({"type":"exit")");
            {
                std::lock_guard lock(self->mu_);
                // At most the free room is appended, so the string never grows: with 4000 of 4096
                // bytes used, 96 more are taken and the rest is dropped. What is stored is the raw
                // JSON, which is enough to search for plain words.
                if (exit)
                    self->exited_ = true;
                else
                    self->text_.append(
                        event.substr(0, self->text_.capacity() - self->text_.size()));
            }
            if (!exit) table.ack(id, 1);
            self->cv_.notify_all();
        };
    }
    // Whether `part` was seen before the deadline; false at once when the session ended
    // without it.
    bool wait_text(std::string_view part) {
        std::unique_lock lock(mu_);
        // Also wakes when the session ends, so a session that died early does not cost the whole
        // deadline. Since the wait may have ended for either reason, or by time, the text is
        // searched once more for the answer.
        cv_.wait_for(lock, kDeadline,
                     [&] { return exited_ || text_.find(part) != std::string::npos; });
        return text_.find(part) != std::string::npos;
    }
    bool wait_exit() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kDeadline, [&] { return exited_; });
    }
    bool exited() {
        std::lock_guard lock(mu_);
        return exited_;
    }
    std::string text() {
        std::lock_guard lock(mu_);
        return text_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
    bool exited_ = false;
};

// Reads the size of this process from the line "VmSize:", whose seven characters are skipped.
// stoull passes over the blanks and stops before the unit, so "VmSize:  2048 kB" gives 2048 * 1024
// = 2097152 bytes. Without such a line the result is 0.
std::size_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

TEST(PtySession, ASessionWithoutMemoryFailsAloneAndTheOthersKeepWorking) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit";
#else
    if (const char* child = std::getenv("VL_PTY_SHORT_MEMORY_CHILD"); child && *child == '1') {
        // The child side. Allocator arenas are left uncapped: no new arena fits under the limit,
        // so the sessions' threads take their memory straight from what the limit leaves, and
        // their own allocations fail as well as their stacks and children.
        constexpr int kStarters = 4, kPerStarter = 10;
        // What may still be added once the limit is in place, 12582912 bytes for 40 attempts. It
        // has to be small enough that some fail; a check near the end makes sure of that.
        constexpr std::size_t kBudget = 12u << 20;
        PtyTable table;
        auto survivor = std::make_shared<FrugalScreen>();
        // Started and seen to answer before the limit drops, so that a later silence can only come
        // from the shortage.
        ASSERT_TRUE(table.spawn("s",
                                request("sh", "echo ready; while read l; do echo got-$l; done"),
                                survivor->sink(table, "s")));
        ASSERT_TRUE(survivor->wait_text("ready"));

        // Everything an attempt needs is built before the limit is lowered: id, request, screen
        // and sink. Memory that runs short is then short inside spawn and not in the test's own
        // preparations.
        struct Attempt {
            std::string id;
            PtySpawnRequest request;
            std::shared_ptr<FrugalScreen> screen = std::make_shared<FrugalScreen>();
            PtySink sink;
            // Stays empty when spawn threw and so returned no status.
            std::optional<Status> result;
        };
        std::vector<Attempt> attempts(kStarters * kPerStarter);
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            auto& a = attempts[i];
            a.id = "m" + std::to_string(i);
            a.request = request("sh", "echo ready-" + a.id + "; read l; echo got-$l");
            a.sink = a.screen->sink(table, a.id);
        }
        // One more than the starters: this thread is the fifth. The starters are created first, as
        // their stacks need address space too, and then wait until the limit is in place.
        std::latch go(kStarters + 1);
        std::vector<std::thread> starters;
        for (int t = 0; t < kStarters; ++t)
            starters.emplace_back([&, t] {
                go.arrive_and_wait();
                for (std::size_t i = t; i < attempts.size(); i += kStarters) {
                    // An exception that left the thread's function would terminate the whole
                    // process. Catching it here lets the remaining attempts go on.
                    try {
                        attempts[i].result =
                            table.spawn(attempts[i].id, attempts[i].request, attempts[i].sink);
                    } catch (const std::bad_alloc&) {
                        // Not even the error fitted; the command layer reports this one.
                    }
                }
            });
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without privileges.
        rlimit lowered = saved;
        // Measured after the starters exist, so their stacks are already counted and the budget is
        // left for the sessions.
        lowered.rlim_cur = address_space_in_use() + kBudget;
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
        go.arrive_and_wait();
        for (auto& s : starters) s.join();

        // With memory still short, the first session answers.
        const bool survivor_answered = table.write("s", "one\n") && survivor->wait_text("got-one");
        // The answer was stored in a bool first and is reported only now, since writing a failure
        // message needs memory as well.
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
        EXPECT_TRUE(survivor_answered) << survivor->text();

        // Every session started and runs, or ended with the note, or did not start, with the
        // reason and nothing left behind.
        int refused = 0, ended = 0, running = 0;
        std::vector<std::string> problems;
        for (auto& a : attempts) {
            // Either spawn threw and left no result, or it returned an error. In both cases the id
            // must not be registered; only the second has an error to look at.
            if (!a.result || !*a.result) {
                ++refused;
                if (table.is_running(a.id)) problems.push_back(a.id + " refused but registered");
                if (!a.result) continue;
                const VlError& e = a.result->error();
                // A refusal has to be an io error that quotes the system's reason and says which
                // step failed: the terminal, its start or the shell.
                if (e.code != ErrorCode::io || e.message.find("(os error ") == std::string::npos ||
                    !(e.message.starts_with("could not start the terminal: ") ||
                      e.message.starts_with("could not start the shell: ") ||
                      e.message.starts_with("could not open a terminal: ")))
                    problems.push_back(a.id + " refused: " + e.message);
            } else if (a.screen->wait_text("ready-" + a.id)) {
                ++running;
            } else if (a.screen->exited()) {
                ++ended;
                if (a.screen->text().find("ran out of memory") == std::string::npos)
                    problems.push_back(a.id + " ended without the note: " + a.screen->text());
            } else {
                problems.push_back(a.id + " neither runs nor ended");
            }
        }
        EXPECT_EQ(problems, std::vector<std::string>{});
        // If all 40 had started, the limit would have been too generous and the test would have
        // proved nothing.
        EXPECT_GT(refused + ended, 0) << "the limit never bit: " << running << " running";
        std::cerr << "short-memory child: " << running << " running, " << ended << " ended, "
                  << refused << " refused\n";

        // The sessions that run still work, and each ends with its exit event.
        for (auto& a : attempts)
            if (a.result && *a.result && !a.screen->exited()) {
                // Input makes the pending `read` return, the shell echoes the line with its prefix
                // and ends. One write thus checks input, output and the exit event.
                ASSERT_TRUE(table.write(a.id, "two\n"));
                EXPECT_TRUE(a.screen->wait_text("got-two")) << a.id << ": " << a.screen->text();
                EXPECT_TRUE(a.screen->wait_exit()) << a.id;
            }
        // The first session loops until its input ends, so unlike the others it has to be stopped.
        table.kill_all(std::chrono::seconds(5));
        EXPECT_TRUE(survivor->wait_exit());
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // Sets no memory limit here, unlike the test above: the child lowers its own once its first
    // session runs and its threads exist.
    const std::string command =
        "ulimit -n \"$(ulimit -H -n)\" 2>/dev/null; VL_PTY_SHORT_MEMORY_CHILD=1 exec '" + self +
        "' --gtest_filter=PtySession.ASessionWithoutMemoryFailsAloneAndTheOthersKeepWorking";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(PtySession, KeysReachTheProgramAsTheTerminalDelivers) {
    PtyTable table;
    auto screen = std::make_shared<Screen>();
    PtySpawnRequest r = request("sleep", std::nullopt);
    r.args = std::vector<std::string>{"100"};
    ASSERT_TRUE(table.spawn("c", r, screen->sink(table, "c")));
    // The byte that Ctrl-C sends. No signal is sent by the test; the terminal turns the byte into
    // SIGINT for the program in the foreground, which only works if the terminal controls that
    // program's session.
    ASSERT_TRUE(table.write("c", "\x03"));
    auto exit = screen->wait_exit();
    EXPECT_TRUE(exit["code"].is_null());
    EXPECT_EQ(exit["signal"], "Interrupt");
}

TEST(PtySession, AKillEndsASessionThatIgnoresTheHangup) {
    PtyTable table;
    auto screen = std::make_shared<Screen>();
    ASSERT_TRUE(table.spawn("k",
                            request("sh", "trap '' HUP; echo ready; while :; do sleep 1; done"),
                            screen->sink(table, "k")));
    // "ready" is printed after the trap is set. A kill before that would end the shell with the
    // hangup and the test would see the wrong signal.
    ASSERT_TRUE(screen->wait_text("ready"));
    EXPECT_TRUE(table.kill("k"));
    auto exit = screen->wait_exit();
    EXPECT_TRUE(exit["code"].is_null());
    // The hangup had no effect, so the table went on to SIGKILL. The single call to kill covers
    // both steps.
    EXPECT_EQ(exit["signal"], "Killed");
    EXPECT_FALSE(table.kill("k"));
}

TEST(PtySession, KillAllHangsUpEverySessionAndKillsWhatIgnoresIt) {
    PtyTable table;
    auto polite = std::make_shared<Screen>(), stubborn = std::make_shared<Screen>();
    ASSERT_TRUE(table.spawn("p", request("sh", "echo ready; while :; do sleep 1; done"),
                            polite->sink(table, "p")));
    ASSERT_TRUE(table.spawn("s",
                            request("sh", "trap '' HUP; echo ready; while :; do sleep 1; done"),
                            stubborn->sink(table, "s")));
    ASSERT_TRUE(polite->wait_text("ready"));
    ASSERT_TRUE(stubborn->wait_text("ready"));
    table.kill_all(std::chrono::milliseconds(500));
    // Checked without waiting: when kill_all returns, both ids are already gone, including that of
    // the session which sat through the grace time.
    EXPECT_FALSE(table.is_running("p"));
    EXPECT_FALSE(table.is_running("s"));
    EXPECT_EQ(polite->wait_exit()["signal"], "Hangup");
    EXPECT_EQ(stubborn->wait_exit()["signal"], "Killed");
}

TEST(PtySession, TheEnvironmentIsLayered) {
    PtyTable table;
    auto screen = std::make_shared<Screen>();
    PtySpawnRequest r = request("sh", "echo \"[$TERM|$COLORTERM|$TERM_PROGRAM|$VL_EXTRA]\"");
    // The request's own variables are applied last. TERM therefore replaces the terminal's
    // default, VL_EXTRA is added, and the two variables the request does not mention keep the
    // values set for every terminal.
    r.env = {{"TERM", "dumb"}, {"VL_EXTRA", "x y"}};
    ASSERT_TRUE(table.spawn("e", r, screen->sink(table, "e")));
    EXPECT_TRUE(screen->wait_text("[dumb|truecolor|Fennimar+|x y]")) << screen->text();
    screen->wait_exit();

    EXPECT_EQ(terminal_env(false).back(),
              (std::pair<std::string, std::string>{"LANG", "en_US.UTF-8"}));
    EXPECT_EQ(terminal_env(true).size(), 3u);
}

TEST(PtyCommand, FollowsTheShellAndTheCommand) {
    const std::optional<std::string> none;
    // With a command, `args` is ignored and the flags follow the shell: zsh runs as an interactive
    // login shell, csh gets a plain `-c`. Without a command the arguments are passed on as they
    // are. A missing or blank shell gives the default, and a given one is trimmed.
    const struct {
        std::optional<std::string> shell, command;
        std::optional<std::vector<std::string>> args;
        std::pair<std::string, std::vector<std::string>> expected;
    } cases[] = {
        {none, none, std::nullopt, {"/bin/dflt", {}}},
        {"  /bin/zsh ", none, std::vector<std::string>{}, {"/bin/zsh", {}}},
        {"fish", none, std::vector<std::string>{"-i"}, {"fish", {"-i"}}},
        {"/usr/bin/zsh",
         "ls",
         std::vector<std::string>{"ignored"},
         {"/usr/bin/zsh", {"-l", "-i", "-c", "ls"}}},
        {"/bin/csh", "ls", std::nullopt, {"/bin/csh", {"-c", "ls"}}},
        {"   ", "ls", std::nullopt, {"/bin/dflt", {"-c", "ls"}}},
    };
    for (const auto& c : cases) {
        PtySpawnRequest r;
        r.shell = c.shell;
        r.command = c.command;
        r.args = c.args;
        EXPECT_EQ(pty_command(r, "/bin/dflt"), c.expected) << c.shell.value_or("-");
    }
}

TEST(PtyRequest, SizesMustBeUnsigned16Bit) {
    // Cut down to 16 bits, 70000 would silently become 4464, so it is refused. A size of 0 lies
    // within the range here and is raised to 1 only when the session starts.
    EXPECT_EQ(PtySpawnRequest::from_json({{"cols", 70000u}, {"rows", 1u}}).error().message,
              "expected a whole number from 0 to 65535, got the number 70000");
    EXPECT_EQ(PtySpawnRequest::from_json({{"cols", 1u}}).error().message, "missing key `rows`");
    // A name containing `=` is refused. In an environment entry "A=B=c" the name ends at the first
    // equals sign, so it would set A to "B=c".
    EXPECT_FALSE(PtySpawnRequest::from_json({{"cols", 1u}, {"rows", 1u}, {"env", {{"A=B", "c"}}}})
                     .has_value());
}

TEST(ProgramLookup, LastMarkerWinsWithoutCarriageReturns) {
    // The login shell's own output may surround the marker, so lines without it are skipped and
    // the last marker counts. All trailing carriage returns are removed. A marker with nothing
    // after it gives an empty path, which is a different answer from no marker at all.
    const struct {
        std::string output;
        std::optional<std::string> path;
    } cases[] = {
        {"motd\n__VL_PATH__=/a:/b\n", "/a:/b"},
        {"__VL_PATH__=/old\nnoise\n__VL_PATH__=/new\r\r\n", "/new"},
        {"\n__VL_PATH__=\n", ""},
        {"PATH=/x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_login_path(c.output), c.path) << c.output;
}

// Points SHELL to a script in a temporary folder, so that the lookup asks that script for the
// login path and not the shell of whoever runs the tests.
class FakeLoginShell : public ::testing::Test {
  protected:
    // The script may ignore the arguments it is called with and print whatever the test needs. The
    // old SHELL is saved at this point, so each test calls this once, before any lookup.
    void use_shell(const std::string& script) {
        const std::string shell = dir_ / "fake-shell";
        vl::testing::write_file(shell, "#!/bin/sh\n" + script);
        std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
        if (const char* s = std::getenv("SHELL")) old_ = s;
        ::setenv("SHELL", shell.c_str(), 1);
    }
    // The body runs before dir_ is destroyed, so SHELL is put back while the script it names still
    // exists.
    ~FakeLoginShell() override {
        if (old_)
            ::setenv("SHELL", old_->c_str(), 1);
        else
            ::unsetenv("SHELL");
    }
    vl::testing::TempDir dir_;
    std::optional<std::string> old_;
};

TEST_F(FakeLoginShell, FindsAProgramOnlyTheLoginPathHolds) {
    const std::string bin = dir_ / "login-bin";
    vl::testing::write_file(bin + "/vl-stub-tool", "#!/bin/sh\n");
    std::filesystem::permissions(bin + "/vl-stub-tool", std::filesystem::perms::owner_all);
    vl::testing::write_file(bin + "/not-executable", "");
    // Prints a line of noise, then the marker line ending in a carriage return, so the lookup has
    // to cope with both.
    use_shell("printf 'profile noise\\n__VL_PATH__=%s\\r\\n' '" + bin + ":/usr/bin'\n");

    auto found = find_program("vl-stub-tool", kDeadline);
    EXPECT_EQ(found.path, bin + "/vl-stub-tool");
    EXPECT_TRUE(found.login_path_searched);
    EXPECT_EQ(found.json(), R"({"path":")" + bin + R"(/vl-stub-tool","loginPathSearched":true})");
    // The file lies in the same folder but lacks the execute permission, so its name alone is not
    // enough.
    EXPECT_FALSE(find_program("not-executable", kDeadline).path.has_value());
    // `sh` is on the ordinary PATH, which is tried first. The login shell is then not asked, and
    // the flag says so.
    auto on_path = find_program("sh", kDeadline);
    EXPECT_TRUE(on_path.path.has_value());
    EXPECT_FALSE(on_path.login_path_searched);

    // Another login shell has a PATH of its own; the one learnt from the first is not reused.
    const std::string other = dir_ / "other-bin";
    vl::testing::write_file(other + "/vl-stub-tool", "#!/bin/sh\n");
    std::filesystem::permissions(other + "/vl-stub-tool", std::filesystem::perms::owner_all);
    const std::string shell2 = dir_ / "fake-shell-2";
    // Offers a program of the same name in another folder. A path remembered without regard to the
    // shell would still lead to the first one.
    vl::testing::write_file(shell2, "#!/bin/sh\nprintf '__VL_PATH__=%s\\n' '" + other + "'\n");
    std::filesystem::permissions(shell2, std::filesystem::perms::owner_all);
    ::setenv("SHELL", shell2.c_str(), 1);
    EXPECT_EQ(find_program("vl-stub-tool", kDeadline).path, other + "/vl-stub-tool");
}

TEST_F(FakeLoginShell, AHangingProbeGivesNothing) {
    use_shell("sleep 100\n");
    // The script sleeps for 100 seconds, the probe gets 200 milliseconds. Running out of time
    // gives no path, the same as a shell that prints no marker.
    EXPECT_FALSE(probe_login_path(std::chrono::milliseconds(200)).has_value());
}

}  // namespace
}  // namespace pty_session_test
