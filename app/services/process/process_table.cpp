/*
 * Runs command lines as child processes and turns their output and their end into events for a
 * sink. A captured run claims its id, spawns the child and starts four threads: two readers fill
 * the chunk channel, a waiter reaps the child and reports the exit, and a pump feeds the sink,
 * frees the id and sends the final event. An uncaptured run gets a waiter alone and no table
 * entry. Stopping goes through the process group, which has to learn of the reap at once, because
 * its id may be reused afterwards. Terminal sessions use the same waiting, reading and thread
 * helpers.
 */
#include "app/services/process/process_table.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/services/process/utf8_decoder.hpp"
#include "core/json_read.hpp"
#include "platform/spawn.hpp"

namespace vl::process {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadSize = 65536;
// 262144 bytes, which is room for four full reads of kReadSize.
constexpr int kPipeSize = 256 << 10;
constexpr auto kProcessPollStep = std::chrono::milliseconds(20);
constexpr auto kKillGrace = std::chrono::seconds(2);

// The error is a plain errno value, which lets `run` tell a missing shell (ENOENT) from other
// failures. Without `capture` no pipes are made, so `out` and `err` must not be read then.
Expected<platform::PipedChild, int> spawn(const ShellInvocation& invocation,
                                          const std::optional<std::string>& folder, bool capture) {
    platform::ChildIo io;
    io.pipe_stdout = capture;
    io.pipe_stderr = capture;
    io.own_session = false;
    auto child =
        platform::spawn_piped(invocation.program, invocation.args, folder.value_or(""), io);
    // Larger pipes let a flooding program write on while a reader catches up, instead of the
    // two waking each other every 64 KiB; kept modest, as every user's pipes share one kernel
    // budget. Where the system refuses, the default stays.
    if (child && capture)
        for (const UniqueFd* pipe : {&child->out, &child->err})
            (void)::fcntl(pipe->get(), F_SETPIPE_SZ, kPipeSize);
    return child;
}

}  // namespace

// Retries when a signal interrupts the wait. Any other failure, such as ECHILD for a child that
// was already reaped, gives none, and exit_event turns that into an exit with neither code nor
// signal.
std::optional<int> wait_child(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return std::nullopt;
    }
}

// The counter starts at 0, so the descriptor is not readable until `fire` adds to it. Non-blocking
// mode keeps `fire` from ever waiting.
std::shared_ptr<ReadStop> ReadStop::make() {
    auto stop = std::make_shared<ReadStop>();
    stop->event_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop->event_) throw std::system_error(errno, std::generic_category(), "eventfd");
    return stop;
}

