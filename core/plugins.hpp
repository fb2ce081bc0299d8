#pragma once
// Services the plugin subsystem offers the rest of the program.

#include <string>

#include "core/error.hpp"

namespace vl::plugins {

// The canonical form of an absolute path: every link, "." and ".." resolved; the path must exist.
Result<std::string> real_path(const std::string& path);

}  // namespace vl::plugins
