#pragma once
// File-name extensions as the default-application commands accept them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vl::default_apps {

inline constexpr std::size_t kMaxExtensions = 256;

// Trims blanks, drops leading dots, lower-cases ASCII letters; then 1 to 32 bytes of a-z, 0-9,
// "+", "_" and "-", or nothing.
std::optional<std::string> normalize_ext(std::string_view text);

// More than 256 extensions: "too many extensions"; else the first that does not normalise gives
// `not a file extension: "<text>"`. Both invalidInput.
Result<std::vector<std::string>> checked(const std::vector<std::string>& exts);

}  // namespace vl::default_apps
