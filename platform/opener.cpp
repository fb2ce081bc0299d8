#include "platform/opener.hpp"

#include <fmt/format.h>

#include <cstring>

#include "platform/spawn.hpp"

namespace vl::platform {

Status open_with_default_app(const std::string& path) {
    // The path is one argument: no shell ever sees it.
    auto child = spawn_child("xdg-open", {path}, "/");
    if (!child) {
        char buf[256];
        const char* text = strerror_r(child.error(), buf, sizeof buf);
        return fail(ErrorCode::io,
                    fmt::format("could not start xdg-open: {} (os error {})", text, child.error()),
                    lossy_utf8(path));
    }
    spawn_detached(*child);
    return {};
}

}  // namespace vl::platform
