#pragma once
// Set-up steps shared by the desktop program and vlcall.

#include <optional>
#include <string>

#include "app/services/state.hpp"
#include "core/error.hpp"

namespace vl::app {

// Resolves the configuration directory (or takes the given one), creates it and installs the
// store in AppState.
Result<std::string> install_config_store(AppState& app,
                                         const std::optional<std::string>& dir = std::nullopt);

}  // namespace vl::app
