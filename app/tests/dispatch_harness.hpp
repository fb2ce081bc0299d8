#pragma once
// The application's states and a dispatcher with every built-in command, for command tests.

#include <functional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"

namespace vl::app::testing {

struct DispatchHarness {
    States states{{}, false, false};
    HeadlessHost host;
    Runtime runtime;
    Dispatcher dispatcher{states, host, runtime, [] {
                              CommandTable t;
                              register_all_commands(t);
                              return t;
                          }()};

    // Runs one command and waits for its outcome; `channels` supplies its channel objects.
    Outcome call(std::string name, nlohmann::json args = nlohmann::json::object(),
                 ChannelFactory channels = {}) {
        Call c;
        c.name = std::move(name);
        c.args = std::move(args);
        c.channels = std::move(channels);
        return call_and_wait(dispatcher, std::move(c));
    }
};

}  // namespace vl::app::testing
