#pragma once
// Moving files and folders to the freedesktop Trash. Never deletes.

#include <string>

#include "core/error.hpp"

namespace vl::platform {

// A symbolic link goes to the Trash itself, never its target; a broken one is accepted.
Status trash_path(const std::string& path);

}  // namespace vl::platform
