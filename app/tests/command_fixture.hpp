/*
 * Gives each test derived from it a dispatcher with its own states, host and runtime, plus a fresh
 * temporary directory. A test sends a command with call(), which waits for the outcome. On the way
 * out the runtime is shut down first, so that its work has ended before the directory is removed.
 */
#pragma once
// A dispatcher with every command family built in and a temporary folder, for command tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"

namespace vl::app::testing {

class CommandFixture : public ::testing::Test {
  protected:
    CommandFixture()
        : states_({}, false, true), dispatcher_(states_, host_, runtime_, make_table()) {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array.
        char tmpl[] = "/tmp/vl-cmd-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~CommandFixture() override {
        runtime_.shutdown();
        std::filesystem::remove_all(dir_);
    }
    static CommandTable make_table() {
        CommandTable t;
        register_all_commands(t);
        return t;
    }
    Outcome call(std::string name, nlohmann::json args, ChannelFactory channels = {}) {
        Call c;
        c.name = std::move(name);
        c.args = std::move(args);
        c.channels = std::move(channels);
        return call_and_wait(dispatcher_, std::move(c));
    }

    States states_;
    HeadlessHost host_;
    Runtime runtime_;
    Dispatcher dispatcher_;
    std::string dir_;
};

}  // namespace vl::app::testing
