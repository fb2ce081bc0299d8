// mdpreview_read_bytes: a whole file's bytes under a size cap, for previews and the HTTP
// client's file parts and imports. With "within", only a file that lies in that folder once
// every link and ".." is resolved is read: a preview inlines its own folder's files and
// nothing a document names outside it.

#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "core/file_io.hpp"

namespace vl::app {

namespace {

constexpr std::uint64_t kReadBytesCap = 64ull << 20;

Result<std::string> canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return fail_errno(errno, path);
    return std::string(resolved.get());
}

// Where the opened file really is: the kernel's name for the descriptor, so that a link
// swapped after the open cannot point the check somewhere else than the read.
Result<std::string> opened_path(int fd, const std::string& shown) {
    const std::string link = fmt::format("/proc/self/fd/{}", fd);
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    if (n < 0) return fail_errno(errno, shown);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Both canonical; compared by whole components, so "/site-old/a.css" is not in "/site".
bool path_within(std::string_view path, std::string_view folder) {
    const auto base = components(folder);
    const auto own = components(path);
    return own.size() > base.size() && std::equal(base.begin(), base.end(), own.begin());
}

Result<std::string> read_limited(const std::string& path, std::uint64_t limit,
                                 const std::string* within) {
    if (!within) return file_io::read_all(path, limit);
    auto root = canonical(*within);
    if (!root) return fail(std::move(root.error()));
    struct ::stat st {};
    auto fd = file_io::open_regular(path, &st);
    if (!fd) return fail(std::move(fd.error()));
    auto real = opened_path(fd->get(), path);
    if (!real) return fail(std::move(real.error()));
    if (!path_within(*real, *root))
        return fail(ErrorCode::permissionDenied, "the file is outside the document's folder", path);
    return file_io::read_fd(fd->get(), path, static_cast<std::uint64_t>(st.st_size), limit);
}

Result<Reply> read_bytes(CallContext& ctx) {
    const std::string path = ctx.str("path");
    const std::uint64_t limit = std::min(ctx.u64("maxBytes"), kReadBytesCap);
    const std::string within = ctx.has("within") ? ctx.str("within") : std::string();
    auto bytes = read_limited(path, limit, ctx.has("within") ? &within : nullptr);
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
               {{"path", ArgType::path}, {"maxBytes", u64}, {"within", ArgType::path, true}},
               read_bytes);
}

}  // namespace vl::app
