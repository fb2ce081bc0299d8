/*
 * Lists, reads and removes the plugin folders below the config store's "plugins" folder. An id is
 * checked by check_id before it becomes part of a path, mostly through plugin_dir. Listing and
 * reading files then compare canonical paths, so a link inside a plugin cannot lead out of its
 * folder. list_plugin_files fills a FileWalk that walk passes down its recursion, while
 * remove_plugin deals with the folder entry itself and not with a link's target.
 */
#include "core/store/plugins.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_io.hpp"

namespace vl::plugins {

namespace {

bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// realpath(3) with the bytes of the result kept as they are; errors name `path`.
Result<std::string> canonicalize(const std::string& path) {
    // A null buffer makes realpath allocate one of the right size.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return fail_errno(errno, path);
    return std::string(resolved.get());
}

// Whether canonical `path` is `root` or lies below it, compared whole component by component:
// "/p/ab" is not inside "/p/a".
bool is_within(std::string_view root, std::string_view path) {
    // The root already ends in a slash, so the general rule would look for a second one and refuse
    // "/etc".
    if (root == "/") return path.starts_with('/');
    // starts_with guarantees that `path` is at least as long as `root`, so the index is in range
    // once the sizes differ.
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

// Closes the stream on every way out, including the early error returns in walk.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

Result<DirHandle> open_folder(const std::string& path) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return fail_errno(errno, path);
    return dir;
}

// The next entry, nullptr at the end; a read error is an error naming the folder.
Result<const dirent*> next_entry(DIR* dir, const std::string& path) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // has to be cleared first. The entry returned may be overwritten by the next read of the same
    // stream.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e && errno != 0) return fail_errno(errno, path);
    return e;
}

using FolderKey = std::pair<dev_t, ino_t>;

struct FileWalk {
    std::string root;  // canonical plugin folder
    // Held by reference, so the visitor must outlive the walk.
    const FolderVisit& on_folder;
    std::vector<PluginFile> files;
    // The folders from the root down to the one being read. A link back to one of them would
    // read the same tree again under a longer name, and a few such links per folder multiply
    // into billions of folders, so such a folder is not entered again.
    std::vector<FolderKey> open_path;
};

// Reads one folder and recurses into its subfolders. `prefix` is the path shown to callers, empty
// at the root, and `key` identifies the folder itself. Folders deeper than kMaxDepth are left out
// without an error. A failure returns without popping open_path, which is fine only because the
// error ends the whole walk.
Status walk(FileWalk& w, const std::string& folder, const std::string& prefix, int depth,
            FolderKey key) {
    if (depth > kMaxDepth) return {};
    auto dir = open_folder(folder);
    if (!dir) return fail(dir.error());
    if (w.on_folder) w.on_folder(prefix);
    w.open_path.push_back(key);
    // The descriptor belongs to the stream and is closed with it, so it must not be closed here.
    const int dfd = ::dirfd(dir->get());
    for (;;) {
        auto entry = next_entry(dir->get(), folder);
        if (!entry) return fail(entry.error());
        if (!*entry) break;
        const char* name = (*entry)->d_name;
        // Skipping names with a leading dot also removes "." and "..", which are in the folder's
        // own listing.
        if (name[0] == '\0' || name[0] == '.' || !is_valid_utf8(name)) continue;
        // A plain entry of a canonical folder is canonical already; only links need resolving.
        std::string canonical;
        struct stat st {};
        // Some file systems do not report a type, so an unknown one is treated as a possible link.
        // The fstatat call fills `st` for plain entries and also notices an entry that became a
        // link after it was listed.
        const bool maybe_link = (*entry)->d_type == DT_LNK || (*entry)->d_type == DT_UNKNOWN;
        if (maybe_link || ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(st.st_mode)) {
            auto resolved = canonicalize(file_io::join(folder, name));
            // A broken link, or one that leads out of the plugin, is passed over and does not fail
            // the listing.
            if (!resolved || !is_within(w.root, *resolved)) continue;
            canonical = std::move(*resolved);
            // Now `st` must describe the link's target, since the type, size and folder key below
            // are read from it.
            if (::stat(canonical.c_str(), &st) != 0) continue;
        }
        // The path keeps the link's own name: a link "a" to folder "b" lists its files as "a/x",
        // not "b/x".
        std::string relative = prefix.empty() ? std::string(name) : prefix + "/" + name;
        if (S_ISREG(st.st_mode)) {
            w.files.push_back({std::move(relative), static_cast<std::uint64_t>(st.st_size)});
            // Checked after the push, so exactly kMaxFiles files pass and the next one fails.
            if (w.files.size() > kMaxFiles)
                return fail(ErrorCode::tooLarge,
                            fmt::format("a plugin may hold at most {} files", kMaxFiles));
        } else if (S_ISDIR(st.st_mode)) {
            // An inode number is unique only within one device, so both are needed to recognise a
            // folder.
            const FolderKey sub{st.st_dev, st.st_ino};
            if (std::ranges::find(w.open_path, sub) != w.open_path.end()) continue;
            if (canonical.empty()) canonical = file_io::join(folder, name);
            if (auto r = walk(w, canonical, relative, depth + 1, sub); !r) return r;
        }
    }
    // Only ancestors stay on this path. A folder reached both directly and through a link beside
    // it is therefore listed under both names.
    w.open_path.pop_back();
    return {};
}

}  // namespace

