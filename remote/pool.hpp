#pragma once
// The connection pool: the one road from the remote commands to the SFTP and FTP clients. A
// connected site keeps one connection behind a slot that its operations take one at a time in
// arrival order; each operation runs under its own time limit, and one that fails because the
// connection died under it is tried once more on a fresh connection. Different sites never wait
// for each other. The pool also keeps the cancel flags of running transfers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/remote/remote.hpp"
#include "remote/errors.hpp"
#include "remote/progress.hpp"
#include "remote/refusal.hpp"
#include "remote/remote_fs.hpp"
#include "remote/sftp.hpp"

namespace vl::remote {

// The keychain of site secrets.
class SecretStore;

using PoolClock = std::chrono::steady_clock;

// The time limits of the operations run through the pool, all in one place.
namespace op_limit {
using std::chrono::milliseconds;
inline constexpr milliseconds list{std::chrono::seconds(60)};
inline constexpr milliseconds stat{std::chrono::seconds(60)};
inline constexpr milliseconds chmod{std::chrono::seconds(60)};
inline constexpr milliseconds rename{std::chrono::seconds(60)};
inline constexpr milliseconds mkdir{std::chrono::seconds(60)};
inline constexpr milliseconds create_file{std::chrono::seconds(60)};
inline constexpr milliseconds read_text{std::chrono::seconds(600)};
inline constexpr milliseconds write_text{std::chrono::seconds(600)};
inline constexpr milliseconds remove{std::chrono::seconds(3600)};
}  // namespace op_limit

// How long opening a connection may take.
inline constexpr std::chrono::milliseconds kConnectLimit{std::chrono::seconds(30)};

// One open connection, over whichever protocol the site speaks.
using Conn = RemoteFs;

// A mutex that serves its waiters in arrival order.
class FifoMutex {
  public:
    void lock();
    void unlock();

  private:
    std::mutex mu_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

// A site's connection slot: `conn` is read and changed only by the holder of `mu`; empty after
// a time-out or while a dead connection is replaced.
struct Slot {
    FifoMutex mu;
    std::shared_ptr<Conn> conn;
    // The connection an FTP transfer holds the slot with, under `transfer_mu`: closing the site
    // cuts that transfer instead of waiting for it, however long it runs or stalls.
    std::mutex transfer_mu;
    std::shared_ptr<Conn> transfer;
};

struct Site {
    RemoteSite site;
    std::string known_hosts;            // the known-hosts file, read afresh at every reconnect
    std::optional<std::string> secret;  // the password or passphrase that connected
    Slot slot;
};

struct OpenedConn {
    std::shared_ptr<Conn> conn;
    std::string home;
};

// Opens a connection to `site` within `limit`; past it, "timeout: <host> did not answer in
// time" (the attempt goes on alone and is closed if it ever connects).
Result<std::variant<OpenedConn, Refusal>> open(const RemoteSite& site,
                                               const std::optional<std::string>& secret,
                                               KnownHosts known,
                                               std::chrono::milliseconds limit = kConnectLimit);

// The refusals of a site record before any connect.
Status validate(const RemoteSite& site);

// One thread that shuts down the connections of operations whose deadline passed.
class DeadlineWatch {
  public:
    class Ticket {
      public:
        Ticket(DeadlineWatch& watch, std::uint64_t key, PoolClock::time_point deadline,
               std::shared_ptr<std::atomic<int>> state)
            : watch_(watch), key_(key), deadline_(deadline), state_(std::move(state)) {}
        PoolClock::time_point deadline() const { return deadline_; }
        // The operation returned: true when its deadline had passed by then (it was abandoned).
        bool finish();

      private:
        DeadlineWatch& watch_;
        std::uint64_t key_;
        PoolClock::time_point deadline_;
        std::shared_ptr<std::atomic<int>> state_;
    };

    DeadlineWatch() = default;
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // Aborts `conn` once `limit` from now has passed, unless the ticket is finished first.
    Ticket watch(std::shared_ptr<Conn> conn, std::chrono::milliseconds limit);

