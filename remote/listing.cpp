/*
 * Turns the lines of an FTP directory listing into entries with a path, kind, size, time and mode.
 * parse_list_line takes LIST output, trying the Unix layout and then the DOS one, while
 * parse_mlsd_line reads the key=value facts of MLSD; both return nothing for a line they cannot
 * read or for which child_path gives no path. Dates of all formats go through seconds_of and
 * days_from_civil, which apply no time zone. No state is kept between calls, and the intermediate
 * views point into the caller's line.
 */
#include "remote/listing.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "core/base.hpp"
#include "core/remote/remote.hpp"

namespace vl::remote {

// Days since 1970-01-01 in the Gregorian calendar. The year is taken to start in March, so that a
// leap day comes last and shifts no later month. For 2024-03-01: era 5, year of era 24, day of
// year 0, day of era 24 * 365 + 6 = 8766, and 730485 + 8766 - 719468 = 19783.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    std::int64_t y = month <= 2 ? year - 1 : year;
    // Integer division truncates towards zero, so negative years are shifted first to round down:
    // year -1 belongs to era -1, not 0.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31
    // for April, 61 for May.
    std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits of a number known to fit (at most nine).
unsigned small_number(std::string_view s) {
    unsigned n = 0;
    for (char c : s) n = n * 10 + static_cast<unsigned>(c - '0');
    return n;
}

std::optional<std::uint64_t> parse_u64(std::string_view s, int base = 10) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
    // Overflow sets ec, and a stop before the end means a stray character; both refuse the whole
    // text instead of returning a partial number.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

std::int64_t seconds_of(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                        unsigned minute, unsigned second = 0) {
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// The row's time: only a time after the epoch counts.
std::optional<double> mtime_of_seconds(std::int64_t seconds) {
    // Zero is also what Parsed holds by default, so a row dated exactly at the epoch counts as
    // having no time.
    if (seconds <= 0) return std::nullopt;
    return static_cast<double>(seconds * 1000);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Reads blank-separated words off the front of a line; what is left is the name.
struct Cursor {
    // A view into the line being parsed; the words handed out stay valid only while that line
    // does.
    std::string_view rest;

    // Skips blanks; false when there were none.
    bool blanks() {
        std::size_t n = 0;
        while (n < rest.size() && is_blank(rest[n])) ++n;
        rest.remove_prefix(n);
        return n > 0;
    }
    // Does not skip leading blanks: it returns an empty word at a blank or at the end, so callers
    // alternate blanks() and word() and test for empty where a field is required.
    std::string_view word() {
        std::size_t n = 0;
        while (n < rest.size() && !is_blank(rest[n])) ++n;
        std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w;
    }
};

std::optional<unsigned> month_of(std::string_view abbreviation) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string lower = base::ascii_lower(abbreviation);
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (kMonths[i] == lower) return i + 1;
    return std::nullopt;
}

// "H:MM" or "HH:MM".
bool parse_clock(std::string_view s, unsigned& hour, unsigned& minute) {
    std::size_t colon = s.find(':');
    // Demands one or two characters before the colon and exactly two after it: "9:05" has its
    // colon at 1 and size 4, and 4 - 1 = 3.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() - colon != 3)
        return false;
    std::string_view h = s.substr(0, colon), m = s.substr(colon + 1);
    if (!all_digits(h) || !all_digits(m)) return false;
    hour = small_number(h);
    minute = small_number(m);
    return hour < 24 && minute < 60;
}

// What both LIST layouts are reduced to. The views point into the line, and `seconds` counts from
// the epoch.
struct Parsed {
    std::string_view name;
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::optional<std::string_view> link_target;
};

// "-rwxr-xr-x 1 owner group 1234 Mar  1 12:00 name", "lrwxrwxrwx ... name -> target".
std::optional<Parsed> parse_posix(std::string_view line,
                                  std::chrono::system_clock::time_point now) {
    Cursor c{line};
    std::string_view mode = c.word();
    // The first word must be a type letter and nine permission characters. This also turns away a
    // summary row such as "total 12", whose first word is too short.
    if (mode.size() != 10 || std::string_view("-dl").find(mode[0]) == std::string_view::npos ||
        mode.substr(1).find_first_not_of("-rwxsStT") != std::string_view::npos)
        return std::nullopt;
    // The order inside these conditions matters: blanks() must move past the gap before word() can
    // read the next field.
    if (!c.blanks() || !all_digits(c.word())) return std::nullopt;  // link count
    if (!c.blanks() || c.word().empty()) return std::nullopt;       // owner
    if (!c.blanks() || c.word().empty()) return std::nullopt;       // group
    if (!c.blanks()) return std::nullopt;
    auto size = parse_u64(c.word());
    if (!size) return std::nullopt;
    if (!c.blanks()) return std::nullopt;
    auto month = month_of(c.word());
    if (!month || !c.blanks()) return std::nullopt;
    std::string_view day_text = c.word();
    if (!all_digits(day_text) || day_text.size() > 2) return std::nullopt;
    unsigned day = small_number(day_text);
    if (day < 1 || day > 31 || !c.blanks()) return std::nullopt;
    std::string_view year_or_clock = c.word();
    std::int64_t seconds = 0;
    unsigned hour = 0, minute = 0;
    // A clock can be four characters long too, as in "9:05", but its colon fails the digit test
    // and sends it to the next branch. A row with a year has no clock and gets midnight.
    if (year_or_clock.size() == 4 && all_digits(year_or_clock)) {
        seconds = seconds_of(small_number(year_or_clock), *month, day, 0, 0);
    } else if (parse_clock(year_or_clock, hour, minute)) {
        // Listings leave the year out for recent dates: this year, unless that is ahead.
        auto now_s =
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // Rounds down for times before 1970 as well: one second before the epoch is day -1, not
        // day 0.
        std::int64_t now_days = now_s >= 0 ? now_s / 86400 : (now_s - 86399) / 86400;
        // The civil year of `now`, from its day count.
        std::int64_t year = 1970 + now_days / 366;
        while (days_from_civil(year + 1, 1, 1) <= now_days) ++year;
        while (days_from_civil(year, 1, 1) > now_days) --year;
        seconds = seconds_of(year, *month, day, hour, minute);
        // With now at 2024-03-01, "Dec 31 23:00" would be ten months ahead, so it becomes 2023. A
        // row up to one day ahead keeps this year, which leaves room for a server whose local time
        // runs ahead of UTC.
        if (seconds > now_s + 86400) seconds = seconds_of(year - 1, *month, day, hour, minute);
    } else {
        return std::nullopt;
    }
    // Everything after the gap is the name, so blanks inside it are kept; an empty name refuses
    // the row.
    if (!c.blanks() || c.rest.empty()) return std::nullopt;
    Parsed p;
    p.name = c.rest;
    p.size = *size;
    p.seconds = seconds;
    p.kind = mode[0] == 'd'   ? EntryKind::dir
             : mode[0] == 'l' ? EntryKind::symlink
                              : EntryKind::file;
    if (p.kind == EntryKind::symlink) {
        // The first arrow splits the text, and the 4 skips its four characters: "a -> b" gives
        // name "a" and target "b". Without an arrow the whole text stays the name and no target is
        // set.
        std::size_t arrow = p.name.find(" -> ");
        if (arrow != std::string_view::npos) {
            p.link_target = p.name.substr(arrow + 4);
            p.name = p.name.substr(0, arrow);
        }
    }
    return p;
}

// "03-01-24  12:00PM  <DIR>  name" or "03-01-24  09:05AM  1,234 name".
std::optional<Parsed> parse_dos(std::string_view line) {
    Cursor c{line};
    std::string_view date = c.word();
    if (date.size() != 8 || date[2] != '-' || date[5] != '-') return std::nullopt;
    std::string_view mm = date.substr(0, 2), dd = date.substr(3, 2), yy = date.substr(6, 2);
    if (!all_digits(mm) || !all_digits(dd) || !all_digits(yy)) return std::nullopt;
    unsigned month = small_number(mm), day = small_number(dd), year2 = small_number(yy);
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (!c.blanks()) return std::nullopt;
    // The time, its AM or PM either attached or after blanks.
    std::string_view clock = c.word();
    std::string_view half;
    // Seven characters mean the half is attached, as in "12:00PM": five for the clock, two for the
    // half. Both accepted forms leave a five-character clock, which the fixed positions below rely
    // on.
    if (clock.size() == 7) {
        half = clock.substr(5);
        clock = clock.substr(0, 5);
    } else if (clock.size() == 5) {
        if (!c.blanks()) return std::nullopt;
        half = c.word();
    } else {
        return std::nullopt;
    }
    std::string lower_half = base::ascii_lower(half);
    if (clock[2] != ':' || !all_digits(clock.substr(0, 2)) || !all_digits(clock.substr(3, 2)) ||
        (lower_half != "am" && lower_half != "pm"))
        return std::nullopt;
    unsigned hour = small_number(clock.substr(0, 2)), minute = small_number(clock.substr(3, 2));
    if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
    // Twelve counts as zero before the half is added: 12:05AM is 0:05, 12:05PM is 12:05 and 1:05PM
    // is 13:05.
    hour = hour % 12 + (lower_half == "pm" ? 12 : 0);
    if (!c.blanks()) return std::nullopt;
    Parsed p;
    std::string_view size_or_dir = c.word();
    if (size_or_dir == "<DIR>") {
        p.kind = EntryKind::dir;
    } else {
        std::string digits;
        for (char ch : size_or_dir)
            if (ch != ',') digits.push_back(ch);
        // The digit test must come first: it fails for an empty word, on which front() would be
        // undefined. Commas are dropped wherever else they stand, so "1,234" gives 1234.
        if (!all_digits(digits) || size_or_dir.front() == ',') return std::nullopt;
        auto size = parse_u64(digits);
        if (!size) return std::nullopt;
        p.size = *size;
    }
    if (!c.blanks() || c.rest.empty()) return std::nullopt;
    p.name = c.rest;
    // Two-digit years: 70 to 99 are the 1900s, the rest this century.
    std::int64_t year = year2 >= 70 ? 1900 + year2 : 2000 + year2;
    p.seconds = seconds_of(year, month, day, hour, minute);
    return p;
}

}  // namespace

std::optional<RemoteEntry> parse_list_line(std::string_view folder, std::string_view line,
                                           std::chrono::system_clock::time_point now) {
    line = strip_line_end(line);
    bool posix = true;
    // The Unix layout goes first, and its success is remembered because the DOS layout carries no
    // permissions to read.
    auto parsed = parse_posix(line, now);
    if (!parsed) {
        posix = false;
        parsed = parse_dos(line);
    }
    if (!parsed) return std::nullopt;
    auto path = child_path(folder, parsed->name);
    if (!path) return std::nullopt;
    RemoteEntry e;
    e.name = std::string(parsed->name);
    e.path = std::move(*path);
    e.kind = parsed->kind;
    e.size = parsed->size;
    if (parsed->link_target) e.linkTarget = lossy_utf8(*parsed->link_target);
    e.mtimeMs = mtime_of_seconds(parsed->seconds);
    if (posix) {
        // parse_posix has already made sure that the line begins with a mode word of exactly ten
        // characters.
        if (auto mode = parse_permissions(line.substr(0, 10))) {
            e.mode = *mode;
            e.permissions = permissions_string(*mode);
        }
    }
    return e;
}

std::optional<RemoteEntry> parse_mlsd_line(std::string_view folder, std::string_view line) {
    line = strip_line_end(line);
    // The first blank ends the facts; everything after it is the name, with further blanks kept.
    // For "type=file;size=5; a b.txt" the name is "a b.txt".
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view facts = line.substr(0, blank);
    std::string_view name = line.substr(blank + 1);
    auto path = child_path(folder, name);
    if (!path) return std::nullopt;

    RemoteEntry e;
    e.name = std::string(name);
    e.path = std::move(*path);
    // Facts are applied in the order they appear, so a repeated one overrides the earlier value.
    while (!facts.empty()) {
        std::size_t semi = facts.find(';');
        std::string_view piece = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        if (piece.empty()) continue;
        // Splits at the first equals sign, so a value may contain more of them:
        // "type=OS.unix=slink:/x" has the value "OS.unix=slink:/x".
        std::size_t eq = piece.find('=');
        // A piece without an equals sign refuses the whole line, while an empty piece or an empty
        // key is merely skipped.
        if (eq == std::string_view::npos) return std::nullopt;
        if (eq == 0) continue;
        std::string key = base::ascii_lower(piece.substr(0, eq));
        std::string_view value = piece.substr(eq + 1);
        if (key == "type") {
            std::string lower = base::ascii_lower(value);
            // Drops the target of an earlier type fact, which would otherwise survive a change of
            // kind.
            e.linkTarget.reset();
            if (lower == "dir") {
                e.kind = EntryKind::dir;
            } else if (lower == "file") {
                e.kind = EntryKind::file;
            } else if (lower == "cdir" || lower == "pdir") {
                // These rows stand for the listed folder itself and its parent, so they are not
                // entries in it.
                return std::nullopt;
            } else if (lower.starts_with("os.unix=slink") || lower.starts_with("os.unix=symlink")) {
                e.kind = EntryKind::symlink;
                // Searches the original value, not the lowered copy, because the target path must
                // keep its case.
                std::size_t colon = value.find(':');
                if (colon != std::string_view::npos && colon + 1 < value.size())
                    e.linkTarget = lossy_utf8(value.substr(colon + 1));
            } else {
                e.kind = EntryKind::other;
            }
        } else if (key == "size" || key == "sizd") {
            std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
            // A size that is not a number or does not fit 64 bits becomes 0; the entry itself is
            // kept.
            e.size = all_digits(digits) ? parse_u64(digits).value_or(0) : 0;
        } else if (key == "modify") {
            e.mtimeMs = parse_mdtm(value);
        } else if (key == "unix.mode") {
            std::string_view octal = value;
            while (octal.starts_with("0o")) octal.remove_prefix(2);
            if (octal.starts_with('+')) octal.remove_prefix(1);
            std::optional<std::uint64_t> mode;
            // An empty text passes this test too, but parse_u64 then returns nothing, so the mode
            // is cleared below. The mask keeps the permission and special bits: 100644 becomes
            // 0644.
            if (octal.find_first_not_of("01234567") == std::string_view::npos)
                mode = parse_u64(octal, 8);
            if (mode && *mode <= UINT32_MAX)
                e.mode = static_cast<std::uint32_t>(*mode) & 07777;
            else
                e.mode.reset();
        }
    }
    if (e.mode) e.permissions = permissions_string(*e.mode);
    return e;
}

// `key` must be given in lower case, since just the line's keys are lowered before comparing.
// Unlike parse_mlsd_line, this skips a piece without an equals sign, and it takes a line without a
// blank to be all facts.
std::optional<std::string> mlsd_fact(std::string_view line, std::string_view key) {
    line = strip_line_end(line);
    std::string_view facts = line.substr(0, line.find(' '));
    std::optional<std::string> found;
    // A later fact overrides an earlier one, as in the row.
    while (!facts.empty()) {
        std::size_t semi = facts.find(';');
        std::string_view piece = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && base::ascii_lower(piece.substr(0, eq)) == key)
            found = std::string(piece.substr(eq + 1));
    }
    return found;
}

// Milliseconds since the epoch for "YYYYMMDDHHMMSS" with an optional fraction: "20240301120000.5"
// is day 19783 plus 43200 seconds, giving 1709294400500. Times before 1970 come out negative here,
// whereas LIST rows drop them.
std::optional<double> parse_mdtm(std::string_view text) {
    std::size_t dot = text.find('.');
    std::string_view main = text.substr(0, dot);
    std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (main.size() != 14 || !all_digits(main)) return std::nullopt;
    unsigned year = small_number(main.substr(0, 4)), month = small_number(main.substr(4, 2)),
             day = small_number(main.substr(6, 2)), hour = small_number(main.substr(8, 2)),
             minute = small_number(main.substr(10, 2)), second = small_number(main.substr(12, 2));
    // Second 60 is allowed for a leap second and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    double ms = static_cast<double>(seconds_of(year, month, day, hour, minute, second) * 1000);
    if (!fraction.empty()) {
        std::string number = "0." + std::string(fraction);
        double f = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), f);
        // An unreadable fraction counts as zero, so the whole seconds are still used. A readable
        // one is cut to full milliseconds: ".1239" adds 123.
        if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(f)) f = 0;
        ms += std::floor(f * 1000);
    }
    return ms;
}

}  // namespace vl::remote
