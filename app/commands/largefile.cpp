// Large files by handle: open (indexing in the background, progress on "onProgress"), read
// lines (or the last lines, before the index reaches them), refresh, close; search and count
// with a scan id that largefile_cancel can stop.

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "core/largefile/largefile.hpp"

namespace vl::app {

namespace {

// Progress goes out in its documented key order; a page that went away stops nothing.
largefile::ProgressSink progress_sink(std::shared_ptr<Channel> channel) {
    // An empty sink spares the code below from calling through a null channel.
    if (!channel) return {};
    // The channel is captured by value: indexing goes on after largefile_open has answered, so the
    // sink must hold its own share of the channel.
    return
        [channel](const largefile::Progress& p) { send_text_or_drop(channel, p.to_json().dump()); };
}

largefile::ScanSink scan_sink(std::shared_ptr<Channel> channel) {
    // Tested before wrapping, since the lambda below uses the channel without a check.
    if (!channel) return {};
    // The lambda hands back whatever send_text returns, so the throttling wrapper receives it;
    // rewriting the body as a plain statement would discard it.
    return largefile::throttled(
        [channel](const largefile::ScanProgress& p) { channel->send_text(p.to_json().dump()); });
}

// Looks the handle up before the scan registers, and ends the registration on every path.
template <class Run>
Result<Reply> run_scan(CallContext& ctx, Run run) {
    // Kept in a local for the whole scan, because run works on a reference to the file behind it.
    auto file = ctx.states().large_files.get(ctx.u64("id"));
    if (!file) return fail(file.error());
    auto query = largefile::Query::from_json(ctx.arg("query"));
    if (!query) return fail(ctx.bad_argument("query", query.error()));
    // Registers under scanId in the registry that largefile_cancel marks. A bad handle or query
    // has already returned by now, so it leaves no entry behind.
    JobGuard scan(ctx.states().large_files.scans(), ctx.str("scanId"));
    // The scan runs to its end inside this return expression, and the guard is destroyed only
    // afterwards, so the flag passed by reference stays valid throughout.
    return run(**file, *query, *scan.flag(), scan_sink(ctx.channel("onProgress")));
}

}  // namespace

void register_largefile_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("largefile_open", Placement::pool,
               {{"path", path}, {"options", any, true}, {"onProgress", channel}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto& files = ctx.states().large_files;
                   // Taken before the options are checked; a failure below returns without storing
                   // anything under this handle.
                   const std::uint64_t handle = files.next_handle();
                   // Missing options are passed on as JSON null, which leaves the defaults to
                   // from_json.
                   auto options = largefile::OpenOptions::from_json(
                       ctx.has("options") ? ctx.arg("options") : nlohmann::json());
                   if (!options) return fail(ctx.bad_argument("options", options.error()));
                   auto file = largefile::LargeFile::open(ctx.str("path"), *options,
                                                          progress_sink(ctx.channel("onProgress")));
                   if (!file) return fail(file.error());
                   // The info must be read before the next line moves the file into the table. The
                   // insert in turn comes before the reply, so the handle already works when the
                   // page receives it.
                   auto info = (*file)->info(handle);
                   files.insert(handle, std::move(*file));
                   return Reply::ordered(info.to_json());
               });
    table.bind("largefile_read_lines", Placement::pool,
               {{"id", u64},
                {"start", u64},
                {"count", u64},
                {"maxChars", u32, true},
                {"maxTotal", u64, true}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto file = ctx.states().large_files.get(ctx.u64("id"));
                   if (!file) return fail(file.error());
                   // Without maxChars the limit is 10000.
                   std::uint64_t max_chars = ctx.has("maxChars") ? ctx.u64("maxChars") : 10000;
                   // A caller can lower the total but not raise it: a maxTotal above
                   // kMaxTotalUnits is cut to that ceiling, and leaving it out gives the ceiling
                   // itself.
                   std::uint64_t max_total = std::min(
                       ctx.has("maxTotal") ? ctx.u64("maxTotal") : largefile::kMaxTotalUnits,
                       largefile::kMaxTotalUnits);
                   auto lines = (*file)->read_lines(ctx.u64("start"), ctx.u64("count"), max_chars,
                                                    max_total);
                   if (!lines) return fail(lines.error());
                   return Reply::ordered(lines->to_json());
               });
    table.bind("largefile_read_tail", Placement::pool,
               {{"id", u64}, {"count", u64}, {"maxChars", u32, true}, {"maxTotal", u64, true}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto file = ctx.states().large_files.get(ctx.u64("id"));
                   if (!file) return fail(file.error());
                   // The same default and ceiling as in largefile_read_lines; change them
                   // together, or the two reads will cut the same text differently.
                   std::uint64_t max_chars = ctx.has("maxChars") ? ctx.u64("maxChars") : 10000;
                   std::uint64_t max_total = std::min(
                       ctx.has("maxTotal") ? ctx.u64("maxTotal") : largefile::kMaxTotalUnits,
                       largefile::kMaxTotalUnits);
                   auto lines = (*file)->read_tail(ctx.u64("count"), max_chars, max_total);
                   if (!lines) return fail(lines.error());
                   return Reply::ordered(lines->to_json());
               });
    table.bind("largefile_refresh", Placement::pool, {{"id", u64}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto file = ctx.states().large_files.get(ctx.u64("id"));
                   if (!file) return fail(file.error());
                   // The new state comes back in the reply itself, as this command has no channel
                   // parameter.
                   auto progress = (*file)->refresh();
                   if (!progress) return fail(progress.error());
                   return Reply::ordered(progress->to_json());
               });
    table.bind("largefile_close", Placement::ui, {{"id", u64}},
               [](CallContext& ctx) -> Result<Reply> {
                   // The outcome of close is not examined, so the answer is null in every case.
                   ctx.states().large_files.close(ctx.u64("id"));
                   return Reply::null();
               });
    // Shared by search and count because run_scan reads these names for both; a renamed parameter
    // has to change there too.
    const std::vector<Param> scan_params = {
        {"id", u64}, {"scanId", string}, {"query", any}, {"onProgress", channel}};
    table.bind("largefile_search", Placement::pool, scan_params,
               [](CallContext& ctx) -> Result<Reply> {
                   // run_scan does the lookup, the query parsing and the registration; the lambda
                   // adds the scan and the shape of its reply.
                   return run_scan(
                       ctx, [](auto& file, auto& query, auto& flag, auto sink) -> Result<Reply> {
                           auto found = largefile::search(file, query, flag, sink);
                           if (!found) return fail(found.error());
                           // No match is a success with an empty result and answers null, unlike a
                           // failed scan.
                           return *found ? Reply::ordered((*found)->to_json()) : Reply::null();
                       });
               });
    table.bind("largefile_count", Placement::pool, scan_params,
               [](CallContext& ctx) -> Result<Reply> {
                   return run_scan(
                       ctx, [](auto& file, auto& query, auto& flag, auto sink) -> Result<Reply> {
                           auto n = largefile::count_matches(file, query, flag, sink);
                           if (!n) return fail(n.error());
                           // A count of zero answers the number 0, not null as an unmatched search
                           // does.
                           return Reply::json(*n);
                       });
               });
    table.bind("largefile_cancel", Placement::ui, {{"scanId", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   // Keyed by the scan's id, not by the file's handle: it marks one scan and
                   // leaves the file open.
                   ctx.states().large_files.scans().cancel(ctx.str("scanId"));
                   return Reply::null();
               });
}

}  // namespace vl::app
