// Shell commands: bootstrap, the configuration store, quitting, and the cancel commands of
// the job registries that need nothing but the registry.

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/app_info.hpp"
#include "core/encoding_catalogue.hpp"

namespace vl::app {

namespace {

// Key order is part of bootstrap's reply, hence ordered_json.
nlohmann::ordered_json bootstrap_info(AppState& app) {
    auto home = app_info::home_dir();
    auto exe = app_info::executable_location();
    // Not a plain lookup: this changes the app's state, and what it hands over is held only in
    // this local until it goes into "pendingOpens".
    auto pending = app.mark_ready_and_take_queue();
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    info["platform"] = app_info::kPlatform;
    info["version"] = app_info::kVersion;
    info["homeDir"] = home;
    info["pendingOpens"] = cli::to_json(pending);
    info["flags"] = nlohmann::ordered_json::object();
    info["flags"]["noSession"] = app.no_session();
    info["flags"]["multiInstance"] = app.multi_instance();
    // Going through text carries the catalogue over into an ordered_json with its keys in the
    // order they were dumped.
    info["encodings"] = nlohmann::ordered_json::parse(encoding::catalogue_json().dump());
    info["appDir"] = exe.dir;
    info["exePath"] = exe.path;
    info["buildCommit"] = VL_BUILD_COMMIT;
    return info;
}

// Builds the handler for a registry whose cancel takes an id. The registry is picked anew on each
// call, because no States exist at registration. Callers name Table themselves, since it cannot be
// deduced from a lambda. The key is kept as a bare pointer, so it must be a string literal or live
// as long as the handler, and it must match the declared parameter.
template <class Table>
Handler cancel_on(Table& (*pick)(States&), const char* key) {
    return [pick, key](CallContext& ctx) -> Result<Reply> {
        // The reply is null whatever cancel finds, so a page cannot learn from it whether the job
        // was still running.
        pick(ctx.states()).cancel(ctx.str(key));
        return Reply::null();
    };
}

}  // namespace

void register_shell_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("bootstrap", {}, [](CallContext& ctx) -> Result<Reply> {
        auto info = bootstrap_info(ctx.states().app);
        // The home folder and program path may hold bytes that are not UTF-8, on which a plain
        // dump would throw and leave the page without its bootstrap. With replace such bytes
        // become U+FFFD. The -1 keeps the text on one line.
        return Reply{Reply::Kind::json,
                     info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    });

    table.bind("app_quit", {}, [](CallContext& ctx) -> Result<Reply> {
        // The quit is confirmed before the exit is requested, so the confirmation is in place by
        // the time the host acts on it.
        ctx.states().app.confirm_quit();
        ctx.host().request_exit(0);
        return Reply::null();
    });

    table.bind("config_read", {{"name", path}}, [](CallContext& ctx) -> Result<Reply> {
        auto store = ctx.states().app.require_config();
        if (!store) return fail(store.error());
        auto text = (*store)->read(ctx.str("name"));
        if (!text) return fail(text.error());
        // A read that succeeds without a value answers null, which keeps it apart from an empty
        // file, answered as empty text.
        return *text ? Reply::text(std::move(**text)) : Reply::null();
    });

    table.bind(
        "config_write", {{"name", path}, {"data", string}}, [](CallContext& ctx) -> Result<Reply> {
            auto store = ctx.states().app.require_config();
            if (!store) return fail(store.error());
            // The data is passed by reference to the string inside the arguments, which spares a
            // copy of a large file. It is declared as a string, not a path, so a NUL in it is
            // allowed, while one in "name" is refused before the handler runs.
            if (auto r =
                    (*store)->write(ctx.str("name"), ctx.arg("data").get_ref<const std::string&>());
                !r)
                return fail(r.error());
            return Reply::null();
        });

    table.bind("config_delete", {{"name", path}}, [](CallContext& ctx) -> Result<Reply> {
        auto store = ctx.states().app.require_config();
        if (!store) return fail(store.error());
        // The store's own status decides the answer; nothing here tests beforehand whether the
        // name exists.
        if (auto r = (*store)->remove(ctx.str("name")); !r) return fail(r.error());
        return Reply::null();
    });

    table.bind("config_list", {{"dir", path}}, [](CallContext& ctx) -> Result<Reply> {
        auto store = ctx.states().app.require_config();
        if (!store) return fail(store.error());
        auto names = (*store)->list(ctx.str("dir"));
        if (!names) return fail(names.error());
        return Reply::json(*names);
    });

    table.bind("hash_cancel", {{"id", string}},
               cancel_on<HashJobs>([](States& s) -> HashJobs& { return s.hash_jobs; }, "id"));
    table.bind(
        "hex_find_cancel", {{"id", string}},
        cancel_on<HexFindJobs>([](States& s) -> HexFindJobs& { return s.hex_find_jobs; }, "id"));
    table.bind("http_cancel", {{"id", string}},
               cancel_on<HttpJobs>([](States& s) -> HttpJobs& { return s.http_jobs; }, "id"));
    table.bind(
        "compare_cancel", {{"id", string}},
        cancel_on<CompareJobs>([](States& s) -> CompareJobs& { return s.compare_jobs; }, "id"));
    // This command calls its key "job" instead of "id"; the declared parameter and the key given
    // to cancel_on have to change together.
    table.bind("plugin_install_abort", {{"job", string}},
               cancel_on<PluginDownloads>(
                   [](States& s) -> PluginDownloads& { return s.plugin_downloads; }, "job"));
    table.bind("log_cancel", {{"id", string}},
               cancel_on<LogJobs>([](States& s) -> LogJobs& { return s.log_jobs; }, "id"));
    table.bind("find_in_files_cancel", {{"id", string}}, [](CallContext& ctx) -> Result<Reply> {
        ctx.states().find_in_files.jobs->cancel(ctx.str("id"));
        return Reply::null();
    });
}

}  // namespace vl::app
