// Default-application commands: which program opens each extension, and making this one it.

#include "core/default_apps.hpp"
#include "app/dispatcher.hpp"
#include "app/services/system.hpp"

namespace vl::app {

namespace {

Result<std::vector<std::string>> exts_arg(CallContext& ctx) {
    auto given = ctx.strings("exts");
    if (!given) return fail(given.error());
    return default_apps::checked(*given);
}

}  // namespace

void register_default_apps_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("default_apps_status", Placement::pool, {{"exts", paths}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto exts = exts_arg(ctx);
                   if (!exts) return fail(exts.error());
                   return Reply::ordered(platform::default_apps_status(*exts));
               });
    table.bind("default_apps_set", Placement::pool, {{"exts", paths}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto exts = exts_arg(ctx);
                   if (!exts) return fail(exts.error());
                   return Reply::ordered(platform::default_apps_set(*exts));
               });
    // The desktop's own settings differ between desktops; the dialog explains instead.
    table.bind("default_apps_open_system_settings", Placement::task, {},
               [](CallContext&) -> Result<Reply> { return Reply::null(); });
}

}  // namespace vl::app
