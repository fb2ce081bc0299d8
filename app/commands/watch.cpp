// File-watching commands: watchers by front-end id, events sent through "onEvent".

#include <mutex>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "core/watch.hpp"

namespace vl::app {

namespace {

// The watcher's own calls are serialised by its lock; the errors themselves are dropped.
nlohmann::json add_paths(watch::FsWatcher& w, const std::vector<std::string>& paths,
                         bool recursive) {
    // Collects the paths that could not be watched and goes on after each failure, so one bad path
    // does not keep the rest from being watched. An empty array means that every path was
    // accepted.
    nlohmann::json failed = nlohmann::json::array();
    for (const auto& p : paths)
        if (!w.watch(p, recursive)) failed.push_back(p);
    return failed;
}

}  // namespace

void register_watch_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("watch_start", Placement::pool,
               {{"id", string}, {"paths", paths}, {"recursive", boolean}, {"onEvent", channel}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto paths = ctx.strings("paths");
                   if (!paths) return fail(paths.error());
                   auto channel = ctx.channel("onEvent");
                   // The callback outlives this call, so it holds the channel by value; a
                   // reference to the local would dangle once the handler returns.
                   auto watcher = watch::FsWatcher::create(
                       watch::FsWatcher::kWindow, [channel](std::vector<watch::FsEvent> events) {
                           // Without a channel there is nobody to tell, so the events are not even
                           // turned into JSON.
                           if (!channel) return;
                           send_or_drop(channel, nlohmann::json::parse(watch::events_json(events)));
                       });
                   if (!watcher) return fail(watcher.error());
                   // Must come before the insert, which moves the watcher away. Events may
                   // therefore reach the channel before the page has this reply.
                   auto failed = add_paths(**watcher, *paths, ctx.boolean("recursive"));
                   // The watcher is kept even if every path failed, so the page can try again with
                   // watch_add under the same id.
                   ctx.states().watchers.insert(ctx.str("id"), std::move(*watcher));
                   return Reply::json(failed);
               });
    table.bind("watch_add", Placement::pool,
               {{"id", string}, {"paths", paths}, {"recursive", boolean}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto paths = ctx.strings("paths");
                   if (!paths) return fail(paths.error());
                   auto w = ctx.states().watchers.get(ctx.str("id"));
                   // An unknown id is not an error: all the paths are returned as failed, in the
                   // same form as a partial failure.
                   if (!w) return Reply::json(*paths);
                   return Reply::json(add_paths(*w, *paths, ctx.boolean("recursive")));
               });
    table.bind("watch_remove", Placement::pool, {{"id", string}, {"paths", paths}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto paths = ctx.strings("paths");
                   if (!paths) return fail(paths.error());
                   // With an unknown id there is nothing to unwatch, and the reply is null just
                   // the same.
                   if (auto w = ctx.states().watchers.get(ctx.str("id")))
                       // A path that is not watched is already as asked.
                       for (const auto& p : *paths) (void)w->unwatch(p);
                   return Reply::null();
               });
    table.bind("watch_stop", Placement::pool, {{"id", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   ctx.states().watchers.stop(ctx.str("id"));
                   return Reply::null();
               });
}

}  // namespace vl::app
