#pragma once
// Small whole-file helpers shared by modules that read files in one piece.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace vl::files {

// Reads a whole file with read(2) in blocks (never mmap: another program may truncate it).
// A folder gives isDirectory. `limit` bounds how much is read; the caller decides what more means.
Result<std::string> read_all(const std::string& path, std::uint64_t limit = UINT64_MAX);

// Reads up to `size` bytes from `offset` with pread, until they are all there or the file ends;
// answers how many arrived (fewer when the file shrank). Errors carry `path`.
Result<std::size_t> read_at(int fd, void* out, std::size_t size, std::uint64_t offset,
                            const std::string& path);

}  // namespace vl::files
