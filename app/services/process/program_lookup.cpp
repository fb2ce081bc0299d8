/*
 * Finds the executable for a program name, first along this process's PATH and then along the one
 * the user's login shell reports. The second search starts that shell with a small script,
 * collects its output on a side thread under a time limit and picks the marked line out of
 * whatever the profile printed. A successful answer is cached under the shell's name behind a
 * mutex. The path search itself keeps no state and can be called alone, as the terminal start
 * does.
 */
#include "app/services/process/program_lookup.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/process/process_table.hpp"
#include "app/services/process/shell.hpp"
#include "core/json_write.hpp"
#include "platform/spawn.hpp"

namespace vl::process {

namespace {

// Must match the text that the script in probe_login_path prints, or no line is recognised.
constexpr std::string_view kMarker = "__VL_PATH__=";

// Links are followed. Any one of the three execute bits is enough, so a hit does not prove that
// this user may run the file.
bool is_executable_file(const std::string& candidate) {
    struct stat st {};
    return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers skip what they cannot use.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

std::optional<std::string> probe_login_path(std::chrono::milliseconds limit) {
    const std::string shell = env_shell().value_or("/bin/sh");
    // The leading line break puts the marker at the start of a line even when a profile printed
    // text without ending it: "hi" becomes "hi", then "__VL_PATH__=/usr/bin" on its own line.
    const std::string script = R"(printf '\n__VL_PATH__=%s\n' "$PATH")";
    const std::string stem = program_stem(shell);
    std::vector<std::string> args = {"-l", "-i", "-c", script};
    // These shells accept -l just as their sole flag, so it cannot be combined with -c.
    if (stem == "csh" || stem == "tcsh") args = {"-c", script};
    platform::ChildIo io;
    io.pipe_stdout = true;  // a session of its own: an interactive shell finds no terminal
    auto child = platform::spawn_piped(shell, args, "", io);
    if (!child) return std::nullopt;

    struct Handover {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<std::string> output;
    };
    // Shared ownership, because after a timeout this function returns while the reader may still
    // be blocked on a pipe that some surviving process holds open.
    auto handover = std::make_shared<Handover>();
    try {
        start_thread("vl-path-probe", [handover, fd = std::move(child->out)] {
            std::string all;
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd.get(), buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                all.append(buf, static_cast<std::size_t>(n));
            }
            // The output is handed over once, at its end, so the waiting side does not see a
            // partial text.
            std::lock_guard lock(handover->mu);
            handover->output = std::move(all);
            handover->cv.notify_all();
        });
    } catch (const std::system_error&) {
        ::killpg(child->pid, SIGKILL);
        // The shell has just been killed, so this returns soon and leaves no zombie.
        wait_child(child->pid);
        return std::nullopt;
    }
    std::optional<std::string> output;
    {
        std::unique_lock lock(handover->mu);
        // The condition is tested before waiting too, so a reader that finished first is not
        // missed, and a spurious wake-up does not count as output.
        if (handover->cv.wait_for(lock, limit, [&] { return handover->output.has_value(); }))
            output = std::move(handover->output);
    }
    // A shell that hangs (a profile waiting for input) is stopped with all it started.
    if (!output) ::killpg(child->pid, SIGKILL);
    // Reaps the shell on both paths, whether it closed its output or was killed.
    wait_child(child->pid);
    if (!output) return std::nullopt;
    return parse_login_path(lossy_utf8(*output));
}

namespace {

// Guards the cached pair below.
std::mutex cache_mu;
// The shell it came from and its PATH.
std::optional<std::pair<std::string, std::string>> cached_login_path;

}  // namespace

std::optional<std::string> which(std::string_view program, std::string_view path,
                                 std::string_view pathext, bool windows) {
    // Surrounding white space is dropped, and a blank name finds nothing.
    const std::string name(trim_white_space(program));
    if (name.empty()) return std::nullopt;
    std::vector<std::string> suffixes = {""};
    if (windows) {
        std::string_view ext = trim_white_space(pathext);
        if (ext.empty()) ext = ".COM;.EXE;.BAT;.CMD";
        suffixes.clear();
        const std::size_t sep = name.find_last_of("/\\");
        const std::string_view last =
            std::string_view(name).substr(sep == std::string::npos ? 0 : sep + 1);
        const std::size_t dot = last.find('.');
        // A name that already has an extension is tried unchanged first: "tool.exe" before
        // "tool.exe.COM". Plain "tool" is tried just with suffixes, and a leading dot as in
        // ".tool" does not count as an extension.
        if (dot != std::string_view::npos && dot > 0) suffixes.push_back("");
        for (const auto& part : split(ext, ';'))
            if (auto p = trim_white_space(part); !p.empty()) suffixes.emplace_back(p);
    }
    const bool has_separator = name.find_first_of(windows ? "/\\" : "/") != std::string::npos;
    // A name with a folder in it is not searched for along `path`; a relative one is resolved
    // against this process's current folder.
    if (has_separator) {
        for (const auto& suffix : suffixes)
            if (is_executable_file(name + suffix)) return name + suffix;
        return std::nullopt;
    }
    for (const auto& dir : split(path, ':')) {
        // By shell custom an empty entry means the current folder; here it is skipped, so nothing
        // is picked up from there.
        if (dir.empty()) continue;
        for (const auto& suffix : suffixes) {
            std::string candidate = dir + "/" + name + suffix;
            if (is_executable_file(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

// Reads from the end, since the script prints after the profile has run. For
// "hi\n__VL_PATH__=/a\r\n" the last part is empty, and the one before it gives "/a" without its
// carriage return. An empty PATH gives an empty string, not none.
std::optional<std::string> parse_login_path(std::string_view output) {
    std::vector<std::string> lines = split(output, '\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view line = *it;
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(kMarker)) return std::string(line.substr(kMarker.size()));
    }
    return std::nullopt;
}

std::optional<std::string> login_shell_path(std::chrono::milliseconds limit) {
    const std::string shell = env_shell().value_or("/bin/sh");
    {
        std::lock_guard lock(cache_mu);
        if (cached_login_path && cached_login_path->first == shell)
            return cached_login_path->second;
    }
    // The mutex is not held during the probe, which may take seconds. Two callers can therefore
    // probe at once, and the later result replaces the earlier.
    auto probed = probe_login_path(limit);
    if (probed) {
        std::lock_guard lock(cache_mu);
        cached_login_path.emplace(shell, *probed);
    }
    return probed;
}

std::string ProgramLookup::json() const {
    nlohmann::ordered_json j;
    j["path"] = path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json(nullptr);
    j["loginPathSearched"] = login_path_searched;
    return vl::json_write::dump(j);
}

// Without a path, `login_path_searched` tells two cases apart: true means that neither PATH has
// the program, false that the login shell gave no PATH to search.
ProgramLookup find_program(std::string_view program, std::chrono::milliseconds probe_limit) {
    const char* path = std::getenv("PATH");
    const char* pathext = std::getenv("PATHEXT");
    if (auto found = which(program, path ? path : "", pathext ? pathext : "", false))
        return {std::move(found), false};
    auto login = login_shell_path(probe_limit);
    if (!login) return {std::nullopt, false};
    return {which(program, *login, pathext ? pathext : "", false), true};
}

}  // namespace vl::process
