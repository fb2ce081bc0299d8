#pragma once
// A host without a window: vlcall and tests. Events go to a callback; the "UI thread" is the
// caller's thread.

#include <atomic>
#include <functional>
#include <mutex>

#include "app/dispatcher.hpp"

namespace vl::app {

class HeadlessHost : public Host {
public:
    using EventSink = std::function<void(std::string_view, const nlohmann::ordered_json&)>;
    explicit HeadlessHost(EventSink on_event = {}) : on_event_(std::move(on_event)) {}

    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mu_);
        if (on_event_) on_event_(event, payload);
    }
    void request_exit(int code) override { exit_code_.store(code); }
    void run_on_ui(std::function<void()> fn) override { fn(); }

    int exit_code() const { return exit_code_.load(); }  // -1 until an exit was asked for

  private:
    std::mutex mu_;
    EventSink on_event_;
    std::atomic<int> exit_code_{-1};
};

// Runs one call and waits for its reply.
Outcome call_and_wait(Dispatcher& dispatcher, Call call);

}  // namespace vl::app
