#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace vl::platform {

namespace {

// Sources are copied above this number before they move into place, so that no source is
// overwritten by another one's target.
constexpr int kStaging = 1000;
constexpr std::size_t kMaxHanded = 16;

struct Pipe {
    UniqueFd read, write;
};

std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<UniqueFd, int> staged_copy(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kStaging);
    if (copy < 0) return std::unexpected(errno);
    return UniqueFd(copy);
}

// The spawn attributes and file actions, released on every path out.
class SpawnPlan {
  public:
    SpawnPlan() {
        ::posix_spawnattr_init(&attr_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnPlan() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // Our handlers and ignored signals must not reach the child: an ignored SIGPIPE breaks
    // `yes | head`, a blocked SIGINT makes Ctrl+C in the child do nothing.
    int set_signals_and_group(bool own_session) {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ})
            sigaddset(&defaults, sig);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        flags |= own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
        if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none)) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults)) return rc;
        if (int rc = ::posix_spawnattr_setpgroup(&attr_, 0)) return rc;
        return ::posix_spawnattr_setflags(&attr_, flags);
    }

    // `moves` pairs staged sources (all at kStaging or above) with their numbers in the child.
    // Everything else above 2 is closed, whether or not it was opened close-on-exec.
    int set_descriptors(const std::vector<std::pair<int, int>>& moves, const std::string& terminal,
                        const std::string& cwd) {
        if (!terminal.empty()) {
            if (int rc =
                    ::posix_spawn_file_actions_addopen(&actions_, 0, terminal.c_str(), O_RDWR, 0))
                return rc;
            for (int fd : {1, 2})
                if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, 0, fd)) return rc;
        }
        std::vector<int> kept;
        for (const auto& [from, to] : moves) {
            if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, from, to)) return rc;
            if (to > 2) kept.push_back(to);
        }
        std::sort(kept.begin(), kept.end());
        int next = 3;
        for (int k : kept) {
            for (; next < k; ++next)
                if (int rc = ::posix_spawn_file_actions_addclose(&actions_, next)) return rc;
            next = k + 1;
        }
        if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, next)) return rc;
        if (!cwd.empty())
            if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions_, cwd.c_str())) return rc;
        return 0;
    }

    int spawn(pid_t& pid, char* const* argv, char* const* envp) {
        return ::posix_spawnp(&pid, argv[0], &actions_, &attr_, argv, envp);
    }

  private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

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

std::expected<PipedChild, int> spawn_piped(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::string& cwd, const ChildIo& io) {
    if (io.handed.size() > kMaxHanded) return std::unexpected(EINVAL);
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
                          out.write ? out.write.get() : devnull.get(),
                          err.write ? err.write.get() : devnull.get()};

    std::vector<UniqueFd> staged;
    std::vector<std::pair<int, int>> moves;
    auto stage = [&](int from, int to) -> int {
        auto copy = staged_copy(from);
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

    SpawnPlan plan;
    if (int rc = plan.set_signals_and_group(io.own_session || on_terminal))
        return std::unexpected(rc);
    if (int rc = plan.set_descriptors(moves, io.terminal, cwd)) return std::unexpected(rc);
    pid_t pid = -1;
    if (int rc = plan.spawn(pid, argv.data(), io.env.empty() ? environ : envp.data()))
        return std::unexpected(rc);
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
