#pragma once
// What the host does when the page's web process ends under it: a crash or a process killed for
// its memory is logged and the page is loaded again, and the page restores its session at boot
// as after a launch. A page that keeps dying right after its reloads is given up on.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <string_view>

namespace vl::app::host {

// The reason as it is logged.
std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason);

class PageCrashWatch {
  public:
    using Clock = std::chrono::steady_clock;
    // Reloads allowed within the window; one more ending in it gives up.
    static constexpr int kMostReloads = 3;
    static constexpr std::chrono::seconds kWindow{60};

    enum class Action { reload, give_up, ignore };

    // An ending the host asked for itself is ignored.
    Action on_terminated(WebKitWebProcessTerminationReason reason, Clock::time_point now);

  private:
    std::deque<Clock::time_point> reloads_;
};

}  // namespace vl::app::host
