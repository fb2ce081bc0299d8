// Termination signals delivered to a real child process: the child is this test binary
// re-run with a filter that selects SignalChild.Run.

#include "app/host/shutdown.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Checks how the program reacts to SIGTERM, SIGINT and SIGHUP, first as a plain decision table and
// then with real signals. For the latter, SignalProcess starts the child with its mode letters in
// the environment and its stdout on a pipe, and the tests judge it by the control bytes it writes
// and by its exit status. The constructor waits for the ready byte, because a signal sent before
// the listener is installed would meet the default action instead. In an ordinary run the child
// test finds no mode variable and skips itself.
extern char** environ;

namespace vl::app::shutdown {
namespace shutdown_test {
namespace {

using namespace std::chrono_literals;

constexpr char kReady = '\x01', kQuit = '\x02', kConfirmed = '\x03';

TEST(SignalDecision, Table) {
    struct Case {
        int sig;
        // The signals that arrived earlier, without the one being decided.
        std::vector<int> seen;
        bool ready;
        Action action;
        int code;
    };
    // Forced exits use 128 plus the signal number: SIGTERM is 15 and gives 143, SIGINT is 2 and
    // gives 130, SIGHUP is 1 and gives 129. Once ready, a first signal starts the quit flow, a
    // different one after it is ignored, and one already in the list ends the process.
    const Case cases[] = {
        {SIGTERM, {}, false, Action::exit_now, 143},
        {SIGINT, {}, true, Action::quit_flow, 0},
        {SIGINT, {SIGINT}, true, Action::exit_now, 130},
        {SIGINT, {SIGTERM}, true, Action::ignore, 0},
        {SIGINT, {SIGTERM, SIGINT}, true, Action::exit_now, 130},
        {SIGHUP, {SIGTERM}, false, Action::exit_now, 129},
    };
    for (const auto& c : cases) {
        auto d = decide(c.sig, c.seen, c.ready);
        EXPECT_EQ(d.action, c.action) << c.sig;
        // The code means something only for a forced exit; the zeros in the other rows are not
        // compared.
        if (c.action == Action::exit_now) {
            EXPECT_EQ(d.exit_code, c.code) << c.sig;
        }
    }
}

// The child: installs the listener and reports on stdout with control bytes that gtest never
// prints (kReady, kQuit, kConfirmed). VL_SIGCHILD holds the mode letters: r = front end ready, x =
// the application exits with 0 once the quit is confirmed, i = SIGTERM ignored at start, l = the
// child sends itself SIGTERM and becomes ready straight after, before the listener can act.
TEST(SignalChild, Run) {
    const char* mode_env = std::getenv("VL_SIGCHILD");
    if (!mode_env) GTEST_SKIP() << "only runs as a child of the signal tests";
    const std::string mode = mode_env;
    // This has to come before the listener is installed, which must find the signal ignored and
    // leave it so.
    if (mode.find('i') != std::string::npos) ::signal(SIGTERM, SIG_IGN);
    // A direct write skips stdio's buffer, so a mark reaches the pipe at once and isn't lost when
    // the process ends through _exit.
    auto say = [](char c) { [[maybe_unused]] auto n = ::write(1, &c, 1); };
    QuitControls controls;
    static std::atomic<bool> ready{false};
    ready = mode.find('r') != std::string::npos;
    const bool exits = mode.find('x') != std::string::npos;
    controls.frontend_ready = &ready;
    controls.request_quit = [&] { say(kQuit); };
    // Without the letter x this returns and the process lives on, which leaves the watchdog to
    // force the exit.
    controls.confirm_and_exit = [&, exits] {
        say(kConfirmed);
        if (exits) ::_exit(0);
    };
    // Short enough that the whole watchdog sequence fits in the five seconds the tests allow.
    controls.watchdog_step = 300ms;
    ASSERT_TRUE(install_signal_listener(controls));
    say(kReady);
    if (mode.find('l') != std::string::npos) {
        ::raise(SIGTERM);  // the handler has run when this returns
        // Had the signal been judged only when the listener reads it, it could find the flag true
        // and start the quit flow instead of exiting.
        ready = true;
    }
    // pause() returns after each handled signal, so the loop keeps the child alive until something
    // else ends it.
    for (;;) ::pause();
}

class SignalProcess {
  public:
    explicit SignalProcess(const std::string& mode) {
        int fds[2];
        // Both ends close on exec; only the duplicate placed on descriptor 1 stays open in the
        // child.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::string env_mode = "VL_SIGCHILD=" + mode;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        // The vector holds bare pointers, so env_mode has to outlive the spawn call, and the list
        // must end with a null pointer.
        env.push_back(env_mode.data());
        env.push_back(nullptr);
        std::string filter = "--gtest_filter=SignalChild.Run";
        char exe[] = "/proc/self/exe";
        char* argv[] = {exe, filter.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, exe, &fa, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // The parent's write end is closed by now, so reading reports end of file once the child
        // is gone.
        out_ = fds[0];
        // gtest prints its banner first; wait for the ready mark.
        EXPECT_TRUE(wait_for(kReady, 10s));
    }
    ~SignalProcess() {
        // A child already collected must not be signalled, since its process id may belong to
        // another process by then.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    void signal(int sig) { ::kill(pid_, sig); }
    bool wait_for(char mark, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Bytes read earlier are kept, so a mark counts whenever it arrived, even if the child
            // has exited since.
            if (seen_.find(mark) != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return seen_.find(mark) != std::string::npos;
            seen_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // The exit status, or -1 when the child is still running after `limit`.
    int exit_status(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by an uncaught signal is moved above 1000, so SIGTERM's default action
                // gives 1015 and can't pass for the listener's exit code 143.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string seen_;
};

TEST(Signals, BeforeTheFrontEndIsReadyEndAtOnce) {
    SignalProcess child("");
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_status(5s), 143);
    EXPECT_FALSE(child.wait_for(kQuit, 100ms));
}

TEST(Signals, JudgedByTheStateWhenTheyArriveNotWhenTheyAreRead) {
    SignalProcess child("l");
    EXPECT_EQ(child.exit_status(5s), 143);
    EXPECT_FALSE(child.wait_for(kQuit, 100ms));
}

TEST(Signals, SecondSameSignalForcesExit) {
    SignalProcess child("r");
    child.signal(SIGINT);
    // Waiting for the quit mark keeps the two signals apart: a second SIGINT sent while the first
    // is still pending would merge with it.
    EXPECT_TRUE(child.wait_for(kQuit, 5s));
    child.signal(SIGINT);
    EXPECT_EQ(child.exit_status(5s), 130);
}

TEST(Signals, DifferentSignalIsIgnoredUntilItComesAgain) {
    SignalProcess child("r");
    child.signal(SIGTERM);
    EXPECT_TRUE(child.wait_for(kQuit, 5s));
    child.signal(SIGINT);
    // The 150 ms wait ends before the first 300 ms watchdog step, so a child still running here
    // shows that the SIGINT was ignored.
    EXPECT_EQ(child.exit_status(150ms), -1);
    child.signal(SIGINT);
    EXPECT_EQ(child.exit_status(5s), 130);
}

TEST(Signals, WatchdogConfirmsThenForcesExit) {
    SignalProcess confirmed("rx");
    confirmed.signal(SIGHUP);
    // Nobody confirms the quit here, so the watchdog does it after a step, and the child's
    // callback then exits with 0.
    EXPECT_EQ(confirmed.exit_status(5s), 0);
    EXPECT_TRUE(confirmed.wait_for(kConfirmed, 1s));

    SignalProcess stuck("r");
    stuck.signal(SIGHUP);
    EXPECT_EQ(stuck.exit_status(5s), 129);
    EXPECT_TRUE(stuck.wait_for(kConfirmed, 1s));
}

TEST(Signals, SignalIgnoredAtStartStaysIgnored) {
    SignalProcess child("i");
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_status(300ms), -1);
    // The front end isn't ready in this mode, so SIGINT ends the child at once and shows that the
    // listener works for the other signals.
    child.signal(SIGINT);
    EXPECT_EQ(child.exit_status(5s), 130);
}

}  // namespace
}  // namespace shutdown_test
}  // namespace vl::app::shutdown
