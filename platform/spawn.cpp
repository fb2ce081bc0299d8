#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace vl::platform {

namespace {

[[noreturn]] void child_fail(int report_fd, int err) {
    (void)!::write(report_fd, &err, sizeof err);
    ::_exit(127);
}

// Child descriptors above this number are free while the handed ones are moved into place.
constexpr int kStaging = 1000;

struct Pipe {
    UniqueFd read, write;
};

std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, const char* cwd,
                             const int stdio[3], const std::vector<std::pair<int, int>>& handed,
                             int rw) {
    ::setsid();  // a terminal's signals stay with us, not with the started program
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);                   // ignored in this process, see fsx
    rw = ::fcntl(rw, F_DUPFD_CLOEXEC, kStaging);  // out of the way of the handed numbers
    if (rw < 0) ::_exit(127);
    // Staged copies first, so that a source numbered like another target is not overwritten.
    int staged[16];
    std::size_t count = std::min<std::size_t>(handed.size(), 16);
    for (std::size_t i = 0; i < count; ++i) {
        staged[i] = ::fcntl(handed[i].first, F_DUPFD_CLOEXEC, kStaging);
        if (staged[i] < 0) child_fail(rw, errno);
    }
    int std_staged[3];
    for (int fd = 0; fd < 3; ++fd) {
        std_staged[fd] = ::fcntl(stdio[fd], F_DUPFD_CLOEXEC, kStaging);
        if (std_staged[fd] < 0) child_fail(rw, errno);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(std_staged[fd], fd) < 0) child_fail(rw, errno);
    for (std::size_t i = 0; i < count; ++i)
        if (::dup2(staged[i], handed[i].second) < 0) child_fail(rw, errno);
    // Everything above 2 goes except the handed descriptors and the close-on-exec pipe that
    // reports a failed exec; the staged copies are close-on-exec.
    int keep[18];
    std::size_t nkeep = 0;
    keep[nkeep++] = rw;
    for (std::size_t i = 0; i < count; ++i) keep[nkeep++] = handed[i].second;
    std::sort(keep, keep + nkeep);
    unsigned from = 3;
    for (std::size_t i = 0; i < nkeep; ++i) {
        auto k = static_cast<unsigned>(keep[i]);
        if (k > from) ::close_range(from, k - 1, 0);
        if (k + 1 > from) from = k + 1;
    }
    ::close_range(from, UINT_MAX, 0);
    if (::chdir(cwd) != 0) child_fail(rw, errno);
    if (envp)
        ::execvpe(argv[0], argv, envp);
    else
        ::execvp(argv[0], argv);
    child_fail(rw, errno);
}

// This process's environment with `extra` set on top; built before the fork, which allows no
// allocation in the child.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        auto name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const auto& kv) { return kv.first == name; });
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

std::expected<PipedChild, int> spawn_piped(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::string& cwd, const ChildIo& io) {
    if (io.handed.size() > 16) return std::unexpected(EINVAL);
    for (const auto& [from, to] : io.handed)
        if (to < 3 || to >= kStaging || from < 0) return std::unexpected(EINVAL);
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    for (const auto& a : args) owned.push_back(a);
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_owned;
    std::vector<char*> envp;
    if (!io.env.empty()) {
        env_owned = merged_environment(io.env);
        for (auto& e : env_owned) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devnull) return std::unexpected(errno);
    Pipe in, out, err;
    for (auto [wanted, pipe] : {std::pair{io.pipe_stdin, &in}, std::pair{io.pipe_stdout, &out},
                                std::pair{io.pipe_stderr, &err}}) {
        if (!wanted) continue;
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        *pipe = std::move(*p);
    }
    const int stdio[3] = {in.read ? in.read.get() : devnull.get(),
                          out.write ? out.write.get() : devnull.get(),
                          err.write ? err.write.get() : devnull.get()};
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());

    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(errno);
    if (pid == 0)
        exec_child(argv.data(), envp.empty() ? nullptr : envp.data(), cwd.c_str(), stdio, io.handed,
                   report->write.get());
    report->write.reset();
    int failure = 0;
    ssize_t n;
    do {
        n = ::read(report->read.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(failure);
    }
    return PipedChild{pid, std::move(in.write), std::move(out.read), std::move(err.read)};
}

std::expected<pid_t, int> spawn_child(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& cwd) {
    auto child = spawn_piped(program, args, cwd, {});
    if (!child) return std::unexpected(child.error());
    return child->pid;
}

void spawn_detached(pid_t child) {
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace vl::platform