// read_output polls the event but does not read it, so the counter stays above 0: one call reaches
// both readers of a run, including one that polls later.
void ReadStop::fire() {
    const std::uint64_t one = 1;
    while (::write(event_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void read_output(UniqueFd fd, Stream stream, PumpChannels::ChunkSender sender,
                 std::shared_ptr<const ReadStop> stop) {
    // The decoder lives across reads because a character may be split between two of them.
    Utf8Decoder decoder;
    auto buf = std::make_unique_for_overwrite<char[]>(kReadSize);
    for (;;) {
        if (stop) {
            // With a stop given, the read below is reached once the pipe has data or has been
            // closed at the other end, so it does not hold the thread where the stop could not
            // reach it.
            pollfd p[2] = {{fd.get(), POLLIN, 0}, {stop->fd(), POLLIN, 0}};
            const int ready = ::poll(p, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            // Given up: what is still unread stays so.
            if (p[1].revents != 0) return;
        }
        const ssize_t n = ::read(fd.get(), buf.get(), kReadSize);
        if (n < 0 && errno == EINTR) continue;
        // Errors end the reading like an end of file. A terminal needs this: on Linux its master
        // reports EIO, not 0, once nobody has the other side open.
        if (n <= 0) break;
        std::string text = sender.take_buffer();
        decoder.push_into(text, std::string_view(buf.get(), static_cast<std::size_t>(n)));
        // The text can be empty when a read brought no complete character, for instance just the
        // first of two bytes; nothing is sent then. A failed send means that the pump has gone,
        // and the rest is dropped.
        if (!text.empty() && !sender.send(Chunk{stream, std::move(text)})) return;
    }
    // Reached at the end of the output or on an error, but not after a stop or a lost pump: it
    // passes on what the decoder still held back.
    if (std::string rest = decoder.finish(); !rest.empty())
        sender.send(Chunk{stream, std::move(rest)});
}

// `name` is kept as a pointer and read on the new thread, so it must outlive the call; string
// literals do. Linux takes at most 15 characters and refuses a longer name, in which case the
// thread merely stays unnamed.
void start_detached(const char* name, std::function<void()> body) {
    struct Start {
        const char* name;
        std::function<void()> body;
    };
    auto start = std::make_unique<Start>(Start{name, std::move(body)});
    pthread_attr_t attr;
    if (int rc = ::pthread_attr_init(&attr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
    ::pthread_attr_setstacksize(&attr, kThreadStack);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = ::pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            // The new thread owns the Start from here and frees it however the body ends.
            std::unique_ptr<Start> s(static_cast<Start*>(arg));
            ::pthread_setname_np(::pthread_self(), s->name);
            // Escaping the thread would terminate the whole process; what the body holds is
            // released here, which is how its pump learns that it has gone.
            try {
                s->body();
            } catch (...) {
            }
            return nullptr;
        },
        start.get());
    ::pthread_attr_destroy(&attr);
    // pthread functions return their error instead of setting errno. On failure `start` still owns
    // the body and frees it during the throw.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
    // Ownership has passed to the thread. It may already have deleted the object, so `start` must
    // not be dereferenced here; release just forgets the pointer.
    start.release();
}

VlError start_failure(std::string_view what, const std::exception& cause) {
    // ENOMEM stands for std::bad_alloc, which carries no code of its own. A std::system_error
    // replaces it with its own value, such as EAGAIN when no thread could be created, and other
    // exceptions are reported as internal.
    int err = ENOMEM;
    if (const auto* system = dynamic_cast<const std::system_error*>(&cause))
        err = system->code().value();
    else if (!dynamic_cast<const std::bad_alloc*>(&cause))
        return VlError(ErrorCode::internal, fmt::format("{}: {}", what, cause.what()));
    return VlError(ErrorCode::io, fmt::format("{}: {}", what, VlError::io(err).message));
}

// Stops at the first field that does not fit and returns that error. "commandLine" and "capture"
// are required, while "cwd" and "shell" may be left out.
Result<RunRequest> RunRequest::from_json(const nlohmann::json& j) {
    RunRequest r;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "commandLine", r.command_line); !s)
        return fail(s.error());
    if (auto s = json_read::opt_string(j, "cwd", r.cwd); !s) return fail(s.error());
    if (auto s = json_read::opt_string(j, "shell", r.shell); !s) return fail(s.error());
    if (auto s = json_read::req_bool(j, "capture", r.capture); !s) return fail(s.error());
    return r;
}

void ProcessGroup::leader_reaped() {
    // The flag is set before the check because `alive` records the group as gone only once the
    // leader is reaped. In this order a group that is already empty is retired at once, before its
    // id can be met again in another use.
    reaped_.store(true);
    (void)alive();
}

// Signal 0 delivers nothing and merely tests whether the group exists. EPERM also means that it
// does, with members this process may not signal. ESRCH before the reap gives false without
// retiring the group, so a later call asks again.
bool ProcessGroup::alive() {
    if (gone_.load()) return false;
    if (::killpg(id_, 0) == 0 || errno == EPERM) return true;
    if (errno == ESRCH && reaped_.load()) gone_.store(true);
    return false;
}

bool ProcessGroup::signal(int sig) {
    // Until the leader is reaped its pid cannot be reused, so no check is needed. Afterwards the
    // group must prove that it still has members before it is signalled.
    if (reaped_.load() && !alive()) return false;
    if (gone_.load()) return false;
    return ::killpg(id_, sig) == 0;
}

void terminate_trees(const std::vector<std::shared_ptr<ProcessGroup>>& groups,
                     std::chrono::milliseconds grace) {
    for (const auto& g : groups) {
        g->signal(SIGTERM);
        g->signal(SIGCONT);
    }
    if (groups.empty()) return;
    // One deadline covers all the groups together, so stopping ten takes no longer than stopping
    // one.
    const auto deadline = Clock::now() + grace;
    auto any_alive = [&] {
        return std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g->alive(); });
    };
    // A zombie leader counts as alive, so this depends on the waiter threads reaping meanwhile.
    // With a grace of 0 the first round already goes on to SIGKILL if a group is left.
    while (any_alive()) {
        if (Clock::now() >= deadline) {
            for (const auto& g : groups)
                if (g->alive()) g->signal(SIGKILL);
            return;
        }
        std::this_thread::sleep_for(kProcessPollStep);
    }
}

