#pragma once
// Opening a file or folder with the application the desktop associates with it.

#include <string>

#include "core/error.hpp"

namespace vl::platform {

// Hands the path to the desktop's opener (xdg-open) and does not wait for it. A failure to
// start the opener is io with the path.
Status open_with_default_app(const std::string& path);

}  // namespace vl::platform
