#pragma once
// A downloaded package is taken only when its SHA-256 is the one the registry lists.

#include <string_view>

#include "core/error.hpp"

namespace vl::store {

// The checksum text, trimmed and lower-cased, must be 64 hexadecimal digits equal to the
// SHA-256 of `bytes`; otherwise a "checksum" error naming what differs.
Status verify_sha256(std::string_view bytes, std::string_view checksum);

}  // namespace vl::store