RunEvent exit_event(std::optional<int> status, Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const std::uint64_t duration = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    if (!status) return RunEvent::exit_with(std::nullopt, std::nullopt, duration);
    // The low seven bits of a wait status hold the signal, and the next byte holds the exit code.
    // Status 0x0300 gives code 3; 0x8b (signal 11 with the core flag 0x80) gives signal 11. The
    // value 0x7f marks a stopped child, which is reported with neither.
    const int low = *status & 0x7f;
    if (low == 0) return RunEvent::exit_with((*status >> 8) & 0xff, std::nullopt, duration);
    if (low < 0x7f) return RunEvent::exit_with(std::nullopt, low, duration);
    return RunEvent::exit_with(std::nullopt, std::nullopt, duration);
}

void limit_allocator_arenas() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A count of 0 means unknown and becomes 2; 4 cores give 4 arenas and 64 give 8.
        const unsigned cores = std::thread::hardware_concurrency();
        ::mallopt(M_ARENA_MAX, static_cast<int>(std::clamp(cores, 2u, 8u)));
    });
}

ProcessTable::ProcessTable(std::chrono::milliseconds drain_after_exit)
    : shared_(std::make_shared<Shared>()) {
    shared_->drain_after_exit = drain_after_exit;
}

bool ProcessTable::is_running(const std::string& id) const {
    return shared_->runs.contains(id);
}

