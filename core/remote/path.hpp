#pragma once
// Remote paths: '/'-separated, absolute and normalised before they are used or shown; the
// nine-character permission texts of Unix-style listings; and how names that are not UTF-8
// travel as JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"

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

// File names are bytes, and every path and name is kept as the bytes the server or the disk
// gave. JSON text must be UTF-8, so where a name or path becomes JSON it passes through
// `name_text`, and where JSON text becomes a path again (command arguments, a site's folder)
// through `name_bytes`, the exact inverse:
// - valid UTF-8 is kept, except the code points U+F780..U+F7FF;
// - every other byte b (never ASCII) becomes the private-use code point U+F700 + b, one per
//   byte: a lone 0xFF, a cut sequence, an overlong form, an encoded surrogate;
// - the bytes of a name that really holds U+F780..U+F7FF are escaped one by one as well, so
//   each text `name_text` gives decodes to its bytes alone.
// A name shows readably with one placeholder per odd byte, and `name_bytes(name_text(b)) == b`
// for all bytes. `name_bytes` copies bytes that are not UTF-8 through unchanged.
std::string name_text(std::string_view bytes);
std::string name_bytes(std::string_view text);

// The white-space rules of core/base, which the site and listing rules use unqualified.
using base::split_white_space;
using base::trim_white_space;

}  // namespace vl::remote
