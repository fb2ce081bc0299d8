/*
 * Recognises log lines in several layouts and fills an Entry from the pieces found. Each parser
 * works from left to right using the small splitters token and quoted, hands timestamps to the
 * time functions and level words to canonical_level, and returns nothing once a required part is
 * missing. Optional parts that are absent leave their fields unset. clf_status and parse_clf_line
 * share clf_head, so both find the status at the same place. Format names are translated through
 * one table, in both directions and for JSON input.
 */
#include "core/loganalyze/formats.hpp"

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/text.hpp"
#include "core/loganalyze/time.hpp"

namespace vl::loganalyze {

using normalize::canonical_level;
using text::is_alnum;
using text::is_digit;

namespace {
// The position of a name is the numeric value of its LogFormat: log_format_name indexes with it
// and log_format_from_name casts it back. A new format must be inserted at the same place in both.
constexpr std::string_view kFormatNames[] = {"auto",        "traefik",    "combined", "common",
                                             "apacheError", "nginxError", "json",     "syslog",
                                             "app",         "custom",     "unknown"};

// The result counts from the beginning of s, not from the start offset. The bounds check also
// covers an empty view, whose data pointer may be null and must not reach memchr.
std::size_t find_byte(std::string_view s, char c, std::size_t from = 0) {
    if (from >= s.size()) return std::string_view::npos;
    const void* p = std::memchr(s.data() + from, c, s.size() - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - s.data())
             : std::string_view::npos;
}

// Only the plain space counts; a tab stays and becomes part of the next word.
std::string_view skip_spaces(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// False for empty text, so a caller that passes this test has at least one digit to read.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}
}  // namespace

std::string_view log_format_name(LogFormat f) {
    return kFormatNames[static_cast<std::size_t>(f)];
}

std::optional<LogFormat> log_format_from_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kFormatNames); ++i)
        if (kFormatNames[i] == name) return static_cast<LogFormat>(i);
    return std::nullopt;
}

// Accepts a bare name such as `"json"` or an object with that name as its single key and null as
// its value, `{"json": null}`. An unknown name produces an error listing the whole table.
Result<LogFormat> log_format_from_json(const nlohmann::json& value) {
    auto by_name = [](const std::string& name) -> Result<LogFormat> {
        if (auto f = log_format_from_name(name)) return *f;
        std::string list;
        for (auto n : kFormatNames) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", n);
        return fail(VlError::invalid_input(
            fmt::format("unknown value `{}`, expected one of {}", name, list)));
    };
    if (value.is_string()) return by_name(value.get<std::string>());
    if (value.is_object()) {
        // Exactly one key is required before begin() is read, since an empty object has no element
        // there.
        if (value.size() != 1)
            return fail(json_read::invalid_type(value, "an object with a single key"));
        auto it = value.begin();
        auto f = by_name(it.key());
        if (!f) return f;
        if (!it.value().is_null()) return fail(json_read::invalid_type(it.value(), "null"));
        return f;
    }
    return fail(json_read::invalid_type(value, "a format name"));
}

// Copies text into blocks owned by the entry and returns a view of the copy. Earlier views stay
// valid when a block is added, because existing blocks are never resized or moved; only the
// pointers to them are.
std::string_view Entry::keep(std::string_view t, bool upper) {
    if (t.empty()) return "";
    // A text is never split over two blocks. With 500 of 512 bytes used, a 20-byte text opens a
    // new block and the last 12 bytes stay unused; a text longer than 512 gets a block of its own
    // size.
    if (blocks_.empty() || capacity_ - used_ < t.size()) {
        capacity_ = std::max<std::size_t>(t.size(), 512);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
        used_ = 0;
    }
    char* out = blocks_.back().get() + used_;
    for (std::size_t i = 0; i < t.size(); ++i) out[i] = upper ? text::upper(t[i]) : t[i];
    used_ += t.size();
    return {out, t.size()};
}

