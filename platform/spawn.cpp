#include "platform/spawn.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

extern char** environ;

namespace vl::platform {

namespace {

// Highest descriptor number a child may be handed.
constexpr int kMaxTarget = 999;
constexpr std::size_t kMaxHanded = 16;

struct Pipe {
    UniqueFd read, write;
};

Expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Sources are copied above every target before they move into place, so that no source is
// overwritten by another one's target. Just above, not far above: a descriptor table grown in a
// threaded process costs the kernel a grace period at every start.
Expected<UniqueFd, int> staged_copy(int fd, int floor) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (copy < 0) return std::unexpected(errno);
    return UniqueFd(copy);
}

// Everything the child needs, prepared before it starts: between clone and exec the child shares
// this process's memory, so it may neither allocate nor take a lock.
struct ChildPlan {
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* path = nullptr;  // PATH to search when the program has no "/"
    const char* cwd = nullptr;
    const char* terminal = nullptr;
    const std::pair<int, int>* moves = nullptr;  // staged sources (above every target) to targets
    std::size_t move_count = 0;
    const int* kept = nullptr;  // targets above 2, sorted
    std::size_t kept_count = 0;
    bool own_session = true;
    bool die_with_parent = false;
    pid_t parent = 0;
    sigset_t defaults;
    int error = 0;  // set by a child that could not start
};

// The child's code runs on a stack that is unmapped once it has started; with AddressSanitizer
// its frames, never returned from, would leave that memory marked as poisoned.
#define VL_CHILD_CODE __attribute__((no_sanitize_address))

[[noreturn]] VL_CHILD_CODE void child_failed(ChildPlan& plan, int error) {
    plan.error = error;
    ::_exit(127);
}

// Closes every descriptor from `from` up to and including `to`.
VL_CHILD_CODE int close_between(unsigned from, unsigned to) {
    if (::close_range(from, to, 0) == 0) return 0;
    if (errno != ENOSYS) return errno;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return errno;
    const unsigned last = std::min<rlim_t>(to, limit.rlim_cur);
    for (unsigned fd = from; fd <= last && fd >= from; ++fd) ::close(static_cast<int>(fd));
    return 0;
}

// The program's path search as the shell does it, without the shell's fallback of running a
// file that is no executable as a script.
[[noreturn]] VL_CHILD_CODE void exec_program(ChildPlan& plan) {
    const char* file = plan.argv[0];
    if (std::strchr(file, '/')) {
        ::execve(file, plan.argv, plan.envp);
        child_failed(plan, errno);
    }
    const std::size_t file_len = std::strlen(file);
    const char* path = plan.path ? plan.path : "/bin:/usr/bin";
    char full[PATH_MAX];
    bool denied = false;
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        if (!end) end = dir + std::strlen(dir);
        const std::size_t dir_len = static_cast<std::size_t>(end - dir);
        if (dir_len + 1 + file_len + 1 <= sizeof full) {
            std::size_t n = 0;
            if (dir_len > 0) {  // an empty entry is the current folder
                std::memcpy(full, dir, dir_len);
                n = dir_len;
                full[n++] = '/';
            }
            std::memcpy(full + n, file, file_len + 1);
            ::execve(full, plan.argv, plan.envp);
            switch (errno) {
                case EACCES:
                    denied = true;
                    break;
                case ENOENT:
                case ESTALE:
                case ENOTDIR:
                case ENODEV:
                case ETIMEDOUT:
                case ENAMETOOLONG:
                    break;
                default:
                    child_failed(plan, errno);
            }
        }
        if (*end == '\0') break;
        dir = end;
    }
    child_failed(plan, denied ? EACCES : ENOENT);
}

