#include "platform/trash.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gio/gio.h>

#include "core/fsops.hpp"

namespace vl::platform {

Status trash_path(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(fsops::os_error(errno, path));
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    // g_file_trash reports G_IO_ERROR_NOT_SUPPORTED where no Trash can be used; it never
    // deletes in its place.
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    std::string text = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return fail(ErrorCode::io,
                fmt::format("Error during a `trash` operation: {}", lossy_utf8(text)),
                lossy_utf8(path));
}

}  // namespace vl::platform