namespace formats {

// Gives the first word and what follows the run of spaces: `a  b c` becomes `a` and `b c`. A
// leading space gives an empty first word, so callers that may face one skip spaces beforehand.
Split token(std::string_view s) {
    auto sp = find_byte(s, ' ');
    // Without a space the rest is an empty view at the end of s, still pointing into the same
    // text.
    if (sp == std::string_view::npos) return {s, s.substr(s.size())};
    return {s.substr(0, sp), skip_spaces(s.substr(sp + 1))};
}

// Needs the opening quote as the first byte. The content comes back without its outer quotes but
// with any backslashes left in, and the rest starts directly after the closing quote, including a
// following space.
std::optional<Split> quoted(std::string_view s) {
    if (s.empty() || s[0] != '"') return std::nullopt;
    // Fast path: the first quote after the opening one, with no backslash before it.
    auto close = find_byte(s, '"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (find_byte(s.substr(0, close), '\\', 1) == std::string_view::npos)
        return Split{s.substr(1, close - 1), s.substr(close + 1)};
    // Each backslash hides the character after it, so in `"a\"b" c` the content ends at the third
    // quote.
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == '"') return Split{s.substr(1, i - 1), s.substr(i + 1)};
    }
    return std::nullopt;
}

// Takes the first two words and ignores the rest: `GET /a HTTP/1.1` gives `GET` and `/a`. The
// method must be 1 to 16 letters from A to Z, which keeps arbitrary text from being taken for a
// request.
std::optional<Split> split_request(std::string_view request) {
    std::string_view pieces[2];
    int n = 0;
    std::string_view rest = request;
    while (n < 2 && !rest.empty()) {
        auto t = token(skip_spaces(rest));
        if (!t.first.empty()) pieces[n++] = t.first;
        rest = t.rest;
    }
    if (n < 2 || pieces[0].size() > 16) return std::nullopt;
    for (char c : pieces[0])
        if (c < 'A' || c > 'Z') return std::nullopt;
    return Split{pieces[0], pieces[1]};
}

// Logs write a dash for a missing value; turning it into nothing lets filters treat the field as
// absent instead of comparing with `-`.
std::optional<std::string_view> dash_rule(std::string_view v) {
    if (v.empty() || v == "-") return std::nullopt;
    return v;
}

std::string_view strip_port(std::string_view a) {
    if (!a.empty() && a[0] == '[') {
        auto close = find_byte(a, ']', 1);
        return close == std::string_view::npos ? a.substr(1) : a.substr(1, close - 1);
    }
    auto colon = a.rfind(':');
    if (colon != std::string_view::npos && colon > 0) {
        auto host = a.substr(0, colon);
        if (host.find('.') != std::string_view::npos && host.find(':') == std::string_view::npos)
            return host;
    }
    return a;
}

}  // namespace formats

using formats::dash_rule;
using formats::quoted;
using formats::split_request;
using formats::strip_port;
using formats::token;

