#pragma once
// The command line: what to open and how. The same parser reads this process's arguments at
// start-up and a second launch's arguments in the running instance.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vl::cli {

struct OpenRequest {
    std::string path;  // absolute and normalised; empty for standard input
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    bool readOnly = false;
    std::optional<std::string> language;
    bool monitor = false;
    std::optional<std::string> diffWith;
    bool hex = false;
    std::optional<std::string> inlineText;

    bool operator==(const OpenRequest&) const = default;
};

// Keys in field order; unset optionals and false flags are left out, "path" always written.
nlohmann::ordered_json to_json(const OpenRequest& request);
nlohmann::ordered_json to_json(const std::vector<OpenRequest>& requests);

struct ParseResult {
    std::vector<OpenRequest> requests;
    bool noSession = false;
    bool multiInst = false;
    bool stdin_requested = false;  // a "-" argument was seen
};

// `args` excludes the program name; relative paths are resolved against `cwd` (may be empty).
ParseResult parse_args(const std::vector<std::string>& args, std::string_view cwd);

// Lexical: no link is resolved; invalid UTF-8 becomes U+FFFD.
std::string absolutize(std::string_view path, std::string_view cwd);

struct Position {
    std::string path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
};
Position split_position(std::string_view arg);

// An optional "+" and decimal digits that fit in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text);

inline constexpr std::size_t kStdinLimit = 16u << 20;

// Reads up to kStdinLimit bytes from `fd` unless it is a terminal; decoded with replacement.
std::string read_stdin_text(int fd = 0, std::size_t limit = kStdinLimit);
// Gives every standard-input request the text.
void fill_stdin_text(std::vector<OpenRequest>& requests, const std::string& text);

// One request per URL that names a local file; others are skipped.
std::vector<OpenRequest> requests_from_file_urls(const std::vector<std::string>& urls);

}  // namespace vl::cli
