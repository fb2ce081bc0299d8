// The log analyzer's commands: log_analyze and log_filter read a file and report over their
// channel; log_analyze_text and log_filter_text take the text as the raw body and answer at
// once. Every run is registered in LogJobs under the page's id so that log_cancel can stop it.

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "core/ipc.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/loganalyze/loganalyze.hpp"

namespace vl::app {

namespace {

namespace run = loganalyze::run;
using loganalyze::FileSource;
using loganalyze::TextSource;

template <class Options>
Status check_options(const nlohmann::json& v) {
    auto o = Options::from_json(v);
    if (!o) return fail(o.error());
    return {};
}

// The text commands' header: {"id", "options"} or [id, options].
template <class Options>
struct TextMeta {
    std::string id;
    Options options;
};

template <class Options>
Result<TextMeta<Options>> read_meta(const nlohmann::json& j) {
    const nlohmann::json* id = nullptr;
    const nlohmann::json* options = nullptr;
    static constexpr const char* kKeys[] = {"id", "options"};
    if (j.is_array()) {
        if (j.size() != 2) return fail(json_read::not_a_record(j, kKeys, 2));
        id = &j[0];
        options = &j[1];
    } else if (j.is_object()) {
        auto i = j.find("id");
        if (i == j.end()) return fail(json_read::missing_key("id"));
        auto o = j.find("options");
        if (o == j.end()) return fail(json_read::missing_key("options"));
        id = &*i;
        options = &*o;
    } else {
        return fail(json_read::not_a_record(j, kKeys, 2));
    }
    if (!id->is_string()) return fail(json_read::invalid_type(*id, "a string"));
    auto o = Options::from_json(*options);
    if (!o) return fail(o.error());
    return TextMeta<Options>{id->get<std::string>(), std::move(*o)};
}

// Checks the raw body and the header, in that order, and leaves valid UTF-8 in `text`.
template <class Options>
Result<TextMeta<Options>> read_text_call(CallContext& ctx, std::string& text) {
    if (!ctx.has_raw_body()) return fail(VlError::invalid_input("expected a raw body"));
    auto header = ctx.meta_text();
    if (!header) return fail(header.error());
    auto parsed = ipc::parse_value(*header);
    if (!parsed) return fail(parsed.error());
    auto meta = read_meta<Options>(*parsed);
    if (!meta) return fail(ctx.bad_argument("meta", ipc::at_end_of(meta.error(), *header)));
    text = ctx.take_body();
    if (!loganalyze::pipeline::valid_utf8(text)) text = loganalyze::pipeline::repair_utf8(text);
    return meta;
}

Result<Reply> log_analyze(CallContext& ctx) {
    auto options = run::AnalyzeOptions::from_json(ctx.arg("options"));
    if (!options) return fail(options.error());
    auto channel = ctx.channel("onProgress");
    JobGuard job(ctx.states().log_jobs, ctx.str("id"));
    auto report = run::analyze(
        FileSource{ctx.str("path")}, *options, *job.flag(),
        [&](const run::Progress& p) { send_text_or_drop(channel, run::progress_json(p).dump()); });
    if (!report) return fail(report.error());
    return Reply::ordered(*report);
}

Result<Reply> log_filter(CallContext& ctx) {
    auto options = run::FilterOptions::from_json(ctx.arg("options"));
    if (!options) return fail(options.error());
    auto channel = ctx.channel("onEvent");
    JobGuard job(ctx.states().log_jobs, ctx.str("id"));
    auto summary =
        run::filter(FileSource{ctx.str("path")}, *options, *job.flag(), [&](run::FilterEvent&& e) {
            send_text_or_drop(channel, vl::json_write::dump(run::event_json(e)));
        });
    if (!summary) return fail(summary.error());
    return Reply::ordered(summary->to_json());
}

Result<Reply> log_analyze_text(CallContext& ctx) {
    std::string text;
    auto meta = read_text_call<run::AnalyzeOptions>(ctx, text);
    if (!meta) return fail(meta.error());
    JobGuard job(ctx.states().log_jobs, meta->id);
    auto report = run::analyze(TextSource{text}, meta->options, *job.flag(), {});
    if (!report) return fail(report.error());
    return Reply::ordered(*report);
}

Result<Reply> log_filter_text(CallContext& ctx) {
    std::string text;
    auto meta = read_text_call<run::FilterOptions>(ctx, text);
    if (!meta) return fail(meta.error());
    JobGuard job(ctx.states().log_jobs, meta->id);
    auto result = run::filter_all(TextSource{text}, meta->options, *job.flag());
    if (!result) return fail(result.error());
    return Reply::ordered(result->to_json());
}

}  // namespace

void register_loganalyze_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("log_analyze", Placement::pool,
               {{"id", string},
                {"path", path},
                {"options", any, false, check_options<run::AnalyzeOptions>},
                {"onProgress", channel}},
               log_analyze);
    table.bind("log_filter", Placement::pool,
               {{"id", string},
                {"path", path},
                {"options", any, false, check_options<run::FilterOptions>},
                {"onEvent", channel}},
               log_filter);
    table.bind_body("log_analyze_text", Placement::pool,
                    header_reader(read_meta<run::AnalyzeOptions>), log_analyze_text);
    table.bind_body("log_filter_text", Placement::pool,
                    header_reader(read_meta<run::FilterOptions>), log_filter_text);
}

}  // namespace vl::app
