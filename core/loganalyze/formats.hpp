#pragma once
// Log line formats: the parsed line (`Entry`), one parser per format, the `Parser` chosen for a
// run and automatic detection. Every line parser is a pure function of one line (UTF-8, no
// line ending); an absent result means the line is not in that format.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace vl::loganalyze {

enum class LogFormat : std::uint8_t {
    auto_,
    traefik,
    combined,
    common,
    apacheError,
    nginxError,
    json,
    syslog,
    app,
    custom,
    unknown,
};

std::string_view log_format_name(LogFormat f);
std::optional<LogFormat> log_format_from_name(std::string_view name);
// A JSON string naming the format, or the object form {"json": null}; errors in the strict
// reader's wording.
Result<LogFormat> log_format_from_json(const nlohmann::json& value);

// One parsed line. Text fields refer to the line itself or to texts the entry owns (JSON
// values, upper-cased levels), so an entry must not outlive its line.
struct Entry {
    std::optional<std::int64_t> time_ms;
    std::optional<std::uint64_t> bytes;
    std::optional<std::uint64_t> duration_us;
    std::optional<std::string_view> client;
    std::optional<std::string_view> method;
    std::optional<std::string_view> path;
    std::optional<std::string_view> referrer;
    std::optional<std::string_view> user_agent;
    std::optional<std::string_view> router;
    std::optional<std::string_view> backend;
    std::optional<std::string_view> level;
    std::optional<std::string_view> message;
    std::optional<std::uint16_t> status;

    // Copies `text` (ASCII upper-cased when asked) into storage that lives as long as the
    // entry and returns a view of the copy.
    std::string_view keep(std::string_view text, bool upper = false);

  private:
    // Blocks never move, so views into them survive moves of the entry.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0, capacity_ = 0;
};

enum class ClfLayout : std::uint8_t { common, combined, traefik };

struct ClfLine {
    Entry entry;
    ClfLayout layout;
};

// Routines shared by the parsers, exposed for their tests.
namespace formats {
struct Split {
    std::string_view first, rest;
};
Split token(std::string_view text);
std::optional<Split> quoted(std::string_view text);
std::optional<Split> split_request(std::string_view request);
std::string_view strip_port(std::string_view address);
// A field's text, or nothing where the log leaves it empty or writes "-".
std::optional<std::string_view> dash_rule(std::string_view field);
}  // namespace formats

std::optional<ClfLine> parse_clf_line(std::string_view line);
// The status word of a common-log line as parse_clf_line takes it, without checking the rest
// of the line: whenever parse_clf_line accepts the line, its status is this one.
std::optional<std::uint16_t> clf_status(std::string_view line);
// The status of a JSON line as parse_json would find it, read from the raw bytes without the
// full parse: whenever parse_json accepts the line, its status is `status` (absent: none).
// Absent when the bytes alone cannot tell (escapes in a key or in the status text, a number
// with a fraction or an exponent, odd layout), and the line needs the full parse.
struct ScannedStatus {
    std::optional<std::uint16_t> status;
};
std::optional<ScannedStatus> json_status(std::string_view line);
std::optional<Entry> parse_nginx_error(std::string_view line);
std::optional<Entry> parse_syslog_line(std::string_view line, std::int32_t default_year);
std::optional<Entry> parse_apache_error(std::string_view line);
std::optional<Entry> parse_app(std::string_view line);
std::optional<Entry> parse_json(std::string_view line);

class CustomPattern;
Result<std::shared_ptr<const CustomPattern>> compile_custom(std::string_view pattern);
std::optional<Entry> parse_custom(const CustomPattern& pattern, std::string_view line);

// The line parser of one run, shared read-only by its worker threads.
class Parser {
  public:
    enum class Kind : std::uint8_t {
        none,
        clf,
        apacheError,
        nginxError,
        syslog,
        app,
        json,
        custom
    };

    static Result<Parser> make(LogFormat format, const std::optional<std::string>& custom_pattern,
                               std::int32_t default_year);
    std::optional<Entry> parse(std::string_view line) const;
    Kind kind() const { return kind_; }

  private:
    Kind kind_ = Kind::none;
    std::int32_t year_ = 1970;
    std::shared_ptr<const CustomPattern> custom_;
};

// Where detection reads its sample from.
struct TextSource {
    std::string_view text;
};
struct FileSource {
    std::string path;
};

// "auto" becomes the format the first 64 KiB suggest ("unknown" when nothing fits); any other
// format is returned unchanged without reading.
Result<LogFormat> resolve_format(LogFormat format, const TextSource& source,
                                 std::int32_t default_year);
Result<LogFormat> resolve_format(LogFormat format, const FileSource& source,
                                 std::int32_t default_year);

// The current UTC year (1970 when the clock is earlier): the year of stamps that carry none.
std::int32_t this_year();

}  // namespace vl::loganalyze
