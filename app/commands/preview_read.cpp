// mdpreview_read_bytes: a whole file's bytes under a size cap, for previews and the HTTP
// client's file parts and imports.

#include <fmt/format.h>

#include <algorithm>

#include "app/dispatcher.hpp"
#include "core/file_io.hpp"

namespace vl::app {

namespace {

constexpr std::uint64_t kReadBytesCap = 64ull << 20;

Result<Reply> read_bytes(CallContext& ctx) {
    const std::string path = ctx.str("path");
    const std::uint64_t limit = std::min(ctx.u64("maxBytes"), kReadBytesCap);
    auto bytes = file_io::read_all(path, limit);
    if (!bytes) {
        VlError e = bytes.error();
        if (e.code == ErrorCode::tooLarge && e.message.starts_with("file is larger"))
            e.message = fmt::format("the file is larger than {} bytes", limit);
        else if (e.code == ErrorCode::isDirectory)
            e.message = "the path is a folder";
        return fail(std::move(e));
    }
    return Reply::bytes(std::move(*bytes));
}

}  // namespace

void register_preview_read_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("mdpreview_read_bytes", Placement::pool,
               {{"path", ArgType::path}, {"maxBytes", u64}}, read_bytes);
}

}  // namespace vl::app
