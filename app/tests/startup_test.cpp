// Start-up of the real program as a second process: the instance decision, the hand-over to
// a running primary (played here by the test, holding the lock and the socket), and the
// exit status when the application cannot be built (no display in these tests).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "app/services/handover.hpp"
#include "core/instance.hpp"
#include "core/tests/build_bin.hpp"

namespace vl::app {
namespace startup_test {
namespace {

namespace fs = std::filesystem;

// Starts the built fennimar-plus binary as a child process and checks its exit status, its stderr
// and what reaches a hand-over socket. SetUp makes a directory tree shared by both sides: the
// child finds it through its environment, the test through XDG_RUNTIME_DIR and config_dir_. A test
// that plays the primary takes the lock and starts the server before it calls launch, which blocks
// until the child has exited. The child is given no display variable, so one that goes on to build
// its window ends with 101.
struct Exit {
    int status = -1;
    std::string err;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process reuse the same path, so TearDown has to remove the tree.
        root_ = fs::temp_directory_path() / ("vl-startup-" + std::to_string(::getpid()));
        for (auto d : {"home", "config", "runtime", "work"}) fs::create_directories(root_ / d);
        // The XDG rules ask for a runtime directory open to its owner only; create_directories
        // would leave the mode to the umask.
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        config_dir_ = (root_ / "config" / "io.fennimar.plus").string();
        // The primary played by this test must find the socket where the program looks.
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }

    Exit launch(std::vector<std::string> args, const std::string& stdin_text = "") {
        std::string exe = vl::testing::build_bin_dir() + "/fennimar-plus";
        // The child inherits nothing: this is its whole environment.
        std::vector<std::string> env = {"HOME=" + (root_ / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=/usr/bin:/bin"};
        args.insert(args.begin(), exe);
        // These arrays point into the strings of args and env, so neither vector may change from
        // here on.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int err_pipe[2], in_pipe[2];
        // Close-on-exec keeps the parent's pipe ends out of the child, while the copies made by
        // dup2 stay open. Otherwise the child would hold the write end of its own stdin and never
        // see its end.
        EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
        posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
        posix_spawn_file_actions_addchdir_np(&fa, (root_ / "work").c_str());
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(err_pipe[1]);
        ::close(in_pipe[0]);
        [[maybe_unused]] auto n = ::write(in_pipe[1], stdin_text.data(), stdin_text.size());
        ::close(in_pipe[1]);
        Exit out;
        char buf[4096];
        ssize_t got;
        // Ends once no write end is open, which is why the parent closed its copy first. Reading
        // before waitpid keeps a child with much output from blocking on a full pipe.
        while ((got = ::read(err_pipe[0], buf, sizeof buf)) > 0)
            out.err.append(buf, static_cast<std::size_t>(got));
        ::close(err_pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit codes stop at 255, so a death by signal stands apart: signal 11 gives 1011.
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return out;
    }

    fs::path root_;
    std::string config_dir_;
};

TEST_F(StartupTest, WithoutADisplayTheApplicationCannotBeBuilt) {
    Exit e = launch({"a.txt"});
    EXPECT_EQ(e.status, 101);
    EXPECT_NE(e.err.find("failed to build the Fennimar+ application"), std::string::npos) << e.err;
    // It got as far as the instance decision: the lock file exists.
    EXPECT_TRUE(fs::exists(config_dir_ + "/instance.lock"));
}

TEST_F(StartupTest, SecondLaunchHandsOverToThePrimaryAndLeaves) {
    // Held until the test ends, so the launched process finds the primary's place taken.
    auto lock = instance::PrimaryLock::acquire(config_dir_);
    ASSERT_TRUE(std::holds_alternative<instance::PrimaryLock>(lock));
    auto path = handover::socket_path(config_dir_);
    ASSERT_TRUE(path);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<handover::Message> got;
    // The handler uses mu, cv and got by reference; they are declared before the server and so
    // outlive it.
    auto server = handover::Server::start(*path, [&](handover::Message m) {
        std::lock_guard l(mu);
        got.push_back(std::move(m));
        cv.notify_all();
    });
    ASSERT_TRUE(server);

    Exit e = launch({"b.txt", "-n4", "c.txt"});
    // Status 0 without a display shows that the child left before it tried to build the
    // application.
    EXPECT_EQ(e.status, 0) << e.err;
    std::unique_lock l(mu);
    // The child may be gone before the handler has run, hence the wait of up to five seconds.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0].cwd, (root_ / "work").string());
    // Four, not three: launch puts the executable's path in front, and the comparison below skips
    // it.
    ASSERT_EQ(got[0].args.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got[0].args.begin() + 1, got[0].args.end()),
              (std::vector<std::string>{"b.txt", "-n4", "c.txt"}));
    // The handler needs this mutex if a further message comes, and this thread locks it again
    // below.
    l.unlock();

    // An extra instance at once (-multiInst, or "-") neither hands over nor waits for the lock;
    // here it runs on until it needs the display.
    for (auto args :
         {std::vector<std::string>{"-multiInst", "d.txt"}, std::vector<std::string>{"-"}}) {
        Exit extra = launch(args, "piped text");
        EXPECT_EQ(extra.status, 101) << args[0];
    }
    std::lock_guard l2(mu);
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(StartupTest, MultiSettingMeansNoHandOver) {
    fs::create_directories(config_dir_);
    // The settings begin with a UTF-8 byte order mark, so the value takes effect only if the
    // reader accepts one.
    std::ofstream(config_dir_ + "/settings.json")
        << "\xEF\xBB\xBF{\"app.multiInstance\": \"multi\"}";
    auto lock = instance::PrimaryLock::acquire(config_dir_);
    ASSERT_TRUE(std::holds_alternative<instance::PrimaryLock>(lock));
    auto path = handover::socket_path(config_dir_);
    ASSERT_TRUE(path);
    std::atomic<int> calls{0};
    auto server = handover::Server::start(*path, [&](handover::Message) { ++calls; });
    ASSERT_TRUE(server);
    // The primary is there to be found, yet the child runs on to the point where it needs a
    // display.
    EXPECT_EQ(launch({"e.txt"}).status, 101);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace startup_test
}  // namespace vl::app
