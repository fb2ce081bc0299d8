#include "app/services/git_query.hpp"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json_write.hpp"
#include "platform/spawn.hpp"

namespace vl::git {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kRootCap = 8192;
constexpr std::size_t kDetachedCap = 128;
constexpr std::size_t kBlameCap = 16'384;
constexpr std::size_t kTrackedCap = 4096;
constexpr std::size_t kHeadTextCap = 4'194'304;
constexpr std::size_t kConfigCap = 65'536;
constexpr std::size_t kBinaryProbe = 8192;

struct Exit {
    int code = -1;  // -1 when the program did not end with a normal exit
    std::string out;
};

// A started git run and its process group. Whatever way the run is left (an answer, the time
// limit, a failure, an exception), a group not yet reaped is killed and reaped: hooks that git
// started must not outlive it holding our pipe.
class GitChild {
  public:
    explicit GitChild(pid_t pid) : pid_(pid) {}
    ~GitChild() {
        if (pid_ > 0) kill_and_reap();
    }
    GitChild(const GitChild&) = delete;
    GitChild& operator=(const GitChild&) = delete;

    pid_t pid() const { return pid_; }
    void reaped() { pid_ = -1; }

  private:
    void kill_and_reap() {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_;
};

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Runs git hardened against the repository's own programs; nothing when it could not start,
// its output could not be read or passed the cap, or the time limit ran out.
std::optional<Exit> run_git(const std::string& folder, const std::vector<std::string>& args,
                            std::size_t cap, const RunOptions& options) {
    // No transport at all: a missing object of a partial clone would otherwise be fetched,
    // running the repository's ssh command or upload-pack program.
    std::vector<std::string> argv = {"-C", folder,
                                     "-c", "core.fsmonitor=false",
                                     "-c", "core.hooksPath=/dev/null",
                                     "-c", "core.sshCommand=false",
                                     "-c", "protocol.allow=never"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ChildIo io;
    io.pipe_stdout = true;
    // File names are taken literally, never as patterns or pathspec magic. An empty protocol
    // list also overrides a repository's own protocol.<name>.allow.
    io.env = {{"GIT_TERMINAL_PROMPT", "0"},   {"LC_ALL", "C"},
              {"GIT_LITERAL_PATHSPECS", "1"}, {"GIT_ALLOW_PROTOCOL", ""},
              {"GIT_NO_LAZY_FETCH", "1"},     {"GIT_PROTOCOL_FROM_USER", "0"}};
    const auto deadline = Clock::now() + options.limit;
    // This thread waits for git, so git dies with it, and with this process when it is killed.
    io.die_with_parent = true;
    auto child = platform::spawn_piped("git", argv, "/", io);
    if (!child) return std::nullopt;
    GitChild git(child->pid);

    std::string out;
    char buf[16'384];
    for (;;) {
        pollfd pfd{child->out.get(), POLLIN, 0};
        int ready = ::poll(&pfd, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;  // failed, or the time is up
        ssize_t n = ::read(child->out.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > cap) return std::nullopt;  // never truncated and used
    }
    child->out.reset();

    // git normally exits right after closing its output; back off gently while it does not.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(git.pid(), &status, WNOHANG);
        if (got < 0 && errno == EINTR) continue;
        if (got == git.pid()) {
            git.reaped();
            return Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(out)};
        }
        if (got < 0) {
            git.reaped();  // not ours to wait for any more; its id may already be reused
            return std::nullopt;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The next line without its line feed and a carriage return before it; advances `rest`.
std::string_view next_line(std::string_view& rest) {
    auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

fs::path canonical_or_given(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return fs::path(path);
    fs::path out(real);
    ::free(real);
    return out;
}

std::int64_t parse_time(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

// Filter drivers make blame run programs on the working-tree file; reading the configuration
// runs nothing. Anything but a clear "none configured" counts as configured.
bool config_has(const std::string& top, const std::string& pattern, const RunOptions& options) {
    auto run = run_git(top, {"config", "--get-regexp", pattern}, kConfigCap, options);
    return !run || run->code != 1;
}

bool has_filter_driver(const std::string& top, const RunOptions& options) {
    return config_has(top, "^filter\\.", options);
}

// Reading a missing object of a partial clone starts a fetch from its promisor remote; such a
// repository gets no answer rather than a chance to reach out.
bool is_partial_clone(const std::string& top, const RunOptions& options) {
    return config_has(top, "^extensions\\.partialclone$|^remote\\..*\\.promisor$", options);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The git folder of the repository that holds `folder`, found as git finds it: the nearest
// ".git" folder, or the folder a ".git" file names.
std::optional<fs::path> find_git_dir(const fs::path& folder) {
    std::error_code ec;
    for (fs::path d = folder; !d.empty(); d = d.parent_path()) {
        const fs::path dot = d / ".git";
        if (fs::is_directory(dot, ec)) return dot;
        if (is_regular(dot)) {
            std::string line;
            std::getline(std::ifstream(dot), line);
            if (!line.starts_with("gitdir: ")) return std::nullopt;
            fs::path target(trim(std::string_view(line).substr(8)));
            return target.is_absolute() ? target : d / target;
        }
        if (d == d.parent_path()) break;
    }
    return std::nullopt;
}

// git opens every file its configuration includes and waits on a FIFO or device until its time
// runs out; such a repository gets no answer. Includes of included files count too.
bool includes_only_regular_files(const fs::path& folder, const RunOptions& options) {
    auto git_dir = find_git_dir(folder);
    if (!git_dir) return true;
    std::vector<fs::path> pending = {*git_dir / "config", *git_dir / "config.worktree"};
    std::string common;
    if (is_regular(*git_dir / "commondir")) {
        std::getline(std::ifstream(*git_dir / "commondir"), common);
        fs::path c(trim(common));
        pending.push_back((c.is_absolute() ? c : *git_dir / c) / "config");
    }
    const char* home = ::getenv("HOME");
    constexpr int kMaxFiles = 64;  // git itself stops at a depth of ten
    for (int seen = 0; !pending.empty(); ++seen) {
        if (seen == kMaxFiles) return false;
        const fs::path file = pending.back();
        pending.pop_back();
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;
        if (!is_regular(file)) return false;
        auto run = run_git("/",
                           {"config", "--file", file.string(), "--no-includes", "--get-regexp",
                            "^include(if\\..*)?\\.path$"},
                           kConfigCap, options);
        if (!run) return false;
        std::string_view rest = run->out;
        while (!rest.empty()) {
            std::string_view line = next_line(rest);
            auto space = line.find(' ');
            if (space == std::string_view::npos) continue;
            std::string value(line.substr(space + 1));
            fs::path target;
            if (value.starts_with("~/") && home)
                target = fs::path(home) / value.substr(2);
            else
                target =
                    fs::path(value).is_absolute() ? fs::path(value) : file.parent_path() / value;
            if (fs::exists(target, ec) && !is_regular(target)) return false;
            pending.push_back(target);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> run_git_bounded(const std::string& folder,
                                           const std::vector<std::string>& args, std::size_t cap,
                                           const RunOptions& options) {
    auto run = run_git(folder, args, cap, options);
    if (!run || run->code != 0) return std::nullopt;
    return std::move(run->out);
}

std::optional<RepoAndRel> resolve_repo_and_rel(const std::string& file, const RunOptions& options) {
    fs::path path(file);
    if (!path.has_filename() || !path.has_parent_path()) return std::nullopt;
    const std::string folder = path.parent_path().string();
    if (!includes_only_regular_files(canonical_or_given(folder), options)) return std::nullopt;

    auto root = run_git_bounded(folder, {"rev-parse", "--show-toplevel", "--abbrev-ref", "HEAD"},
                                kRootCap, options);
    if (!root || root->empty() || !is_valid_utf8(*root)) return std::nullopt;
    std::string_view rest = *root;
    const std::string top(trim(next_line(rest)));
    std::string branch = rest.empty() ? "HEAD" : std::string(trim(next_line(rest)));
    if (branch == "HEAD") {
        auto detached =
            run_git_bounded(folder, {"rev-parse", "--short", "HEAD"}, kDetachedCap, options);
        if (detached && is_valid_utf8(*detached) && !trim(*detached).empty())
            branch = std::string(trim(*detached));
    }

    const fs::path top_path = canonical_or_given(top);
    const fs::path file_path = canonical_or_given(file);
    auto t = top_path.begin();
    auto f = file_path.begin();
    for (; t != top_path.end(); ++t, ++f) {
        if (t->empty()) continue;  // a trailing separator
        if (f == file_path.end() || *t != *f) return std::nullopt;
    }
    std::string relative;
    for (; f != file_path.end(); ++f) {
        if (f->empty()) continue;
        if (!relative.empty()) relative += '/';
        relative += lossy_utf8(f->string());
    }
    if (relative.empty()) return std::nullopt;
    if (is_partial_clone(top, options)) return std::nullopt;
    return RepoAndRel{top, std::move(branch), std::move(relative)};
}

std::optional<BlameInfo> parse_blame_porcelain(std::string_view text) {
    std::string_view rest = text;
    std::string_view first = next_line(rest);
    first = trim(first);
    std::string_view commit = first.substr(0, std::min(first.size(), first.find_first_of(" \t")));
    if (commit.size() < 7) return std::nullopt;
    if (!std::all_of(commit.begin(), commit.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    BlameInfo info;
    info.commit = std::string(commit);
    info.short_commit = info.commit.substr(0, 8);
    info.uncommitted = std::all_of(commit.begin(), commit.end(), [](char c) { return c == '0'; });
    while (!rest.empty()) {
        std::string_view line = next_line(rest);
        if (starts_with(line, "\t")) break;
        if (starts_with(line, "author "))
            info.author = std::string(trim(line.substr(7)));
        else if (starts_with(line, "author-time "))
            info.author_time = parse_time(trim(line.substr(12)));
        else if (starts_with(line, "summary "))
            info.summary = std::string(trim(line.substr(8)));
    }
    return info;
}

std::optional<BlameInfo> blame_line(const std::string& file, std::uint32_t line,
                                    const RunOptions& options) {
    if (line == 0) return std::nullopt;
    auto repo = resolve_repo_and_rel(file, options);
    if (!repo) return std::nullopt;
    if (has_filter_driver(repo->top, options)) return std::nullopt;
    const std::string range = std::to_string(line) + "," + std::to_string(line);
    auto out = run_git_bounded(
        repo->top,
        {"blame", "--porcelain", "--no-textconv", "-L", range, "--", repo->relative_path},
        kBlameCap, options);
    if (!out || !is_valid_utf8(*out)) return std::nullopt;
    return parse_blame_porcelain(*out);
}

std::optional<FileInfo> file_info(const std::string& file, const RunOptions& options) {
    auto repo = resolve_repo_and_rel(file, options);
    if (!repo) return std::nullopt;
    FileInfo info;
    info.repo_root = repo->top;
    info.branch = repo->branch;
    info.relative_path = repo->relative_path;
    info.tracked =
        run_git_bounded(repo->top, {"ls-files", "--error-unmatch", "--", repo->relative_path},
                        kTrackedCap, options)
            .has_value();
    if (info.tracked) {
        auto text =
            run_git_bounded(repo->top, {"show", "--no-textconv", "HEAD:" + repo->relative_path},
                            kHeadTextCap, options);
        if (text) {
            std::string_view probe(text->data(), std::min(text->size(), kBinaryProbe));
            if (probe.find('\0') == std::string_view::npos && is_valid_utf8(*text))
                info.head_text = std::move(*text);
        }
    }
    return info;
}

std::string to_json_text(const FileInfo& info) {
    nlohmann::ordered_json j;
    j["repoRoot"] = info.repo_root;
    j["branch"] = info.branch;
    j["relativePath"] = info.relative_path;
    j["tracked"] = info.tracked;
    j["headText"] = info.head_text ? nlohmann::ordered_json(*info.head_text) : nullptr;
    return vl::json_write::dump(j);
}

std::string to_json_text(const BlameInfo& info) {
    nlohmann::ordered_json j;
    j["commit"] = info.commit;
    j["shortCommit"] = info.short_commit;
    j["author"] = info.author;
    j["authorTime"] = info.author_time;
    j["summary"] = info.summary;
    j["uncommitted"] = info.uncommitted;
    return vl::json_write::dump(j);
}

}  // namespace vl::git
