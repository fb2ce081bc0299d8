/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly quit with a forced exit behind it. The handler
 * does no more than send a byte into a socket; a listener thread reads it, asks decide() what to
 * do, and starts the quit flow or exits. A watchdog thread follows up on the quit flow. The
 * handler reaches its socket and the readiness flag through two atomics, which have to be set
 * before the handlers are installed.
 */
#include "app/host/shutdown.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include <pthread.h>

#include "core/file_io.hpp"

namespace vl::app::shutdown {

namespace {

std::atomic<int> g_signal_fd{-1};
std::atomic<const std::atomic<bool>*> g_frontend_ready{nullptr};

// The byte written per signal: its number, and whether the front end was ready when it came.
constexpr unsigned char kReadyBit = 0x80;
// A handler can interrupt a thread anywhere, so the atomics it reads must not be built on a lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_signal(int sig) {
    const int saved = errno;
    const auto* ready = g_frontend_ready.load(std::memory_order_relaxed);
    // Signal 15 gives 0x0F, or 0x8F when the front end is ready; the numbers handled here stay
    // below 0x80, so the bit is free.
    const unsigned char byte =
        static_cast<unsigned char>(sig) | (ready && ready->load() ? kReadyBit : 0);
    const int fd = g_signal_fd.load(std::memory_order_relaxed);
    // A full or closed socket must not block the handler or raise SIGPIPE; the byte is dropped in
    // that case.
    if (fd >= 0) [[maybe_unused]]
        auto n = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // send() may change errno under the code that was interrupted.
    errno = saved;
}

constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};

// Sleeps the whole duration even when interrupted.
void sleep_for(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

// With the default step of 5 s and SIGTERM, confirm_and_exit runs 5 s after the request and
// exit_now(143) at about 10 s. The thread is detached, so it shares ownership of the controls.
void start_watchdog(const std::shared_ptr<QuitControls>& controls, int sig) {
    std::thread([controls, sig] {
        ::pthread_setname_np(::pthread_self(), "vl-watchdog");
        sleep_for(controls->watchdog_step);
        controls->confirm_and_exit();
        sleep_for(controls->watchdog_step);
        controls->exit_now(128 + sig);
    }).detach();
}

void listen(UniqueFd fd, std::shared_ptr<QuitControls> controls) {
    std::vector<int> seen;
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = ::read(fd.get(), &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed or failed: signals are no longer turned into quits
        const int sig = byte & ~kReadyBit;
        const Decision d = decide(sig, seen, (byte & kReadyBit) != 0);
        // Added after the decision, or a first signal would count as its own repeat.
        seen.push_back(sig);
        switch (d.action) {
            case Action::ignore:
                break;
            case Action::exit_now:
                controls->exit_now(d.exit_code);
                break;
            case Action::quit_flow:
                controls->request_quit();
                start_watchdog(controls, sig);
                break;
        }
    }
}

}  // namespace

// With a ready front end, SIGTERM starts the quit flow, a following SIGINT is ignored and a second
// SIGTERM exits with 143. Without one there is no page to run the flow, so the first signal exits.
Decision decide(int signal, const std::vector<int>& seen, bool frontend_ready) {
    if (!frontend_ready) return {Action::exit_now, 128 + signal};
    if (std::find(seen.begin(), seen.end(), signal) != seen.end())
        return {Action::exit_now, 128 + signal};
    if (!seen.empty()) return {Action::ignore};
    return {Action::quit_flow};
}

ChildStoppers& child_stoppers() {
    static ChildStoppers stoppers;
    return stoppers;
}

void stop_children_for_exit() {
    auto& s = child_stoppers();
    if (s.processes) s.processes(std::chrono::seconds(2));
    if (s.terminals) s.terminals(std::chrono::seconds(1));
}

void exit_now(int code) {
    auto& s = child_stoppers();
    if (s.processes) s.processes(std::chrono::milliseconds(500));
    std::fflush(nullptr);
    ::_exit(code);
}

Status install_signal_listener(QuitControls controls) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail_errno(errno);
    UniqueFd reader(pair[0]), writer(pair[1]);
    int on = 1;
    if (::ioctl(writer.get(), FIONBIO, &on) != 0) return fail_errno(errno);

    g_frontend_ready.store(controls.frontend_ready);
    g_signal_fd.store(writer.get());
    std::vector<std::pair<int, struct sigaction>> installed;
    // Puts the old handlers back before the descriptor is withdrawn and the sockets close on
    // return.
    auto undo = [&](int err) {
        for (auto& [sig, old] : installed) ::sigaction(sig, &old, nullptr);
        g_signal_fd.store(-1);
        return fail_errno(err);
    };
    for (int sig : kHandled) {
        struct sigaction current {};
        // A signal ignored at start, such as SIGHUP under nohup, stays ignored.
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = on_signal;
        ::sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (::sigaction(sig, &act, &old) != 0) return undo(errno);
        installed.emplace_back(sig, old);
    }
    auto shared = std::make_shared<QuitControls>(std::move(controls));
    try {
        std::thread([fd = std::move(reader), shared]() mutable {
            ::pthread_setname_np(::pthread_self(), "vl-signals");
            listen(std::move(fd), std::move(shared));
        }).detach();
    } catch (const std::system_error& e) {
        return undo(e.code().value());
    }
    writer.release();  // lives as long as the process; the handlers write to it
    return {};
}

}  // namespace vl::app::shutdown
