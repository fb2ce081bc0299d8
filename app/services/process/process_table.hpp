#pragma once
// Command-line runs: the table of captured runs, starting a run through the shell, its
// reader, waiter and pump threads, and stopping runs and their process groups.

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/process/pump.hpp"
#include "app/services/process/session_table.hpp"
#include "app/services/process/shell.hpp"
#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::process {

struct RunRequest {
    std::string command_line;
    std::optional<std::string> cwd;
    std::optional<std::string> shell;
    bool capture = false;

    static Result<RunRequest> from_json(const nlohmann::json& j);
};

// A child's process group, whose id is the leader's pid. Once the leader has been reaped and
// the group is empty the id may be given to another process, so from then on the group is
// never signalled again.
class ProcessGroup {
  public:
    explicit ProcessGroup(pid_t id) : id_(id) {}
    pid_t id() const { return id_; }
    // Called by the waiter right after it reaped the leader.
    void leader_reaped();
    // Whether any member is left (a zombie leader counts).
    bool alive();
    // Sends `sig` to every member; false when the group is gone.
    bool signal(int sig);

  private:
    const pid_t id_;
    std::atomic<bool> reaped_{false};
    std::atomic<bool> gone_{false};
};

// SIGTERM and SIGCONT (so a stopped group acts on it) to each group, then a check every 20 ms
// until all are gone or the grace has passed; SIGKILL to those still there.
void terminate_trees(const std::vector<std::shared_ptr<ProcessGroup>>& groups,
                     std::chrono::milliseconds grace);

// The "exit" event for a waitpid status (none when waiting failed).
RunEvent exit_event(std::optional<int> status, std::chrono::steady_clock::time_point start);

// Pieces the terminal sessions share.
// Waits for our own child only (never any child): other waiters own theirs.
std::optional<int> wait_child(pid_t pid);
// Tells the readers of a run or session to give up output that something else (a daemon the
// child started) still holds open.
class ReadStop {
  public:
    static std::shared_ptr<ReadStop> make();  // throws std::system_error
    void fire();
    int fd() const { return event_.get(); }

  private:
    UniqueFd event_;
};

// Reads to end of file, error or `stop` in 16 KiB reads; decoded text goes to the pump. A pump
// that has gone ends the reading.
void read_output(UniqueFd fd, Stream stream, PumpChannels::ChunkSender sender,
                 std::shared_ptr<const ReadStop> stop = nullptr);

// Threads of runs and sessions mostly wait: a small stack lets hundreds of them fit in a
// limited address space. Throws std::system_error when the thread cannot start, and
// std::bad_alloc when there is no memory for what it takes along. An exception that escapes
// `body` ends only that thread: each body cleans up after its own failures.
inline constexpr std::size_t kThreadStack = 256 * 1024;
void start_detached(const char* name, std::function<void()> body);

// The error of a start that failed for want of a thread or of memory: `what`, a colon and the
// system's words for the cause ("io"), so that an out-of-memory start is told apart.
VlError start_failure(std::string_view what, const std::exception& cause);

// Each thread that allocates may get an allocator arena of its own, 64 MiB of address space
// apiece: hundreds of run and session threads would reserve gigabytes. Caps their number; each
// program calls it once at start-up, before its threads start.
void limit_allocator_arenas();

template <class F>
void start_thread(const char* name, F&& body) {
    start_detached(name, std::function<void()>([body = std::make_shared<std::decay_t<F>>(
                                                    std::forward<F>(body))] { (*body)(); }));
}

class ProcessTable {
  public:
    // `drain_after_exit`: how long the pipes of a run whose process has ended stay open for
    // whatever still holds them.
    explicit ProcessTable(std::chrono::milliseconds drain_after_exit = kDrainLimit);

    bool is_running(const std::string& id) const;
    // Starts the run; events, the final "exit" included, go to `sink`. A captured run with an
    // id still in the table is refused.
    Status run(const std::string& id, const RunRequest& request, EventSink sink);
    // Stops a captured run: no more output, its group terminated with a grace of 2 s.
    bool kill(const std::string& id);
    void ack(const std::string& id, std::uint32_t count);
    // Stops every captured run and waits for their groups at most `grace`; SIGKILL after.
    void kill_all(std::chrono::milliseconds grace);

  private:
    struct Shared {
        SessionTable<std::monostate> runs;
        std::chrono::milliseconds drain_after_exit{kDrainLimit};
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace vl::process
