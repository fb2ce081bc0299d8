#pragma once
// FTP folder listings: one MLSD line (RFC 3659 facts) or one LIST line (the POSIX long form or
// the DOS form) becomes one listing row or is rejected; and FTP timestamps ("YYYYMMDDHHMMSS" with
// an optional fraction, UTC) become milliseconds since 1970.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote/remote.hpp"

namespace vl::remote {

// A LIST line of the folder `folder`. A POSIX date without a year falls in the year of `now`,
// or the year before when it would lie more than a day ahead of `now`.
std::optional<RemoteEntry> parse_list_line(
    std::string_view folder, std::string_view line,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

std::optional<RemoteEntry> parse_mlsd_line(std::string_view folder, std::string_view line);
// The value of the fact `key` (in ASCII lower case) of an MLSD line, as received.
std::optional<std::string> mlsd_fact(std::string_view line, std::string_view key);

// Milliseconds since 1970-01-01T00:00:00Z; nothing for a text that is not a timestamp.
std::optional<double> parse_mdtm(std::string_view text);

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar (negative before).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace vl::remote