// An id is made of non-empty segments of lower-case letters and digits, joined by single "-" or
// "." bytes. "a.b-c" passes; ".ab" fails at its first byte, "a..b" at the second dot, and "ab-" at
// the end because its last segment is empty. As no slash and no ".." can pass, an id is one path
// component.
Status check_id(std::string_view id) {
    bool ok = id.size() >= 2 && id.size() <= 80;
    bool segment_open = false;  // the current segment has a byte
    for (char c : id) {
        if (!ok) break;
        if (c == '-' || c == '.') {
            ok = segment_open;
            segment_open = false;
        } else {
            ok = is_id_byte(c);
            segment_open = true;
        }
    }
    if (!ok || !segment_open)
        return fail(ErrorCode::invalidInput, "invalid plugin id: " + std::string(id));
    return {};
}

Result<std::string> plugin_dir(const config_store::ConfigStore& store, std::string_view id) {
    if (auto ok = check_id(id); !ok) return fail(ok.error());
    return store.resolve("plugins/" + std::string(id));
}

Result<std::string> ensure_plugins_dir(const config_store::ConfigStore& store) {
    auto folder = store.resolve("plugins");
    if (!folder) return fail(folder.error());
    // create_directories uses mode 0777, narrowed by the umask; an existing folder is fine.
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail(VlError::io(ec, *folder));
    return folder;
}

