// Plugin services: the parts built so far.

#include "core/plugins.hpp"
#include "app/dispatcher.hpp"

namespace vl::app {

void register_plugin_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("plugin_real_path", Placement::pool, {{"path", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto resolved = plugins::real_path(ctx.str("path"));
                   if (!resolved) return fail(resolved.error());
                   return Reply::json(*resolved);
               });
}

}  // namespace vl::app
