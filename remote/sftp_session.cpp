#include "remote/sftp_session.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive
#include <libssh/sftp.h>

namespace vl::remote {

SftpSession::SftpSession(const SshTiming& timing)
    : timing_(timing), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    worker_ = std::thread([this] { worker(); });
    watchdog_ = std::thread([this] { watchdog(); });
}

SftpSession::~SftpSession() {
    stop();
}

void SftpSession::stop() {
    {
        std::lock_guard lock(mu_);
        if (stopping_) {
            if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
                worker_.join();
            return;
        }
        stopping_ = true;
        stopping_flag_ = true;
    }
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    cv_.notify_all();
    {
        std::unique_lock lock(mu_);
        if (!worker_done_cv_.wait_for(lock, kStopGrace, [&] { return worker_done_; })) {
            lock.unlock();
            abort();
        }
    }
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(dog_mu_);
        dog_stopping_ = true;
    }
    dog_cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

std::optional<std::uint64_t> SftpSession::post(Job job) {
    std::uint64_t number;
    {
        std::lock_guard lock(mu_);
        if (stopping_) return std::nullopt;
        number = job.number = ++next_job_;
        jobs_.push_back(std::move(job));
    }
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    cv_.notify_all();
    return number;
}

bool SftpSession::withdraw(std::uint64_t number) {
    std::lock_guard lock(mu_);
    auto it = std::ranges::find(jobs_, number, &Job::number);
    if (it == jobs_.end()) return false;
    jobs_.erase(it);
    return true;
}

void SftpSession::run_later(std::function<void()> fn) {
    // Nobody waits on the job: a session that is closing already drops it, and its outcome
    // reaches nobody.
    (void)post({[this, fn = std::move(fn)] {
                    (void)guarded<Status>(std::nullopt, {}, [&]() -> Status {
                        fn();
                        return {};
                    });
                },
                JobKind::request});
}

bool SftpSession::others_waiting() {
    if (depth_ > 0) return false;
    std::lock_guard lock(mu_);
    return std::ranges::find(jobs_, JobKind::request, &Job::kind) != jobs_.end();
}

void SftpSession::yield() {
    // Only the outermost job lets others in: requests run inside it never nest deeper.
    if (depth_ > 0) return;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mu_);
            auto it = std::ranges::find(jobs_, JobKind::request, &Job::kind);
            if (it == jobs_.end()) return;
            job = std::move(it->fn);
            jobs_.erase(it);
        }
        const DogState outer = save_dog();
        ++depth_;
        job();
        --depth_;
        restore_dog(outer);
    }
}

void SftpSession::set_socket(int fd) {
    std::lock_guard lock(dog_mu_);
    fd_ = fd;
}

namespace {
thread_local std::optional<SftpSession::Clock::time_point> t_deadline;
}  // namespace

SftpDeadline::SftpDeadline(std::chrono::steady_clock::time_point until) : outer_(t_deadline) {
    t_deadline = outer_ ? std::min(*outer_, until) : until;
}

SftpDeadline::~SftpDeadline() {
    t_deadline = outer_;
}

std::optional<std::chrono::steady_clock::time_point> SftpDeadline::current() {
    return t_deadline;
}

void SftpSession::abort() {
    aborted_ = true;
    std::lock_guard lock(dog_mu_);
    if (fd_ >= 0) {
        watchdog_fired_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }
}

void SftpSession::bound(std::optional<Clock::time_point> until) {
    std::lock_guard lock(dog_mu_);
    dog_bound_ = until;
}

SftpSession::DogState SftpSession::save_dog() {
    std::lock_guard lock(dog_mu_);
    return {dog_armed_, dog_bound_, dog_limit_};
}

void SftpSession::restore_dog(const DogState& state) {
    bound(state.bound);
    if (state.armed)
        arm(state.limit);
    else
        disarm();
}

void SftpSession::arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(dog_mu_);
        dog_armed_ = true;
        dog_limit_ = limit;
        dog_deadline_ = dog_bound_ ? *dog_bound_ : Clock::now() + limit;
    }
    dog_cv_.notify_all();
}

void SftpSession::touch() {
    std::lock_guard lock(dog_mu_);
    if (!dog_bound_) dog_deadline_ = Clock::now() + dog_limit_;
}

void SftpSession::disarm() {
    std::lock_guard lock(dog_mu_);
    dog_armed_ = false;
    dog_bound_.reset();
}

