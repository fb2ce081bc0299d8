#pragma once
// Starting a terminal application in a folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vl::platform {

struct TerminalCommand {
    std::string program;
    std::vector<std::string> args;

    static TerminalCommand make(std::string program, std::vector<std::string> args) {
        return {std::move(program), std::move(args)};
    }
    bool operator==(const TerminalCommand&) const = default;
};

// The candidates for `system` ("macos", "windows" or any other name), tried in order.
std::vector<TerminalCommand> terminal_candidates_for(
    std::string_view system, const std::string& dir,
    const std::optional<std::string>& terminal_env);
// The candidates of this system, with TERMINAL read from the environment.
std::vector<TerminalCommand> terminal_candidates(const std::string& dir);

// Starts the first candidate that exists, in `dir`, without waiting for it.
Status open_terminal(const std::string& dir);

}  // namespace vl::platform
