#pragma once
// How a command line becomes a started program: placeholders, the shell and its arguments,
// the working folder. Shared by command-line runs and terminal sessions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vl::process {

// Unicode White_Space.
bool is_white_space(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);

// Replaces each $(SYS.NAME) with the value of the environment variable NAME. Placeholders
// that are unclosed, empty, hold white space or "$", or name an unset variable stay as they
// are; inserted values are not scanned again.
std::string expand_placeholders(std::string_view command_line);

// Splits a shell setting into words: quotes group (either kind, no escapes), white space
// separates, and a quoted empty word is kept.
std::vector<std::string> split_words(std::string_view text);

// The program's file name in ASCII lower case without a final ".exe".
std::string program_stem(std::string_view program);

// SHELL when set and not blank, else the login shell from the password database.
std::optional<std::string> env_shell();

struct ShellInvocation {
    std::string program;
    std::vector<std::string> args;
    bool raw = false;  // the last argument carries its own quotes (cmd); no effect here

    bool operator==(const ShellInvocation&) const = default;
};

ShellInvocation fallback_shell(std::string_view command);
ShellInvocation cmd_invocation(std::string_view program, std::string_view command);
ShellInvocation shell_invocation(std::string_view command,
                                 const std::optional<std::string>& explicit_shell,
                                 const std::optional<std::string>& user_shell, bool cmd_default);

// The folder a run starts in: the trimmed request folder, which must exist; else HOME when it
// is a folder; else none (the child keeps this process's folder).
Result<std::optional<std::string>> working_dir(const std::optional<std::string>& requested);

}  // namespace vl::process