  private:
    struct Entry {
        std::shared_ptr<Conn> conn;
        std::shared_ptr<std::atomic<int>> state;
    };
    void forget(std::uint64_t key, PoolClock::time_point deadline);
    void loop();

    std::mutex mu_;
    std::condition_variable wake_;
    std::map<std::pair<PoolClock::time_point, std::uint64_t>, Entry> due_;
    std::uint64_t next_key_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// How long a cancelled call may take to wind down on its own (a live server answers the
// requests still due and the temporary file goes) before its connection is cut.
inline constexpr std::chrono::milliseconds kCancelGrace{std::chrono::seconds(5)};

// One thread that cuts the connection of a cancelled call still running `kCancelGrace` after
// its cancel: a call blocked on a server that stopped answering would otherwise wait out the
// connection's stall limit, and hold the site's slot all that time.
class CancelWatch {
  public:
    class Scope {
      public:
        Scope() = default;
        Scope(CancelWatch* watch, std::uint64_t key) : watch_(watch), key_(key) {}
        Scope(Scope&& other) noexcept
            : watch_(std::exchange(other.watch_, nullptr)), key_(other.key_) {}
        Scope& operator=(Scope&&) = delete;
        ~Scope();

      private:
        CancelWatch* watch_ = nullptr;
        std::uint64_t key_ = 0;
    };

    CancelWatch() = default;
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // While the scope lives, a raised `cancel` cuts `conn` once `grace` has passed. No flag, no
    // watch.
    Scope watch(std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<Conn> conn,
                std::chrono::milliseconds grace = kCancelGrace);

  private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<Conn> conn;
        std::chrono::milliseconds grace{};
        std::optional<PoolClock::time_point> raised;
        bool cut = false;
    };
    void loop();

    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_key_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

VlError not_connected();
VlError operation_timed_out();

// A stable sort by the unsigned bytes of the names, a name before the longer ones it begins;
// no folder grouping, case folding or locale.
void sort_by_name(std::vector<RemoteEntry>& rows);

class RemotePool {
  public:
    RemotePool() = default;
    RemotePool(const RemotePool&) = delete;
    RemotePool& operator=(const RemotePool&) = delete;

    // The connected site, or "notConnected: the site is not connected".
    Result<std::shared_ptr<Site>> site(const std::string& id) const;

    // With the site's slot held: leaves a live connection in it. A dead one is closed first;
    // a reconnect that meets a refusal cannot ask the user anything and fails.
    Status ensure(Site& site);

    // Runs `op(Conn&, Arg)` on the site's connection with the slot held for the whole call.
    // The time limit starts with each attempt; at the deadline the operation is abandoned and
    // its connection dropped. A failure that leaves the slot empty or dead is tried once more
    // on a new connection; a failure on a live connection is the answer. A raised `cancel`
    // (when given) ends the call as cancelled: before the operation starts, or once it failed;
    // one that does not end within `kCancelGrace` has its connection cut.
    template <class T, class Arg, class Op>
    Result<T> run(const std::string& id, std::chrono::milliseconds limit, const Arg& arg, Op op,
                  const std::shared_ptr<std::atomic<bool>>& cancel = nullptr);

    // The whole file at `path` (normalised), at most `limit` bytes, through `run`.
    Result<ReadResult> read(const std::string& id, const std::string& path, std::uint64_t limit,
                            const std::shared_ptr<std::atomic<bool>>& cancel = nullptr);
    // Saves `bytes` at `path` (normalised) through a temporary sibling, through `run`; a second
    // attempt after a reconnect shares the same bytes. A cancel stops it between two chunks,
    // the temporary file removed, and the target as it was.
    Result<FileStat> write(const std::string& id, const std::string& path,
                           std::shared_ptr<const std::string> bytes,
                           const std::shared_ptr<std::atomic<bool>>& cancel = nullptr);

