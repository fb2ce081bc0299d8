#include "app/services/handover.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace vl::app::handover {
namespace handover_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// A later launch in a process of its own. It forks at once, while the test has no other thread
// yet, and sends when told to: a child forked beside running threads can find the allocator's
// lock held by one of them and hang for good (seen under AddressSanitizer).
class LaterLaunch {
  public:
    LaterLaunch(const std::string& path, const Message& message, uid_t as_user = 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char go = 0;
            if (::read(fds[0], &go, 1) != 1) ::_exit(3);
            if (as_user != 0 && (::setgid(as_user) != 0 || ::setuid(as_user) != 0)) ::_exit(2);
            ::_exit(send(path, message) ? 0 : 1);
        }
        ::close(fds[0]);
        go_ = fds[1];
    }
    LaterLaunch(const LaterLaunch&) = delete;
    LaterLaunch& operator=(const LaterLaunch&) = delete;
    ~LaterLaunch() {
        if (go_ >= 0) ::close(go_);  // the child reads end of file and leaves
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    // Sends and waits for the child: its exit code (0 when the message was taken), or -1.
    int run() {
        if (pid_ <= 0 || go_ < 0) return -1;
        const bool told = ::write(go_, "g", 1) == 1;
        ::close(go_);
        go_ = -1;
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (!told || done <= 0 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
};

TEST_F(HandoverTest, SecondProcessHandsOverItsArguments) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    LaterLaunch launch(*path, Message{{"prog", "a.txt", "-n3"}, "/work/here"});
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Message> got;
    auto server = Server::start(*path, [&](Message m) {
        std::lock_guard lock(mu);
        got.push_back(std::move(m));
        cv.notify_all();
    });
    ASSERT_TRUE(server) << server.error().message;

    EXPECT_EQ(launch.run(), 0);
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0].cwd, "/work/here");
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"prog", "a.txt", "-n3"}));
}

// The server answers a launch before it hands the message on, so the handler may run a little
// after the sender has its answer.
bool calls_reach(const std::atomic<int>& calls, int want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls.load() < want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return calls.load() == want;
}

int connect_raw(const std::string& path, int fd = -1) {
    if (fd < 0) fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(HandoverTest, SlowClientsDoNotHoldUpARealSecondLaunch) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    LaterLaunch launch(*path, Message{{"prog", "a.txt"}, "/work"});
    std::atomic<int> calls{0};
    auto server = Server::start(*path, [&](Message) { ++calls; });
    ASSERT_TRUE(server);
    // One client trickles a byte now and then, another says nothing at all.
    int silent = connect_raw(*path);
    int slow = connect_raw(*path);
    ASSERT_GE(silent, 0);
    ASSERT_GE(slow, 0);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const std::string message = encode(Message{{"prog", std::string(4000, 'x')}, "/"});
        for (std::size_t i = 0; i < message.size() && !stop; ++i) {
            if (::send(slow, &message[i], 1, MSG_NOSIGNAL) != 1) break;
            for (int t = 0; t < 15 && !stop; ++t) std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_EQ(launch.run(), 0);
    stop = true;
    trickle.join();
    ::close(silent);
    ::close(slow);
    EXPECT_TRUE(calls_reach(calls, 1));
}

TEST_F(HandoverTest, RunningOutOfDescriptorsRefusesTheLaunchInsteadOfHanging) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    LaterLaunch later(*path, Message{{"prog", "c.txt"}, "/"});
    std::atomic<int> calls{0};
    auto server = Server::start(*path, [&](Message) { ++calls; });
    ASSERT_TRUE(server);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // The client's socket is made before this process runs out of descriptors and connects
    // after, so the server cannot accept it.
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    timeval tv{30, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<int> filler;
    rlimit tight = old;
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(connect_raw(*path, client), client);
    // The server may already have refused it; then the send fails instead of the answer.
    const std::string bytes = encode(Message{{"prog", "b.txt"}, "/"});
    const ssize_t sent = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const int send_errno = errno;
    char ack = 0;
    const ssize_t got = sent < 0 ? -1 : ::recv(client, &ack, 1, 0);
    const int recv_errno = sent < 0 ? send_errno : errno;
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    ::close(client);
    // Closed without an answer (end of stream or reset), not left waiting until the client's
    // own time-out.
    EXPECT_TRUE(got == 0 || (got < 0 && (recv_errno == ECONNRESET || recv_errno == EPIPE)))
        << "recv " << got << " errno " << recv_errno;
    EXPECT_EQ(calls.load(), 0);
    // With descriptors back, launches hand over again.
    EXPECT_EQ(later.run(), 0);
    EXPECT_TRUE(calls_reach(calls, 1));
}

TEST_F(HandoverTest, SocketIsPrivateWhateverTheUmask) {
    auto path = socket_path((root_ / "config").string());
    ASSERT_TRUE(path);
    const mode_t old = ::umask(0);
    auto server = Server::start(*path, [](Message) {});
    struct stat st {};
    const int rc = ::stat(path->c_str(), &st);
    // Starting the server leaves the process's umask alone.
    EXPECT_EQ(::umask(old), 0u);
    ASSERT_TRUE(server);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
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
    // Root can pass the folder's permission check; the peer check must still refuse.
    LaterLaunch nobody(*path, Message{{"prog", "x"}, "/"}, 65534);
    std::atomic<int> calls{0};
    auto server = Server::start(*path, [&](Message) { ++calls; });
    ASSERT_TRUE(server);
    EXPECT_EQ(nobody.run(), 1);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace handover_test
}  // namespace vl::app::handover