namespace {

// A common-log line up to its status word, found as the full parse finds it.
struct ClfHead {
    // All of these are views into the line. The rest of the status split begins at the size word,
    // where parse_clf_line carries on.
    std::string_view client, before_stamp, stamp;
    formats::Split request, status;
};

std::optional<ClfHead> clf_head(std::string_view line) {
    auto first = token(line);
    if (first.first.empty()) return std::nullopt;
    std::string_view rest = first.rest;
    auto open = find_byte(rest, '[');
    if (open == std::string_view::npos) return std::nullopt;
    auto close = find_byte(rest, ']', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto req = quoted(skip_spaces(rest.substr(close + 1)));
    if (!req) return std::nullopt;
    auto status = token(skip_spaces(req->rest));
    // status_value depends on this check, as it reads three characters without testing them.
    if (status.first.size() != 3 || !all_digits(status.first)) return std::nullopt;
    return ClfHead{first.first, rest.substr(0, open), rest.substr(open + 1, close - open - 1), *req,
                   status};
}

// Expects exactly three digits: `404` becomes 4 * 100 + 0 * 10 + 4.
std::uint16_t status_value(std::string_view sw) {
    return static_cast<std::uint16_t>((sw[0] - '0') * 100 + (sw[1] - '0') * 10 + (sw[2] - '0'));
}

}  // namespace

// Does without the timestamp, word count and size checks of parse_clf_line, so a line that yields
// a status here may still be refused there.
std::optional<std::uint16_t> clf_status(std::string_view line) {
    auto head = clf_head(line);
    if (!head) return std::nullopt;
    return status_value(head->status.first);
}

// Starts with the common layout and upgrades it as more fields are found. Once the size is
// accepted the line can no longer fail; a missing later field just returns what has been gathered.
std::optional<ClfLine> parse_clf_line(std::string_view line) {
    auto head = clf_head(line);
    if (!head) return std::nullopt;
    {
        // At most two words may stand between client and timestamp, as in `- frank`; a third one
        // rejects the line.
        int words = 0;
        std::string_view before = head->before_stamp;
        while (!before.empty()) {
            auto t = token(skip_spaces(before));
            if (!t.first.empty() && ++words > 2) return std::nullopt;
            before = t.rest;
        }
    }
    auto when = time::parse_clf(head->stamp);
    // The timestamp must fill the brackets completely; trailing text inside them rejects the line.
    if (!when || when->consumed != head->stamp.size()) return std::nullopt;
    const auto* req = &head->request;
    auto status_word = head->status;
    auto sw = status_word.first;
    auto size_word = token(status_word.rest);
    auto zw = size_word.first;
    if (zw.empty() || (zw.size() == 1 && !is_digit(zw[0]) && zw[0] != '-') ||
        (zw.size() > 1 && !all_digits(zw)))
        return std::nullopt;

    ClfLine out{Entry{}, ClfLayout::common};
    Entry& e = out.entry;
    std::uint64_t size = 0;
    // A dash leaves the size at 0, so the entry carries a byte count either way.
    if (zw != "-") {
        for (char c : zw) {
            auto d = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, because unsigned arithmetic would wrap unnoticed. A number
            // too large for 64 bits is recorded as 0.
            if (size > (UINT64_MAX - d) / 10) {
                size = 0;
                break;
            }
            size = size * 10 + d;
        }
    }
    e.time_ms = when->ms;
    e.client = head->client;
    if (auto split = split_request(req->first)) {
        e.method = split->first;
        e.path = split->rest;
    } else if (!req->first.empty() && req->first != "-") {
        // A request that is not a method and a target is kept whole as the path; an empty one or a
        // dash sets neither field.
        e.path = req->first;
    }
    e.status = status_value(sw);
    e.bytes = size;

    auto referrer = quoted(size_word.rest);
    if (!referrer) return out;
    auto agent = quoted(skip_spaces(referrer->rest));
    if (!agent) return out;
    // Assigned only after both quoted fields were found, so a line with just one of them remains a
    // plain common entry.
    e.referrer = dash_rule(referrer->first);
    e.user_agent = dash_rule(agent->first);
    out.layout = ClfLayout::combined;

    // The longer layout adds a number, two quoted names and a duration. The number is only
    // checked, not stored.
    auto count = token(skip_spaces(agent->rest));
    if (!all_digits(count.first)) return out;
    auto router = quoted(count.rest);
    if (!router) return out;
    auto backend = quoted(skip_spaces(router->rest));
    if (!backend) return out;
    auto dur = token(skip_spaces(backend->rest));
    auto us = normalize::parse_duration_us(dur.first, 1000);
    if (!us) return out;
    // Set after the duration has parsed, so a combined line with other trailing text keeps its
    // layout and gains no partial fields.
    e.router = dash_rule(router->first);
    e.backend = dash_rule(backend->first);
    e.duration_us = us;
    out.layout = ClfLayout::traefik;
    return out;
}

std::optional<Entry> parse_nginx_error(std::string_view line) {
    // Cheap test ahead of the date parser: the year must be followed by a slash.
    if (line.size() <= 4 || line[4] != '/') return std::nullopt;
    auto when = time::parse_iso(line, false);
    if (!when) return std::nullopt;
    auto rest = text::trim_start(line.substr(when->consumed));
    if (rest.empty() || rest[0] != '[') return std::nullopt;
    auto close = find_byte(rest, ']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto level = canonical_level(rest.substr(1, close - 1));
    if (!level) return std::nullopt;
    rest = text::trim_start(rest.substr(close + 1));
    Entry e;
    e.time_ms = when->ms;
    e.level = level;
    // Drops a process and thread prefix such as `12#34:`. A first word without both the `#` and
    // the final colon belongs to the message.
    auto ids = token(rest);
    if (!ids.first.empty() && ids.first.back() == ':' &&
        ids.first.find('#') != std::string_view::npos)
        rest = ids.rest;
    // Drops a connection number such as `*7`; a star followed by anything but digits stays in the
    // message.
    if (!rest.empty() && rest[0] == '*') {
        auto conn = token(rest);
        if (conn.first.size() > 1 && all_digits(conn.first.substr(1))) rest = conn.rest;
    }
    constexpr std::string_view kClient = ", client: ";
    // The message ends where the client detail begins. Without that detail the whole remainder is
    // the message and the request is not looked for.
    auto at = rest.find(kClient);
    if (at == std::string_view::npos) {
        e.message = rest;
        return e;
    }
    e.message = rest.substr(0, at);
    auto after = rest.substr(at + kClient.size());
    // If there is no comma the position is npos, and substr then takes everything up to the end.
    auto comma = find_byte(after, ',');
    e.client = dash_rule(text::trim(after.substr(0, comma)));
    constexpr std::string_view kRequest = "request: ";
    if (auto r = after.find(kRequest); r != std::string_view::npos) {
        if (auto req = quoted(after.substr(r + kRequest.size()))) {
            if (auto split = split_request(req->first)) {
                e.method = split->first;
                e.path = split->rest;
            }
        }
    }
    return e;
}

namespace {
// Indexed by the syslog severity from 0 to 7, so the order must not change.
constexpr std::string_view kSeverity[] = {"EMERGENCY", "ALERT",  "CRITICAL", "ERROR",
                                          "WARN",      "NOTICE", "INFO",     "DEBUG"};

// Skips one structured-data element "[...]" honouring quoted parts; npos when unclosed.
std::size_t element_end(std::string_view s) {
    bool in_quotes = false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        // Skips the escaped character, so neither `\"` nor `\]` affects where the element ends.
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            in_quotes = !in_quotes;
        } else if (c == ']' && !in_quotes) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The first usable piece alone decides; later words are not tried. `[error] x` is cut to `[error`,
// loses its bracket and is looked up as `error`, while a bracket standing alone is passed over.
std::optional<std::string_view> level_from_message(std::string_view m) {
    std::size_t i = 0;
    while (i <= m.size()) {
        std::size_t e = m.find_first_of(" :]", i);
        if (e == std::string_view::npos) e = m.size();
        auto piece = m.substr(i, e - i);
        if (!piece.empty() && piece != "[") {
            while (!piece.empty() && piece[0] == '[') piece.remove_prefix(1);
            return canonical_level(piece);
        }
        i = e + 1;
    }
    return std::nullopt;
}
}  // namespace

// An optional `<n>` priority comes first. After it, `1 ` selects the newer form with an ISO
// timestamp, and everything else is read as the older form, for which default_year is handed to
// the time parser.
std::optional<Entry> parse_syslog_line(std::string_view line, std::int32_t default_year) {
    Entry e;
    std::string_view header = line;
    bool priority = false;
    if (!line.empty() && line[0] == '<') {
        auto close = find_byte(line, '>', 1);
        if (close == std::string_view::npos) return std::nullopt;
        auto num = line.substr(1, close - 1);
        if (!num.empty() && num[0] == '+') num.remove_prefix(1);
        if (!all_digits(num)) return std::nullopt;
        unsigned value = 0;
        for (char c : num) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            // The highest accepted priority is 191. Checking after each digit also keeps a long
            // run of digits from overflowing.
            if (value >= 192) return std::nullopt;
        }
        // The remainder by 8 is the severity: priority 13 gives 5, which is NOTICE.
        e.level = kSeverity[value % 8];
        priority = true;
        header = line.substr(close + 1);
    }
    if (header.starts_with("1 ")) {
        auto stamp = token(header.substr(2));
        auto when = time::parse_iso(stamp.first, false);
        if (!when || when->consumed != stamp.first.size()) return std::nullopt;
        e.time_ms = when->ms;
        std::string_view rest = stamp.rest;
        // Passes over the host, application, process id and message id words of RFC 5424;
        // structured data or a dash comes next.
        for (int i = 0; i < 4; ++i) rest = token(rest).rest;
        if (!rest.empty() && rest[0] == '-') {
            rest = text::trim_start(rest.substr(1));
        } else {
            while (!rest.empty() && rest[0] == '[') {
                auto end = element_end(rest);
                if (end == std::string_view::npos) {
                    // With an unclosed element there is no telling where the message starts, so it
                    // is left empty.
                    rest = rest.substr(rest.size());
                    break;
                }
                rest = text::trim_start(rest.substr(end + 1));
            }
        }
        // A UTF-8 byte order mark may open the message; left in, it would make comparisons
        // anchored at the start fail.
        if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
        e.message = rest;
        return e;
    }
    auto when = time::parse_syslog(header, default_year);
    if (!when) return std::nullopt;
    e.time_ms = when->ms;
    auto rest = token(text::trim_start(header.substr(when->consumed))).rest;
    // Removes a program tag such as `sshd[12]: `. If there is a space before the colon, the text
    // is part of the message and stays.
    auto sep = rest.find(": ");
    if (sep != std::string_view::npos &&
        find_byte(rest.substr(0, sep), ' ') == std::string_view::npos)
        rest = rest.substr(sep + 2);
    e.message = rest;
    // A level derived from the priority takes precedence over a guess from the message text.
    if (!priority) e.level = level_from_message(rest);
    return e;
}

// Expects a bracketed timestamp, then a bracketed level, then any number of further groups before
// the message.
std::optional<Entry> parse_apache_error(std::string_view line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    auto close = find_byte(line, ']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto stamp = line.substr(1, close - 1);
    auto when = time::parse_ctime(stamp);
    if (!when || when->consumed != stamp.size()) return std::nullopt;
    auto rest = text::trim_start(line.substr(close + 1));
    if (rest.empty() || rest[0] != '[') return std::nullopt;
    Entry e;
    e.time_ms = when->ms;
    bool first = true;
    while (!rest.empty() && rest[0] == '[') {
        auto end = find_byte(rest, ']', 1);
        // An unclosed bracket is fatal only while the level is still missing; later it counts as
        // the start of the message.
        if (end == std::string_view::npos) {
            if (first) return std::nullopt;
            break;
        }
        auto group = rest.substr(1, end - 1);
        if (first) {
            // The level may follow a module name: `core:error` is looked up as `error`.
            auto colon = group.rfind(':');
            auto level =
                canonical_level(colon == std::string_view::npos ? group : group.substr(colon + 1));
            if (!level) return std::nullopt;
            e.level = level;
            first = false;
        } else if (group.size() >= 7 && group.starts_with("client ")) {
            // Of the groups after the level only the client is kept, without its port; others,
            // such as a process id, are dropped.
            e.client = strip_port(text::trim(group.substr(7)));
        }
        rest = text::trim_start(rest.substr(end + 1));
    }
    e.message = rest;
    return e;
}

std::optional<Entry> parse_app(std::string_view line) {
    bool bracket = !line.empty() && line[0] == '[';
    auto body = line.substr(bracket ? 1 : 0);
    auto when = time::parse_iso(body, false);
    if (!when) return std::nullopt;
    std::size_t at = when->consumed;
    if (bracket) {
        // If the line opened with a bracket, it must close directly after the timestamp.
        if (at >= body.size() || body[at] != ']') return std::nullopt;
        ++at;
    }
    Entry e;
    e.time_ms = when->ms;
    // Tries up to four words after the timestamp as the level, so a thread or logger name may come
    // first. For a dotted word only the last part counts: `main.INFO` is looked up as `INFO`.
    for (int word = 0; word < 4 && !e.level; ++word) {
        while (at < body.size() && !is_alnum(body[at])) ++at;
        if (at >= body.size()) return std::nullopt;
        std::size_t start = at;
        while (at < body.size() && (is_alnum(body[at]) || body[at] == '.' || body[at] == '_')) ++at;
        auto w = body.substr(start, at - start);
        auto dot = w.rfind('.');
        e.level = canonical_level(dot == std::string_view::npos ? w : w.substr(dot + 1));
    }
    if (!e.level) return std::nullopt;
    while (at < body.size() && (body[at] == '\t' || body[at] == ' ' || body[at] == '-' ||
                                body[at] == ':' || body[at] == '|' || body[at] == ']'))
        ++at;
    auto rest = body.substr(at);
    if (!rest.empty() && rest[0] == '[') {
        // Drops one short tag without spaces, such as a thread name. The search covers 65 bytes,
        // so at most 63 fit between the brackets.
        auto end = find_byte(rest.substr(0, std::min<std::size_t>(rest.size(), 65)), ']', 1);
        if (end != std::string_view::npos &&
            find_byte(rest.substr(1, end - 1), ' ') == std::string_view::npos)
            rest = text::trim_start(rest.substr(end + 1));
    }
    // Removes a logger name, so `app.Main - started` becomes `started`. In `failed to open -
    // retry` the spaces before the dash show that it is ordinary text, and nothing is cut.
    if (auto dash = rest.find(" - "); dash != std::string_view::npos && dash > 0) {
        bool logger = true;
        for (std::size_t i = 0; i < dash && logger; ++i) {
            char c = rest[i];
            logger = is_alnum(c) || c == '$' || c == '.' || c == '_';
        }
        if (logger) rest = rest.substr(dash + 3);
    }
    e.message = rest;
    return e;
}

}  // namespace vl::loganalyze
