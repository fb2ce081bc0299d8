// find_in_files_start: a search on the blocking pool whose results travel only as events;
// find_in_files_cancel stops one.

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "core/search/search.hpp"

namespace vl::app {

void register_search_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("find_in_files_start", Placement::pool,
               {{"id", string}, {"request", any}, {"onEvent", channel}},
               [](CallContext& ctx) -> Result<Reply> {
                   // "request" is declared as any value, so its shape is checked here and the
                   // error names the argument.
                   auto request = search::FindInFilesRequest::from_json(ctx.arg("request"));
                   if (!request) return fail(ctx.bad_argument("request", request.error()));
                   auto channel = ctx.channel("onEvent");
                   // Registers the search under its id and owns the flag that search_files is
                   // given; it must live until the search returns.
                   JobGuard job(*ctx.states().find_in_files.jobs, ctx.str("id"));
                   // The sink borrows the local channel by reference, which holds because
                   // search_files uses it within this call. The summary is tested only for
                   // failure, and the reply stays null.
                   auto sink = [&channel](std::string json) { send_text_or_drop(channel, json); };
                   auto summary = search::search_files(*request, job.flag(), sink);
                   if (!summary) return fail(summary.error());
                   return Reply::null();
               });

    table.bind("find_in_files_cancel", Placement::ui, {{"id", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   ctx.states().find_in_files.jobs->cancel(ctx.str("id"));
                   return Reply::null();
               });
}

}  // namespace vl::app
