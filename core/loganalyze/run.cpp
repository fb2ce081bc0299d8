/*
 * Turns JSON options into settings, then runs a log source through a chunked pipeline to produce
 * either an aggregated report or a stream of matching rows. Both routes size the source, resolve
 * the format, build one parser that the work callbacks share, and pass a set of stage callbacks to
 * pipeline::run_source. Analysis gathers its results in aggregator states that are merged at the
 * end. Filtering returns rows per chunk, and the consume stage applies the row limit and text
 * budgets before sending them on as events. Errors from options, setup or the run come back
 * through Result.
 */
#include "core/loganalyze/run.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/json_read.hpp"
#include "core/loganalyze/aggregate.hpp"
#include "core/loganalyze/filter.hpp"
#include "core/loganalyze/text.hpp"

namespace vl::loganalyze::run {

namespace {

// Reads a record given as an object or as an array of its values in key order: `read(i, v)`
// takes the value of field i; null leaves the default.
template <std::size_t N, class Read>
Status read_struct(const nlohmann::json& j, const std::array<const char*, N>& fields, Read&& read) {
    // Positions map straight to field indexes, so [null, null, 5] sets only field 2. A shorter
    // array leaves the trailing fields at their defaults, while one longer than N is refused
    // before anything is read.
    if (j.is_array()) {
        if (j.size() > N) return fail(json_read::not_a_record(j, fields, 0));
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!j[i].is_null())
                if (auto s = read(i, j[i]); !s) return s;
        return {};
    }
    if (!j.is_object()) return fail(json_read::not_a_record(j, fields, 0));
    // Looks up the known names rather than walking the object, so unknown keys are ignored and,
    // with several bad values, the error reported is that of the earliest field in key order.
    for (std::size_t i = 0; i < N; ++i) {
        auto it = j.find(fields[i]);
        if (it == j.end()) continue;
        // "format" and "query" are not optional: null is a type error there.
        if (it->is_null() && std::string_view(fields[i]) != "format" &&
            std::string_view(fields[i]) != "query")
            continue;
        if (auto s = read(i, *it); !s) return s;
    }
    return {};
}

Status read_format(const nlohmann::json& v, LogFormat& out) {
    auto f = log_format_from_json(v);
    if (!f) return fail(f.error());
    out = *f;
    return {};
}
Status read_string(const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return fail(json_read::invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
}
// Assigns out only after the read succeeds. An empty string still gives an engaged optional, which
// differs from the field being absent.
Status read_opt_string(const nlohmann::json& v, std::optional<std::string>& out) {
    std::string s;
    if (auto st = read_string(v, s); !st) return st;
    out = std::move(s);
    return {};
}
Status read_bool(const nlohmann::json& v, std::optional<bool>& out) {
    if (!v.is_boolean()) return fail(json_read::invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return {};
}
Status read_u32(const nlohmann::json& v, std::optional<std::uint32_t>& out) {
    std::uint64_t n = 0;
    // The upper bound passed here is what makes the narrowing cast below lossless; change the two
    // together.
    if (auto s = json_read::read_unsigned(v, UINT32_MAX, n); !s) return s;
    out = static_cast<std::uint32_t>(n);
    return {};
}
Status read_i32(const nlohmann::json& v, std::optional<std::int32_t>& out) {
    std::int64_t n = 0;
    if (auto s = json_read::read_signed(v, INT32_MIN, INT32_MAX, n); !s) return s;
    out = static_cast<std::int32_t>(n);
    return {};
}

// Keeps the resolved format next to the parser built from it, because the report names the format
// after the run while the parser is used during it.
struct Setup {
    LogFormat format;
    Parser parser;
};

Result<Setup> prepare(const LogSource& source, LogFormat format,
                      const std::optional<std::string>& custom_pattern, std::int32_t year) {
    // Resolution comes first because Parser::make needs the concrete result, not the requested
    // format. Both steps get the same year, so detection and parsing agree on dates that lack one.
    auto resolved =
        std::visit([&](const auto& s) { return resolve_format(format, s, year); }, source);
    if (!resolved) return fail(resolved.error());
    auto parser = Parser::make(*resolved, custom_pattern, year);
    if (!parser) return fail(parser.error());
    return Setup{*resolved, std::move(*parser)};
}

bool blank(std::string_view line) {
    return text::trim_start(line).empty();
}

// Copies the viewed characters, since a row travels on to later stages and must not depend on the
// line's storage. Absent stays absent rather than becoming an empty string.
std::optional<std::string> text_of(const std::optional<std::string_view>& v) {
    if (!v) return std::nullopt;
    return std::string(*v);
}

// With a null entry, for a blank or unparsed line, the raw line stands in as the message. With an
// entry that has no message, the message stays unset. The message is shortened by cut, but text,
// when requested, holds the whole line.
LogRow make_row(std::uint64_t n, std::string_view line, const Entry* e, bool with_text) {
    LogRow row;
    row.line = n;
    if (e) {
        row.time = e->time_ms;
        row.ip = text_of(e->client);
        row.method = text_of(e->method);
        row.path = text_of(e->path);
        row.status = e->status;
        // Divides as a double to keep the fraction: 1500 microseconds become 1.5 ms.
        if (e->duration_us) row.duration_ms = static_cast<double>(*e->duration_us) / 1000.0;
        row.level = text_of(e->level);
        if (e->message) row.message = std::string(cut(*e->message));
    } else {
        row.message = std::string(cut(line));
    }
    if (with_text) row.text = std::string(line);
    return row;
}

// What one chunk hands to the consume stage. matched counts all the chunk's matches and can exceed
// rows.size(), because rows stop being stored at the limit.
struct ChunkRows {
    std::uint64_t matched = 0;
    std::vector<LogRow> rows;
};

}  // namespace

Result<AnalyzeOptions> AnalyzeOptions::from_json(const nlohmann::json& j) {
    // The order here fixes both the array form of the options and the case numbers in the switch
    // below, so reorder them together. The default case can only be index 5, as read_struct never
    // passes an index beyond the array.
    static constexpr std::array<const char*, 6> kFields = {
        "format", "customPattern", "topN", "pathWithQuery", "slowest", "defaultYear"};
    AnalyzeOptions o;
    auto s = read_struct(j, kFields, [&](std::size_t i, const nlohmann::json& v) -> Status {
        switch (i) {
            case 0:
                return read_format(v, o.format);
            case 1:
                return read_opt_string(v, o.custom_pattern);
            case 2:
                return read_u32(v, o.top_n);
            case 3:
                return read_bool(v, o.path_with_query);
            case 4:
                return read_u32(v, o.slowest);
            default:
                return read_i32(v, o.default_year);
        }
    });
    if (!s) return fail(s.error());
    return o;
}

Result<FilterOptions> FilterOptions::from_json(const nlohmann::json& j) {
    // Same pairing of index and case as in AnalyzeOptions, but with a different order: defaultYear
    // is index 2 here and 5 there.
    static constexpr std::array<const char*, 6> kFields = {"format", "customPattern", "defaultYear",
                                                           "query",  "limit",         "withText"};
    FilterOptions o;
    auto s = read_struct(j, kFields, [&](std::size_t i, const nlohmann::json& v) -> Status {
        switch (i) {
            case 0:
                return read_format(v, o.format);
            case 1:
                return read_opt_string(v, o.custom_pattern);
            case 2:
                return read_i32(v, o.default_year);
            case 3:
                return read_string(v, o.query);
            case 4:
                return read_u32(v, o.limit);
            default:
                return read_bool(v, o.with_text);
        }
    });
    if (!s) return fail(s.error());
    return o;
}

// Unset optionals are left out instead of written as null, and ordered_json keeps the keys in the
// order they are assigned.
nlohmann::ordered_json LogRow::to_json() const {
    nlohmann::ordered_json j;
    j["line"] = line;
    if (time) j["time"] = *time;
    if (ip) j["ip"] = *ip;
    if (method) j["method"] = *method;
    if (path) j["path"] = *path;
    if (status) j["status"] = *status;
    if (duration_ms) j["durationMs"] = *duration_ms;
    if (level) j["level"] = *level;
    if (message) j["message"] = *message;
    if (text) j["text"] = *text;
    return j;
}

nlohmann::ordered_json event_json(const FilterEvent& event) {
    nlohmann::ordered_json j;
    if (const auto* rows = std::get_if<std::vector<LogRow>>(&event)) {
        j["type"] = "rows";
        auto& list = j["rows"] = nlohmann::ordered_json::array();
        for (const auto& r : *rows) list.push_back(r.to_json());
        return j;
    }
    // Assumes the event is progress once it is not rows; std::get throws if the variant ever gains
    // another alternative that reaches this point.
    const auto& p = std::get<FilterProgress>(event);
    j["type"] = "progress";
    j["bytes"] = p.bytes;
    j["total"] = p.total;
    j["lines"] = p.lines;
    j["matched"] = p.matched;
    return j;
}

nlohmann::ordered_json progress_json(const Progress& p) {
    nlohmann::ordered_json j;
    j["bytes"] = p.bytes;
    j["total"] = p.total;
    j["lines"] = p.lines;
    return j;
}

nlohmann::ordered_json FilterSummary::to_json() const {
    nlohmann::ordered_json j;
    j["matched"] = matched;
    j["returned"] = returned;
    j["truncated"] = truncated;
    j["lines"] = lines;
    return j;
}

nlohmann::ordered_json FilterResult::to_json() const {
    nlohmann::ordered_json j;
    // ordered_json stores its members in a vector, so adding a key can move the existing ones. The
    // list must be filled before "summary" is assigned, or this reference could dangle.
    auto& list = j["rows"] = nlohmann::ordered_json::array();
    for (const auto& r : rows) list.push_back(r.to_json());
    j["summary"] = summary.to_json();
    return j;
}

// Counts the bytes the text takes inside a JSON string, without the surrounding quotes: a letter,
// a quote and a newline give 1 + 2 + 2 = 5. Iterating as unsigned char matters, because bytes from
// 0x80 up would be negative as signed char and be counted as control characters.
std::uint64_t json_text_size(std::string_view text) {
    std::uint64_t size = 0;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            size += 2;
        else if (c < 0x20)
            size += 6;  // \u00XX
        else
            size += 1;
    }
    return size;
}

// Shortens to at most kMessageChars characters without splitting a UTF-8 sequence. Continuation
// bytes (10xxxxxx) are skipped, so the cut always falls on the first byte of a character. If the
// limit were 2, "aéb" would be cut at byte 3, giving "aé". The result is a view into the argument
// and lives no longer than it does.
std::string_view cut(std::string_view text) {
    std::size_t scalars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (scalars == pipeline::kMessageChars) return text.substr(0, i);
        ++scalars;
    }
    return text;
}

