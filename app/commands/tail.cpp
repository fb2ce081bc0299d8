// tail_read: the new end of a growing file as a byte frame.

#include "core/tail.hpp"
#include "app/dispatcher.hpp"

namespace vl::app {

void register_tail_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("tail_read", Placement::pool,
               {{"path", path}, {"offset", u64}, {"encoding", string}, {"maxBytes", u64, true}},
               [](CallContext& ctx) -> Result<Reply> {
                   // Left empty when "maxBytes" is missing or null, so that read_tail can tell no
                   // limit given from a limit of 0.
                   std::optional<std::uint64_t> max_bytes;
                   if (ctx.has("maxBytes")) max_bytes = ctx.u64("maxBytes");
                   auto result = tail::read_tail(ctx.str("path"), ctx.u64("offset"),
                                                 ctx.str("encoding"), max_bytes);
                   // Failures travel as ordinary errors; only a successful read is framed, as
                   // bytes rather than JSON.
                   if (!result) return fail(result.error());
                   return Reply::bytes(tail::frame(*result));
               });
}

}  // namespace vl::app