// Only shuts the socket down: the session itself stays the connection thread's, which sees
// its blocked read fail and reports the time-out.
void SftpSession::watchdog() {
    std::unique_lock lock(dog_mu_);
    while (!dog_stopping_) {
        if (!dog_armed_) {
            dog_cv_.wait(lock);
            continue;
        }
        if (Clock::now() < dog_deadline_) {
            dog_cv_.wait_until(lock, dog_deadline_);
            continue;
        }
        if (fd_ >= 0) {
            watchdog_fired_ = true;
            ::shutdown(fd_, SHUT_RDWR);
        }
        dog_armed_ = false;
    }
}

void SftpSession::end_session(bool polite) {
    if (depth_ > 0) {
        // A job inside another: the outer one still holds open files of this session, so the
        // session is only cut here and freed once that job returns.
        if (ssh && ssh_get_fd(ssh) != SSH_INVALID_SOCKET) ::shutdown(ssh_get_fd(ssh), SHUT_RDWR);
        alive_ = false;
        end_pending_ = true;
        return;
    }
    set_socket(-1);
    // Impolite: the peer is gone or silent, so nothing more is sent; the frees below then
    // fail their writes at once instead of waiting on the peer.
    if (!polite && ssh && ssh_get_fd(ssh) != SSH_INVALID_SOCKET)
        ::shutdown(ssh_get_fd(ssh), SHUT_RDWR);
    if (sftp) {
        sftp_free(sftp);
        sftp = nullptr;
    }
    if (ssh) {
        // libssh 0.10 sends the disconnect (by application) with its own description.
        if (polite && ssh_is_connected(ssh)) ssh_disconnect(ssh);
        ssh_free(ssh);
        ssh = nullptr;
    }
    alive_ = false;
}

void SftpSession::update_alive() {
    bool up = ssh && sftp && ssh_is_connected(ssh) && sftp->channel &&
              !ssh_channel_is_closed(sftp->channel) && !ssh_channel_is_eof(sftp->channel);
    if (!up && ssh) end_session(false);
    alive_ = up;
}

// libssh answers a pending global request only when asked again, and a second call right
// after a reply only clears that reply: two non-blocking calls send exactly one keepalive
// whatever state the previous one left, and none while one is still unanswered.
void SftpSession::send_keepalive() {
    ssh_set_blocking(ssh, 0);
    ssh_send_keepalive(ssh);
    ssh_send_keepalive(ssh);
    ssh_set_blocking(ssh, 1);
}

void SftpSession::idle_wait(Clock::time_point& last_arrival, Clock::time_point& next_tick,
                            int& unanswered) {
    bool watching = alive_.load() && ssh;
    int timeout = -1;
    if (watching) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(next_tick - Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {watching ? ssh_get_fd(ssh) : -1, POLLIN, 0}};
    int n = ::poll(fds, watching ? 2 : 1, timeout);
    if (n < 0) return;
    if (fds[0].revents) {
        std::uint64_t count;
        (void)!::read(wake_.get(), &count, sizeof count);
    }
    if (!watching) return;
    if (fds[1].revents) {
        // Lets libssh take in what arrived: keepalive replies, a re-key, a disconnect.
        ssh_channel_poll_timeout(sftp->channel, 0, 0);
        last_arrival = Clock::now();
        next_tick = last_arrival + timing_.keepalive_interval;
        unanswered = 0;
        update_alive();
        return;
    }
    if (Clock::now() < next_tick) return;
    if (unanswered >= timing_.keepalive_limit) {
        end_session(false);
        return;
    }
    send_keepalive();
    ++unanswered;
    next_tick = Clock::now() + timing_.keepalive_interval;
    update_alive();
}

void SftpSession::worker() {
    Clock::time_point last_arrival = Clock::now();
    Clock::time_point next_tick = last_arrival + timing_.keepalive_interval;
    int unanswered = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mu_);
            if (!jobs_.empty()) {
                job = std::move(jobs_.front().fn);
                jobs_.pop_front();
            } else if (stopping_) {
                break;
            }
        }
        if (job) {
            job();
            if (std::exchange(end_pending_, false)) end_session(false);
            last_arrival = Clock::now();
            next_tick = last_arrival + timing_.keepalive_interval;
            unanswered = 0;
            continue;
        }
        idle_wait(last_arrival, next_tick, unanswered);
    }
    end_session(alive());
    {
        std::lock_guard lock(mu_);
        worker_done_ = true;
    }
    worker_done_cv_.notify_all();
}

}  // namespace vl::remote