Result<nlohmann::ordered_json> analyze(const LogSource& source, const AnalyzeOptions& options,
                                       const std::atomic<bool>& cancel,
                                       const ProgressSink& progress) {
    auto size = pipeline::source_size(source);
    if (!size) return fail(size.error());
    return analyze_with(source, options, cancel, progress, pipeline::worker_count(*size));
}

Result<nlohmann::ordered_json> analyze_with(const LogSource& source, const AnalyzeOptions& options,
                                            const std::atomic<bool>& cancel,
                                            const ProgressSink& progress, unsigned workers) {
    auto total = pipeline::source_size(source);
    if (!total) return fail(total.error());
    // Read once per run, so all lines share one default year even if the calendar year changes
    // meanwhile.
    const std::int32_t year = options.default_year.value_or(this_year());
    auto setup = prepare(source, options.format, options.custom_pattern, year);
    if (!setup) return fail(setup.error());
    aggregate::Settings settings;
    // A topN of 0 becomes 1 and 5000 becomes 1000. slowest has no lower bound, so 0 stays 0. Both
    // fall back to 20 when absent.
    settings.top_n = options.top_n ? std::clamp<std::uint64_t>(*options.top_n, 1, 1000) : 20;
    settings.slowest = options.slowest ? std::min<std::uint64_t>(*options.slowest, 1000) : 20;
    settings.key_cap = 20000;
    settings.path_with_query = options.path_with_query.value_or(false);

    // The results stay in the aggregator states, so a chunk has no output of its own: monostate
    // fills that slot and consume does nothing.
    const Parser& parser = setup->parser;
    pipeline::Stages<aggregate::Aggregator, std::monostate> stages{
        .start = [&] { return aggregate::Aggregator(settings); },
        .work =
            [&](aggregate::Aggregator& agg, const pipeline::Chunk& chunk) {
                // Each entry is added one line late, once the next one is parsed: the cache
                // misses its keys meet in the tables overlap that parse.
                Entry held;
                // The held entry belongs to this one chunk. It may view the chunk's bytes, so it
                // has to be added before the callback returns.
                bool holding = false;
                std::uint64_t held_line = 0;
                aggregate::Aggregator::Keys held_keys;
                auto add_held = [&] {
                    if (holding) agg.add(held, held_line, held_keys);
                    // Cleared so that the flush at the end of the chunk cannot add the same entry
                    // twice.
                    holding = false;
                };
                pipeline::for_each_line(chunk, [&](std::uint64_t n, std::string_view line) {
                    if (blank(line)) {
                        agg.add_blank();
                    } else if (auto entry = parser.parse(line)) {
                        // For lines A, B, C: A is prepared and held; B is prepared, then A is
                        // added and B held; C does the same for B; the final flush adds C.
                        auto keys = agg.prepare(*entry);
                        add_held();
                        // A repaired line lives only until the next one is read.
                        if (!pipeline::in_chunk(chunk, line)) {
                            // Holding this entry would leave its views pointing at overwritten
                            // text, so it is added at once. The previous entry went in just above,
                            // which keeps entries in line order.
                            agg.add(*entry, n, keys);
                            return;
                        }
                        held = std::move(*entry);
                        holding = true;
                        held_line = n;
                        held_keys = keys;
                    } else {
                        agg.add_unparsed(n);
                    }
                });
                // Without this flush the last held entry of each chunk would be missing from the
                // report.
                add_held();
                return std::monostate{};
            },
        .consume = [](std::monostate&&) {},
        .progress = progress,
    };
    auto done = pipeline::run_source(source, *total, workers, cancel, stages);
    if (!done) return fail(done.error());
    // Reports bytes equal to total, so a listener sees completion along with the final line count.
    if (progress) progress(Progress{*total, *total, done->lines});
    // Starts from an empty aggregator with the same settings and consumes each state in turn. The
    // report carries the resolved format, not the one requested in the options.
    aggregate::Aggregator merged(settings);
    for (auto& a : done->states) merged.merge(std::move(a));
    return std::move(merged).report(log_format_name(setup->format));
}