    // While the scope lives, a cancel of the call that raised `cancel` cuts `conn` if the call
    // has not ended `kCancelGrace` later (the transfers' way to the same rule as `run`).
    CancelWatch::Scope cut_when_cancelled(std::shared_ptr<std::atomic<bool>> cancel,
                                          std::shared_ptr<Conn> conn);

    // Puts a connected site in place of any of the same id; the replaced site's connection is
    // closed once the operations holding it have finished.
    void install(std::shared_ptr<Site> site);
    // An id that is not connected is no error.
    void disconnect(const std::string& id);

    // Validates, chooses the secret, reads the known hosts, opens and installs; a refusal or a
    // failure leaves the pool as it was. The keychain is asked on the calling thread. Without
    // one (null), nothing is found and a secret to remember is "unavailable".
    Result<RemoteConnectOutcome> connect(const RemoteConnectRequest& request,
                                         const std::string& known_hosts_path,
                                         SecretStore* secrets = nullptr);

    // A new cancel flag under `id`, replacing one registered before: the uploads and
    // downloads, and the text reads and writes that were given an id.
    std::shared_ptr<std::atomic<bool>> start_transfer(const std::string& id);
    void end_transfer(const std::string& id);
    // A cancel for an id that is not registered is dropped.
    void cancel(const std::string& id);

    // The file operations of the remote commands on normalised paths, each run under its
    // limit of `op_limit`. Creating never replaces an existing entry ("already exists"); a
    // recursive delete removes links without following them and runs whole under one limit.
    // Rows sorted by `sort_by_name`.
    Result<std::vector<RemoteEntry>> list(const std::string& id, const std::string& path);
    // Nothing for a path that does not exist.
    Result<std::optional<FileStat>> stat(const std::string& id, const std::string& path);
    Status create_file(const std::string& id, const std::string& path);
    Status mkdir(const std::string& id, const std::string& path);
    Status rename(const std::string& id, const std::string& from, const std::string& to);
    Status remove(const std::string& id, const std::string& path, bool recursive);
    // Only the permission, set-id and sticky bits of `mode` are sent.
    Status chmod(const std::string& id, const std::string& path, std::uint32_t mode);

    // How long a connect or reconnect may take (tests shorten it).
    std::chrono::milliseconds connect_limit = kConnectLimit;

  private:
    static void retire(Site& site);

    mutable std::mutex sites_mu_;
    std::unordered_map<std::string, std::shared_ptr<Site>> sites_;
    std::mutex transfers_mu_;
    std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> transfers_;
    DeadlineWatch watch_;
    CancelWatch cancels_;
};

template <class T, class Arg, class Op>
Result<T> RemotePool::run(const std::string& id, std::chrono::milliseconds limit, const Arg& arg,
                          Op op, const std::shared_ptr<std::atomic<bool>>& cancel) {
    const auto cancelled_now = [&] { return cancel && cancel->load(); };
    auto found = site(id);
    if (!found) return fail(found.error());
    Site& s = **found;
    std::lock_guard hold(s.slot.mu);
    for (int attempt = 1;; ++attempt) {
        // Cancelled while it waited for the slot or a reconnect: the server is not asked.
        if (cancelled_now()) return fail(cancelled());
        if (auto ready = ensure(s); !ready) return fail(ready.error());
        if (cancelled_now()) return fail(cancelled());
        std::shared_ptr<Conn> conn = s.slot.conn;
        auto ticket = watch_.watch(conn, limit);
        Result<T> result = [&] {
            auto cut = cut_when_cancelled(cancel, conn);
            SftpDeadline bound(ticket.deadline());
            return op(*conn, Arg(arg));
        }();
        const bool timed_out = ticket.finish();
        // A call that got through stands, cancelled or not: its change is made.
        if (!result && cancelled_now()) {
            if (timed_out || conn->dead()) s.slot.conn.reset();
            return fail(cancelled());
        }
        if (timed_out) {
            s.slot.conn.reset();
            return fail(operation_timed_out());
        }
        if (result || attempt == 2) return result;
        if (s.slot.conn && !s.slot.conn->dead()) return result;
    }
}

}  // namespace vl::remote
