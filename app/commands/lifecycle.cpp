// Lifecycle commands: bootstrap, the configuration store, quitting, and the cancel commands of
// families not built yet, whose job registries already exist.

#include <sys/stat.h>

#include <fmt/format.h>

#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "core/app_info.hpp"
#include "core/json_write.hpp"
#include "core/text/text.hpp"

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

// Files from this size on are read on the ordered lane even when it is idle: large backups of
// unsaved text would hold the caller's thread (the UI thread on the desktop).
constexpr std::size_t kReadAtOnceLimit = 1u << 20;

// A listing, or a file under the limit (or one that is no file: the refusal is quick too).
bool small_config_read(const Call& call, States& states) {
    const auto* store = states.app.config();
    if (!store) return true;
    auto path = store->resolve(call.args.at("name").get_ref<const std::string&>());
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0) return true;
    return !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) < kReadAtOnceLimit;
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

    // The configuration store writes with a full flush and may carry megabytes (unsaved-text
    // backups): its commands leave the UI thread and run one at a time in arrival order, so
    // that a read sees every earlier write. A small read or a listing with nothing ordered
    // pending is answered at once.
    table.bind(
        "config_read", Placement::ordered, {{"name", path}},
        [](CallContext& ctx) -> Result<Reply> {
            auto store = ctx.states().app.require_config();
            if (!store) return fail(store.error());
            auto text = (*store)->read(ctx.str("name"));
            if (!text) return fail(text.error());
            return *text ? Reply::text(std::move(**text)) : Reply::null();
        },
        small_config_read);

    table.bind("config_write", Placement::ordered, {{"name", path}, {"data", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto store = ctx.states().app.require_config();
                   if (!store) return fail(store.error());
                   if (auto r = (*store)->write(ctx.str("name"),
                                                ctx.arg("data").get_ref<const std::string&>());
                       !r)
                       return fail(r.error());
                   return Reply::null();
               });

    table.bind("config_delete", Placement::ordered, {{"name", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto store = ctx.states().app.require_config();
                   if (!store) return fail(store.error());
                   if (auto r = (*store)->remove(ctx.str("name")); !r) return fail(r.error());
                   return Reply::null();
               });

    table.bind(
        "config_list", Placement::ordered, {{"dir", path}},
        [](CallContext& ctx) -> Result<Reply> {
            auto store = ctx.states().app.require_config();
            if (!store) return fail(store.error());
            auto names = (*store)->list(ctx.str("dir"));
            if (!names) return fail(names.error());
            return Reply::json(*names);
        },
        [](const Call&, States&) { return true; });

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
