/*
 * Converts window state to and from JSON text, with both directions sharing the keys under "main".
 * The parser starts from the struct's defaults and replaces a field only when its value has the
 * right type and range.
 */
#include "app/host/window_state.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vl::app::host {

namespace {
constexpr int kMinWidth = 480, kMinHeight = 320;
}

WindowState parse_window_state(std::string_view text) {
    WindowState s;
    // With exceptions off, malformed text yields a discarded value, which the next test turns into
    // plain defaults.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("main") || !j["main"].is_object())
        return s;
    const auto& m = j["main"];
    auto int_of = [&](const char* key) -> std::optional<int> {
        auto it = m.find(key);
        if (it == m.end() || !it->is_number_integer()) return std::nullopt;
        auto v = it->get<std::int64_t>();
        // Checked while still 64-bit, so the cast to int cannot overflow.
        if (v < -100000 || v > 100000) return std::nullopt;
        return static_cast<int>(v);
    };
    auto bool_of = [&](const char* key, bool fallback) {
        auto it = m.find(key);
        return it != m.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    // A width of 200 becomes 480, but 200000 is rejected by int_of and leaves 1280.
    if (auto w = int_of("width")) s.width = std::max(*w, kMinWidth);
    if (auto h = int_of("height")) s.height = std::max(*h, kMinHeight);
    s.x = int_of("x");
    s.y = int_of("y");
    // A position needs both coordinates; a lone x is dropped, matching the writer, which emits
    // both or neither.
    if (!s.x || !s.y) s.x = s.y = std::nullopt;
    s.maximized = bool_of("maximized", false);
    s.fullscreen = bool_of("fullscreen", false);
    s.visible = bool_of("visible", true);
    s.decorated = bool_of("decorated", true);
    return s;
}

std::string window_state_json(const WindowState& s) {
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    m["width"] = s.width;
    m["height"] = s.height;
    if (s.x && s.y) {
        m["x"] = *s.x;
        m["y"] = *s.y;
    }
    m["maximized"] = s.maximized;
    m["fullscreen"] = s.fullscreen;
    m["visible"] = s.visible;
    m["decorated"] = s.decorated;
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["main"] = m;
    return root.dump(2) + "\n";
}

}  // namespace vl::app::host
