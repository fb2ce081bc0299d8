// Remote sites' file trees: listing and status, new files and folders, rename, delete and
// permissions, each through the connection pool. Every path is made absolute and normalised
// first, so a relative one counts from the server's root.

#include "app/commands/remote_common.hpp"
#include "app/dispatcher.hpp"
#include "app/services/remote_files.hpp"
#include "app/services/state.hpp"
#include "core/remote/remote.hpp"

namespace vl::app {

namespace {

// Turns the argument's JSON text into the normalised bytes the pool works with. The key must be
// declared as a string, and a path holding a NUL comes back as an error before the pool is called.
Result<std::string> path_arg(CallContext& ctx, std::string_view key) {
    return remote_path(ctx.str(key));
}

// The error's path as JSON text, so that the page can address the same entry with it.
VlError shown(VlError e) {
    // The pool was given raw bytes, so a path in its error may not be UTF-8 and could not go into
    // a JSON reply as it is.
    if (e.path) e.path = remote::name_text(*e.path);
    return e;
}

// Shared by the commands whose success carries no data: a null reply for success, the pool's error
// with its path rewritten for failure.
Result<Reply> null_or_error(const Status& done) {
    if (!done) return fail(shown(done.error()));
    return Reply::null();
}

}  // namespace

void register_remote_file_commands(CommandTable& table) {
    using enum ArgType;

    table.bind("remote_list", Placement::pool, {{"siteId", string}, {"path", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto path = path_arg(ctx, "path");
                   if (!path) return fail(path.error());
                   auto rows = pool_of(ctx).list(ctx.str("siteId"), *path);
                   if (!rows) return fail(shown(rows.error()));
                   // The array is written by hand, row by row. The text starts at size 1, so the
                   // comma is skipped before the first row and added before each later one: no
                   // rows give "[]", two give "[a,b]". This relies on each row appending at least
                   // one character.
                   std::string out = "[";
                   for (const auto& row : *rows) {
                       if (out.size() > 1) out += ',';
                       row.append_json(out);
                   }
                   out += ']';
                   // The text is JSON already; Reply::json would take it for a value and dump it a
                   // second time as a quoted string.
                   return Reply(Reply::Kind::json, std::move(out));
               });

    table.bind("remote_stat", Placement::pool, {{"siteId", string}, {"path", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto path = path_arg(ctx, "path");
                   if (!path) return fail(path.error());
                   auto stat = pool_of(ctx).stat(ctx.str("siteId"), *path);
                   if (!stat) return fail(shown(stat.error()));
                   // Three outcomes are kept apart: a failed call is an error, a call that
                   // succeeds without an entry is null, and an entry is its JSON.
                   return *stat ? Reply::json((*stat)->to_json()) : Reply::null();
               });

    table.bind("remote_create_file", Placement::pool, {{"siteId", string}, {"path", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto path = path_arg(ctx, "path");
                   if (!path) return fail(path.error());
                   return null_or_error(pool_of(ctx).create_file(ctx.str("siteId"), *path));
               });

    table.bind("remote_mkdir", Placement::pool, {{"siteId", string}, {"path", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto path = path_arg(ctx, "path");
                   if (!path) return fail(path.error());
                   return null_or_error(pool_of(ctx).mkdir(ctx.str("siteId"), *path));
               });

    table.bind("remote_rename", Placement::pool,
               {{"siteId", string}, {"from", string}, {"to", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   // Both ends are converted before the pool is called, so a bad "to" is answered
                   // without a rename having been tried.
                   auto from = path_arg(ctx, "from");
                   if (!from) return fail(from.error());
                   auto to = path_arg(ctx, "to");
                   if (!to) return fail(to.error());
                   return null_or_error(pool_of(ctx).rename(ctx.str("siteId"), *from, *to));
               });

    table.bind("remote_delete", Placement::pool,
               {{"siteId", string}, {"path", string}, {"recursive", boolean}},
               [](CallContext& ctx) -> Result<Reply> {
                   // The root test below is a plain compare because it sees the normalised path:
                   // any spelling that normalize reduces to "/" is caught too.
                   auto path = path_arg(ctx, "path");
                   if (!path) return fail(path.error());
                   // Refused here, before any server sees it.
                   if (*path == "/")
                       return fail(ErrorCode::permissionDenied, "the root folder cannot be deleted",
                                   "/");
                   return null_or_error(
                       pool_of(ctx).remove(ctx.str("siteId"), *path, ctx.boolean("recursive")));
               });

    table.bind("remote_chmod", Placement::pool,
               {{"siteId", string}, {"path", string}, {"mode", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto path = path_arg(ctx, "path");
                   if (!path) return fail(path.error());
                   // The u32 check has already passed, so this read cannot lose digits. JSON has
                   // no octal, so permissions 644 arrive as 420 (6*64 + 4*8 + 4), and the bits are
                   // handed to the pool unmasked.
                   const auto mode = ctx.arg("mode").get<std::uint32_t>();
                   return null_or_error(pool_of(ctx).chmod(ctx.str("siteId"), *path, mode));
               });
}

}  // namespace vl::app
