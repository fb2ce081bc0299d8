#pragma once
// Log time stamps: every form a log line carries, read at fixed byte positions without
// allocating, into milliseconds since 1970-01-01T00:00:00Z. Calendar fields lie in 1970-2199.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vl::loganalyze::time {

enum class Precision : std::uint8_t { day = 0, minute = 1, second = 2, millisecond = 3 };

struct Stamp {
    std::int64_t ms;
    std::size_t consumed;
    Precision precision;
    bool operator==(const Stamp&) const = default;
};

struct Read {
    std::int64_t ms;
    std::size_t consumed;
    bool operator==(const Read&) const = default;
};

struct Timed {
    std::int64_t ms;
    Precision precision;
    bool operator==(const Timed&) const = default;
};

// Milliseconds and the consumed length of an optional fraction (".5", ",123456"); 0 consumed
// when there is none.
struct Part {
    int value;
    std::size_t consumed;
};

// 1 to 12 for the three letters at `at` (any ASCII case).
std::optional<int> month_abbr(std::string_view text, std::size_t at);
// hh:mm:ss at `at`, ranges unchecked.
struct Clock {
    int hour, minute, second;
};
std::optional<Clock> clock(std::string_view text, std::size_t at);
// Two digits, or a space and one digit, at `at`.
std::optional<int> day_number(std::string_view text, std::size_t at);
Part fraction(std::string_view text, std::size_t at);
// Offset in minutes east of UTC; absent (nothing consumed) when there is no valid zone.
std::optional<Part> zone(std::string_view text, std::size_t at);
std::optional<std::int64_t> civil_ms(int year, int month, int day, int hour, int minute, int second,
                                     int millisecond);

std::optional<Stamp> parse_iso(std::string_view text, bool date_only_allowed);
std::optional<Read> parse_clf(std::string_view text);
std::optional<Read> parse_ctime(std::string_view text);
std::optional<Read> parse_syslog(std::string_view text, std::int32_t year);
std::optional<std::int64_t> epoch_ms(double number);
std::optional<Timed> parse_any(std::string_view text);

// A decimal floating-point text as a general number reader accepts it: optional sign, digits
// with an optional '.', an optional exponent, or "inf"/"infinity"/"nan". Whole text only.
std::optional<double> parse_float(std::string_view text);

}  // namespace vl::loganalyze::time
