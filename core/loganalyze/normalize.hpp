#pragma once
// Levels, durations, paths, bot markers and message templates of log lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl::loganalyze::normalize {

// One of the ten canonical names ("TRACE" ... "FATAL") as a constant text.
std::optional<std::string_view> canonical_level(std::string_view text);

// Microseconds; `default_factor` is the microseconds in one unit of a bare number.
std::optional<std::uint64_t> parse_duration_us(std::string_view text, double default_factor);

// The path without query string and fragment: a view into `path`.
std::string_view strip_query(std::string_view path);

bool is_bot(std::string_view user_agent);

// The message with numbers, ids and addresses replaced by placeholders, at most 200 scalar
// values long.
std::string normalize_message(std::string_view message);

// Length of the valid UTF-8 sequence at `at`; for a bad sequence, the negative length of its
// maximal invalid prefix (at least one byte), which reads as one U+FFFD.
int utf8_step(std::string_view s, std::size_t at);

}  // namespace vl::loganalyze::normalize
