/*
 * Keeps small text files under a root folder, addressed by names such as "a/b". A name is first
 * checked segment by segment as plain text; then its folders are opened one below the other, and
 * the last part is looked up relative to the folder reached. Reading, removing and listing treat
 * something missing as an ordinary empty result, while writing creates the folders it needs.
 * Failures come back as error values that carry the path.
 */
#include "core/config_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>

#include <fmt/format.h>
#include <glib.h>

#include "core/file_io.hpp"

namespace vl::config_store {

namespace {
// ASCII punctuation allowed beside letters and digits. The slash is absent because it separates
// segments; control characters, backslash, colon, quotation mark and wildcards are refused as
// well.
constexpr std::string_view kExtraChars = " !#$%&'()+,-.;=@[]^_{}~";

bool is_valid_segment(std::string_view seg) {
    // The limit counts bytes, not characters: 67 three-byte characters make 201 and are refused.
    // Refusing the two dot names keeps a name from climbing out of the root.
    if (seg.empty() || seg.size() > 200 || seg == "." || seg == "..") return false;
    // Must precede the loop, since the GLib calls there require valid UTF-8.
    if (!g_utf8_validate(seg.data(), static_cast<gssize>(seg.size()), nullptr)) return false;
    const char* p = seg.data();
    const char* end = p + seg.size();
    while (p < end) {
        gunichar c = g_utf8_get_char(p);
        bool ok = c < 0x80 ? (std::isalnum(static_cast<unsigned char>(c)) ||
                              kExtraChars.find(static_cast<char>(c)) != std::string_view::npos)
                           : (g_unichar_isalnum(c) != 0);
        if (!ok) return false;
        p = g_utf8_next_char(p);
    }
    return true;
}
}  // namespace

// Empty segments fail, which rules out the empty name, a leading or trailing slash and "a//b". An
// accepted name is therefore always relative.
bool is_valid_name(std::string_view name) {
    std::size_t start = 0;
    while (true) {
        auto slash = name.find('/', start);
        auto seg = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!is_valid_segment(seg)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

VlError bad_name(std::string_view name) {
    return VlError(ErrorCode::invalidInput, "invalid config name: " + std::string(name));
}

// Checks and joins text without touching the disk. The public operations call it before they split
// a name, so what reaches the system calls has passed the check.
Result<std::string> ConfigStore::resolve(std::string_view name) const {
    if (!is_valid_name(name)) return fail(bad_name(name));
    return root_ + "/" + std::string(name);
}

namespace {

VlError link_refused(const std::string& path) {
    return VlError(ErrorCode::invalidInput,
                   "symbolic links are not followed in the configuration store", path);
}

// The error of a step below the root: a link met on the way is refused as such.
VlError step_error(int err, const std::string& path) {
    if (err == ELOOP) return link_refused(path);
    return VlError::io(err, path);
}

// Opens one component below `dirfd` without following a link: a link fails with ELOOP.
int open_step(int dirfd, const std::string& component, int flags, mode_t mode = 0) {
    int fd = ::openat(dirfd, component.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ENOTDIR) {
        // O_DIRECTORY meets a link as "not a folder"; name it for what it is.
        struct ::stat st {};
        // This lookup may change errno itself, so both outcomes set it again for the caller, which
        // reads it right after the return.
        if (::fstatat(dirfd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return fd;
}

// Returns at least one element even for an empty name, so the callers can take the last part and
// the size minus one.
std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto slash = name.find('/', start);
        out.emplace_back(
            name.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

}  // namespace

// Every name is resolved one component at a time below the root, never through a link, so a
// link placed in the store cannot send a read or a write elsewhere. ENOENT is left to the
// caller (a missing file or folder means different things to each operation).
Result<UniqueFd> ConfigStore::open_folder(const std::vector<std::string>& parts, std::size_t count,
                                          bool create) const {
    // The root is opened without O_NOFOLLOW, so it may itself be a link; the rule starts below it.
    UniqueFd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail_errno(errno, root_);
    std::string shown = root_;
    for (std::size_t i = 0; i < count; ++i) {
        shown += "/" + parts[i];
        // An existing entry is accepted whatever it is, because the open that follows demands a
        // real folder. Folders already made stay behind if a later step fails.
        if (create && ::mkdirat(dir.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
            return fail_errno(errno, shown);
        UniqueFd next(open_step(dir.get(), parts[i], O_RDONLY | O_DIRECTORY));
        if (!next) return fail(step_error(errno, shown));
        dir = std::move(next);
    }
    return dir;
}

// An empty optional means that the file or one of its folders does not exist; an existing file
// without content gives an empty string instead.
Result<std::optional<std::string>> ConfigStore::read(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return fail(path.error());
    auto parts = components(name);
    auto dir = open_folder(parts, parts.size() - 1, false);
    if (!dir) {
        if (dir.error().code == ErrorCode::notFound) return std::optional<std::string>{};
        return fail(dir.error());
    }
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file check below
    // can then refuse. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    UniqueFd fd(open_step(dir->get(), parts.back(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail(step_error(errno, *path));
    }
    struct ::stat st {};
    if (auto s = file_io::expect_regular(fd.get(), *path, &st); !s) return fail(s.error());
    auto text =
        file_io::read_fd(fd.get(), *path, static_cast<std::uint64_t>(st.st_size), kMaxFileBytes);
    if (!text) return fail(text.error());
    if (!is_valid_utf8(*text))
        return fail(ErrorCode::invalidInput, "stream did not contain valid UTF-8", *path);
    return std::optional<std::string>(std::move(*text));
}

Status ConfigStore::write(std::string_view name, std::string_view text) const {
    auto path = resolve(name);
    if (!path) return fail(path.error());
    // What could not be read back is not written: a backup must never be lost that way.
    if (text.size() > kMaxFileBytes)
        return fail(ErrorCode::tooLarge, fmt::format("file is larger than {} bytes", kMaxFileBytes),
                    *path);
    std::error_code ec;
    // The folder walk creates parts below the root but expects the root to exist, so it is made
    // first.
    std::filesystem::create_directories(root_, ec);
    if (ec) return fail(VlError::io(ec, root_));
    auto parts = components(name);
    auto dir = open_folder(parts, parts.size() - 1, true);
    if (!dir) return fail(dir.error());
    // The atomic write would write through a link at the name; the store refuses it instead.
    struct ::stat st {};
    // A failed lookup is not an error here: for a new file the name does not exist yet.
    if (::fstatat(dir->get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return fail(link_refused(*path));
    // Mode 0600 gives access to the owner alone.
    auto r = file_io::write_atomic_with_mode(*path, text, 0600);
    if (!r) return fail(r.error());
    return {};
}

// Succeeds when the file or its folder is already gone, so it can be repeated. A link at the name
// is removed itself and its target stays untouched.
Status ConfigStore::remove(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return fail(path.error());
    auto parts = components(name);
    auto dir = open_folder(parts, parts.size() - 1, false);
    if (!dir) {
        if (dir.error().code == ErrorCode::notFound) return {};
        return fail(dir.error());
    }
    if (::unlinkat(dir->get(), parts.back().c_str(), 0) != 0 && errno != ENOENT)
        return fail_errno(errno, *path);
    return {};
}

// Gives the bare names of regular files directly in the folder, without links or subfolders. To
// read one, the caller puts the folder back in front: "x" listed under "a" is "a/x".
Result<std::vector<std::string>> ConfigStore::list(std::string_view dir) const {
    std::string path = root_;
    std::vector<std::string> parts;
    if (!dir.empty()) {
        auto r = resolve(dir);
        if (!r) return fail(r.error());
        path = *r;
        parts = components(dir);
    }
    std::vector<std::string> names;
    auto folder = open_folder(parts, parts.size(), false);
    if (!folder) {
        if (folder.error().code == ErrorCode::notFound) return names;
        return fail(folder.error());
    }
    DIR* d = ::fdopendir(folder->get());
    if (!d) return fail_errno(errno, path);
    // On success the stream owns the descriptor and closedir closes it, so it is released here to
    // avoid a second close. It must not be released earlier, or a failed fdopendir would leak it.
    folder->release();
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        unsigned char type = e->d_type;
        // Some file systems do not report a type, so it is looked up without following links. An
        // entry that vanished meanwhile is skipped.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_REG) continue;
        if (!is_valid_utf8(n) || n.starts_with(file_io::kTempPrefix)) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    // Directory order is arbitrary. The sort is by bytes, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vl::config_store
