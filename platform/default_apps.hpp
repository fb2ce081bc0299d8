#pragma once
// Default applications on a freedesktop system: the MIME type of an extension from
// shared-mime-info, the default handler from mimeapps.list, and our own desktop entry.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vl::platform {

inline constexpr const char* kOwnDesktopId = "fennimar-plus.desktop";

struct FileType {
    std::string mime;
    bool textual = false;  // a kind of text/plain; anything else is never preselected
};

// None when shared-mime-info has no type for the extension.
std::optional<FileType> file_type_of_extension(const std::string& ext);

// Rows {"ext", "isDefault", "handler"?, "supported", "mimeType"?, "textual"?} in order.
nlohmann::ordered_json default_apps_status(const std::vector<std::string>& exts);
// Rows {"ext", "ok", "error"?} in order.
nlohmann::ordered_json default_apps_set(const std::vector<std::string>& exts);

}  // namespace vl::platform
