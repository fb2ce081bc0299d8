// Terminal sessions: pty_spawn streams a session's events through "onEvent"; the others reach a
// session by its id. pty_kill and pty_ack never fail for an unknown id.

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/services/process/program_lookup.hpp"
#include "app/services/state.hpp"
#include "core/json_read.hpp"

namespace vl::app {

namespace {

// A terminal size: the argument is a u64 already, checked here against 16 bits.
Result<std::uint16_t> u16_arg(CallContext& ctx, std::string_view key) {
    std::uint64_t v = 0;
    if (auto s = json_read::read_unsigned(ctx.arg(key), 65535, v); !s)
        return fail(ctx.bad_argument(key, s.error()));
    return static_cast<std::uint16_t>(v);
}

}  // namespace

void register_pty_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("pty_spawn", Placement::pool,
               {{"id", string}, {"request", object}, {"onEvent", channel}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto request = process::PtySpawnRequest::from_json(ctx.arg("request"));
                   if (!request) return fail(ctx.bad_argument("request", request.error()));
                   auto sink = [channel = ctx.channel("onEvent")](const std::string& json) {
                       send_text_or_drop(channel, json);
                   };
                   if (auto s = ctx.states().ptys.spawn(ctx.str("id"), *request, sink); !s)
                       return fail(s.error());
                   return Reply::null();
               });
    table.bind("pty_write", Placement::pool, {{"id", string}, {"data", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   if (auto s = ctx.states().ptys.write(
                           ctx.str("id"), ctx.arg("data").get_ref<const std::string&>());
                       !s)
                       return fail(s.error());
                   return Reply::null();
               });
    table.bind("pty_resize", Placement::ui, {{"id", string}, {"cols", u32}, {"rows", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto cols = u16_arg(ctx, "cols");
                   if (!cols) return fail(cols.error());
                   auto rows = u16_arg(ctx, "rows");
                   if (!rows) return fail(rows.error());
                   if (auto s = ctx.states().ptys.resize(ctx.str("id"), *cols, *rows); !s)
                       return fail(s.error());
                   return Reply::null();
               });
    table.bind("pty_kill", Placement::ui, {{"id", string}}, [](CallContext& ctx) -> Result<Reply> {
        ctx.states().ptys.kill(ctx.str("id"));
        return Reply::null();
    });
    table.bind("pty_ack", Placement::ui, {{"id", string}, {"count", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   ctx.states().ptys.ack(ctx.str("id"),
                                         static_cast<std::uint32_t>(ctx.u64("count")));
                   return Reply::null();
               });
    table.bind(
        "pty_which", Placement::pool, {{"program", string}}, [](CallContext& ctx) -> Result<Reply> {
            return Reply{Reply::Kind::json, process::find_program(ctx.str("program")).json()};
        });
}

}  // namespace vl::app
