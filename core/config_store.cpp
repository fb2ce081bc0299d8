#include "core/config_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>

#include <glib.h>

#include "core/files.hpp"
#include "core/fsx.hpp"

namespace vl::config_store {

namespace {
constexpr std::string_view kExtraChars = " !#$%&'()+,-.;=@[]^_{}~";

bool is_valid_segment(std::string_view seg) {
    if (seg.empty() || seg.size() > 200 || seg == "." || seg == "..") return false;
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

Result<std::string> ConfigStore::resolve(std::string_view name) const {
    if (!is_valid_name(name)) return fail(bad_name(name));
    return root_ + "/" + std::string(name);
}

Result<std::optional<std::string>> ConfigStore::read(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return fail(path.error());
    auto text = files::read_all(*path);
    if (!text) {
        if (text.error().code == ErrorCode::notFound) return std::optional<std::string>{};
        return fail(text.error());
    }
    if (!is_valid_utf8(*text))
        return fail(ErrorCode::invalidInput, "stream did not contain valid UTF-8", *path);
    return std::optional<std::string>(std::move(*text));
}

Status ConfigStore::write(std::string_view name, std::string_view text) const {
    auto path = resolve(name);
    if (!path) return fail(path.error());
    std::string dir = path->substr(0, path->rfind('/'));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(VlError::io(ec, dir));
    auto r = fsx::write_atomic_with_mode(*path, text, 0600);
    if (!r) return fail(r.error());
    return {};
}

Status ConfigStore::remove(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return fail(path.error());
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail_errno(errno, *path);
    return {};
}

Result<std::vector<std::string>> ConfigStore::list(std::string_view dir) const {
    std::string path = root_;
    if (!dir.empty()) {
        auto r = resolve(dir);
        if (!r) return fail(r.error());
        path = *r;
    }
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        if (errno == ENOENT) return names;
        return fail_errno(errno, path);
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_REG) continue;
        if (!is_valid_utf8(n) || n.starts_with(fsx::kTempPrefix)) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vl::config_store
