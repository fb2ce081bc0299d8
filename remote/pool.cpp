/*
 * Opens connections to SFTP and FTP sites, keeps them in a table by site id, and cuts the ones
 * whose work runs too long or is cancelled. A connect checks the record, picks a secret, runs the
 * attempt on a helper thread with a time limit, and puts the result in the table, from where later
 * operations fetch it. Two background threads, started at first use, do the cutting: one sleeps
 * until the nearest deadline, the other polls cancel flags. Table locks are held only for lookups
 * and swaps, while aborting, closing and waiting for a slot happen after they are released.
 */
#include "remote/pool.hpp"

#include <fmt/format.h>

#include "core/remote/remote.hpp"
#include "remote/errors.hpp"
#include "remote/ftp_ops.hpp"
#include "remote/secrets.hpp"

namespace vl::remote {

namespace {

// Decides the race between an operation that returns and the deadline thread. Only the step from
// running to fired permits an abort, so once finished is stored the thread can no longer start
// one.
enum TicketState : int { running = 0, finished = 1, fired = 2 };

}  // namespace

VlError not_connected() {
    return remote_error(Label::notConnected, "the site is not connected");
}

VlError operation_timed_out() {
    return remote_error(Label::timeout, "the server did not answer in time");
}

// ---- FifoMutex ----

void FifoMutex::lock() {
    // Tickets give the arrival order: the first caller draws 0 and enters at once as serving_ is
    // 0, while a third caller draws 2 and sleeps until two unlocks have raised serving_ to 2.
    std::unique_lock lock(mu_);
    const std::uint64_t ticket = next_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

void FifoMutex::unlock() {
    {
        std::lock_guard lock(mu_);
        ++serving_;
    }
    // Wakes all waiters because they share one condition variable but each waits for its own
    // number. Waking a single one could pick a thread whose turn has not come, and the right one
    // would sleep on.
    turn_.notify_all();
}

// ---- DeadlineWatch ----

DeadlineWatch::~DeadlineWatch() {
    {
        // Set under the mutex so that the loop cannot miss it between testing the flag and going
        // to sleep. Entries still due are dropped without an abort.
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

DeadlineWatch::Ticket DeadlineWatch::watch(std::shared_ptr<Conn> conn,
                                           std::chrono::milliseconds limit) {
    auto state = std::make_shared<std::atomic<int>>(running);
    const auto deadline = PoolClock::now() + limit;
    std::uint64_t key;
    bool earliest;
    {
        std::lock_guard lock(mu_);
        // The key keeps two operations with the same deadline apart in the map, which is ordered
        // by deadline first.
        key = next_key_++;
        auto [it, _] = due_.emplace(std::pair{deadline, key}, Entry{std::move(conn), state});
        // Only a new front entry changes when the thread must wake. With a deadline 60 s away
        // already queued, one of 600 s needs no wake, but one of 10 s does.
        earliest = it == due_.begin();
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    if (earliest) wake_.notify_all();
    return Ticket(*this, key, deadline, std::move(state));
}

bool DeadlineWatch::Ticket::finish() {
    // Taking the entry out is not enough, since the loop may already have removed it and be about
    // to fire. The exchange on the state settles that case. The clock test then also counts an
    // operation as late when it returned past its deadline before the thread got to it.
    watch_.forget(key_, deadline_);
    const bool abandoned = state_->exchange(finished) == fired;
    return abandoned || PoolClock::now() >= deadline_;
}

void DeadlineWatch::forget(std::uint64_t key, PoolClock::time_point deadline) {
    std::lock_guard lock(mu_);
    // Erasing a key the loop has already taken out does nothing.
    due_.erase(std::pair{deadline, key});
}

void DeadlineWatch::loop() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = due_.begin();
        // A copy: the entry may be erased while this thread waits.
        const PoolClock::time_point when = first->first.first;
        if (PoolClock::now() < when) {
            // Waking early is harmless: the loop starts over and looks at the front entry again,
            // which may by then be a nearer one or gone.
            wake_.wait_until(lock, when);
            continue;
        }
        Entry entry = std::move(first->second);
        due_.erase(first);
        // The abort runs unlocked so that other operations can register and finish meanwhile. The
        // entry was moved out of the map first, so this thread owns what it uses.
        lock.unlock();
        int expected = running;
        if (entry.state->compare_exchange_strong(expected, fired)) entry.conn->abort();
        // Drops the references before the lock is taken again, so that a connection whose last
        // owner is this entry is not destroyed under the mutex.
        entry = {};
        lock.lock();
    }
}

// ---- CancelWatch ----

CancelWatch::Scope::~Scope() {
    // A default-made or moved-from scope has no watch and nothing to remove.
    if (!watch_) return;
    std::lock_guard lock(watch_->mu_);
    watch_->entries_.erase(key_);
}

CancelWatch::~CancelWatch() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

CancelWatch::Scope CancelWatch::watch(std::shared_ptr<std::atomic<bool>> cancel,
                                      std::shared_ptr<Conn> conn,
                                      std::chrono::milliseconds grace) {
    if (!cancel || !conn) return {};
    std::lock_guard lock(mu_);
    const std::uint64_t key = next_key_++;
    entries_.emplace(key, Entry{std::move(cancel), std::move(conn), grace, std::nullopt, false});
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    // Gets the thread out of its unlimited wait for a first entry; from then on it polls.
    wake_.notify_all();
    return Scope(this, key);
}

void CancelWatch::loop() {
    // The flags are plain atomics that nobody signals: they are looked at this often.
    constexpr std::chrono::milliseconds kPoll{50};
    std::unique_lock lock(mu_);
    while (!stopping_) {
        if (entries_.empty()) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, kPoll);
        const auto now = PoolClock::now();
        std::vector<std::shared_ptr<Conn>> to_cut;
        for (auto& [key, entry] : entries_) {
            if (entry.cut || !entry.cancel->load()) continue;
            // The grace runs from the poll that first sees the flag, not from the moment it was
            // raised. With a grace of 5 s, a flag seen 50 ms after it was raised leads to a cut no
            // sooner than about 5.05 s after the cancel.
            if (!entry.raised) entry.raised = now;
            if (now - *entry.raised < entry.grace) continue;
            // Marks the entry so that later polls pass over it while its scope still lives, and
            // the connection is aborted once.
            entry.cut = true;
            to_cut.push_back(entry.conn);
        }
        if (to_cut.empty()) continue;
        // The collected pointers keep the connections alive even if their scopes end and erase the
        // entries while the lock is released.
        lock.unlock();
        for (auto& conn : to_cut) conn->abort();
        to_cut.clear();
        lock.lock();
    }
}

// ---- opening ----

Status validate(const RemoteSite& site) {
    // Trimming serves this test only: an id or host of nothing but white space counts as empty,
    // and the record itself is not changed.
    if (trim_white_space(site.id).empty() || trim_white_space(site.host).empty())
        return fail(ErrorCode::invalidInput, "the site has no host");
    if (site.port == 0) return fail(ErrorCode::invalidInput, "invalid port");
    if (site.protocol != RemoteProtocol::sftp && site.auth != RemoteAuth::password)
        return fail(ErrorCode::invalidInput, "FTP logs in with a password");
    return {};
}

namespace {

using Opening = Result<std::variant<OpenedConn, Refusal>>;

// Runs the connect for the site's protocol on the calling thread and brings both results to one
// shape. A refusal travels as a value, not as an error, so callers must test for it separately.
Opening open_now(const RemoteSite& site, const std::optional<std::string>& secret,
                 KnownHosts known) {
    if (site.protocol == RemoteProtocol::sftp) {
        auto r = connect(std::move(known), site, secret);
        if (!r) return fail(r.error());
        if (auto* refusal = std::get_if<Refusal>(&*r)) return std::move(*refusal);
        auto& done = std::get<Opened>(*r);
        return OpenedConn{std::move(done.conn), std::move(done.home)};
    }
    auto r = ftp_connect(site, secret, std::move(known));
    if (!r) return fail(r.error());
    if (auto* refusal = std::get_if<Refusal>(&*r)) return std::move(*refusal);
    auto& done = std::get<FtpOpened>(*r);
    return OpenedConn{std::make_shared<FtpFs>(std::move(done.conn)), std::move(done.home)};
}

}  // namespace

Opening open(const RemoteSite& site, const std::optional<std::string>& secret, KnownHosts known,
             std::chrono::milliseconds limit) {
    // The clients bound each step of a connect but not the whole; the attempt runs on its own
    // thread so that the caller can give up on it.
    struct Shared {
        // Owned jointly by the caller and the helper thread, since either may be the last to use
        // it. For the same reason the thread captures its own copies of the site and the secret,
        // never references to the caller's.
        std::mutex mu;
        std::condition_variable done;
        std::optional<Opening> outcome;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, site, secret, known = std::move(known)]() mutable {
        Opening outcome = open_now(site, secret, std::move(known));
        std::unique_lock lock(shared->mu);
        // Read under the same mutex that guards the caller's decision to give up, so a late
        // connection is either handed over or closed here, never both and never neither.
        if (shared->abandoned) {
            lock.unlock();
            if (outcome && std::holds_alternative<OpenedConn>(*outcome))
                std::get<OpenedConn>(*outcome).conn->close();
            return;
        }
        shared->outcome = std::move(outcome);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mu);
    // The predicate also covers an attempt that ended before the wait began, whose notification
    // nobody heard.
    if (!shared->done.wait_for(lock, limit, [&] { return shared->outcome.has_value(); })) {
        shared->abandoned = true;
        return fail(
            remote_error(Label::timeout, fmt::format("{} did not answer in time", site.host)));
    }
    return std::move(*shared->outcome);
}

// ---- RemotePool ----

Result<std::shared_ptr<Site>> RemotePool::site(const std::string& id) const {
    std::lock_guard lock(sites_mu_);
    auto it = sites_.find(id);
    if (it == sites_.end()) return fail(not_connected());
    // Hands out shared ownership, so an operation can go on using the site after it has been
    // removed from the table.
    return it->second;
}

Status RemotePool::ensure(Site& s) {
    if (s.slot.conn && !s.slot.conn->dead()) return {};
    // Moving out empties the slot before the reconnect. If a later step fails, the slot stays
    // empty and the next call starts again from here.
    if (auto old = std::move(s.slot.conn)) old->close();
    auto known = read_known_hosts(s.known_hosts);
    if (!known) return fail(known.error());
    auto opened = open(s.site, s.secret, std::move(*known), connect_limit);
    if (!opened) return fail(opened.error());
    if (std::holds_alternative<Refusal>(*opened))
        return fail(remote_error(Label::notConnected, "the connection dropped; connect again"));
    s.slot.conn = std::move(std::get<OpenedConn>(*opened).conn);
    return {};
}

void RemotePool::retire(Site& s) {
    {
        // The transfer must be cut before the slot is waited for, because it holds that slot and
        // the wait would otherwise last as long as the transfer. Its pointer has a separate mutex
        // so that it can be reached without the slot.
        std::lock_guard lock(s.slot.transfer_mu);
        if (s.slot.transfer) s.slot.transfer->abort();
    }
    std::lock_guard hold(s.slot.mu);
    if (auto conn = std::move(s.slot.conn)) conn->close();
}

void RemotePool::install(std::shared_ptr<Site> s) {
    std::shared_ptr<Site> replaced;
    {
        std::lock_guard lock(sites_mu_);
        auto& entry = sites_[s->site.id];
        replaced = std::exchange(entry, std::move(s));
    }
    // Done after the table lock is released: retiring may wait for a running operation, and
    // lookups of other sites would be stuck behind it.
    if (replaced) retire(*replaced);
}

void RemotePool::disconnect(const std::string& id) {
    std::shared_ptr<Site> removed;
    {
        std::lock_guard lock(sites_mu_);
        auto it = sites_.find(id);
        if (it == sites_.end()) return;
        // The local pointer keeps the site alive past the erase, so that it can be retired outside
        // the lock.
        removed = std::move(it->second);
        sites_.erase(it);
    }
    retire(*removed);
}

namespace {

// The keychain never fails a connect: a store that cannot answer has nothing, and stores
// nothing.
std::optional<std::string> look_up_secret(SecretStore* secrets, const std::string& site_id) {
    if (!secrets) return std::nullopt;
    try {
        return secrets->get(site_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool store_secret(SecretStore* secrets, const std::string& site_id, const std::string& secret) {
    if (!secrets) return false;
    try {
        return secrets->set(site_id, secret);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Result<RemoteConnectOutcome> RemotePool::connect(const RemoteConnectRequest& request,
                                                 const std::string& known_hosts_path,
                                                 SecretStore* secrets) {
    const RemoteSite& site = request.site;
    if (auto valid = validate(site); !valid) return fail(valid.error());
    // A secret just typed wins, even an empty one; the keychain is asked only for a site that
    // keeps its secret there.
    std::optional<std::string> secret = request.secret;
    KeychainUse keychain = KeychainUse::none;
    // Tests whether a secret was given, not whether it has text, so an empty typed password also
    // skips the lookup. Agent logins never ask the keychain.
    if (!secret && site.auth != RemoteAuth::agent && site.savePassword) {
        secret = look_up_secret(secrets, site.id);
        if (secret) keychain = KeychainUse::used;
    }
    auto known = read_known_hosts(known_hosts_path);
    if (!known) return fail(known.error());
    auto opened = open(site, secret, std::move(*known), connect_limit);
    if (!opened) return fail(opened.error());
    if (auto* refusal = std::get_if<Refusal>(&*opened)) return outcome_of(*refusal);
    // Stored only now that the server has accepted it.
    if (request.remember && site.savePassword && request.secret)
        keychain = store_secret(secrets, site.id, *request.secret) ? KeychainUse::saved
                                                                   : KeychainUse::unavailable;
    auto& done = std::get<OpenedConn>(*opened);
    auto s = std::make_shared<Site>();
    s->site = site;
    s->known_hosts = known_hosts_path;
    // Kept for reconnects, which have no user to ask.
    s->secret = std::move(secret);
    // Needs no slot lock, as no other thread can reach the site before it is installed.
    s->slot.conn = std::move(done.conn);
    install(std::move(s));
    return RemoteConnectOutcome{Connected{std::move(done.home), keychain}};
}

Result<ReadResult> RemotePool::read(const std::string& id, const std::string& path,
                                    std::uint64_t limit,
                                    const std::shared_ptr<std::atomic<bool>>& cancel) {
    using Args = std::pair<std::string, std::uint64_t>;
    // The arguments are held by value because each attempt gets a fresh copy; a second attempt
    // then starts from the same path and limit whatever the first did with its own.
    return run<ReadResult>(
        id, op_limit::read_text, Args{path, limit},
        [](Conn& conn, Args args) -> Result<ReadResult> {
            auto& [at, most] = args;
            return conn.read(at, most);
        },
        cancel);
}

Result<FileStat> RemotePool::write(const std::string& id, const std::string& path,
                                   std::shared_ptr<const std::string> bytes,
                                   const std::shared_ptr<std::atomic<bool>>& cancel) {
    using Args = std::pair<std::string, std::shared_ptr<const std::string>>;
    // Copying these arguments for an attempt copies the pointer, not the file's bytes. The flag
    // goes two ways: into the operation, which can stop itself, and to the runner, which cuts the
    // connection if it does not.
    return run<FileStat>(
        id, op_limit::write_text, Args{path, std::move(bytes)},
        [cancel](Conn& conn, Args args) -> Result<FileStat> {
            const auto& [at, data] = args;
            // Only the cancel flag: a text save reports no progress.
            Progress progress(cancel, nullptr);
            return conn.write(at, *data, &progress);
        },
        cancel);
}

CancelWatch::Scope RemotePool::cut_when_cancelled(std::shared_ptr<std::atomic<bool>> cancel,
                                                  std::shared_ptr<Conn> conn) {
    return cancels_.watch(std::move(cancel), std::move(conn));
}

std::shared_ptr<std::atomic<bool>> RemotePool::start_transfer(const std::string& id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(transfers_mu_);
    // A replaced flag stays valid for whoever still holds it, but a cancel by id now reaches only
    // the new one.
    transfers_[id] = flag;
    return flag;
}

void RemotePool::end_transfer(const std::string& id) {
    std::lock_guard lock(transfers_mu_);
    transfers_.erase(id);
}

void RemotePool::cancel(const std::string& id) {
    std::lock_guard lock(transfers_mu_);
    // Relaxed order is enough, since the flag publishes no other data; its readers only need to
    // see it turn true eventually.
    if (auto it = transfers_.find(id); it != transfers_.end())
        it->second->store(true, std::memory_order_relaxed);
}

}  // namespace vl::remote
