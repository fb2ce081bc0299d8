#pragma once
// Termination signals and the way out: the "vl-signals" listener, the decision per signal,
// the watchdog, and the immediate exit.

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "core/error.hpp"

namespace vl::app::shutdown {

enum class Action { quit_flow, ignore, exit_now };
struct Decision {
    Action action;
    int exit_code = 0;  // for exit_now: 128 + the signal
};

Decision decide(int signal, const std::vector<int>& seen, bool frontend_ready);

// Stopping children on the way out. The process and terminal tables install their kill_all
// here; each call returns when the children are gone or the grace period has passed.
struct ChildStoppers {
    std::function<void(std::chrono::milliseconds grace)> processes;
    std::function<void(std::chrono::milliseconds grace)> terminals;
};
ChildStoppers& child_stoppers();

// An orderly exit: processes get 2 s, terminals 1 s.
void stop_children_for_exit();
// Forced exit: processes get 0.5 s, terminals are not waited for; never returns.
[[noreturn]] void exit_now(int code);

struct QuitControls {
    // Read by the signal handler itself, so that a signal is judged by the state at its
    // arrival, not by when the listener gets to it.
    const std::atomic<bool>* frontend_ready = nullptr;
    std::function<void()> request_quit;      // emits "vl://quit-requested"
    std::function<void()> confirm_and_exit;  // sets quit-confirmed and asks for exit code 0
    std::function<void(int code)> exit_now = [](int code) { shutdown::exit_now(code); };
    std::chrono::milliseconds watchdog_step = std::chrono::seconds(5);
};

// Handles SIGTERM, SIGINT and SIGHUP (those not ignored at start) by writing the number as
// one byte into a socket pair that the thread "vl-signals" reads. On failure every handler
// installed so far is removed and both sockets are closed.
Status install_signal_listener(QuitControls controls);

}  // namespace vl::app::shutdown
