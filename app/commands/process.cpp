// Command-line runs: process_run streams a run's events through "onEvent"; process_kill and
// process_ack reach a captured run by its id and never fail.

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"

namespace vl::app {

void register_process_commands(CommandTable& table) {
    using enum ArgType;
    table.bind(
        "process_run", Placement::pool, {{"id", string}, {"request", object}, {"onEvent", channel}},
        [](CallContext& ctx) -> Result<Reply> {
            auto request = process::RunRequest::from_json(ctx.arg("request"));
            if (!request) return fail(ctx.bad_argument("request", request.error()));
            // One buffer per run for the events' text.
            auto sink = [channel = ctx.channel("onEvent"),
                         buffer = std::make_shared<std::string>()](const process::RunEvent& e) {
                if (!channel) return;
                e.write_json(*buffer);
                send_text_or_drop(channel, *buffer);
            };
            if (auto s = ctx.states().processes.run(ctx.str("id"), *request, sink); !s)
                return fail(s.error());
            return Reply::null();
        });
    table.bind("process_kill", Placement::ui, {{"id", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   ctx.states().processes.kill(ctx.str("id"));
                   return Reply::null();
               });
    table.bind("process_ack", Placement::ui, {{"id", string}, {"count", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   ctx.states().processes.ack(ctx.str("id"),
                                              static_cast<std::uint32_t>(ctx.u64("count")));
                   return Reply::null();
               });
}

}  // namespace vl::app
