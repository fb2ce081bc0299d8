/*
 * Keeps the process-wide clipboard in one mutex-guarded slot and judges from target names or a
 * hint's value whether copied content is secret.
 */
#include "platform/clipboard.hpp"

#include <algorithm>
#include <mutex>

namespace vl::platform {

namespace {
std::mutex g_clipboard_mu;
std::shared_ptr<Clipboard> g_clipboard;
}  // namespace

void install_clipboard(std::shared_ptr<Clipboard> clipboard) {
    std::lock_guard lock(g_clipboard_mu);
    g_clipboard = std::move(clipboard);
}

// Hands out shared ownership, so a caller's clipboard stays alive even if another is installed
// meanwhile; null until one has been installed.
std::shared_ptr<Clipboard> installed_clipboard() {
    std::lock_guard lock(g_clipboard_mu);
    return g_clipboard;
}

bool targets_mark_concealed(const std::vector<std::string>& targets) {
    return std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
        return t == kConcealedTarget || t == kTransientTarget;
    });
}

bool password_hint_is_secret(std::string_view value) {
    // Some writers add a terminating NUL or a line break.
    while (!value.empty() && (value.back() == '\0' || value.back() == '\n' || value.back() == '\r'))
        value.remove_suffix(1);
    return value == "secret";
}

}  // namespace vl::platform
