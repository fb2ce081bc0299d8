// git_file_info and git_blame_line: what git knows about one file, or null.

#include "app/dispatcher.hpp"
#include "app/services/git_query.hpp"

namespace vl::app {

// Looks up one file, or one of its lines, in git on the pool. Both queries may come back empty,
// and that becomes a null reply, not an error, so the caller learns no reason. A record that is
// found is serialized to JSON text by the git service and put in the reply as it stands.
void register_git_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("git_file_info", Placement::pool, {{"path", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto info = git::file_info(ctx.str("path"));
                   if (!info) return Reply::null();
                   return Reply{Reply::Kind::json, git::to_json_text(*info)};
               });
    table.bind("git_blame_line", Placement::pool, {{"path", path}, {"line", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   // The cast to 32 bits relies on the parameter being declared u32 above.
                   auto blame = git::blame_line(ctx.str("path"),
                                                static_cast<std::uint32_t>(ctx.u64("line")));
                   if (!blame) return Reply::null();
                   return Reply{Reply::Kind::json, git::to_json_text(*blame)};
               });
}

}  // namespace vl::app
