#pragma once
// The application context: the fixed description the host is assembled with (identity, the
// window, the page's policy, the host script). Built once at start-up.

#include <string>

#include "core/error.hpp"

namespace vl::app::host {

struct AppContext {
    std::string product = "Fennimar+";
    std::string version;
    std::string identifier;
    std::string window_label = "main";
    int width = 1280, height = 820, min_width = 480, min_height = 320;
    std::string content_security_policy;
    std::string host_script;  // with the token placeholder still in it
};

// Fails when the embedded files lack the entry page or the host script.
Result<AppContext> build_app_context();

}  // namespace vl::app::host
