/*
 * Works out the next address of a redirect by cutting the current URL into scheme, origin and path
 * and joining the Location value to the part its form calls for.
 */
#include "core/store/location.hpp"

#include <algorithm>
#include <cctype>

namespace vl::store {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::optional<std::string> resolve_location(std::string_view current, std::string_view location) {
    const std::string_view value = trim(location);
    if (starts_with_ignoring_case(value, "http://") || starts_with_ignoring_case(value, "https://"))
        return std::string(value);
    const std::size_t scheme_end = current.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    // Has to come before the "/" test, which "//host" would pass too and then be joined to the old
    // origin.
    if (value.starts_with("//"))
        return std::string(current.substr(0, scheme_end)) + "://" + std::string(value.substr(2));
    // Past "://", so that its slashes are not taken for the start of the path.
    const std::size_t host_start = scheme_end + 3;
    // A URL with no path, query or fragment is all origin.
    const std::size_t origin_end =
        std::min(current.find_first_of("/?#", host_start), current.size());
    const std::string_view origin = current.substr(0, origin_end);
    if (value.starts_with('/')) return std::string(origin) + std::string(value);
    const std::string_view rest = current.substr(origin_end);
    // The query is cut off first because it may hold slashes: from "/a/b?x=/c" the path is "/a/b",
    // its folder "/a/", and a Location of "d" leads to "/a/d".
    const std::string_view path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    const std::size_t last_slash = path.rfind('/');
    const std::string_view folder = last_slash == std::string_view::npos
                                        ? std::string_view("/")
                                        : path.substr(0, last_slash + 1);
    return std::string(origin) + std::string(folder) + std::string(value);
}

}  // namespace vl::store
