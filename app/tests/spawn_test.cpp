// The spawn helper: pipes, descriptors handed over by number, and nothing else leaking.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/spawn.hpp"

namespace spawn_test {
namespace {

using namespace vl;

// Starts real programs through spawn_piped and checks what they inherit, which error a failed
// start gives and when they end. The output of a child is collected until end of file, so each
// test must first close the pipe ends that would keep the child reading. Success yields the
// child's process id and the parent's pipe ends; failure yields an errno value and no child to
// wait for.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

TEST(SpawnPiped, HandsOverDescriptorsByNumberAndClosesTheRest) {
    // Two files whose own numbers may collide with the numbers they get in the child.
    int a[2], b[2];
    ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
    UniqueFd a_read(a[0]), a_write(a[1]), b_read(b[0]), b_write(b[1]);
    // Three bytes fit into the pipe's buffer, so the write doesn't block although nobody reads
    // yet.
    ASSERT_EQ(::write(a_write.get(), "AAA", 3), 3);
    ASSERT_EQ(::write(b_write.get(), "BBB", 3), 3);
    // With the write ends closed, each cat in the child reaches end of file after its three bytes
    // instead of waiting for more.
    a_write.reset();
    b_write.reset();
    // A descriptor without close-on-exec must not reach the child either.
    UniqueFd stray(::open("/dev/null", O_RDONLY));

    platform::ChildIo io;
    io.pipe_stdin = true;
    io.pipe_stdout = true;
    io.pipe_stderr = true;
    // Each pair is the descriptor here and its number in the child. The later pipe gets the lower
    // number, so copying them one by one could overwrite a source that is still needed.
    io.handed = {{a_read.get(), 4}, {b_read.get(), 3}};
    auto child = platform::spawn_piped(
        "sh", {"-c", "cat <&3; cat <&4; cat; ls /proc/self/fd | sort -n | tr '\\n' ' ' >&2"}, "/",
        io);
    ASSERT_TRUE(child.has_value());
    ASSERT_EQ(::write(child->in.get(), "in", 2), 2);
    // The third cat reads stdin to its end, so this must be closed before read_all or both sides
    // would wait forever.
    child->in.reset();
    // Descriptor 3 carries the second pipe, 4 the first, and stdin comes last, in the order of the
    // script.
    EXPECT_EQ(read_all(child->out.get()), "BBBAAAin");
    // 0, 1, 2, the handed 3 and 4, and the one ls opens for listing.
    std::string fds = read_all(child->err.get());
    EXPECT_TRUE(fds.starts_with("0 1 2 3 4 ")) << fds;
    // Twelve characters leave room for one more single-digit number after 4, so a leaked
    // descriptor would make the list too long.
    EXPECT_LE(fds.size(), std::string("0 1 2 3 4 5 ").size()) << fds;
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto missing = platform::spawn_piped("no-such-program-here", {}, "/", io);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(SpawnPiped, StartFailuresGiveTheirErrno) {
    char tmpl[] = "/tmp/vl-spawn-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string plain = (dir / "not-executable").string();
    // The content is a proper script, so the missing execute bit is the only reason the last case
    // gives EACCES.
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    struct Case {
        std::string program, cwd;
        // A missing working folder gives ENOENT just like a missing program, even though sh itself
        // exists.
        int error;
    } cases[] = {
        {"no-such-program-here", "/", ENOENT},
        {"/no/such/program", "/", ENOENT},
        {"sh", (dir / "missing").string(), ENOENT},
        {plain, "/", EACCES},
    };
    for (const auto& c : cases) {
        auto child = platform::spawn_piped(c.program, {}, c.cwd, {});
        ASSERT_FALSE(child.has_value()) << c.program << " in " << c.cwd;
        EXPECT_EQ(child.error(), c.error) << c.program << " in " << c.cwd;
    }
    std::filesystem::remove_all(dir);
}

// The parent-death signal follows the thread that started the child.
TEST(SpawnPiped, AChildThatDiesWithItsParentEndsWithTheStartingThread) {
    pid_t pid = -1;
    // The thread ends right after the start while the process lives on. A failed ASSERT in it
    // leaves only the lambda, and pid then stays -1 for the check after the join.
    std::thread([&] {
        platform::ChildIo io;
        io.die_with_parent = true;
        auto child = platform::spawn_piped("sleep", {"600"}, "/", io);
        ASSERT_TRUE(child.has_value());
        pid = child->pid;
    }).join();
    ASSERT_GT(pid, 0);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Zero means the child is still running. It would sleep for 600 seconds, so ending within 30
    // can't be its own doing.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the child outlived the thread that started it";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace spawn_test
