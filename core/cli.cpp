/*
 * Turns command-line arguments, file URLs and piped text into open requests, and those into JSON.
 * parse_args walks the arguments once: options change a state that later paths take on, and a path
 * becomes a request at once, except the first of a comparison, which is held until its partner
 * arrives. Standard input takes two steps: "-" leaves a request with an empty path and empty
 * inline text, which fill_stdin_text later fills. Paths keep their raw bytes until the existence
 * check is done.
 */
#include "core/cli.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <glib.h>

#include "core/error.hpp"

namespace vl::cli {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// stat follows links, so a dangling link counts as missing, as does a path that cannot be reached.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// waiting follows the diff option, holding means the first path is in, and the second path leads
// back to idle.
enum class Compare { idle, waiting, holding };

struct Pending {
    std::optional<std::uint32_t> line, column;
    std::optional<std::string> language;
    bool readOnly = false, hex = false, monitor = false;
};

// Options that match nothing, and malformed numbers, are ignored.
void apply_option(std::string_view arg, Pending& pending, ParseResult& result, Compare& compare,
                  std::optional<std::string>& held) {
    const std::string lower = ascii_lower(arg);
    if (lower == "-d" || lower == "-diff" || lower == "--diff") {
        // A repeated diff option starts the comparison over and lets go of a path already held.
        compare = Compare::waiting;
        held.reset();
    } else if (lower == "-ro" || lower == "--readonly") {
        pending.readOnly = true;
    } else if (lower == "-hex" || lower == "--hex") {
        pending.hex = true;
    } else if (lower == "-monitor" || lower == "--monitor") {
        pending.monitor = true;
    } else if (lower == "-multiinst" || lower == "--multiinst") {
        result.multiInst = true;
    } else if (lower == "-nosession" || lower == "--nosession") {
        result.noSession = true;
    } else if (lower.starts_with("-n") && parse_u32(std::string_view(lower).substr(2))) {
        // "-n120" gives 120; "-nfoo" fails the parse, falls through the other branches and is
        // ignored.
        pending.line = parse_u32(std::string_view(lower).substr(2));
    } else if (lower.starts_with("-c") && parse_u32(std::string_view(lower).substr(2))) {
        pending.column = parse_u32(std::string_view(lower).substr(2));
    } else if (arg.starts_with("-l") && arg.size() > 2) {
        // The value is folded to lower case, but the "-l" itself is matched as typed: "-lPython"
        // gives "python".
        pending.language = std::string(std::string_view(lower).substr(2));
    }
}

}  // namespace

// Unset fields are left out instead of being written as null or false. The keys keep the order in
// which they are added here.
nlohmann::ordered_json to_json(const OpenRequest& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["path"] = r.path;
    if (r.line) j["line"] = *r.line;
    if (r.column) j["column"] = *r.column;
    if (r.readOnly) j["readOnly"] = true;
    if (r.language) j["language"] = *r.language;
    if (r.monitor) j["monitor"] = true;
    if (r.diffWith) j["diffWith"] = *r.diffWith;
    if (r.hex) j["hex"] = true;
    if (r.inlineText) j["inlineText"] = *r.inlineText;
    return j;
}

nlohmann::ordered_json to_json(const std::vector<OpenRequest>& requests) {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& r : requests) arr.push_back(to_json(r));
    return arr;
}

// One leading plus is allowed, but at least one digit must follow. The range is tested after each
// digit, so the 64-bit value cannot overflow: 4294967295 passes and 4294967296 gives nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

