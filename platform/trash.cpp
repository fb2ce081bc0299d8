#include "platform/trash.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <fmt/format.h>
#include <gio/gio.h>

#include "core/folders.hpp"
#include "platform/gio.hpp"

namespace vl::platform {

namespace {

// The entry a path names, with its folder's real path in front: "link/.." resolved by the
// file system and by a textual clean-up are different folders, so the entry that is checked
// must be the one that is moved. A final "." or ".." names a folder through another name.
Result<std::string> exact_entry(const std::string& path) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    auto slash = p.rfind('/');
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return fail(ErrorCode::invalidInput, "cannot move . or .. to the Trash", path);
    std::string parent = slash == std::string_view::npos ? "."
                         : slash == 0                    ? "/"
                                                         : std::string(p.substr(0, slash));
    char* real = ::realpath(parent.c_str(), nullptr);
    if (!real) return fail(folders::os_error(errno, path));
    std::string entry = real;
    std::free(real);
    if (entry.back() != '/') entry.push_back('/');
    entry.append(name);
    return entry;
}

}  // namespace

Status trash_path(const std::string& path) {
    auto entry = exact_entry(path);
    if (!entry) return fail(entry.error());
    struct stat st {};
    if (::lstat(entry->c_str(), &st) != 0) return fail(folders::os_error(errno, path));
    auto gio = platform::gio();
    if (!gio) return fail(std::move(gio.error()).with_path(lossy_utf8(path)));
    GFile* file = (*gio)->file_new_for_path(entry->c_str());
    GError* error = nullptr;
    // g_file_trash reports G_IO_ERROR_NOT_SUPPORTED where no Trash can be used; it never
    // deletes in its place.
    gboolean ok = (*gio)->file_trash(file, nullptr, &error);
    (*gio)->object_unref(file);
    if (ok) return {};
    std::string text = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return fail(ErrorCode::io,
                fmt::format("Error during a `trash` operation: {}", lossy_utf8(text)),
                lossy_utf8(path));
}

}  // namespace vl::platform
