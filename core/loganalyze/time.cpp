/*
 * Turns the time texts of log lines into UTC milliseconds by matching characters at fixed byte
 * positions. Small readers for digit pairs, months, clocks and fractions check only the shape, so
 * a clock may come back with hour 99; civil_ms then refuses calendar fields out of range. The ISO,
 * CLF, ctime and syslog parsers chain these readers and report how many bytes they used, so text
 * may follow the stamp. parse_any tries several forms in turn and accepts one only when it uses
 * the whole trimmed text.
 */
#include "core/loganalyze/time.hpp"

#include <charconv>
#include <cmath>

#include "core/loganalyze/text.hpp"

namespace vl::loganalyze::time {

using text::is_alpha;
using text::is_digit;

namespace {

// Two ASCII digits at `at`.
inline std::optional<int> two(std::string_view s, std::size_t at) {
    if (at + 2 > s.size() || !is_digit(s[at]) || !is_digit(s[at + 1])) return std::nullopt;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

std::optional<int> four(std::string_view s, std::size_t at) {
    auto hi = two(s, at);
    auto lo = two(s, at + 2);
    if (!hi || !lo) return std::nullopt;
    return *hi * 100 + *lo;
}

// Days from 1970-01-01 to the first of the month (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    // An era is a 400-year cycle of 146097 days. Taking off 399 first makes the division round
    // down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: March gives 2 / 5 = 0, April 155 / 5 = 31, January 1532 / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count of 1970-01-01 from 0000-03-01. For that date the year becomes 1969,
    // era 4 and yoe 369, so doe is 135080 and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<int> month_abbr(std::string_view s, std::size_t at) {
    static constexpr std::string_view names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (at + 3 > s.size()) return std::nullopt;
    auto word = s.substr(at, 3);
    for (int i = 0; i < 12; ++i)
        if (text::equals_lower(word, names[i])) return i + 1;
    return std::nullopt;
}

std::optional<Clock> clock(std::string_view s, std::size_t at) {
    if (at + 8 > s.size() || s[at + 2] != ':' || s[at + 5] != ':') return std::nullopt;
    auto h = two(s, at), m = two(s, at + 3), sec = two(s, at + 6);
    if (!h || !m || !sec) return std::nullopt;
    return Clock{*h, *m, *sec};
}

std::optional<int> day_number(std::string_view s, std::size_t at) {
    if (at + 2 > s.size()) return std::nullopt;
    // A space-padded day such as " 7" gives 7; "07" goes through two().
    if (s[at] == ' ' && is_digit(s[at + 1])) return s[at + 1] - '0';
    return two(s, at);
}

Part fraction(std::string_view s, std::size_t at) {
    // A separator with no digit behind it is not consumed, so the comma in "12:00:00, started"
    // stays for the caller.
    if (at + 1 >= s.size() || (s[at] != '.' && s[at] != ',') || !is_digit(s[at + 1])) return {0, 0};
    std::size_t i = at + 1;
    int ms = 0, n = 0;
    while (i < s.size() && is_digit(s[i])) {
        // Digits after the third are consumed but dropped, so ".123999" gives 123 with 7 bytes
        // used, and the value stays at most 999.
        if (n < 3) {
            ms = ms * 10 + (s[i] - '0');
            ++n;
        }
        ++i;
    }
    // Short fractions are scaled up to milliseconds: ".5" becomes 500.
    while (n < 3) {
        ms *= 10;
        ++n;
    }
    return {ms, i - at};
}

std::optional<Part> zone(std::string_view s, std::size_t at) {
    if (at >= s.size()) return std::nullopt;
    if (s[at] == 'Z' || s[at] == 'z') return Part{0, 1};
    if (s[at] != '+' && s[at] != '-') return std::nullopt;
    auto h = two(s, at + 1);
    if (!h) return std::nullopt;
    int m = 0;
    std::size_t len = 3;
    // Accepts "+05:30", "+0530" and "+05". A colon without two digits after it is left unread, and
    // the zone is then the hour alone.
    if (at + 3 < s.size() && s[at + 3] == ':' && two(s, at + 4)) {
        m = *two(s, at + 4);
        len = 6;
    } else if (auto direct = two(s, at + 3)) {
        m = *direct;
        len = 5;
    }
    // An offset out of range voids the whole zone; the parsers here then consume none of it and
    // keep offset 0. "-0330" gives -210.
    if (*h > 14 || m >= 60) return std::nullopt;
    int offset = *h * 60 + m;
    return Part{s[at] == '-' ? -offset : offset, len};
}

std::optional<std::int64_t> civil_ms(int year, int month, int day, int hour, int minute, int second,
                                     int millisecond) {
    // The day is compared with 31 whatever the month, so 31 February 2023 counts as 3 March.
    if (year < 1970 || year > 2199 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 || millisecond < 0 ||
        millisecond > 999)
        return std::nullopt;
    // Day 31 of a short month rolls into the next one; second 60 into the next minute.
    std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), 1) + static_cast<std::int64_t>(day - 1);
    return days * 86'400'000 + hour * 3'600'000LL + minute * 60'000LL + second * 1000LL +
           millisecond;
}

