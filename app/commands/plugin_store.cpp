// The plugin store's installs, a two-step conversation: a prepare or download brings a package
// in, checks and stages it and answers what it holds; after the user's review a commit swaps it
// into "plugins/<id>" or a cancel throws it away. plugin_install_abort (bound with the other
// cancel commands) stops a running download.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "app/services/store_download.hpp"
#include "core/app_info.hpp"
#include "core/ipc.hpp"
#include "core/json_read.hpp"
#include "core/store/store.hpp"

namespace vl::app {

namespace {

// Where the package of a prepare comes from.
struct BytesSource {};
struct PathSource {
    std::string path;
};
struct UrlSource {
    std::string url;
    std::string sha256;
};
struct PrepareMeta {
    std::variant<BytesSource, PathSource, UrlSource> source;
    std::optional<std::string> expected_id;
};

// The "x-vl-meta" record; keys this build does not know are ignored.
Result<PrepareMeta> read_prepare_meta(const nlohmann::json& obj) {
    using namespace json_read;
    if (auto s = expect_object(obj); !s) return fail(s.error());
    PrepareMeta meta;
    if (auto s = opt_string(obj, "expectedId", meta.expected_id); !s) return fail(s.error());
    if (!obj.contains("source")) return fail(missing_key("source"));
    const auto& source = obj["source"];
    if (auto s = expect_object(source); !s) return fail(s.error());
    std::string kind;
    if (auto s = req_string(source, "kind", kind); !s) return fail(s.error());
    if (kind == "bytes") {
        meta.source = BytesSource{};
    } else if (kind == "path") {
        PathSource p;
        if (auto s = req_string(source, "path", p.path); !s) return fail(s.error());
        meta.source = std::move(p);
    } else if (kind == "url") {
        UrlSource u;
        if (auto s = req_string(source, "url", u.url); !s) return fail(s.error());
        if (auto s = req_string(source, "sha256", u.sha256); !s) return fail(s.error());
        meta.source = std::move(u);
    } else {
        return fail(VlError::invalid_input("unknown value `" + kind +
                                           "`, expected one of `bytes`, `path`, `url`"));
    }
    return meta;
}

// What a prepare and a download do once they have the bytes: the stale staging folders go, the
// package is staged and waits under its token.
Result<Reply> stage_and_wait(CallContext& ctx, const config_store::ConfigStore& store,
                             const std::vector<std::string>& pending, std::string_view bytes,
                             const std::optional<std::string>& expected_id, std::uint64_t began) {
    // A clean-up that cannot run leaves stale folders for the next one; staging says why the
    // plugins folder is out of reach, if it is.
    (void)store::clean_staging(store, store::kStaleStagingAge, pending);
    auto staged = store::stage(store, bytes, expected_id);
    if (!staged) return fail(std::move(staged.error()));
    return Reply{Reply::Kind::json, ctx.states().plugin_installs.insert(std::move(*staged), began)};
}

Result<Reply> plugin_install_download(CallContext& ctx) {
    // An uninstall from here on keeps this package out.
    const std::uint64_t began = ctx.states().plugin_installs.begin();
    auto pending = ctx.states().plugin_installs.pending();
    if (!pending) return fail(pending.error());
    auto store = ctx.states().app.require_config();
    if (!store) return fail(store.error());
    const std::optional<std::string> expected_id =
        ctx.has("expectedId") ? std::optional(ctx.str("expectedId")) : std::nullopt;
    // Registered until staging is over, so that a late abort finds the job and changes
    // nothing: once the download has returned the flag is no longer read.
    JobGuard job(ctx.states().plugin_downloads, ctx.str("job"));
    auto download = download_package(ctx.str("url"), ctx.has("sha256") ? ctx.str("sha256") : "",
                                     app_info::user_agent(), job.flag(),
                                     progress_reporter(ctx.channel("onProgress")));
    if (!download) return fail(std::move(download.error()));
    return stage_and_wait(ctx, **store, *pending, download->body(), expected_id, began);
}

Result<Reply> plugin_install_prepare(CallContext& ctx) {
    const std::uint64_t began = ctx.states().plugin_installs.begin();
    auto text = ctx.meta_text();
    if (!text) return fail(text.error());
    auto header = ipc::parse_object(*text);
    if (!header) return fail(ctx.bad_argument("meta", header.error()));
    auto meta = read_prepare_meta(*header);
    if (!meta) return fail(ctx.bad_argument("meta", ipc::at_end_of(meta.error(), *text)));
    std::string body;
    if (std::holds_alternative<BytesSource>(meta->source)) {
        if (!ctx.has_raw_body())
            return fail(VlError::invalid_input("the package bytes are missing"));
        body = ctx.take_body();
    }
    auto pending = ctx.states().plugin_installs.pending();
    if (!pending) return fail(pending.error());
    auto store = ctx.states().app.require_config();
    if (!store) return fail(store.error());

    Result<std::string> bytes = std::move(body);
    if (const auto* p = std::get_if<PathSource>(&meta->source)) {
        bytes = store::package_bytes_from_path(p->path);
    } else if (const auto* u = std::get_if<UrlSource>(&meta->source)) {
        // No job id: nothing can abort it, and nobody hears its progress.
        auto download = download_package(u->url, u->sha256, app_info::user_agent(),
                                         std::make_shared<std::atomic<bool>>(false), {});
        if (!download) return fail(std::move(download.error()));
        bytes = std::string(download->body());
    }
    if (!bytes) return fail(std::move(bytes.error()));
    return stage_and_wait(ctx, **store, *pending, *bytes, meta->expected_id, began);
}

Result<Reply> plugin_install_commit(CallContext& ctx) {
    auto store = ctx.states().app.require_config();
    if (!store) return fail(store.error());
    auto package = ctx.states().plugin_installs.take_for_commit(ctx.str("token"));
    if (!package) return fail(package.error());
    auto outcome = store::commit(**store, *package);
    if (!outcome) return fail(std::move(outcome.error()));
    return Reply{Reply::Kind::json, store::install_outcome_json(*outcome)};
}

Result<Reply> plugin_install_cancel(CallContext& ctx) {
    auto package = ctx.states().plugin_installs.take(ctx.str("token"));
    if (!package) return fail(package.error());
    store::remove_entry(package->dir);
    return Reply::null();
}

}  // namespace

void register_plugin_store_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("plugin_install_download", Placement::pool,
               {{"job", string},
                {"url", string},
                {"sha256", string, true},
                {"expectedId", string, true},
                {"onProgress", channel}},
               plugin_install_download);
    table.bind_body("plugin_install_prepare", Placement::pool, header_reader(read_prepare_meta),
                    plugin_install_prepare);
    table.bind("plugin_install_commit", Placement::pool, {{"token", string}},
               plugin_install_commit);
    table.bind("plugin_install_cancel", Placement::pool, {{"token", string}},
               plugin_install_cancel);
}

}  // namespace vl::app
