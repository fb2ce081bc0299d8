#pragma once
// The thread that owns one connection's libssh session (internal to remote/sftp*.cpp).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "remote/errors.hpp"
#include "remote/sftp.hpp"

struct ssh_session_struct;
struct sftp_session_struct;

namespace vl::remote {

class SftpSession {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SftpSession(const SshTiming& timing);
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    // Runs `fn` on the connection's thread and waits for its result (a Result<T>). A reply
    // overdue by `limit` (the request time-out when zero) shuts the socket down; the result is
    // then «timeout: the server did not answer» and the session has ended.
    template <class R>
    R run(std::function<R()> fn, std::chrono::milliseconds limit = {}) {
        std::promise<R> promise;
        auto future = promise.get_future();
        const auto until = SftpDeadline::current();
        bool posted = post([&] {
            bound(until);
            arm(limit.count() ? limit : timing_.request_timeout);
            R r = fn();
            disarm();
            if (watchdog_fired_.exchange(false)) {
                end_session(false);
                if (!r)
                    r = R(std::unexpect, remote_error(Label::timeout, "the server did not answer"));
            }
            update_alive();
            promise.set_value(std::move(r));
        });
        if (!posted) return R(std::unexpect, dropped());
        return future.get();
    }

    // A request's progress: the time-out counts again from now (transfers call it per chunk).
    void touch();
    // Re-arms the watchdog with another limit for the next step of the running job.
    void arm(std::chrono::milliseconds limit);

    // On the connection's thread only.
    ssh_session_struct* ssh = nullptr;
    sftp_session_struct* sftp = nullptr;
    // The socket, owned by libssh once handed over; the watchdog shuts it down.
    void set_socket(int fd);
    // Frees the SFTP session and the SSH session; `polite` sends the disconnect first.
    void end_session(bool polite);
    void update_alive();

    bool alive() const { return alive_.load() && !aborted_.load(); }
    // From any thread: shuts the socket down, which ends the running request and the session.
    void abort();
    // Stops the thread after closing the session.
    void stop();

    static VlError dropped() { return remote_error(Label::notConnected, "the connection dropped"); }
    const SshTiming& timing() const { return timing_; }

  private:
    void bound(std::optional<Clock::time_point> until);
    bool post(std::function<void()> job);
    void disarm();
    void worker();
    void watchdog();
    void idle_wait(Clock::time_point& last_arrival, Clock::time_point& next_tick, int& unanswered);
    void send_keepalive();

    SshTiming timing_;
    std::atomic<bool> alive_{false};
    std::atomic<bool> watchdog_fired_{false};
    std::atomic<bool> aborted_{false};

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    UniqueFd wake_;  // eventfd: a job arrived or the thread should stop

    std::mutex dog_mu_;
    std::condition_variable dog_cv_;
    bool dog_armed_ = false;
    bool dog_stopping_ = false;
    Clock::time_point dog_deadline_;
    std::optional<Clock::time_point> dog_bound_;  // the running job's outer deadline
    int fd_ = -1;
    std::chrono::milliseconds dog_limit_{};

    std::thread worker_;
    std::thread watchdog_;
};

}  // namespace vl::remote
