/*
 * Expands placeholders in a command line, chooses the shell program with its arguments, and picks
 * the start folder. The functions keep no state between calls; besides their arguments they read
 * the environment, the password database and the file system. The text helpers step through UTF-8
 * by code point, so that multi-byte white space is recognized and characters are copied whole.
 * shell_invocation builds on them: an explicit setting is split into words, a user shell is
 * trimmed, and the program's stem decides which flags precede the command.
 */
#include "app/services/process/shell.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace vl::process {

namespace {

// One code point of valid UTF-8 at `i`; its byte length goes to `len`. Texts here come from
// JSON or the environment; a stray byte counts as itself.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    // `i` must be below s.size(), since the lead byte is read unchecked.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is read as a single byte, which keeps b(1) to b(3)
    // inside the view.
    if (i + n > s.size()) n = 1;
    len = n;
    switch (n) {
        case 2:
            return (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            // E2 80 83 gives (2 << 12) | (0 << 6) | 3 = 0x2003, an em space.
            return (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4:
            return (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default:
            return c;
    }
}

bool is_directory(const std::string& path) {
    // stat follows links, so a link to a folder counts as one; a path that cannot be examined does
    // not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0, end = text.size();
    std::size_t len = 0;
    while (start < end && is_white_space(code_point_at(text, start, len))) start += len;
    // From the back: step over whole code points by trying each possible start.
    while (end > start) {
        std::size_t back = 1;
        // Goes back over at most three continuation bytes to reach the lead byte: for a trailing
        // U+3000 (E3 80 80) `back` ends at 3.
        while (back < 4 && end - back > start &&
               (static_cast<unsigned char>(text[end - back]) & 0xC0) == 0x80)
            ++back;
        // The length must match too: in "a \x85" the step back lands on the space with back = 2
        // but len = 1, so trimming stops instead of cutting off the stray byte with the space.
        if (!is_white_space(code_point_at(text, end - back, len)) || len != back) break;
        end -= back;
    }
    return text.substr(start, end - start);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::string expand_placeholders(std::string_view text) {
    constexpr std::string_view kOpen = "$(SYS.";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kOpen, from)) != std::string_view::npos;) {
        out.append(text.substr(from, at - from));
        const std::size_t name_start = at + kOpen.size();
        std::size_t close = std::string_view::npos;
        // Parentheses inside a name are balanced, so $(SYS.A(1)) looks up "A(1)" and not "A(1".
        int depth = 0;
        for (std::size_t i = name_start, len = 0; i < text.size(); i += len) {
            const char32_t c = code_point_at(text, i, len);
            if (c == '$' || is_white_space(c)) break;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0) {
                    close = i;
                    break;
                }
                --depth;
            }
        }
        // Without a usable name, just the opener is copied and the search resumes right after it,
        // so a later placeholder is still found: in "$(SYS.A $(SYS.HOME)" the scan stops at the
        // space and the second one is handled normally.
        if (close == std::string_view::npos || close == name_start) {
            out.append(kOpen);
            from = name_start;
            continue;
        }
        const std::string name(text.substr(name_start, close - name_start));
        // A NUL would cut the name short and look up another variable.
        const char* value =
            name.find('\0') == std::string::npos ? std::getenv(name.c_str()) : nullptr;
        // A value that is not valid UTF-8 is treated like an unset variable, so it cannot spoil
        // the encoding of the result.
        if (value && is_valid_utf8(value))
            out.append(value);
        else
            out.append(text.substr(at, close + 1 - at));
        from = close + 1;
    }
    out.append(text.substr(from));
    return out;
}

// Quotes may open in the middle of a word: a"b c"d becomes the one word ab cd.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    // 0 outside quotes, else the character that closes them; the other kind is plain text
    // meanwhile.
    char32_t quote = 0;
    for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = code_point_at(text, i, len);
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word.append(text.substr(i, len));
        } else if (c == '"' || c == '\'') {
            quote = c;
            // Set even if the quotes turn out empty: `word` alone could not tell "" from no word
            // at all.
            in_word = true;
        } else if (is_white_space(c)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word.append(text.substr(i, len));
            in_word = true;
        }
    }
    // Also covers a quote left open: its text up to the end belongs to the last word.
    if (in_word) words.push_back(std::move(word));
    return words;
}