Result<FilterSummary> filter(const LogSource& source, const FilterOptions& options,
                             const std::atomic<bool>& cancel, const EventSink& events) {
    auto size = pipeline::source_size(source);
    if (!size) return fail(size.error());
    return filter_with(source, options, cancel, events, pipeline::worker_count(*size));
}

Result<FilterSummary> filter_with(const LogSource& source, const FilterOptions& options,
                                  const std::atomic<bool>& cancel, const EventSink& events,
                                  unsigned workers) {
    auto total = pipeline::source_size(source);
    if (!total) return fail(total.error());
    // Parsed before the format is resolved, so a malformed query fails without that work.
    auto query = loganalyze::filter::parse_query(options.query);
    if (!query) return fail(query.error());
    const std::int32_t year = options.default_year.value_or(this_year());
    auto setup = prepare(source, options.format, options.custom_pattern, year);
    if (!setup) return fail(setup.error());
    // Used unclamped, so a limit of 0 returns no rows but still counts the matches.
    const std::uint64_t limit = options.limit ? *options.limit : pipeline::kDefaultRowLimit;
    const bool with_text = options.with_text.value_or(false);
    const Parser& parser = setup->parser;
    // True when all terms of all groups hold a plain string, and also when there are no groups at
    // all, since all_of accepts an empty range.
    const bool words_only = std::ranges::all_of(query->groups, [](const auto& group) {
        return std::ranges::all_of(group, [](const loganalyze::filter::Term& t) {
            return std::holds_alternative<std::string>(t.body);
        });
    });
    // A query of status conditions on a common-log or JSON-lines format: the status read from
    // the raw line rules out most lines, and only the others are parsed. A line the full parse
    // rejects has no status, so the shortcut holds only while such lines do not match.
    const bool by_status =
        (parser.kind() == Parser::Kind::clf || parser.kind() == Parser::Kind::json) &&
        query->only_status() && !query->matches(0, "", nullptr);
    // An empty result means the scan could not decide, and the line then goes through the full
    // parse.
    auto scan_status = [&](std::string_view line) -> std::optional<ScannedStatus> {
        if (parser.kind() == Parser::Kind::json) return json_status(line);
        if (auto status = clf_status(line)) return ScannedStatus{status};
        return std::nullopt;
    };
    // An empty sink is allowed: events are dropped and the summary is still computed.
    auto emit = [&](FilterEvent&& e) {
        if (events) events(std::move(e));
    };

    FilterSummary summary;
    std::uint64_t text_bytes = 0, text_json_bytes = 0;
    // Set once the reply holds `limit` rows: later chunks' rows would only be dropped.
    std::atomic<bool> rows_full{false};
    std::vector<LogRow> pending;
    pipeline::Stages<std::monostate, ChunkRows> stages{
        .start = [] { return std::monostate{}; },
        .work =
            [&](std::monostate&, const pipeline::Chunk& chunk) {
                ChunkRows out;
                pipeline::for_each_line(chunk, [&](std::uint64_t n, std::string_view line) {
                    // Lives outside the lambda because e points into it until make_row has copied
                    // the fields. The lambda yields null for blank lines and for lines the parser
                    // rejects.
                    std::optional<Entry> entry;
                    auto parse = [&] {
                        if (!blank(line)) entry = parser.parse(line);
                        return entry ? &*entry : nullptr;
                    };
                    const Entry* e = nullptr;
                    if (by_status) {
                        if (auto scanned = scan_status(line)) {
                            // Carries nothing but the status, which is enough because by_status
                            // requires a status-only query. With a condition on 500, a line
                            // scanned as 200 is dropped here unparsed; a survivor is parsed and
                            // matched again, so the full parse has the final word.
                            Entry probe;
                            probe.status = scanned->status;
                            if (!query->matches(n, line, &probe)) return;
                        }
                        e = parse();
                        if (!query->matches(n, line, e)) return;
                    } else if (words_only) {
                        // Words look at the line alone: only a matching line needs its entry.
                        if (!query->matches(n, line, nullptr)) return;
                        e = parse();
                    } else {
                        e = parse();
                        if (!query->matches(n, line, e)) return;
                    }
                    // Counted before the limit test, so the total stays exact after rows stop
                    // being stored.
                    ++out.matched;
                    // A chunk cannot tell how many rows others will supply, so it may keep up to
                    // the full limit, and consume trims the excess. The relaxed load is enough
                    // because the flag is just a hint: a stale false costs some unused rows, not a
                    // wrong result.
                    if (out.rows.size() < limit && !rows_full.load(std::memory_order_relaxed))
                        out.rows.push_back(make_row(n, line, e, with_text));
                });
                return out;
            },
        .consume =
            [&](ChunkRows&& chunk) {
                summary.matched += chunk.matched;
                for (auto& row : chunk.rows) {
                    if (summary.returned >= limit) break;
                    // Both budgets are checked before either sum grows, so a refused row uses up
                    // nothing. Without withText the lengths are 0 and only the row limit applies.
                    // The JSON size has its own budget because escaping inflates text: ten 0x01
                    // bytes count as 10 raw but 60 escaped.
                    std::uint64_t len = row.text ? row.text->size() : 0;
                    if (text_bytes + len > pipeline::kRowTextBudget) break;
                    std::uint64_t json_len = row.text ? json_text_size(*row.text) : 0;
                    if (text_json_bytes + json_len > pipeline::kRowTextJsonBudget) break;
                    text_bytes += len;
                    text_json_bytes += json_len;
                    ++summary.returned;
                    pending.push_back(std::move(row));
                }
                if (summary.returned >= limit) rows_full.store(true, std::memory_order_relaxed);
                // Covers rows lost to the limit and to the budgets alike: 120 matched with 100
                // returned gives true.
                summary.truncated = summary.returned < summary.matched;
                // Tested after the whole chunk is taken in, so a batch can be larger than
                // kBatchRows. The exchange leaves pending empty for the next one.
                if (pending.size() >= pipeline::kBatchRows) emit(std::exchange(pending, {}));
            },
        .progress =
            [&](const Progress& p) {
                emit(FilterProgress{p.bytes, p.total, p.lines, summary.matched});
            },
    };
    auto done = pipeline::run_source(source, *total, workers, cancel, stages);
    if (!done) return fail(done.error());
    // Sends the last partial batch ahead of the closing progress event, so no rows follow that
    // event.
    if (!pending.empty()) emit(std::exchange(pending, {}));
    emit(FilterProgress{*total, *total, done->lines, summary.matched});
    summary.lines = done->lines;
    return summary;
}

// Collects the streamed batches into one result, in the order they are emitted, and ignores
// progress events. If the run fails, the rows gathered so far are discarded and only the error is
// returned.
Result<FilterResult> filter_all(const LogSource& source, const FilterOptions& options,
                                const std::atomic<bool>& cancel) {
    FilterResult result;
    auto summary = filter(source, options, cancel, [&](FilterEvent&& e) {
        if (auto* rows = std::get_if<std::vector<LogRow>>(&e))
            std::ranges::move(*rows, std::back_inserter(result.rows));
    });
    if (!summary) return fail(summary.error());
    result.summary = *summary;
    return result;
}

}  // namespace vl::loganalyze::run
