#include "core/plugins.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace vl::plugins {

Result<std::string> real_path(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return fail(ErrorCode::invalidInput, "not an absolute path: " + path, path);
    // realpath(3) with a null buffer allocates one of the right size.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return fail_errno(errno, path);
    return lossy_utf8(resolved.get());
}

}  // namespace vl::plugins
