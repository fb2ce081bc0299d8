#pragma once
// The names of plugin package members: which may be unpacked, where they land, and how a refused
// name is written in a message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vl::store {

inline constexpr std::size_t kMaxEntryPathBytes = 400;
inline constexpr std::size_t kMaxEntryParts = 17;

// One package member that passed the name rules.
struct Entry {
    std::string name;  // as the zip reader decodes it; used in messages
    std::string path;  // relative, "/"-separated, no trailing "/"
    std::uint64_t index = 0;
    bool is_dir = false;
};

struct EntryPath {
    std::string path;
    bool is_dir = false;
    bool operator==(const EntryPath&) const = default;
};

// The name written for a message: backslash and quotes escaped, \t \r \n \0, and \u{hex} for
// what is not printable and for a combining mark at the very start. Bad UTF-8 becomes U+FFFD.
std::string escape_entry_name(std::string_view name);

// "unsafe: the package entry \"<escaped name>\" <reason>", invalidInput.
VlError unsafe_entry(std::string_view name, std::string_view reason);

// The normalised path of a member name; none for members that are skipped (macOS metadata);
// an unsafe_entry error for a name that could land outside the plugin folder or that some file
// system refuses.
Result<std::optional<EntryPath>> entry_path(std::string_view name);

}  // namespace vl::store