Status ProcessTable::run(const std::string& id, const RunRequest& request, EventSink sink) {
    const std::string command = expand_placeholders(request.command_line);
    std::optional<std::string> explicit_shell;
    if (request.shell && !is_blank(*request.shell)) explicit_shell = request.shell;
    const ShellInvocation invocation =
        shell_invocation(command, explicit_shell, env_shell(), false);
    // Checked before the id is claimed, so a bad folder leaves nothing to undo.
    auto folder = working_dir(request.cwd);
    if (!folder) return fail(folder.error());

    std::optional<PumpChannels::Ends> ends;
    std::uint64_t generation = 0;
    if (request.capture) {
        // The id is claimed before the child is spawned, so a second run with the same id is
        // refused without starting anything. The generation goes along with later table calls so
        // that they mean this claim and not just the id.
        ends.emplace(PumpChannels::open());
        auto claimed = shared_->runs.claim(id, ends->control);
        if (!claimed)
            return fail(ErrorCode::alreadyExists, fmt::format("run {} is still going", id));
        generation = *claimed;
    }
    auto unregister = [&] {
        if (request.capture) shared_->runs.remove(id, generation);
    };

    auto child = spawn(invocation, *folder, request.capture);
    // Just a missing default shell is replaced. A shell named in the request that cannot be
    // started is an error, reported below with its name.
    if (!child && child.error() == ENOENT && !explicit_shell) {
        // A user shell that does not exist (a stale SHELL) still runs the command.
        child = spawn(fallback_shell(command), *folder, request.capture);
        if (!child) {
            unregister();
            return fail(VlError::io(child.error()));
        }
    } else if (!child) {
        unregister();
        VlError cause = VlError::io(child.error());
        return fail(cause.code,
                    fmt::format("could not start {}: {}", invocation.program, cause.message));
    }
    const auto start = Clock::now();
    const pid_t pid = child->pid;
    // Signals go to the group whose id is the child's pid, which relies on the child leading a
    // group of its own.
    auto group = std::make_shared<ProcessGroup>(pid);

    // Decides who reaps the child when a later step throws: this function while false, the waiter
    // thread once true. The child must not be waited for twice.
    bool waiter_started = false;
    std::shared_ptr<ReadStop> stop;
    try {
        // Without capture there is no entry in the table, so `kill`, `ack` and `kill_all` cannot
        // reach the run. The waiter itself sends the exit event.
        if (!request.capture) {
            start_thread("vl-run-wait", [pid, group, start, sink = std::move(sink)] {
                auto status = wait_child(pid);
                group->leader_reaped();
                sink(exit_event(status, start));
            });
            return {};
        }
        stop = ReadStop::make();
        start_thread("vl-run-out", [fd = std::move(child->out), tx = ends->chunks, stop]() mutable {
            read_output(std::move(fd), Stream::out, std::move(tx), stop);
        });
        start_thread("vl-run-err",
                     [fd = std::move(child->err), tx = std::move(ends->chunks), stop]() mutable {
                         read_output(std::move(fd), Stream::err, std::move(tx), stop);
                     });
        start_thread("vl-run-wait", [pid, group, start, control = ends->control]() mutable {
            auto status = wait_child(pid);
            // Follows the reap directly and comes before the exit message, so whoever sees the
            // exit finds the group already informed.
            group->leader_reaped();
            control.send(ExitMessage{exit_event(status, start)});
        });
        waiter_started = true;
        start_thread("vl-run-pump", [shared = shared_, id, generation, stop, group,
                                     rx = std::move(ends->receiver), sink]() mutable {
            // Sent as it stands when the pump throws: no code, no signal and a duration of 0.
            RunEvent final_event = RunEvent::exit_with(std::nullopt, std::nullopt, 0);
            try {
                final_event = pump(rx, sink, shared->drain_after_exit);
            } catch (const std::exception&) {
                // Out of memory: the run ends rather than going on unwatched.
                group->signal(SIGKILL);
            }
            // Whatever still holds the pipes (a daemon of the run) is not waited for.
            stop->fire();
            // The id is freed before the exit event goes out, so a sink that reacts to the event
            // by starting the same id again is not refused.
            shared->runs.remove(id, generation);
            sink(final_event);
        });
        bool kill_requested = false;
        // Publishes the group for `kill` and picks up a kill that came before there was one. If
        // the run has already ended and left the table, nothing happens here.
        shared_->runs.with(
            id,
            [&](auto& run) {
                run.group = group;
                kill_requested = run.kill_requested;
            },
            generation);
        if (kill_requested) {
            try {
                start_thread("vl-run-kill", [group] { terminate_trees({group}, kKillGrace); });
            } catch (const std::exception&) {
                group->signal(SIGKILL);  // no thread to wait the grace on
            }
        }
    } catch (const std::exception& e) {
        // The kill comes first, because the wait below would otherwise last as long as the command
        // runs. Firing the stop releases readers that have already started.
        group->signal(SIGKILL);
        if (stop) stop->fire();
        if (!waiter_started) wait_child(pid);
        unregister();
        return fail(start_failure("process_run", e));
    }
    return {};
}

bool ProcessTable::kill(const std::string& id) {
    PumpChannels::ControlSender control;
    std::shared_ptr<ProcessGroup> group;
    // The sender and the group are copied out, so the message and the termination happen after the
    // table call has returned.
    const bool found = shared_->runs.with(id, [&](auto& run) {
        control = run.control;
        group = run.group;
        // Still starting: the start itself ends the group once it runs.
        if (!group) run.kill_requested = true;
    });
    if (!found) return false;
    control.send(KillMessage{});
    // True means that the kill was accepted, not that anything has been signalled: `run` finds
    // `kill_requested` and ends the group itself.
    if (!group) return true;
    try {
        start_thread("vl-run-kill", [group] { terminate_trees({group}, kKillGrace); });
    } catch (const std::exception&) {
        group->signal(SIGKILL);  // no thread to wait the grace on
    }
    return true;
}

void ProcessTable::ack(const std::string& id, std::uint32_t count) {
    shared_->runs.ack(id, count);
}

// Unlike `kill`, this waits on the caller's thread. Runs without a group yet are flagged and ended
// by their own start, so the wait does not cover them.
void ProcessTable::kill_all(std::chrono::milliseconds grace) {
    std::vector<PumpChannels::ControlSender> controls;
    std::vector<std::shared_ptr<ProcessGroup>> groups;
    shared_->runs.for_each([&](auto& run) {
        controls.push_back(run.control);
        if (run.group)
            groups.push_back(run.group);
        else
            run.kill_requested = true;
    });
    for (auto& c : controls) c.send(KillMessage{});
    terminate_trees(groups, grace);
}

}  // namespace vl::process
