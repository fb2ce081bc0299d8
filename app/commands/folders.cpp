// File-system commands: listings, folder walks, create, rename, Trash, opening paths and
// terminals.

#include <mutex>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"
#include "app/services/system.hpp"
#include "core/folders.hpp"

namespace vl::app {

namespace {

// Each operation's outcome becomes a reply here: an error fails the call, a bare success answers
// null, and a listing or a walk summary answers ordered JSON. A walk sends its paths in batches
// over the onBatch channel, so its reply holds just the summary. The walk and fs_walk_cancel meet
// through the Walks registry in the shared states: the walk runs on the pool with the flag of its
// id, while the cancel command, placed on the UI side, sets the flag found under that same id.
Result<Reply> done(Status s) {
    if (!s) return fail(s.error());
    return Reply::null();
}

Result<Reply> walk_files(CallContext& ctx) {
    Walks& walks = ctx.states().walks;
    std::string id = ctx.str("id");
    CancelFlag flag = walks.flag(id);
    // Removes the id on every return below, the argument failures included. It holds id by
    // reference, so id has to stay declared before it: locals are destroyed in reverse order.
    struct Remove {
        Walks& w;
        const std::string& id;
        ~Remove() { w.remove(id); }
    } remove{walks, id};

    auto roots = ctx.strings("roots");
    if (!roots) return fail(roots.error());
    auto options = folders::WalkOptions::from_json(ctx.arg("options"));
    if (!options) return fail(ctx.bad_argument("options", options.error()));
    auto channel = ctx.channel("onBatch");
    std::mutex send_mu;  // walker threads flush at the same time; the channel gets one at a time
    // The callback captures the mutex and the channel by reference, so no walker thread may call
    // it after walk_files has returned.
    auto summary = folders::walk_files(*roots, *options, flag, [&](std::vector<std::string> batch) {
        // Without a channel the batches are discarded, but the walk still runs to produce its
        // summary.
        if (!channel) return;
        std::lock_guard lock(send_mu);
        send_or_drop(channel, nlohmann::json(std::move(batch)));
    });
    if (!summary) return fail(summary.error());
    return Reply::ordered(summary->to_json());
}

}  // namespace

void register_folder_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("fs_list_dir", Placement::pool, {{"path", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto entries = folders::list_dir(ctx.str("path"));
                   if (!entries) return fail(entries.error());
                   // Set up as an array because a default JSON value is null: an empty folder must
                   // answer [].
                   nlohmann::ordered_json out = nlohmann::ordered_json::array();
                   for (const auto& e : *entries) out.push_back(e.to_json());
                   return Reply::ordered(out);
               });
    table.bind("fs_walk_files", Placement::pool,
               {{"id", string}, {"roots", paths}, {"options", object, true}, {"onBatch", channel}},
               walk_files);
    table.bind("fs_walk_cancel", Placement::ui, {{"id", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   // Just raises the flag and answers at once; it does not wait for the walk to
                   // stop.
                   ctx.states().walks.flag(ctx.str("id"))->store(true);
                   return Reply::null();
               });
    table.bind("fs_create_dir", Placement::pool, {{"path", path}},
               [](CallContext& ctx) { return done(folders::create_dir(ctx.str("path"))); });
    table.bind("fs_create_file", Placement::pool, {{"path", path}},
               [](CallContext& ctx) { return done(folders::create_file(ctx.str("path"))); });
    table.bind("fs_rename", Placement::pool, {{"from", path}, {"to", path}}, [](CallContext& ctx) {
        return done(folders::rename_path(ctx.str("from"), ctx.str("to")));
    });
    table.bind("fs_trash", Placement::pool, {{"path", path}},
               [](CallContext& ctx) { return done(platform::trash_path(ctx.str("path"))); });
    table.bind("fs_open_path", Placement::pool, {{"path", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   std::string path = ctx.str("path");
                   // Checked before the desktop is asked, so a refused path is answered with this
                   // check's own error.
                   if (auto s = folders::ensure_existing_absolute(path); !s) return fail(s.error());
                   return done(platform::open_with_default_app(path));
               });
    table.bind("fs_open_terminal", Placement::pool, {{"dir", path}},
               [](CallContext& ctx) { return done(platform::open_terminal(ctx.str("dir"))); });
}

}  // namespace vl::app
