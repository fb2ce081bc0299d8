// The parser of a run and the detection of a log's format from its first 64 KiB.
#include <ctime>

#include "core/file_io.hpp"
#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/text.hpp"

namespace vl::loganalyze {

namespace {

// Bounds the cost of detection: reading stops at 65,536 bytes, and of those at most 50 non-blank
// lines are tried.
constexpr std::size_t kSampleBytes = 65'536;
constexpr int kSampleLines = 50;

// Runs the candidate parsers over the sample lines and picks the format with the most hits. `year`
// matters to the syslog parser alone.
LogFormat detect(std::string_view raw, bool source_was_full, std::int32_t year) {
    // Goes first, since a byte order mark left in place would become part of the first line and
    // could keep it from parsing.
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    std::string sample = lossy_utf8(raw);
    std::string_view s = sample;
    if (source_was_full) {
        // The last line may have been cut in the middle.
        if (auto nl = s.rfind('\n'); nl != std::string_view::npos) s = s.substr(0, nl);
    }
    // These indexes address both `order` and `hits`, so the enum and the array must keep the same
    // sequence. It also ranks ties.
    enum { kJson, kTraefik, kCombined, kCommon, kApache, kNginx, kSyslog, kApp, kCount };
    static constexpr LogFormat order[kCount] = {
        LogFormat::json,        LogFormat::traefik,    LogFormat::combined, LogFormat::common,
        LogFormat::apacheError, LogFormat::nginxError, LogFormat::syslog,   LogFormat::app};
    int hits[kCount] = {};
    int clf_hits = 0;
    // Highest layout value among the CLF lines, which makes the numeric order of `ClfLayout`
    // significant. -1 means no CLF line yet.
    int richest = -1;
    int examined = 0;
    std::size_t start = 0;
    while (start <= s.size() && examined < kSampleLines) {
        auto nl = s.find('\n', start);
        auto line =
            s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Without a further newline, `start` moves past the end and stops the loop: for "a\nb" it
        // goes 0, 2, 4, and 4 exceeds the size of 3.
        start = nl == std::string_view::npos ? s.size() + 1 : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (text::trim(line).empty()) continue;
        ++examined;
        if (auto clf = parse_clf_line(line)) {
            ++clf_hits;
            richest = std::max(richest, static_cast<int>(clf->layout));
        }
        // The tests are independent, so one line may score for several formats.
        if (parse_json(line)) ++hits[kJson];
        if (parse_apache_error(line)) ++hits[kApache];
        if (parse_nginx_error(line)) ++hits[kNginx];
        if (parse_syslog_line(line, year)) ++hits[kSyslog];
        if (parse_app(line)) ++hits[kApp];
    }
    if (clf_hits > 0) {
        // All CLF hits go to the one richest layout instead of being split: 30 lines of a lower
        // layout and 1 of a higher give the higher one 31 hits.
        switch (static_cast<ClfLayout>(richest)) {
            case ClfLayout::traefik:
                hits[kTraefik] = clf_hits;
                break;
            case ClfLayout::combined:
                hits[kCombined] = clf_hits;
                break;
            case ClfLayout::common:
                hits[kCommon] = clf_hits;
                break;
        }
    }
    int best = -1;
    // The strict comparison lets the earlier format win a tie: 10 hits each for JSON and app yield
    // JSON. A single hit is enough when nothing else matches.
    for (int i = 0; i < kCount; ++i)
        if (hits[i] > 0 && (best < 0 || hits[i] > hits[best])) best = i;
    return best < 0 ? LogFormat::unknown : order[best];
}

}  // namespace

Result<Parser> Parser::make(LogFormat format, const std::optional<std::string>& custom_pattern,
                            std::int32_t default_year) {
    Parser p;
    p.year_ = default_year;
    switch (format) {
        case LogFormat::traefik:
        case LogFormat::combined:
        case LogFormat::common:
            // One parser reads all three layouts, so the choice among them does not affect how
            // lines are parsed.
            p.kind_ = Kind::clf;
            break;
        case LogFormat::apacheError:
            p.kind_ = Kind::apacheError;
            break;
        case LogFormat::nginxError:
            p.kind_ = Kind::nginxError;
            break;
        case LogFormat::json:
            p.kind_ = Kind::json;
            break;
        case LogFormat::syslog:
            p.kind_ = Kind::syslog;
            break;
        case LogFormat::app:
            p.kind_ = Kind::app;
            break;
        case LogFormat::custom: {
            // An absent pattern is passed on as an empty one, which `compile_custom` refuses with
            // its own error.
            auto compiled = compile_custom(custom_pattern ? *custom_pattern : std::string_view{});
            if (!compiled) return fail(std::move(compiled.error()));
            p.kind_ = Kind::custom;
            p.custom_ = std::move(*compiled);
            break;
        }
        // Not an error here, but such a parser rejects each line; `auto_` has to go through
        // `resolve_format` first.
        case LogFormat::auto_:
        case LogFormat::unknown:
            p.kind_ = Kind::none;
            break;
    }
    return p;
}

std::optional<Entry> Parser::parse(std::string_view line) const {
    switch (kind_) {
        case Kind::clf:
            if (auto clf = parse_clf_line(line)) return std::move(clf->entry);
            return std::nullopt;
        case Kind::apacheError:
            return parse_apache_error(line);
        case Kind::nginxError:
            return parse_nginx_error(line);
        case Kind::syslog:
            return parse_syslog_line(line, year_);
        case Kind::app:
            return parse_app(line);
        case Kind::json:
            return parse_json(line);
        case Kind::custom:
            return parse_custom(*custom_, line);
        case Kind::none:
            return std::nullopt;
    }
    return std::nullopt;
}

Result<LogFormat> resolve_format(LogFormat format, const TextSource& source,
                                 std::int32_t default_year) {
    if (format != LogFormat::auto_) return format;
    auto sample = source.text.substr(0, kSampleBytes);
    // A text of exactly 65,536 bytes also counts as cut, costing at most its last line.
    return detect(sample, source.text.size() >= kSampleBytes, default_year);
}

Result<LogFormat> resolve_format(LogFormat format, const FileSource& source,
                                 std::int32_t default_year) {
    // A format already chosen returns before the file is opened, so an unreadable path is not
    // reported here.
    if (format != LogFormat::auto_) return format;
    // Never blocks: a FIFO or a device is refused rather than waited on or read for ever.
    auto fd = file_io::open_regular(source.path);
    if (!fd) return fail(fd.error());
    std::string buf(kSampleBytes, '\0');
    auto got = file_io::read_at(fd->get(), buf.data(), kSampleBytes, 0, source.path);
    if (!got) return fail(got.error());
    // Drops the unused zero bytes after a short read, which would otherwise be taken for log text.
    buf.resize(*got);
    return detect(buf, *got >= kSampleBytes, default_year);
}

// The current year in UTC, never below 1970, which also stands in when the clock or the conversion
// fails.
std::int32_t this_year() {
    std::time_t now = std::time(nullptr);
    if (now < 0) return 1970;
    std::tm tm{};
    if (!gmtime_r(&now, &tm)) return 1970;
    return std::max<std::int32_t>(1970, tm.tm_year + 1900);
}

}  // namespace vl::loganalyze