std::optional<Stamp> parse_iso(std::string_view s, bool date_only_allowed) {
    if (s.size() < 10) return std::nullopt;
    auto year = four(s, 0);
    char sep = s[4];
    // Both separators must be the same character: "2024-01/02" is refused.
    if (!year || (sep != '-' && sep != '/') || s[7] != sep) return std::nullopt;
    auto month = two(s, 5), day = two(s, 8);
    if (!month || !day) return std::nullopt;
    auto date_only = [&]() -> std::optional<Stamp> {
        if (!date_only_allowed) return std::nullopt;
        auto ms = civil_ms(*year, *month, *day, 0, 0, 0, 0);
        if (!ms) return std::nullopt;
        return Stamp{*ms, 10, Precision::day};
    };
    if (s.size() == 10) return date_only();
    char c = s[10];
    // The colon at 13 commits to a time of day, and a bad digit after that refuses the whole
    // stamp. In "2024-05-01 INFO" there is no such colon, so the text can still be read as a date
    // alone.
    if ((c == ' ' || c == 'T' || c == 't') && s.size() >= 14 && s[13] == ':') {
        auto hour = two(s, 11), minute = two(s, 14);
        if (!hour || !minute) return std::nullopt;
        std::size_t at = 16;
        int second = 0;
        Precision precision = Precision::minute;
        if (at < s.size() && s[at] == ':') {
            auto sec = two(s, at + 1);
            if (!sec) return std::nullopt;
            second = *sec;
            at += 3;
            precision = Precision::second;
        }
        auto frac = fraction(s, at);
        if (frac.consumed) precision = Precision::millisecond;
        at += frac.consumed;
        int offset = 0;
        // Without a valid zone the offset stays 0, so the time is taken as UTC.
        if (auto z = zone(s, at)) {
            offset = z->value;
            at += z->consumed;
        }
        auto ms = civil_ms(*year, *month, *day, *hour, *minute, second, frac.value);
        if (!ms) return std::nullopt;
        // Local time minus the offset is UTC: 12:00+02:00 becomes 10:00Z.
        return Stamp{*ms - offset * 60'000LL, at, precision};
    }
    // A letter or digit right after the day means that the ten bytes are part of a longer word,
    // not a date.
    if (text::is_alnum(c)) return std::nullopt;
    return date_only();
}

std::optional<Read> parse_clf(std::string_view s) {
    // Twenty bytes are the length of "10/Oct/2000:13:55:36", so every fixed index below lies
    // inside the text.
    if (s.size() < 20 || s[2] != '/' || s[6] != '/' || s[11] != ':') return std::nullopt;
    auto day = two(s, 0);
    auto month = month_abbr(s, 3);
    auto year = four(s, 7);
    auto clk = clock(s, 12);
    if (!day || !month || !year || !clk) return std::nullopt;
    std::size_t at = 20;
    auto frac = fraction(s, at);
    at += frac.consumed;
    int offset = 0;
    // The space is consumed only together with a valid zone; otherwise the stamp ends before it.
    if (at < s.size() && s[at] == ' ') {
        if (auto z = zone(s, at + 1)) {
            offset = z->value;
            at += 1 + z->consumed;
        }
    }
    auto ms = civil_ms(*year, *month, *day, clk->hour, clk->minute, clk->second, frac.value);
    if (!ms) return std::nullopt;
    return Read{*ms - offset * 60'000LL, at};
}

std::optional<Read> parse_ctime(std::string_view s) {
    // The weekday need only be three letters; it is not compared with the date.
    if (s.size() < 24 || !is_alpha(s[0]) || !is_alpha(s[1]) || !is_alpha(s[2]) || s[3] != ' ' ||
        s[7] != ' ' || s[10] != ' ')
        return std::nullopt;
    auto month = month_abbr(s, 4);
    auto day = day_number(s, 8);
    auto clk = clock(s, 11);
    if (!month || !day || !clk) return std::nullopt;
    std::size_t at = 19;
    auto frac = fraction(s, at);
    at += frac.consumed;
    // The year follows the clock or its fraction, as in "Wed Oct 11 14:32:52.123 2000", so its
    // position has to be checked again here.
    if (at >= s.size() || s[at] != ' ') return std::nullopt;
    auto year = four(s, at + 1);
    if (!year) return std::nullopt;
    auto ms = civil_ms(*year, *month, *day, clk->hour, clk->minute, clk->second, frac.value);
    if (!ms) return std::nullopt;
    return Read{*ms, at + 5};
}

std::optional<Read> parse_syslog(std::string_view s, std::int32_t year) {
    // Fifteen bytes are the length of "Oct  7 08:15:30". The form has no year, so the caller's is
    // used, and civil_ms refuses it outside 1970-2199.
    if (s.size() < 15 || s[3] != ' ' || s[6] != ' ') return std::nullopt;
    auto month = month_abbr(s, 0);
    auto day = day_number(s, 4);
    auto clk = clock(s, 7);
    if (!month || !day || !clk) return std::nullopt;
    auto frac = fraction(s, 15);
    auto ms = civil_ms(year, *month, *day, clk->hour, clk->minute, clk->second, frac.value);
    if (!ms) return std::nullopt;
    return Read{*ms, 15 + frac.consumed};
}

std::optional<std::int64_t> epoch_ms(double n) {
    if (!std::isfinite(n) || !(n > 0)) return std::nullopt;
    double ms;
    // The size of the number picks its unit: nanoseconds from 1e17, microseconds from 1e14,
    // milliseconds from 1e11, seconds below. 1700000000 is thus multiplied to 1700000000000, while
    // 1700000000000 is kept.
    if (n >= 1e17)
        ms = n / 1e6;
    else if (n >= 1e14)
        ms = n / 1e3;
    else if (n >= 1e11)
        ms = n;
    else
        ms = n * 1000;
    ms = std::floor(ms);
    // The bound is the start of the year 2200, matching the last year civil_ms takes. It is tested
    // before the cast, so the value fits the integer.
    if (!(ms < 7'258'118'400'000.0)) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

std::optional<double> parse_float(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading '+'; it is put back
    // at the end.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    auto body = s.substr(i);
    if (body.empty()) return std::nullopt;
    if (text::equals_lower(body, "inf") || text::equals_lower(body, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (text::equals_lower(body, "nan")) return std::nan("");
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not.
    std::size_t digits = 0, j = 0;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && is_digit(body[j])) ++j, ++digits;
    }
    if (digits == 0) return std::nullopt;
    bool negative_exponent = false;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        if (j < body.size() && (body[j] == '+' || body[j] == '-'))
            negative_exponent = body[j++] == '-';
        std::size_t start = j;
        while (j < body.size() && is_digit(body[j])) ++j;
        if (j == start) return std::nullopt;
    }
    if (j != body.size()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // from_chars leaves v untouched when out of range, so the exponent's sign decides: "1e-400"
    // gives 0 and "1e400" infinity.
    if (ec == std::errc::result_out_of_range) {
        v = negative_exponent ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

std::optional<Timed> parse_any(std::string_view raw) {
    auto s = text::trim(raw);
    if (s.empty()) return std::nullopt;
    if (auto iso = parse_iso(s, true); iso && iso->consumed == s.size())
        return Timed{iso->ms, iso->precision};
    if (auto clf = parse_clf(s); clf && clf->consumed == s.size())
        return Timed{clf->ms, Precision::second};
    if (auto ct = parse_ctime(s); ct && ct->consumed == s.size())
        return Timed{ct->ms, Precision::second};
    // Only digits and points may reach the number reader, which keeps "nan", signs and exponents
    // from being taken for an epoch time.
    for (char c : s)
        if (!is_digit(c) && c != '.') return std::nullopt;
    auto number = parse_float(s);
    if (!number) return std::nullopt;
    auto ms = epoch_ms(*number);
    if (!ms) return std::nullopt;
    return Timed{*ms, Precision::millisecond};
}

}  // namespace vl::loganalyze::time
