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
    // then «timeout: the server did not answer in time» and the session has ended.
    template <class R>
    R run(std::function<R()> fn, std::chrono::milliseconds limit = {}) {
        return run_as<R>(std::move(fn), limit, JobKind::request);
    }

    // The same for a job that sends many requests of its own (an upload): it lets the requests
    // queued meanwhile run between its own (`yield`), and never runs inside another job. While
    // it waits behind another transfer, raising `cancel` takes it out of the queue.
    template <class R>
    R run_transfer(std::function<R()> fn, const std::atomic<bool>* cancel) {
        return run_as<R>(std::move(fn), {}, JobKind::transfer, cancel);
    }

    // Queues `fn` without waiting for it (the closing of a file nobody waits on).
    void run_later(std::function<void()> fn);

    // On the connection's thread, between two requests of a transfer job: runs the requests
    // queued by other callers meanwhile, so that they do not wait for the whole transfer.
    void yield();
    // Whether `yield` would run anything now.
    bool others_waiting();

    // True once the connection is closing: a transfer stops at its next request.
    bool stopping() const { return stopping_flag_.load(); }

    // A request's progress: the time-out counts again from now (transfers call it per chunk).
    void touch();
    // Re-arms the watchdog with another limit for the next step of the running job.
    void arm(std::chrono::milliseconds limit);

    // On the connection's thread only.
    ssh_session_struct* ssh = nullptr;
    sftp_session_struct* sftp = nullptr;
    // Reads a download keeps in flight through libssh between its jobs; an upload writes through
    // libssh alone meanwhile, since their answers may come before its own.
    int reads_in_flight = 0;
    // The socket, owned by libssh once handed over; the watchdog shuts it down.
    void set_socket(int fd);
    // Frees the SFTP session and the SSH session; `polite` sends the disconnect first.
    void end_session(bool polite);
    void update_alive();

    bool alive() const { return alive_.load() && !aborted_.load(); }
    // From any thread: shuts the socket down, which ends the running request and the session.
    void abort();
    // Stops the thread after the queued jobs and closing the session. A job still running
    // after `kStopGrace` has its socket shut down: closing never waits on a silent server.
    void stop();
    static constexpr std::chrono::milliseconds kStopGrace{std::chrono::seconds(2)};

    static VlError dropped() { return remote_error(Label::notConnected, "the connection dropped"); }
    static VlError timed_out() {
        return remote_error(Label::timeout, "the server did not answer in time");
    }
    const SshTiming& timing() const { return timing_; }

  private:
    enum class JobKind { request, transfer };
    struct Job {
        std::function<void()> fn;
        JobKind kind = JobKind::request;
        std::uint64_t number = 0;
    };
    // The watchdog's state around a job run inside another.
    struct DogState {
        bool armed = false;
        std::optional<Clock::time_point> bound;
        std::chrono::milliseconds limit{};
    };

    template <class R>
    R run_as(std::function<R()> fn, std::chrono::milliseconds limit, JobKind kind,
             const std::atomic<bool>* cancel = nullptr) {
        std::promise<R> promise;
        auto future = promise.get_future();
        const auto until = SftpDeadline::current();
        auto number = post({[&] {
                                R r = guarded(until, limit, fn);
                                promise.set_value(std::move(r));
                            },
                            kind});
        if (!number) return R(std::unexpect, dropped());
        if (cancel)
            while (future.wait_for(kCancelPoll) != std::future_status::ready)
                if (cancel->load() && withdraw(*number)) return R(std::unexpect, cancelled());
        return future.get();
    }

    // Runs `fn` under the watchdog and ends the session when the watchdog fired.
    template <class R>
    R guarded(std::optional<Clock::time_point> until, std::chrono::milliseconds limit,
              const std::function<R()>& fn) {
        bound(until);
        arm(limit.count() ? limit : timing_.request_timeout);
        R r = fn();
        disarm();
        if (watchdog_fired_.exchange(false)) {
            end_session(false);
            if (!r) r = R(std::unexpect, timed_out());
        }
        update_alive();
        return r;
    }

    DogState save_dog();
    void restore_dog(const DogState& state);
    void bound(std::optional<Clock::time_point> until);
    // The job's number, or nothing when the session is closing.
    std::optional<std::uint64_t> post(Job job);
    // Takes a job out of the queue before it started; false once it runs.
    bool withdraw(std::uint64_t number);
    static constexpr std::chrono::milliseconds kCancelPoll{100};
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
    std::deque<Job> jobs_;
    std::uint64_t next_job_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stopping_flag_{false};
    bool worker_done_ = false;
    std::condition_variable worker_done_cv_;
    // On the connection's thread: how many jobs run inside another, and whether one of them
    // ended the session (freed only once the outer job, which still holds its files, returns).
    int depth_ = 0;
    bool end_pending_ = false;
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
