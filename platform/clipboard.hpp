#pragma once
// The system clipboard, read and written on the UI thread. The desktop host installs the GTK
// clipboard after GTK is up; without a display (vlcall, tests) none is installed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::platform {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Runs on the UI thread. `done` is called exactly once, on the UI thread, maybe later: with
    // the plain text, or nothing when there is no text or it is concealed and `skip_concealed`.
    virtual void read_text(bool skip_concealed,
                           std::function<void(std::optional<std::string>)> done) = 0;

    struct Written {
        bool html = false;
        bool rtf = false;
    };
    // Runs on the UI thread. Clears the clipboard and offers the text, plus the HTML and the RTF
    // when given; nothing when the clipboard refused the text.
    virtual std::optional<Written> write_formats(std::string text, std::optional<std::string> html,
                                                 std::optional<std::string> rtf) = 0;
};

void install_clipboard(std::shared_ptr<Clipboard> clipboard);
std::shared_ptr<Clipboard> installed_clipboard();

// The GTK clipboard (CLIPBOARD selection); GTK must be initialised with a display.
std::shared_ptr<Clipboard> make_gtk_clipboard();

// The targets a rich write offers, by format.
inline constexpr std::string_view kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8"};
inline constexpr std::string_view kHtmlTargets[] = {"text/html"};
inline constexpr std::string_view kRtfTargets[] = {"text/rtf", "application/rtf"};

// Targets by which applications mark content that must not be kept: the nspasteboard concealed
// and transient types, and KDE's password-manager hint (which needs its value, see below).
inline constexpr std::string_view kConcealedTarget = "org.nspasteboard.ConcealedType";
inline constexpr std::string_view kTransientTarget = "org.nspasteboard.TransientType";
inline constexpr std::string_view kPasswordHintTarget = "x-kde-passwordManagerHint";

// True when the offered targets alone mark the content concealed.
bool targets_mark_concealed(const std::vector<std::string>& targets);
// True when the password-manager hint's value marks the content a secret.
bool password_hint_is_secret(std::string_view value);

}  // namespace vl::platform
