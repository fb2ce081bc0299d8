#pragma once
// Facts about the running program and its user that bootstrap reports.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vl::app_info {

inline constexpr std::string_view kVersion = VL_VERSION;
inline constexpr std::string_view kPlatform = "linux";

// What the HTTP requests the app makes say they come from.
inline std::string user_agent() {
    return "FennimarPlus/" + std::string(kVersion);
}

// $HOME when set and not empty, else the password database; "" when neither gives one.
std::string home_dir();

// Configuration directory as set-up resolves it: like instance::default_config_dir, but the
// home folder falls back to the password database.
Result<std::string> config_dir(std::string_view id);

struct ExecutableLocation {
    std::string dir;   // "" when unknown or without a parent
    std::string path;  // "" when unknown
};
ExecutableLocation executable_location();

}  // namespace vl::app_info
