#pragma once
// Small whole-file helpers shared by modules that read files in one piece.

#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace vl::files {

// Reads a whole file with read(2) in blocks (never mmap: another program may truncate it).
// A folder gives isDirectory. `limit` bounds how much is read; the caller decides what more means.
Result<std::string> read_all(const std::string& path, std::uint64_t limit = UINT64_MAX);

}  // namespace vl::files