std::string program_stem(std::string_view program) {
    const std::size_t slash = program.find_last_of("/\\");
    std::string stem(slash == std::string_view::npos ? program : program.substr(slash + 1));
    // Lower case comes before the suffix test, so that C:\Windows\CMD.EXE gives "cmd".
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (stem.size() > 3 && stem.ends_with(".exe")) stem.resize(stem.size() - 4);
    return stem;
}

std::optional<std::string> env_shell() {
    if (const char* shell = std::getenv("SHELL"); shell && is_valid_utf8(shell) && !is_blank(shell))
        return std::string(shell);
    std::string buf(16 * 1024, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A return of 0 with `found` still null means that the user has no entry, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_shell) {
        // pw_shell points into `buf`, so the text must be copied before `buf` goes away.
        std::string shell = lossy_utf8(found->pw_shell);
        if (!is_blank(shell)) return shell;
    }
    return std::nullopt;
}

ShellInvocation fallback_shell(std::string_view command) {
    return {"/bin/sh", {"-c", std::string(command)}, false};
}

ShellInvocation cmd_invocation(std::string_view program, std::string_view command) {
    // With /S, cmd strips just this outer pair of quotes, so quotes inside the command survive.
    return {std::string(program), {"/S", "/C", fmt::format("\"{}\"", command)}, true};
}

ShellInvocation shell_invocation(std::string_view command,
                                 const std::optional<std::string>& explicit_shell,
                                 const std::optional<std::string>& user_shell, bool cmd_default) {
    // An explicit setting wins; one without words, such as white space, falls through to the
    // user's shell.
    if (explicit_shell) {
        auto words = split_words(*explicit_shell);
        if (!words.empty()) {
            const std::string stem = program_stem(words[0]);
            ShellInvocation inv{words[0], {words.begin() + 1, words.end()}, false};
            const bool further = words.size() > 1;
            if (stem == "cmd") {
                if (!further) return cmd_invocation(words[0], command);
                inv.args.push_back(fmt::format("\"{}\"", command));
                inv.raw = cmd_default;
            } else if (further) {
                // Further words are the setting's own flags, so the command goes last with no -c
                // added: "bash -lc" and ls give bash, -lc, ls.
                inv.args.emplace_back(command);
            } else if (stem == "pwsh" || stem == "powershell") {
                inv.args = {"-Command", std::string(command)};
            } else {
                inv.args = {"-c", std::string(command)};
            }
            return inv;
        }
    }
    const bool have_user_shell = user_shell && !is_blank(*user_shell);
    if (cmd_default)
        return cmd_invocation(have_user_shell ? trim_white_space(*user_shell) : "cmd.exe", command);
    if (!have_user_shell) return fallback_shell(command);
    // Trimmed but not split, unlike the explicit setting, so a path with spaces stays one program.
    const std::string program(trim_white_space(*user_shell));
    const std::string stem = program_stem(program);
    // csh and tcsh accept -l only as the sole flag, so they get -c alone.
    if (stem == "csh" || stem == "tcsh") return {program, {"-c", std::string(command)}, false};
    return {program, {"-l", "-c", std::string(command)}, false};
}

Result<std::optional<std::string>> working_dir(const std::optional<std::string>& requested) {
    if (requested && !is_blank(*requested)) {
        const std::string folder(trim_white_space(*requested));
        if (is_directory(folder)) return folder;
        // A missing requested folder is an error and does not fall back to HOME, so the command
        // cannot run in an unexpected place.
        return fail(ErrorCode::notFound,
                    fmt::format("the working directory does not exist: {}", folder), folder);
    }
    if (const char* home = std::getenv("HOME");
        home && *home && is_valid_utf8(home) && is_directory(home))
        return std::string(home);
    // Success with no folder, as opposed to the failure above.
    return std::optional<std::string>();
}

}  // namespace vl::process
