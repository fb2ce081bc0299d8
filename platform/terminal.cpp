/*
 * Opens a terminal in a folder by building an ordered list of commands and starting them one by
 * one. open_terminal checks the folder, takes the list from terminal_candidates and stops at the
 * first command that starts, or at the first failure other than a missing program. A usable
 * TERMINAL goes ahead of the built-in Linux names.
 */
#include "platform/terminal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <glib.h>

#include "core/folders.hpp"
#include "platform/spawn.hpp"

namespace vl::platform {

namespace {

// Adds to GLib's white space some characters a pasted value can carry unseen, such as the
// direction marks 0x200E and 0x200F.
bool is_space(gunichar c) {
    return g_unichar_isspace(c) || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

// TERMINAL counts only as one program name: valid UTF-8, trimmed, not empty, no blank inside.
std::optional<std::string> usable_terminal(const std::string& value) {
    // Must come first: the g_utf8_* calls below need valid UTF-8 to step through.
    if (!is_valid_utf8(value)) return std::nullopt;
    std::vector<gunichar> chars;
    for (const char* p = value.c_str(); *p; p = g_utf8_next_char(p))
        chars.push_back(g_utf8_get_char(p));
    std::size_t a = 0, b = chars.size();
    while (a < b && is_space(chars[a])) ++a;
    while (b > a && is_space(chars[b - 1])) --b;
    if (a == b) return std::nullopt;
    std::string out;
    for (std::size_t i = a; i < b; ++i) {
        // " xterm " gives "xterm", but "xterm -e sh" is refused whole, since the value is used as
        // a program name and not split into arguments.
        if (is_space(chars[i])) return std::nullopt;
        // g_unichar_to_utf8 writes up to 6 bytes and no terminating zero, so the returned length
        // is what counts.
        char buf[6];
        out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(chars[i], buf)));
    }
    return out;
}

}  // namespace

std::vector<TerminalCommand> terminal_candidates_for(
    std::string_view system, const std::string& dir,
    const std::optional<std::string>& terminal_env) {
    std::string d = lossy_utf8(dir);
    if (system == "macos") return {TerminalCommand::make("open", {"-a", "Terminal", d})};
    if (system == "windows")
        return {TerminalCommand::make("cmd.exe", {"/C", "start", "", "cmd.exe"})};
    std::vector<TerminalCommand> out;
    if (terminal_env)
        if (auto t = usable_terminal(*terminal_env)) out.push_back(TerminalCommand::make(*t, {}));
    // Entries without a folder argument, here and for xterm and TERMINAL, rely on the working
    // directory that open_terminal sets.
    out.push_back(TerminalCommand::make("x-terminal-emulator", {}));
    out.push_back(TerminalCommand::make("gnome-terminal", {"--working-directory=" + d}));
    out.push_back(TerminalCommand::make("konsole", {"--workdir", d}));
    out.push_back(TerminalCommand::make("xfce4-terminal", {"--working-directory=" + d}));
    out.push_back(TerminalCommand::make("xterm", {}));
    return out;
}

std::vector<TerminalCommand> terminal_candidates(const std::string& dir) {
    std::optional<std::string> env;
    if (const char* t = std::getenv("TERMINAL")) env = t;
    return terminal_candidates_for("linux", dir, env);
}

Status open_terminal(const std::string& dir) {
    struct stat st {};
    // Checked before any start, because ENOENT from spawn_child is read below as a missing
    // program. stat follows links, so a link to a folder is accepted.
    if (::stat(dir.c_str(), &st) != 0)
        return fail(ErrorCode::notFound, "folder not found", lossy_utf8(dir));
    if (!S_ISDIR(st.st_mode)) return fail(folders::not_a_directory(dir));
    for (const auto& c : terminal_candidates(dir)) {
        auto child = spawn_child(c.program, c.args, dir);
        if (child) {
            spawn_detached(*child);
            return {};
        }
        // Only a missing program moves on to the next candidate; any other errno ends the search
        // and is reported.
        if (child.error() != ENOENT) return fail(VlError::io(child.error(), dir));
    }
    return fail(ErrorCode::notFound, "no terminal application found");
}

}  // namespace vl::platform
