/*
 * Looks up the user's folders and the program's own path from the environment, the password
 * database and /proc. Nothing is cached, and an unknown value comes back empty, except that
 * config_dir returns an error.
 */
#include "core/app_info.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace vl::app_info {

std::string home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return lossy_utf8(home);
    // sysconf gives -1 when there is no fixed limit.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* out = nullptr;
    // A user without an entry yields 0 with out null. The strings lie in buf, so they are copied
    // before returning.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir)
        return lossy_utf8(out->pw_dir);
    return "";
}

Result<std::string> config_dir(std::string_view id) {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/" + std::string(id);
    std::string home = home_dir();
    if (home.empty()) return fail(ErrorCode::notFound, "the home folder could not be determined");
    return home + "/.config/" + std::string(id);
}

ExecutableLocation executable_location() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero; n gives the length.
    std::string path(buf, static_cast<std::size_t>(n));
    ExecutableLocation loc;
    loc.path = lossy_utf8(path);
    auto slash = path.rfind('/');
    if (slash != std::string::npos) loc.dir = lossy_utf8(slash == 0 ? "/" : path.substr(0, slash));
    return loc;
}

}  // namespace vl::app_info