VL_CHILD_CODE int child_main(void* arg) {
    ChildPlan& plan = *static_cast<ChildPlan*>(arg);
    // Our handlers and ignored signals must not reach the child: an ignored SIGPIPE breaks
    // `yes | head`, a blocked SIGINT makes Ctrl+C in the child do nothing. Until exec a handler
    // would run here, on this process's memory, so every handled signal goes back to default.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
        const bool ignored = old.sa_handler == SIG_IGN;
        if (old.sa_handler == SIG_DFL || (ignored && !sigismember(&plan.defaults, sig))) continue;
        ::sigaction(sig, &dfl, nullptr);
    }
    if (plan.own_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) child_failed(plan, errno);
    if (plan.die_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_failed(plan, errno);
        // The parent may have gone before the request took effect.
        if (::getppid() != plan.parent) ::_exit(127);
    }
    if (plan.terminal) {
        const int fd = ::open(plan.terminal, O_RDWR);
        if (fd < 0) child_failed(plan, errno);
        if (fd != 0) {
            if (::dup2(fd, 0) < 0) child_failed(plan, errno);
            ::close(fd);
        }
        for (int target : {1, 2})
            if (::dup2(0, target) < 0) child_failed(plan, errno);
    }
    for (std::size_t i = 0; i < plan.move_count; ++i)
        if (::dup2(plan.moves[i].first, plan.moves[i].second) < 0) child_failed(plan, errno);
    // Everything else above 2 is closed, whether or not it was opened close-on-exec.
    unsigned next = 3;
    for (std::size_t i = 0; i < plan.kept_count; ++i) {
        const unsigned k = static_cast<unsigned>(plan.kept[i]);
        if (next < k)
            if (int rc = close_between(next, k - 1)) child_failed(plan, rc);
        next = k + 1;
    }
    if (int rc = close_between(next, ~0U)) child_failed(plan, rc);
    if (plan.cwd && ::chdir(plan.cwd) != 0) child_failed(plan, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    exec_program(plan);
}

// Starts the child as vfork does: it borrows this thread's memory until it execs, so starting
// costs no copy of the address space however large this process is.
Expected<pid_t, int> start_child(ChildPlan& plan) {
    constexpr std::size_t kChildStack = 256 * 1024;
    void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED) return std::unexpected(errno);
    // No handler of ours may run in the child; it unblocks signals right before exec.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    plan.parent = ::getpid();
    const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kChildStack,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::munmap(stack, kChildStack);
    if (pid < 0) return std::unexpected(clone_error);
    if (plan.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(plan.error);
    }
    return pid;
}

// This process's environment with `extra` set on top.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    auto set_later = [&](std::string_view name, std::size_t from) {
        for (std::size_t i = from; i < extra.size(); ++i)
            if (extra[i].first == name) return true;
        return false;
    };
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (!set_later(entry.substr(0, entry.find('=')), 0)) out.emplace_back(entry);
    }
    for (std::size_t i = 0; i < extra.size(); ++i)
        if (!set_later(extra[i].first, i + 1))
            out.push_back(extra[i].first + "=" + extra[i].second);
    return out;
}

}  // namespace

Expected<PipedChild, int> spawn_piped(const std::string& program,
                                      const std::vector<std::string>& args, const std::string& cwd,
                                      const ChildIo& io) {
    if (io.handed.size() > kMaxHanded) return std::unexpected(EINVAL);
    for (const auto& [from, to] : io.handed)
        if (to < 3 || to > kMaxTarget || from < 0) return std::unexpected(EINVAL);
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
    const bool on_terminal = !io.terminal.empty();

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
                          out.write           ? out.write.get()
                          : io.stdout_fd >= 0 ? io.stdout_fd
                                              : devnull.get(),
                          err.write ? err.write.get() : devnull.get()};

    int floor = 3;
    for (const auto& handed : io.handed) floor = std::max(floor, handed.second + 1);
    std::vector<UniqueFd> staged;
    std::vector<std::pair<int, int>> moves;
    auto stage = [&](int from, int to) -> int {
        auto copy = staged_copy(from, floor);
        if (!copy) return copy.error();
        moves.emplace_back(copy->get(), to);
        staged.push_back(std::move(*copy));
        return 0;
    };
    if (!on_terminal)
        for (int fd = 0; fd < 3; ++fd)
            if (int rc = stage(stdio[fd], fd)) return std::unexpected(rc);
    for (const auto& [from, to] : io.handed)
        if (int rc = stage(from, to)) return std::unexpected(rc);

    std::vector<int> kept;
    for (const auto& [from, to] : moves)
        if (to > 2) kept.push_back(to);
    std::sort(kept.begin(), kept.end());
    ChildPlan plan;
    plan.argv = argv.data();
    plan.envp = io.env.empty() ? environ : envp.data();
    plan.path = ::getenv("PATH");
    plan.cwd = cwd.empty() ? nullptr : cwd.c_str();
    plan.terminal = on_terminal ? io.terminal.c_str() : nullptr;
    plan.moves = moves.data();
    plan.move_count = moves.size();
    plan.kept = kept.data();
    plan.kept_count = kept.size();
    plan.own_session = io.own_session || on_terminal;
    plan.die_with_parent = io.die_with_parent;
    sigemptyset(&plan.defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ})
        sigaddset(&plan.defaults, sig);
    auto started = start_child(plan);
    if (!started) return std::unexpected(started.error());
    const pid_t pid = *started;
    return PipedChild{pid, std::move(in.write), std::move(out.read), std::move(err.read)};
}

Expected<pid_t, int> spawn_child(const std::string& program, const std::vector<std::string>& args,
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
