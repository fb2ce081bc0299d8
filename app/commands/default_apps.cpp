// Default-application commands: which program opens each extension, and making this one it.

#include "core/default_apps.hpp"
#include "app/dispatcher.hpp"
#include "platform/default_apps.hpp"

namespace vl::app {

namespace {

Result<std::vector<std::string>> exts_arg(CallContext& ctx) {
    std::vector<std::string> given;
    for (const auto& v : ctx.arg("exts")) {
        if (!v.is_string()) return fail(VlError::invalid_input("exts must be a list of strings"));
        given.push_back(v.get<std::string>());
    }
    return default_apps::checked(given);
}

Reply ordered_reply(const nlohmann::ordered_json& j) {
    return Reply{Reply::Kind::json,
                 j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace

void register_default_apps_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("default_apps_status", {{"exts", array}}, [](CallContext& ctx) -> Result<Reply> {
        auto exts = exts_arg(ctx);
        if (!exts) return fail(exts.error());
        return ordered_reply(platform::default_apps_status(*exts));
    });
    table.bind("default_apps_set", {{"exts", array}}, [](CallContext& ctx) -> Result<Reply> {
        auto exts = exts_arg(ctx);
        if (!exts) return fail(exts.error());
        return ordered_reply(platform::default_apps_set(*exts));
    });
    // The desktop's own settings differ between desktops; the dialog explains instead.
    table.bind("default_apps_open_system_settings", {},
               [](CallContext&) -> Result<Reply> { return Reply::null(); });
}

}  // namespace vl::app
