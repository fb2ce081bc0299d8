#pragma once
// Window-state persistence: ".window-state.json" in the configuration directory.

#include <optional>
#include <string>

namespace vl::app::host {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

struct WindowState {
    int width = 1280, height = 820;
    std::optional<int> x, y;
    bool maximized = false, fullscreen = false, visible = true, decorated = true;
};

// {"main": {...}}; unreadable or partial text keeps the defaults for what is missing.
WindowState parse_window_state(std::string_view text);
std::string window_state_json(const WindowState& state);

}  // namespace vl::app::host
