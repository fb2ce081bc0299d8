/*
 * Puts into words why a web process ended and decides whether the page is reloaded, from the times
 * of recent reloads kept oldest first.
 */
#include "app/host/page_crash.hpp"

namespace vl::app::host {

std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded the memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "was ended by the application";
    }
    return "ended for an unknown reason";
}

PageCrashWatch::Action PageCrashWatch::on_terminated(WebKitWebProcessTerminationReason reason,
                                                     Clock::time_point now) {
    // An end the application asked for neither reloads the page nor counts towards the limit.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return Action::ignore;
    while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
    // Giving up records nothing, so reloading is allowed again once the oldest entry is kWindow
    // old.
    if (static_cast<int>(reloads_.size()) >= kMostReloads) return Action::give_up;
    reloads_.push_back(now);
    return Action::reload;
}

}  // namespace vl::app::host
