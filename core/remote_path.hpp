#pragma once
// Remote paths: '/'-separated, absolute and normalised before they are used or shown; and the
// nine-character permission texts of Unix-style listings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::remote {

// "/" and the pieces of `path` with empty, "." and ".." pieces resolved; never climbs above
// the root and never ends in "/" except for the root itself.
std::string normalize(std::string_view path);

// `folder`/`name`, normalised; a name beginning with "/" replaces the folder.
std::string join(std::string_view folder, std::string_view name);

// The path of an entry that a server listed in `folder`: nothing for a name that could leave
// the folder or name it ("", ".", "..", or one holding "/" or NUL). Every listing builds its
// rows' paths with this, so a recursive delete never reaches outside the folder it deletes.
std::optional<std::string> child_path(std::string_view folder, std::string_view name);

// The normalised parent; nothing for the root.
std::optional<std::string> parent(std::string_view path);

// A hidden temporary file beside `path`: "<folder>/.<name>.vl-<n in hex>.tmp".
std::string temp_sibling(std::string_view path, std::uint64_t n);

// Reads "rwxr-xr-x" or "drwxr-xr-x" (with the set-id and sticky letters s, S, t, T).
std::optional<std::uint32_t> parse_permissions(std::string_view text);

// The nine-character text of the low twelve bits of `mode`.
std::string permissions_string(std::uint32_t mode);

// Unicode white space (the White_Space property) in UTF-8 text: trimmed from both ends, or
// the words between its runs.
std::string_view trim_white_space(std::string_view text);
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vl::remote
