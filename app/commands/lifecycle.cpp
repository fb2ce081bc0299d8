// Lifecycle commands: bootstrap, the configuration store, quitting, and the cancel commands of
// families not built yet, whose job registries already exist.

#include <fmt/format.h>

#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/app_info.hpp"
#include "core/encoding_catalogue.hpp"
#include "core/json_write.hpp"

namespace vl::app {

namespace {

// Key order is part of bootstrap's reply, hence ordered_json.
nlohmann::ordered_json bootstrap_info(AppState& app) {
    auto home = app_info::home_dir();
    auto exe = app_info::executable_location();
    auto pending = app.mark_ready_and_take_queue();
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    info["platform"] = app_info::kPlatform;
    info["version"] = app_info::kVersion;
    info["homeDir"] = home;
    info["pendingOpens"] = cli::to_json(pending);
    info["flags"] = nlohmann::ordered_json::object();
    info["flags"]["noSession"] = app.no_session();
    info["flags"]["multiInstance"] = app.multi_instance();
    info["encodings"] = nlohmann::ordered_json::parse(encoding::catalogue_json().dump());
    info["appDir"] = exe.dir;
    info["exePath"] = exe.path;
    info["buildCommit"] = VL_BUILD_COMMIT;
    return info;
}

}  // namespace

void register_lifecycle_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("bootstrap", Placement::ui, {}, [](CallContext& ctx) -> Result<Reply> {
        auto info = bootstrap_info(ctx.states().app);
        return Reply{Reply::Kind::json, vl::json_write::dump(info)};
    });

    table.bind("app_quit", Placement::ui, {}, [](CallContext& ctx) -> Result<Reply> {
        ctx.states().app.confirm_quit();
        ctx.host().request_exit(0);
        return Reply::null();
    });

    table.bind("config_read", Placement::ui, {{"name", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto store = ctx.states().app.require_config();
                   if (!store) return fail(store.error());
                   auto text = (*store)->read(ctx.str("name"));
                   if (!text) return fail(text.error());
                   return *text ? Reply::text(std::move(**text)) : Reply::null();
               });

    table.bind("config_write", Placement::ui, {{"name", path}, {"data", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto store = ctx.states().app.require_config();
                   if (!store) return fail(store.error());
                   if (auto r = (*store)->write(ctx.str("name"),
                                                ctx.arg("data").get_ref<const std::string&>());
                       !r)
                       return fail(r.error());
                   return Reply::null();
               });

    table.bind("config_delete", Placement::ui, {{"name", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto store = ctx.states().app.require_config();
                   if (!store) return fail(store.error());
                   if (auto r = (*store)->remove(ctx.str("name")); !r) return fail(r.error());
                   return Reply::null();
               });

    table.bind("config_list", Placement::ui, {{"dir", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto store = ctx.states().app.require_config();
                   if (!store) return fail(store.error());
                   auto names = (*store)->list(ctx.str("dir"));
                   if (!names) return fail(names.error());
                   return Reply::json(*names);
               });

    table.bind(
        "compare_cancel", Placement::ui, {{"id", string}},
        cancel_on<CompareJobs>([](States& s) -> CompareJobs& { return s.compare_jobs; }, "id"));
    table.bind("plugin_install_abort", Placement::ui, {{"job", string}},
               cancel_on<PluginDownloads>(
                   [](States& s) -> PluginDownloads& { return s.plugin_downloads; }, "job"));
    table.bind("log_cancel", Placement::ui, {{"id", string}},
               cancel_on<LogJobs>([](States& s) -> LogJobs& { return s.log_jobs; }, "id"));
}

}  // namespace vl::app
