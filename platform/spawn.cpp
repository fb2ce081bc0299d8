#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "core/fsx.hpp"

namespace vl::platform {

namespace {

[[noreturn]] void child_fail(int report_fd, int err) {
    (void)!::write(report_fd, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

std::expected<pid_t, int> spawn_child(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& cwd) {
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    for (const auto& a : args) owned.push_back(a);
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devnull) return std::unexpected(errno);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
    UniqueFd report_read(report[0]), report_write(report[1]);

    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(errno);
    if (pid == 0) {
        int rw = report_write.get();
        ::setsid();  // a terminal's signals stay with us, not with the started program
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);  // ignored in this process, see fsx
        for (int fd = 0; fd < 3; ++fd)
            if (::dup2(devnull.get(), fd) < 0) child_fail(rw, errno);
        // Everything above 2 goes, except the close-on-exec pipe that reports a failed exec.
        if (rw > 3) ::close_range(3, static_cast<unsigned>(rw - 1), 0);
        ::close_range(static_cast<unsigned>(rw + 1), UINT_MAX, 0);
        if (::chdir(cwd.c_str()) != 0) child_fail(rw, errno);
        ::execvp(argv[0], argv.data());
        child_fail(rw, errno);
    }
    report_write.reset();
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report_read.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof err)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(err);
    }
    return pid;
}

void spawn_detached(pid_t child) {
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace vl::platform
