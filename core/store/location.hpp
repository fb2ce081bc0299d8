#pragma once
// Where a redirect of a store download leads.

#include <optional>
#include <string>
#include <string_view>

namespace vl::store {

// The next URL after `current` answered with the Location header `location`: an absolute
// http(s) address as it is, "//host/..." with the current scheme, "/path" on the current origin,
// anything else beside the current path's last "/". None when `current` has no "://".
std::optional<std::string> resolve_location(std::string_view current, std::string_view location);

}  // namespace vl::store
