#pragma once
// Opening and reading files in one piece, for every module that reads a whole file or streams
// one: nothing here blocks on a FIFO or a device, or reads without a bound.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/fsx.hpp"

namespace vl::files {

// invalidInput "path is not a regular file": FIFOs, sockets and devices would block a reader
// or never end.
VlError not_regular(const std::string& path);

// Opens a file for reading without blocking (O_NONBLOCK, so a FIFO cannot stall the open) and
// refuses what is not a regular file: a folder with isDirectory, the rest with not_regular.
// `st`, when given, receives the file's status.
Result<UniqueFd> open_regular(const std::string& path, struct ::stat* st = nullptr);
// The same for `name` below the folder `dirfd`; errors name `shown`.
Result<UniqueFd> open_regular_at(int dirfd, const char* name, const std::string& shown,
                                 struct ::stat* st = nullptr);
// The check of open_regular for a descriptor opened elsewhere.
Status expect_regular(int fd, const std::string& path, struct ::stat* st = nullptr);

// Reads to the end with read(2) in blocks (never mmap: another program may truncate the file).
// More than `limit` bytes, or more than memory allows, is tooLarge with the path.
Result<std::string> read_fd(int fd, const std::string& path, std::uint64_t size_hint,
                            std::uint64_t limit = UINT64_MAX);

// open_regular, then read_fd.
Result<std::string> read_all(const std::string& path, std::uint64_t limit = UINT64_MAX);

// Reads up to `size` bytes from `offset` with pread, until they are all there or the file ends;
// answers how many arrived (fewer when the file shrank). Errors carry `path`.
Result<std::size_t> read_at(int fd, void* out, std::size_t size, std::uint64_t offset,
                            const std::string& path);

// The same, for a large read into fresh memory: several threads read a part each, so the
// faulting-in of the destination's pages and the copying go on in parallel. Answers how many
// bytes arrived in one run from the start.
// Called on a reading thread after each piece of one part has arrived, while the piece is in
// cache: `part` counts from 0 at the start, `begin` is where the part starts in `out` and `end`
// where what it holds so far ends. A part is handed on in order, parts at the same time.
using PieceFn = std::function<void(std::size_t part, std::size_t begin, std::size_t end)>;
// How many parts a read of `size` bytes is split into.
std::size_t parallel_parts(std::size_t size);
Result<std::size_t> read_at_parallel(int fd, void* out, std::size_t size, std::uint64_t offset,
                                     const std::string& path, const PieceFn& on_piece = {});

}  // namespace vl::files
