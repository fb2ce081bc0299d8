// Installed plugins: their folder, listing, files, removal, and real paths; plugin_fetch, one
// URL fetched through curl for plugins and previews; and plugin_registry_fetch, the plugin
// store's signed index. All of it runs on the blocking pool.

#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/services/http_fetch.hpp"
#include "app/services/http_run.hpp"
#include "app/services/state.hpp"
#include "app/services/store_registry.hpp"
#include "core/app_info.hpp"
#include "core/ipc.hpp"
#include "core/json_write.hpp"
#include "core/store/store.hpp"

namespace vl::app {

void register_plugin_store_commands(CommandTable& table);

namespace {

// Runs `work` with the configuration store and turns its value into a reply.
template <class Work, class ToReply>
Result<Reply> with_store(CallContext& ctx, Work work, ToReply to_reply) {
    auto store = ctx.states().app.require_config();
    if (!store) return fail(store.error());
    auto out = work(**store);
    if (!out) return fail(out.error());
    if constexpr (std::is_void_v<typename decltype(out)::value_type>)
        return to_reply();
    else
        return to_reply(std::move(*out));
}

// [{"path", "size"}, ...] written directly: start-up lists every plugin's files.
Reply files_reply(const std::vector<plugins::PluginFile>& files) {
    std::string out = "[";
    for (const auto& f : files) {
        if (out.size() > 1) out += ',';
        out += R"({"path":)";
        json_write::append_json_string(out, f.path);
        out += R"(,"size":)";
        out += std::to_string(f.size);
        out += '}';
    }
    out += ']';
    return Reply{Reply::Kind::json, std::move(out)};
}

// The request as metadata, the body raw; answered as a byte frame of the response head and body.
// Nothing cancels it: it ends by itself within its time limit.
Result<Reply> plugin_fetch(CallContext& ctx) {
    auto text = ctx.meta_text();
    if (!text) return fail(text.error());
    auto meta = ipc::parse_object(*text);  // refuses a key given twice
    if (!meta) return fail(meta.error());
    auto request = plugins::read_request(*meta);
    if (!request) return fail(ctx.bad_argument("meta", ipc::at_end_of(request.error(), *text)));
    const std::string body = ctx.has_raw_body() ? ctx.take_body() : std::string();
    const plugins::FetchLimits limits{
        .max_bytes = 67'108'864, .timeout_ms = 120'000, .stall_secs = 0};
    auto reply = http_fetch_limited(*request, body, app_info::user_agent(), limits,
                                    std::make_shared<std::atomic<bool>>(false));
    if (!reply) return fail(reply.error());
    return framed_reply(plugins::head_json(reply->head), std::move(reply->body), reply->headroom);
}

// The registry index and its signature; plugin_install_abort with the same job cancels it, also
// when it arrives up to 30 s before.
Result<Reply> plugin_registry_fetch(CallContext& ctx) {
    JobGuard job(ctx.states().plugin_downloads, ctx.str("job"));
    auto index =
        fetch_registry_with(ctx.str("url"), ctx.str("publicKey"), ctx.boolean("allowUnsigned"),
                            app_info::user_agent(), store::kIndexLimits, job.flag());
    if (!index) return fail(std::move(index.error()));
    return Reply{Reply::Kind::json, store::registry_index_json(*index)};
}

}  // namespace

void register_plugin_commands(CommandTable& table) {
    using enum ArgType;
    using config_store::ConfigStore;
    table.bind("plugins_folder", Placement::pool, {}, [](CallContext& ctx) {
        return with_store(
            ctx, [](const ConfigStore& s) { return plugins::ensure_plugins_dir(s); },
            [](std::string folder) { return Reply::text(lossy_utf8(folder)); });
    });
    table.bind("plugins_list", Placement::pool, {}, [](CallContext& ctx) {
        return with_store(
            ctx, [](const ConfigStore& s) { return plugins::list_plugin_ids(s); },
            [](std::vector<std::string> ids) { return Reply::json(ids); });
    });
    table.bind("plugin_files", Placement::pool, {{"id", path}}, [](CallContext& ctx) {
        return with_store(
            ctx, [&](const ConfigStore& s) { return plugins::list_plugin_files(s, ctx.str("id")); },
            [](std::vector<plugins::PluginFile> files) { return files_reply(files); });
    });
    table.bind("plugin_read", Placement::pool, {{"id", path}, {"path", path}},
               [](CallContext& ctx) {
                   return with_store(
                       ctx,
                       [&](const ConfigStore& s) {
                           return plugins::read_plugin_file(s, ctx.str("id"), ctx.str("path"));
                       },
                       [](std::string bytes) { return Reply::bytes(std::move(bytes)); });
               });
    table.bind("plugin_remove", Placement::pool, {{"id", path}}, [](CallContext& ctx) {
        // Noted first: an install already under way must not bring the plugin back.
        ctx.states().plugin_installs.uninstalled(ctx.str("id"));
        return with_store(
            ctx, [&](const ConfigStore& s) { return plugins::remove_plugin(s, ctx.str("id")); },
            [] { return Reply::null(); });
    });
    table.bind("plugin_real_path", Placement::pool, {{"path", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto resolved = plugins::real_path(ctx.str("path"));
                   if (!resolved) return fail(resolved.error());
                   return Reply::json(*resolved);
               });
    table.bind_body("plugin_fetch", Placement::pool, header_reader(plugins::read_request),
                    plugin_fetch);
    table.bind(
        "plugin_registry_fetch", Placement::pool,
        {{"job", string}, {"url", string}, {"publicKey", string}, {"allowUnsigned", boolean}},
        plugin_registry_fetch);
    register_plugin_store_commands(table);
}

}  // namespace vl::app