Result<std::vector<std::string>> list_plugin_ids(const config_store::ConfigStore& store) {
    auto folder = store.resolve("plugins");
    if (!folder) return fail(folder.error());
    auto dir = open_folder(*folder);
    if (!dir) {
        // Before the folder first exists there are simply no plugins; other failures are reported.
        if (dir.error().code == ErrorCode::notFound) return std::vector<std::string>{};
        return fail(dir.error());
    }
    std::vector<std::string> ids;
    for (;;) {
        auto entry = next_entry(dir->get(), *folder);
        if (!entry) return fail(entry.error());
        if (!*entry) break;
        std::string name = (*entry)->d_name;
        // Drops "." and ".." as well as stray names that are no ids.
        if (!check_id(name)) continue;
        if ((*entry)->d_type != DT_DIR) {
            struct stat st {};
            // stat follows links, so a link to a folder counts as a plugin, as does a folder whose
            // type the file system did not report.
            if (::stat(file_io::join(*folder, name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
        }
        ids.push_back(std::move(name));
    }
    // readdir promises no order, so sorting keeps the list the same from call to call.
    std::ranges::sort(ids);
    return ids;
}

Result<std::vector<PluginFile>> list_plugin_files(const config_store::ConfigStore& store,
                                                  std::string_view id,
                                                  const FolderVisit& on_folder) {
    auto folder = plugin_dir(store, id);
    if (!folder) return fail(folder.error());
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(ErrorCode::notFound, fmt::format("plugin {} is not installed", id), *folder);
    auto root = canonicalize(*folder);
    if (!root) return fail(root.error());
    FileWalk w{*root, on_folder, {}, {}};
    // `st` came from stat, which follows links, so the key matches the canonical root even when
    // the plugin folder is itself a link. A link back to the root is then recognised.
    if (auto r = walk(w, w.root, "", 0, {st.st_dev, st.st_ino}); !r) return fail(r.error());
    std::ranges::sort(w.files, {}, &PluginFile::path);
    // The list is a member of `w`, not a local variable, so without std::move it would be copied.
    return std::move(w.files);
}

Result<std::string> read_plugin_file(const config_store::ConfigStore& store, std::string_view id,
                                     std::string_view path) {
    if (auto ok = check_id(id); !ok) return fail(ok.error());
    if (path.find('\\') != std::string_view::npos)
        return fail(ErrorCode::invalidInput, "invalid plugin file path: " + std::string(path));
    auto file = store.resolve(fmt::format("plugins/{}/{}", id, path));
    if (!file) return fail(file.error());
    auto folder = plugin_dir(store, id);
    if (!folder) return fail(folder.error());
    // Both sides are made canonical before they are compared. Otherwise a plugin folder that is a
    // link would make its own files appear to lie outside it.
    auto root = canonicalize(*folder);
    if (!root) return fail(root.error());
    auto canonical = canonicalize(*file);
    if (!canonical) return fail(canonical.error());
    if (!is_within(*root, *canonical))
        return fail(ErrorCode::permissionDenied,
                    fmt::format("{} leads out of the plugin folder", path), *file);
    struct stat st {};
    if (::stat(canonical->c_str(), &st) != 0) return fail_errno(errno, *canonical);
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "is a folder", *canonical);
    const auto too_large = [&] {
        return fail(ErrorCode::tooLarge, fmt::format("{} is larger than 64 MB", path), *canonical);
    };
    // An oversized file is turned away before it is opened; read_fd gets the same limit again in
    // case the file grows after this check.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return too_large();
    // Non-blocking and regular files only: a FIFO here would hold the reading thread for good.
    auto fd = file_io::open_regular(*canonical, &st);
    if (!fd) return fail(fd.error());
    auto bytes = file_io::read_fd(fd->get(), *canonical, static_cast<std::uint64_t>(st.st_size),
                                  kMaxReadBytes);
    if (!bytes && bytes.error().code == ErrorCode::tooLarge) return too_large();  // it grew
    return bytes;
}

Status remove_plugin(const config_store::ConfigStore& store, std::string_view id) {
    auto folder = plugin_dir(store, id);
    if (!folder) return fail(folder.error());
    struct stat st {};
    // lstat looks at the entry itself, so a link is seen as a link. A missing folder counts as
    // success, which lets a removal be repeated.
    if (::lstat(folder->c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail_errno(errno, *folder);
    }
    if (S_ISLNK(st.st_mode)) {
        // The link goes, never what it points to.
        if (::unlink(folder->c_str()) == 0 || ::rmdir(folder->c_str()) == 0) return {};
        return fail_errno(errno, *folder);
    }
    if (!S_ISDIR(st.st_mode)) return fail_errno(ENOTDIR, *folder);
    std::error_code ec;
    // remove_all does not follow links inside the folder; it deletes the links and leaves their
    // targets.
    std::filesystem::remove_all(*folder, ec);
    if (ec) return fail(VlError::io(ec, *folder));
    return {};
}

Result<std::string> real_path(const std::string& path) {
    // A relative path would be resolved against the process's current folder, so it is refused.
    if (path.empty() || path.front() != '/')
        return fail(ErrorCode::invalidInput, "not an absolute path: " + path, path);
    auto resolved = canonicalize(path);
    if (!resolved) return fail(resolved.error());
    return lossy_utf8(*resolved);
}

}  // namespace vl::plugins
