#pragma once
// Byte windows of a file and a forward byte search, for the hex viewer. Nothing is kept between
// calls: each one opens the file, works and closes it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::hex {

inline constexpr std::uint32_t kMaxSlice = 65'536;
inline constexpr std::size_t kMaxNeedle = 256;
inline constexpr std::size_t kSearchChunk = 524'288;
// How far a file that reports 0 bytes is read to learn its length.
inline constexpr std::uint64_t kMaxMeasured = 64ull << 20;

struct HexSlice {
    std::uint64_t totalSize = 0;  // the size when the call looked at the file
    std::uint64_t offset = 0;     // where the bytes start: the request, or the size past the end
    std::vector<std::uint8_t> bytes;

    // {"totalSize", "offset", "bytes"} in this order, the bytes as numbers.
    std::string to_json_text() const;
};

struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens a regular file for reading without blocking on FIFOs or devices; anything else is
// refused before a read can hang. A file that reports 0 bytes (those of /proc) is measured by
// reading it, up to kMaxMeasured.
Result<OpenedFile> open_regular(const std::string& path);

Result<HexSlice> read_slice(const std::string& path, std::uint64_t offset, std::uint32_t length);
// The read half of read_slice on a file already opened; `size` is the size seen at the open.
Result<HexSlice> read_slice_at(int fd, std::uint64_t size, std::uint64_t offset,
                               std::uint32_t length, const std::string& path);

struct FindLimits {
    // Only matches that lie wholly within this many bytes from the start offset count.
    std::optional<std::uint64_t> max_bytes;
    // Checked between reads; a set flag ends the search as cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// The offset of the first occurrence of `needle` at or after `start_offset`, or none.
// The needle must have 1 to 256 bytes; that is checked before the file is opened.
Result<std::optional<std::uint64_t>> find_bytes(const std::string& path,
                                                std::span<const std::uint8_t> needle,
                                                std::uint64_t start_offset,
                                                const FindLimits& limits = {});

// The first position of `needle` in `haystack`, or npos; the same answer as comparing at
// every position in turn, found with a vector filter on the needle's first and last bytes.
std::size_t find_in(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle);
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace vl::hex
