// udl_folder: creates the folder of user-defined languages and names it, so that the user can
// open it in the file manager.

#include <filesystem>
#include <system_error>

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"

namespace vl::app {

namespace {

Result<Reply> udl_folder(CallContext& ctx) {
    auto store = ctx.states().app.require_config();
    if (!store) return fail(store.error());
    auto folder = (*store)->resolve("userDefineLangs");
    if (!folder) return fail(folder.error());
    // create_directories uses mode 0777, narrowed by the umask; an existing folder is fine.
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail(VlError::io(ec, *folder));
    return Reply::text(lossy_utf8(*folder));
}

}  // namespace

void register_udl_commands(CommandTable& table) {
    table.bind("udl_folder", Placement::pool, {}, udl_folder);
}

}  // namespace vl::app
