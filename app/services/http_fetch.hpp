#pragma once
// The plugin services' fetch engine: one URL through curl under the request rules, no redirect
// followed, the body bounded in size and time, cancel and progress. Used by plugin_fetch and
// the plugin store's downloads, each with limits of its own.

#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "core/jobs.hpp"
#include "core/shared_buffer.hpp"
#include "core/store/store.hpp"

namespace vl::app {

struct FetchReply {
    plugins::HttpResponseHead head;
    SharedBuffer body;         // the response body, after `headroom` bytes of free room
    std::size_t headroom = 0;  // room for a reply's head in front of the body
    std::string_view body_view() const { return body.view().substr(headroom); }
};

using FetchProgressFn = std::function<void(const plugins::FetchProgress&)>;

// A partial body is never answered: every failure drops what arrived.
Result<FetchReply> http_fetch_controlled(const plugins::HttpRequest& request, std::string_view body,
                                         std::string_view user_agent,
                                         const plugins::FetchLimits& limits,
                                         const CancelFlag& cancel,
                                         const FetchProgressFn& on_progress);

Result<FetchReply> http_fetch_limited(const plugins::HttpRequest& request, std::string_view body,
                                      std::string_view user_agent,
                                      const plugins::FetchLimits& limits, const CancelFlag& cancel);

}  // namespace vl::app
