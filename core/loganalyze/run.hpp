#pragma once
// The two kinds of log run on the pipeline: an analysis (a log to its report) and a filter (the
// lines that match a query, streamed as batches of rows with progress, then a summary).

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/pipeline.hpp"

namespace vl::loganalyze::run {

using pipeline::LogSource;
using pipeline::Progress;

struct AnalyzeOptions {
    LogFormat format = LogFormat::auto_;
    std::optional<std::string> custom_pattern;
    std::optional<std::uint32_t> top_n;
    std::optional<bool> path_with_query;
    std::optional<std::uint32_t> slowest;
    std::optional<std::int32_t> default_year;

    // An object (unknown keys skipped, a key twice refused by the parser) or an array in key
    // order; errors in the strict reader's words.
    static Result<AnalyzeOptions> from_json(const nlohmann::json& j);
};

struct FilterOptions {
    LogFormat format = LogFormat::auto_;
    std::optional<std::string> custom_pattern;
    std::optional<std::int32_t> default_year;
    std::string query;
    std::optional<std::uint32_t> limit;
    std::optional<bool> with_text;

    static Result<FilterOptions> from_json(const nlohmann::json& j);
};

struct LogRow {
    std::uint64_t line = 0;
    std::optional<std::int64_t> time;
    std::optional<std::string> ip, method, path;
    std::optional<std::uint16_t> status;
    std::optional<double> duration_ms;
    std::optional<std::string> level, message, text;

    // Keys in their fixed order; absent values are left out.
    nlohmann::ordered_json to_json() const;
};

struct FilterProgress {
    std::uint64_t bytes = 0, total = 0, lines = 0, matched = 0;
};

using FilterEvent = std::variant<std::vector<LogRow>, FilterProgress>;
// {"type": "rows", "rows"} or {"type": "progress", "bytes", "total", "lines", "matched"}.
nlohmann::ordered_json event_json(const FilterEvent& event);
nlohmann::ordered_json progress_json(const Progress& p);

struct FilterSummary {
    std::uint64_t matched = 0, returned = 0;
    bool truncated = false;
    std::uint64_t lines = 0;
    nlohmann::ordered_json to_json() const;
};

struct FilterResult {
    std::vector<LogRow> rows;
    FilterSummary summary;
    nlohmann::ordered_json to_json() const;
};

using ProgressSink = std::function<void(const Progress&)>;
using EventSink = std::function<void(FilterEvent&&)>;

// The report of Aggregator::report; `progress` may be empty.
Result<nlohmann::ordered_json> analyze(const LogSource& source, const AnalyzeOptions& options,
                                       const std::atomic<bool>& cancel,
                                       const ProgressSink& progress);
Result<nlohmann::ordered_json> analyze_with(const LogSource& source, const AnalyzeOptions& options,
                                            const std::atomic<bool>& cancel,
                                            const ProgressSink& progress, unsigned workers);

Result<FilterSummary> filter(const LogSource& source, const FilterOptions& options,
                             const std::atomic<bool>& cancel, const EventSink& events);
Result<FilterSummary> filter_with(const LogSource& source, const FilterOptions& options,
                                  const std::atomic<bool>& cancel, const EventSink& events,
                                  unsigned workers);
Result<FilterResult> filter_all(const LogSource& source, const FilterOptions& options,
                                const std::atomic<bool>& cancel);

// The bytes valid UTF-8 text takes as a JSON string's contents, as the replies write it:
// quotes, backslashes and the short-escaped controls take two, other controls six.
std::uint64_t json_text_size(std::string_view text);

// The first 300 Unicode scalar values of valid UTF-8 text.
std::string_view cut(std::string_view text);

}  // namespace vl::loganalyze::run