// The byte-exact join and normalisation; existence checks need the bytes as given.
std::string join_lexically(std::string_view path, std::string_view cwd) {
    // Works on the text alone and resolves no links: "../x/./y" in "/home/u" becomes "/home/x/y".
    std::string joined;
    if (path.starts_with('/')) {
        joined = path;
    } else if (cwd.empty()) {
        joined = path;
    } else {
        joined = std::string(cwd) + "/" + std::string(path);
    }
    const bool absolute = joined.starts_with('/');
    // These views point into joined, which must stay unchanged until out is built.
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Nothing goes above the root; a relative path loses what it collected.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string absolutize(std::string_view path, std::string_view cwd) {
    return lossy_utf8(join_lexically(path, cwd));
}

Position split_position(std::string_view arg) {
    auto last = arg.rfind(':');
    if (last != std::string_view::npos && last > 0) {
        auto second = arg.rfind(':', last - 1);
        if (second != std::string_view::npos && second > 0) {
            auto line = parse_u32(arg.substr(second + 1, last - second - 1));
            auto column = parse_u32(arg.substr(last + 1));
            if (line && column) return {std::string(arg.substr(0, second)), line, column};
        }
    }
    if (last != std::string_view::npos && last > 0 && last + 1 < arg.size()) {
        if (auto line = parse_u32(arg.substr(last + 1)))
            return {std::string(arg.substr(0, last)), line, std::nullopt};
    }
    return {std::string(arg), std::nullopt, std::nullopt};
}

ParseResult parse_args(const std::vector<std::string>& args, std::string_view cwd) {
    ParseResult result;
    Pending pending;
    bool paths_only = false;
    Compare compare = Compare::idle;
    std::optional<std::string> held;

    for (const std::string& raw : args) {
        if (raw.empty()) continue;
        const std::string arg = lossy_utf8(raw);
        if (!paths_only) {
            if (arg == "--") {
                // From here on even "-" and "-ro" are taken as paths.
                paths_only = true;
                continue;
            }
            if (arg == "-") {
                result.stdin_requested = true;
                OpenRequest r;
                r.inlineText = std::string();
                r.line = pending.line;
                r.column = pending.column;
                r.language = pending.language;
                r.readOnly = pending.readOnly;
                result.requests.push_back(std::move(r));
                continue;
            }
            // A file whose name starts with a dash has to come after "--" or be written as
            // "./-name".
            if (arg.size() >= 2 && arg[0] == '-') {
                apply_option(arg, pending, result, compare, held);
                continue;
            }
        }
        // A path that exists as written carries no position; otherwise a ":line[:column]"
        // suffix may be split off.
        std::string path = join_lexically(raw, cwd);
        std::optional<std::uint32_t> line = pending.line, column = pending.column;
        if (!exists(path)) {
            Position pos = split_position(raw);
            // Without a position the joined path is kept, so a file that does not exist still
            // yields a request.
            if (pos.line) {
                path = join_lexically(pos.path, cwd);
                line = pos.line;
                // A suffix with only a line leaves the column from "-c" in force.
                if (pos.column) column = pos.column;
            }
        }
        path = lossy_utf8(path);
        if (compare == Compare::waiting) {
            // Only the path is held; the line and column of the finished request come from the
            // second path.
            held = std::move(path);
            compare = Compare::holding;
            continue;
        }
        OpenRequest r;
        r.line = line;
        r.column = column;
        r.language = pending.language;
        r.readOnly = pending.readOnly;
        if (compare == Compare::holding) {
            r.path = std::move(*held);
            r.diffWith = std::move(path);
            held.reset();
            compare = Compare::idle;
        } else {
            r.path = std::move(path);
            r.monitor = pending.monitor;
            r.hex = pending.hex;
        }
        result.requests.push_back(std::move(r));
    }
    // A comparison that got only one path opens it as an ordinary file, with the options as they
    // stand at the end.
    if (compare == Compare::holding && held) {
        OpenRequest r;
        r.path = std::move(*held);
        r.line = pending.line;
        r.column = pending.column;
        r.language = pending.language;
        r.readOnly = pending.readOnly;
        r.monitor = pending.monitor;
        r.hex = pending.hex;
        result.requests.push_back(std::move(r));
    }
    return result;
}

std::string read_stdin_text(int fd, std::size_t limit) {
    // On a terminal the read would wait for someone to type.
    if (::isatty(fd)) return {};
    std::string bytes;
    std::size_t filled = 0;
    while (filled < limit) {
        // Grows by up to 1 MiB per pass. As filled is below limit, the read size is never zero,
        // which would look like the end of input.
        bytes.resize(std::min(limit, filled + (1u << 20)));
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of input, or an error: keep what was read
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return lossy_utf8(bytes);
}

void fill_stdin_text(std::vector<OpenRequest>& requests, const std::string& text) {
    // An empty path together with inline text marks the requests made for "-"; each of them gets
    // the same text.
    for (auto& r : requests)
        if (r.path.empty() && r.inlineText) r.inlineText = text;
}

std::vector<OpenRequest> requests_from_file_urls(const std::vector<std::string>& urls) {
    std::vector<OpenRequest> out;
    for (const auto& url : urls) {
        gchar* host = nullptr;
        // Returns null for anything that is not a valid file URL, and such entries are skipped.
        gchar* path = g_filename_from_uri(url.c_str(), &host, nullptr);
        // A missing or empty host and "localhost" all mean this machine.
        const bool remote = host && *host && std::string_view(host) != "localhost";
        if (path && *path && !remote) {
            OpenRequest r;
            r.path = lossy_utf8(path);
            out.push_back(std::move(r));
        }
        // g_free accepts null, so both calls fit every outcome above.
        g_free(path);
        g_free(host);
    }
    return out;
}

}  // namespace vl::cli
