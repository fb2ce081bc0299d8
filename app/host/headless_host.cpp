/*
 * Turns the dispatcher's callback into a blocking return value, using a promise shared with the
 * callback.
 */
#include "app/host/headless_host.hpp"

#include <future>

namespace vl::app {

Outcome call_and_wait(Dispatcher& dispatcher, Call call) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    // Copied first, because the rejection needs the name after the call is moved.
    std::string name = call.name;
    if (!dispatcher.dispatch(std::move(call),
                             [promise](Outcome o) { promise->set_value(std::move(o)); }))
        return Rejection{not_found_text(name)};
    return future.get();
}

}  // namespace vl::app
