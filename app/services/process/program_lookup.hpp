#pragma once
// Finding a program for the terminal: on this process's PATH, else on the PATH the user's
// login shell reports (programs installed through shell profiles live only there).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vl::process {

// The first executable regular file for `program` along `path` (":"-separated), or the
// program itself when it names a folder. Windows mode adds PATHEXT's suffixes.
std::optional<std::string> which(std::string_view program, std::string_view path,
                                 std::string_view pathext, bool windows);

// The value of the last "__VL_PATH__=" line of the probe's output.
std::optional<std::string> parse_login_path(std::string_view output);

inline constexpr std::chrono::milliseconds kLoginProbeLimit{5000};

// Runs the user's login shell (at most `limit`) to print its PATH; none when that fails.
std::optional<std::string> probe_login_path(std::chrono::milliseconds limit = kLoginProbeLimit);
// The login shell's PATH: cached per shell after the first success; a failed probe is tried
// again.
std::optional<std::string> login_shell_path(std::chrono::milliseconds limit = kLoginProbeLimit);

struct ProgramLookup {
    std::optional<std::string> path;
    bool login_path_searched = false;
    std::string json() const;  // {"path","loginPathSearched"}
};
ProgramLookup find_program(std::string_view program,
                           std::chrono::milliseconds probe_limit = kLoginProbeLimit);

}  // namespace vl::process
