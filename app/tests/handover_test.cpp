#include "app/handover.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

namespace vl::app::handover {
namespace {

namespace fs = std::filesystem;

TEST(HandoverWire, RoundTripsBytesAndRefusesMalformedMessages) {
    Message m{{"/usr/bin/fennimar-plus", "a b", "", "bad\xff"}, "/tmp/x"};
    std::string bytes = encode(m);
    auto back = decode(std::string_view(bytes).substr(4));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, m.args);
    EXPECT_EQ(back->cwd, m.cwd);
    std::string body = bytes.substr(4);
    EXPECT_FALSE(decode(body.substr(0, body.size() - 1)));
    EXPECT_FALSE(decode(body + "x"));
    std::string huge_count = body;
    huge_count[3] = '\x7f';
    EXPECT_FALSE(decode(huge_count));
}

class HandoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vl-ho-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "runtime");
        fs::create_directories(root_ / "config");
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(HandoverTest, SocketLivesInAPrivateFolder) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    struct stat st {};
    ASSERT_EQ(::stat(fs::path(*path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A different configuration directory is a different instance.
    EXPECT_NE(*path, *socket_path((root_ / "other").string()));
    // A shared folder that others can enter is refused; the config dir is used instead.
    fs::create_directories(root_ / "runtime" / "io.fennimar.plus");
    ::chmod((root_ / "runtime" / "io.fennimar.plus").c_str(), 0777);
    auto fallback = socket_path((root_ / "config").string());
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback, (root_ / "config" / ".handover" / "instance.sock").string());
}

TEST_F(HandoverTest, SecondProcessHandsOverItsArguments) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Message> got;
    auto server = Server::start(*path, [&](Message m) {
        std::lock_guard lock(mu);
        got.push_back(std::move(m));
        cv.notify_all();
    });
    ASSERT_TRUE(server) << server.error().message;

    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = send(*path, Message{{"prog", "a.txt", "-n3"}, "/work/here"});
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0].cwd, "/work/here");
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"prog", "a.txt", "-n3"}));
}

TEST_F(HandoverTest, NoServerMeansNoHandOver) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    EXPECT_FALSE(send(*path, Message{{"prog"}, "/"}));
}

TEST_F(HandoverTest, OtherUsersAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    std::atomic<int> calls{0};
    auto server = Server::start(*path, [&](Message) { ++calls; });
    ASSERT_TRUE(server);
    // Root can pass the folder's permission check; the peer check must still refuse.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(send(*path, Message{{"prog", "x"}, "/"}) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace vl::app::handover
