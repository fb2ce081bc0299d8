#pragma once
// Reading what a growing file gained since a byte offset: stateless calls, a character whose
// bytes have not all arrived is held back for the next call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/text/text.hpp"

namespace vl::tail {

inline constexpr std::uint64_t kDefaultMaxBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t kMinMaxBytes = 8;
// One reply is held in memory whole; a larger read is refused as tooLarge.
inline constexpr std::uint64_t kMaxMaxBytes = 64 * 1024 * 1024;

struct TailResult {
    std::string text;  // UTF-8
    bool lossy = false;
    std::uint64_t newOffset = 0;
    std::uint64_t size = 0;
    bool truncated = false;
};

struct DecodedTail {
    std::string text;
    bool lossy = false;
    std::size_t consumed = 0;  // bytes used, a skipped byte-order mark included
};

// How many bytes at the end belong to a character that is not complete yet.
std::size_t incomplete_tail_len(std::string_view bytes, encoding::TextEncoding enc);

// Takes the bytes over: valid UTF-8 becomes the text without a copy.
DecodedTail decode_tail(std::string bytes, bool at_file_start, encoding::TextEncoding enc);

Result<TailResult> read_tail(const std::string& path, std::uint64_t offset,
                             std::string_view encoding_id, std::optional<std::uint64_t> max_bytes);

// The reply: u32 LE length, the JSON header {lossy, newOffset, size, truncated}, the text.
std::string frame(const TailResult& result);

}  // namespace vl::tail
