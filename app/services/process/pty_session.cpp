/*
 * Runs shells on pseudo-terminals and passes their output to a sink as JSON events. A start claims
 * the id, opens the terminal, spawns the shell on it and hands over to three threads: a reader, a
 * waiter that reaps the shell, and a pump that sends data while it has credits and the exit event
 * last. The table entry, the reader and the writer hold separate descriptors of the same terminal,
 * so each can be closed on its own. Closing a session begins with a hangup and turns to SIGKILL
 * after a grace; guards undo a start that stops halfway.
 */
#include "app/services/process/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/services/process/program_lookup.hpp"
#include "app/services/process/shell.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "platform/spawn.hpp"

namespace vl::process {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPtyChunks = 4;
// After the shell's exit, 300 ms without output count as its end. A job that keeps printing can
// stretch this to kDrainWithCredits, and a receiver that grants no credits to
// kDrainWithoutCredits.
constexpr auto kQuietAfterExit = std::chrono::milliseconds(300);
constexpr auto kMinWait = std::chrono::milliseconds(10);
constexpr auto kDrainWithCredits = std::chrono::seconds(2);
constexpr auto kDrainWithoutCredits = std::chrono::seconds(10);
constexpr auto kNoCreditStep = std::chrono::milliseconds(100);
constexpr auto kHangupGrace = std::chrono::seconds(2);
constexpr auto kPtyPollStep = std::chrono::milliseconds(20);

// A missing key and a value outside 0 to 65535 are errors, and `out` is then left as it was. The
// narrower range for sizes is applied later by clamp_size.
Status read_u16(const nlohmann::json& j, const char* key, std::uint16_t& out) {
    auto it = j.find(key);
    if (it == j.end()) return fail(json_read::missing_key(key));
    std::uint64_t n = 0;
    if (auto s = json_read::read_unsigned(*it, 65535, n); !s) return s;
    out = static_cast<std::uint16_t>(n);
    return {};
}

// Requests are corrected rather than refused: 0 becomes 1 and 5000 becomes 1000.
std::uint16_t clamp_size(std::uint16_t n) {
    return std::clamp<std::uint16_t>(n, 1, 1000);
}

winsize window_size(std::uint16_t cols, std::uint16_t rows) {
    winsize ws{};
    ws.ws_col = clamp_size(cols);
    ws.ws_row = clamp_size(rows);
    return ws;
}

VlError io_error(std::string_view what, int err) {
    return VlError(ErrorCode::io, fmt::format("{}: {}", what, VlError::io(err).message));
}

VlError no_terminal(const std::string& id) {
    return VlError(ErrorCode::notFound, fmt::format("no terminal {}", id));
}

struct Terminal {
    UniqueFd master;
    std::string slave;
};

// Opens the master side and returns the name of the slave, which is opened for the child later. No
// slave descriptor is kept here: one would count as holding the terminal open, and its hangup
// would not be seen.
Result<Terminal> open_terminal(std::uint16_t cols, std::uint16_t rows) {
    Terminal t;
    // O_NOCTTY keeps this process from gaining a controlling terminal, and O_CLOEXEC keeps the
    // master out of programs started later.
    t.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!t.master) return fail(io_error("could not open a terminal", errno));
    char name[128];
    // The slave cannot be opened until it has been unlocked, so this must come before the child is
    // spawned.
    if (::grantpt(t.master.get()) != 0 || ::unlockpt(t.master.get()) != 0)
        return fail(io_error("could not open a terminal", errno));
    // ptsname_r returns its error, hence `rc` and not errno.
    if (int rc = ::ptsname_r(t.master.get(), name, sizeof name); rc != 0)
        return fail(io_error("could not open a terminal", rc));
    // Set before the child exists, so the shell finds the right size when it first asks.
    const winsize ws = window_size(cols, rows);
    if (::ioctl(t.master.get(), TIOCSWINSZ, &ws) != 0)
        return fail(io_error("could not open a terminal", errno));
    t.slave = name;
    return t;
}

}  // namespace

Result<PtySpawnRequest> PtySpawnRequest::from_json(const nlohmann::json& j) {
    PtySpawnRequest r;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    if (auto s = json_read::opt_string(j, "command", r.command); !s) return fail(s.error());
    if (auto it = j.find("args"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) return fail(json_read::invalid_type(*it, "an array"));
        // Set before the loop so that an empty list differs from an absent one, though pty_command
        // treats the two alike.
        r.args.emplace();
        for (const auto& a : *it) {
            if (!a.is_string()) return fail(json_read::invalid_type(a, "a string"));
            r.args->push_back(a.get<std::string>());
        }
    }
    if (auto s = json_read::opt_string(j, "cwd", r.cwd); !s) return fail(s.error());
    if (auto s = json_read::opt_string(j, "shell", r.shell); !s) return fail(s.error());
    if (auto s = read_u16(j, "cols", r.cols); !s) return fail(s.error());
    if (auto s = read_u16(j, "rows", r.rows); !s) return fail(s.error());
    if (auto it = j.find("env"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return fail(json_read::invalid_type(*it, "an object"));
        for (const auto& [name, value] : it->items()) {
            if (!value.is_string()) return fail(json_read::invalid_type(value, "a string"));
            // A name with "=" or NUL, or a value with NUL, cannot be one environment entry.
            if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
                value.get_ref<const std::string&>().find('\0') != std::string::npos)
                return fail(VlError::invalid_input(
                    fmt::format("not an environment variable: {}", quoted_literal(name))));
            r.env.emplace_back(name, value.get<std::string>());
        }
    }
    return r;
}

std::string pty_data_json(std::string_view text) {
    std::string out;
    write_pty_data_json(out, text);
    return out;
}

// Replaces the content of `out` but keeps its memory, so the pump can reuse one buffer. `text`
// must be valid UTF-8, as it is not checked here; the pump's text has been through the decoder.
void write_pty_data_json(std::string& out, std::string_view text) {
    out.clear();
    // The fixed part takes 25 bytes and a sixteenth is allowed for escapes: 1600 bytes of text
    // reserve 1732. Text with more escapes just makes the string grow.
    out.reserve(text.size() + text.size() / 16 + 32);
    out += R"({"type":"data","data":)";
    json_write::append_json_string_of_valid(out, text);
    out += '}';
}

std::string pty_exit_json(const RunEvent& exit) {
    std::string out;
    write_pty_exit_json(out, exit);
    return out;
}

// Code 0 gives {"type":"exit","code":0}, and signal 9 gives
// {"type":"exit","code":null,"signal":"Killed"}. A signal without a description, such as real-time
// signal 34, is written as "signal 34". Assigning the first piece keeps the memory reserved in
// `out`.
void write_pty_exit_json(std::string& out, const RunEvent& exit) {
    out = R"({"type":"exit","code":)";
    if (exit.code)
        fmt::format_to(std::back_inserter(out), "{}", *exit.code);
    else
        out += "null";
    if (exit.signal) {
        const char* description = ::sigdescr_np(*exit.signal);
        out += R"(,"signal":)";
        if (description)
            json_write::append_json_string(out, description);
        else
            json_write::append_json_string(out, fmt::format("signal {}", *exit.signal));
    }
    out += '}';
}

// With a command, `args` is not used. Listed shells run it as an interactive login shell, so that
// the user's profile applies; for others just -c is assumed to work. A blank `shell` counts as
// absent.
std::pair<std::string, std::vector<std::string>> pty_command(const PtySpawnRequest& request,
                                                             const std::string& default_shell) {
    std::string shell = request.shell ? std::string(trim_white_space(*request.shell)) : "";
    if (shell.empty()) shell = default_shell;
    if (!request.command) return {shell, request.args.value_or(std::vector<std::string>{})};
    static const std::vector<std::string> kLoginShells = {"bash", "mksh", "dash", "yash", "fish",
                                                          "zsh",  "ksh",  "sh",   "nu"};
    const std::string stem = program_stem(shell);
    if (std::find(kLoginShells.begin(), kLoginShells.end(), stem) != kLoginShells.end())
        return {shell, {"-l", "-i", "-c", *request.command}};
    return {shell, {"-c", *request.command}};
}

// A variable that is set but empty counts as unset, as the C library treats it.
bool has_locale_env() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> terminal_env(bool locale_set) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "Fennimar+"}};
    if (!locale_set) env.emplace_back("LANG", "en_US.UTF-8");
    return env;
}

// Asks without waiting. A hangup on the master means that no process has the slave open, though
// unread output may remain. An invalid descriptor or a failed poll counts as held open, which
// leaves the end to the quiet rule.
bool terminal_held_open(int master) {
    if (master < 0) return true;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    return (p.revents & POLLHUP) == 0;
}

namespace {

// Takes output only while it has credits; after the exit, ends once the output has been quiet
// for a moment, or has ended where nothing holds the terminal open any more.
class TerminalOutput final : public OutputPolicy {
  public:
    TerminalOutput(PumpChannels::Receiver& receiver, const PtySink& sink, int master)
        : receiver_(receiver), sink_(sink), master_(master) {}

    // None ends the loop; otherwise the result says until when to wait and whether output may be
    // taken meanwhile.
    std::optional<Wait> next(OutputState& s) override {
        const auto now = Clock::now();
        // Before the exit nothing depends on time, so this is merely a long wait.
        Clock::duration wait = std::chrono::hours(1);
        if (s.exit) {
            // Quiet counts from the exit at the earliest: output the shell wrote just before it
            // exited may still be on its way through the reader.
            const auto quiet = now - std::max(last_output_, *s.exit_at);
            const auto after_exit = now - *s.exit_at;
            // This case has no quiet limit, so a slow reader does not cost the last lines; ten
            // seconds after the exit it ends regardless.
            if (s.credits > 0 && s.output_open && !s.stopped && !terminal_held_open(master_)) {
                // Nothing holds the terminal any more: the reader reaches its end once it has
                // read everything, so wait for that rather than for a quiet spell.
                if (after_exit >= kDrainWithoutCredits) return std::nullopt;
                wait = kDrainWithoutCredits - after_exit;
            } else if (s.credits > 0) {
                // With the exit at 0 ms and the last chunk at 250 ms, a check at 300 ms finds 50
                // ms of quiet and waits another 250, ending at 550 ms. Output that keeps coming is
                // cut off 2 s after the exit.
                if (!s.output_open || s.stopped || quiet >= kQuietAfterExit ||
                    after_exit >= kDrainWithCredits)
                    return std::nullopt;
                // The floor avoids a string of tiny waits: with 295 ms of quiet it waits 10 ms,
                // not 5.
                wait = std::max<Clock::duration>(kQuietAfterExit - quiet, kMinWait);
            } else {
                // Without credits quiet proves nothing, as output may be waiting untaken. It looks
                // again every 100 ms and gives up 10 s after the exit.
                if (!s.output_open || s.stopped || after_exit >= kDrainWithoutCredits)
                    return std::nullopt;
                wait = kNoCreditStep;
            }
        }
        return Wait{now + wait, s.credits > 0 && s.output_open && !s.stopped};
    }

    void on_chunk(OutputState& s, Chunk chunk) override {
        std::string text = std::move(chunk.text);
        // Joins chunks that are already waiting, without waiting for more. The size is tested
        // before each addition, so the text can pass kMergeLimit by up to the last chunk.
        while (text.size() < kMergeLimit) {
            auto more = receiver_.try_chunk();
            if (!more) break;
            text += more->text;
            receiver_.recycle(std::move(more->text));
        }
        write_pty_data_json(json_, text);
        receiver_.recycle(std::move(text));
        sink_(json_);
        // One credit per event sent, however many chunks were merged into it.
        --s.credits;
        // Taken after the sink returns, so time spent inside it does not count as quiet.
        last_output_ = Clock::now();
    }

    bool on_control_closed(OutputState&) override { return false; }

  private:
    // The receiver, the sink and the descriptor are borrowed and must outlive this object;
    // pty_pump keeps it on its own stack for that reason.
    PumpChannels::Receiver& receiver_;
    const PtySink& sink_;
    const int master_;
    Clock::time_point last_output_ = Clock::now();
    std::string json_;  // one buffer for every data event
};

}  // namespace

// Runs on the calling thread until the session is over. `master` is just polled, neither read nor
// closed.
RunEvent pty_pump(PumpChannels::Receiver& receiver, const PtySink& sink, int master) {
    TerminalOutput output(receiver, sink, master);
    return run_output_loop(receiver, output);
}

PtyTable::PtyTable() : shared_(std::make_shared<Shared>()) {}

bool PtyTable::is_running(const std::string& id) const {
    return shared_->sessions.contains(id);
}

namespace {

// Undoes a step of a start that did not get to its end, whether it failed or threw.
template <class F>
class Undo {
  public:
    // The action runs in the destructor unless dismissed, so it covers early returns as well as
    // exceptions. It must not throw itself, since a destructor that throws ends the process.
    explicit Undo(F f) : f_(std::move(f)) {}
    Undo(const Undo&) = delete;
    ~Undo() {
        if (armed_) f_();
    }
    void dismiss() { armed_ = false; }

  private:
    F f_;
    bool armed_ = true;
};

// What a session's pump sends last, made while the session starts: a thread that runs out of
// memory can still end its session with the note and the exit event.
struct SessionEnd {
    // Set by the reader or the pump and read by the pump, hence atomic.
    std::atomic<bool> out_of_memory{false};
    std::string note_json;
    std::string exit_json;
};
// Reserved before the threads start, so that writing the usual short exit event needs no new
// memory at the end.
constexpr std::size_t kExitJsonRoom = 256;

}  // namespace

Status PtyTable::spawn(const std::string& id, const PtySpawnRequest& request, PtySink sink) {
    // Memory or a thread that cannot be had fails this start alone; `start` leaves nothing
    // behind when it throws.
    try {
        return start(id, request, std::move(sink));
    } catch (const std::exception& e) {
        return fail(start_failure("could not start the terminal", e));
    }
}

Status PtyTable::start(const std::string& id, const PtySpawnRequest& request, PtySink sink) {
    // The id is taken before anything starts, so two calls with one id cannot both start.
    auto ends = PumpChannels::open(kPtyChunks);
    const auto claimed = shared_->sessions.claim(id, ends.control);
    if (!claimed)
        return fail(ErrorCode::alreadyExists, fmt::format("terminal {} is still running", id));
    const std::uint64_t generation = *claimed;
    // Declared before `abandon`, so it is destroyed after it: a failed start first kills its child
    // and then frees the id.
    Undo unregister([&] { shared_->sessions.remove(id, generation); });
    const std::string default_shell = env_shell().value_or("/bin/sh");
    auto [program, args] = pty_command(request, default_shell);
    auto folder = working_dir(request.cwd);
    if (!folder) folder = working_dir(std::nullopt);  // a missing folder is no error here

    platform::ChildIo io;
    // This process's environment, then the terminal's variables, then the request's.
    io.env = terminal_env(has_locale_env());
    io.env.insert(io.env.end(), request.env.begin(), request.env.end());
    const char* path = std::getenv("PATH");
    const char* pathext = std::getenv("PATHEXT");
    // Serves as a test alone, made before a terminal is opened, so that a missing shell is
    // reported as notFound with its name. The child is started with `program` as given.
    if (!which(program, path ? path : "", pathext ? pathext : "", false))
        return fail(ErrorCode::notFound, fmt::format("the shell was not found: {}", program));

    // Made before the child exists: if memory runs out here, there is just the claim to undo.
    auto end = std::make_shared<SessionEnd>();
    end->note_json = pty_data_json(kOutOfMemoryNote);
    end->exit_json.reserve(kExitJsonRoom);
    auto stop = ReadStop::make();

    auto terminal = open_terminal(request.cols, request.rows);
    if (!terminal) return fail(terminal.error());
    io.terminal = terminal->slave;
    auto child = platform::spawn_piped(program, args, folder->value_or(""), io);
    if (!child) return fail(io_error("could not start the shell", child.error()));
    const auto started_at = Clock::now();
    const pid_t pid = child->pid;
    auto group = std::make_shared<ProcessGroup>(pid);
    // Past this point a start that does not get through must not leave the child behind; once
    // the waiter runs, it reaps the child.
    bool waiter_started = false;
    // Kills first, so that the wait cannot last as long as the shell would. While no waiter runs,
    // this is the one place that reaps the child.
    Undo abandon([&] {
        group->signal(SIGKILL);
        stop->fire();
        if (!waiter_started) wait_child(pid);
    });
    // The 3 asks for a descriptor above standard input, output and error.
    UniqueFd reader(::fcntl(terminal->master.get(), F_DUPFD_CLOEXEC, 3));
    if (!reader) return fail(io_error("could not read the terminal", errno));
    auto writer = std::make_shared<Writer>();
    writer->fd.reset(::fcntl(terminal->master.get(), F_DUPFD_CLOEXEC, 3));
    if (!writer->fd) return fail(io_error("could not write to the terminal", errno));

    bool kill_requested = false;
    // Until this step `write` and `resize` find no writer or master in the entry and answer that
    // there is no such terminal. From here on `kill` finds the group and signals it directly.
    const bool registered = shared_->sessions.with(
        id,
        [&](auto& session) {
            session.extra.master = std::move(terminal->master);
            session.extra.writer = writer;
            session.group = group;
            kill_requested = session.kill_requested;
        },
        generation);
    // Every session was dropped meanwhile (shutdown): this one does not start either.
    if (!registered) return fail(io_error("the terminal was closed while starting", ECANCELED));

    // A thread that fails to start throws; the threads that did start end on their own once
    // the child is gone.
    start_thread("vl-pty-wait",
                 [pid, group, started_at, control = std::move(ends.control)]() mutable {
                     auto status = wait_child(pid);
                     group->leader_reaped();
                     control.send(ExitMessage{exit_event(status, started_at)});
                 });
    // Set once the thread exists, not before: if starting it throws, `abandon` still has to reap
    // the child.
    waiter_started = true;
    start_thread("vl-pty-read",
                 [fd = std::move(reader), tx = std::move(ends.chunks), stop, end, group]() mutable {
                     try {
                         read_output(std::move(fd), Stream::out, std::move(tx), stop);
                     } catch (const std::exception&) {
                         // Without its reader the terminal would look alive and show nothing.
                         end->out_of_memory = true;
                         group->signal(SIGKILL);
                     }
                 });
    // The pump shares `writer`, which keeps the descriptor it polls open for as long as it runs.
    // It also holds the table's shared state, which therefore outlives the table object if need
    // be.
    start_thread("vl-pty-pump", [shared = shared_, id, generation, writer, stop, group, end,
                                 rx = std::move(ends.receiver), sink]() mutable {
        RunEvent final_event = RunEvent::exit_with(std::nullopt, std::nullopt, 0);
        try {
            final_event = pty_pump(rx, sink, writer->fd.get());
        } catch (const std::exception&) {
            end->out_of_memory = true;
            group->signal(SIGKILL);
        }
        // A background job that keeps the terminal open is not read any further.
        stop->fire();
        // The id is free before the exit event is sent, so its receiver can start a terminal with
        // the same id at once.
        shared->sessions.remove(id, generation);
        // The note goes out before the exit event, which stays the last thing a session sends.
        if (end->out_of_memory) sink(end->note_json);
        write_pty_exit_json(end->exit_json, final_event);
        sink(end->exit_json);
    });
    // All three threads run now: the waiter reaps the child and the pump removes the entry, so
    // neither undo may happen here any more.
    abandon.dismiss();
    unregister.dismiss();
    // A kill that arrived before the group was registered could just leave a flag, so the hangup
    // and the timer follow now.
    if (kill_requested) {
        group->signal(SIGHUP);
        group->signal(SIGCONT);
        start_kill_timer(shared_, id, group, generation);
    }
    return {};
}

// The writer is taken out of the table first, so a write that blocks on a full terminal does so
// outside the table call. Its own mutex keeps the bytes of two callers from mixing.
Status PtyTable::write(const std::string& id, std::string_view bytes) {
    std::shared_ptr<Writer> writer;
    shared_->sessions.with(id, [&](auto& session) { writer = session.extra.writer; });
    if (!writer) return fail(no_terminal(id));
    std::lock_guard lock(writer->mu);
    // The terminal may accept a part: of 10 bytes it takes 4, and the next round sends the other
    // 6. After an error the earlier part has already been delivered.
    while (!bytes.empty()) {
        const ssize_t n = ::write(writer->fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status PtyTable::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    // Stays the answer when the id is unknown or its terminal is not open yet; the callback
    // replaces it otherwise.
    Status result = fail(no_terminal(id));
    shared_->sessions.with(id, [&](auto& session) {
        if (!session.extra.master) return;
        const winsize ws = window_size(cols, rows);
        if (::ioctl(session.extra.master.get(), TIOCSWINSZ, &ws) != 0)
            result = fail(io_error("could not resize the terminal", errno));
        else
            result = {};
    });
    return result;
}

void PtyTable::start_kill_timer(std::shared_ptr<Shared> shared, std::string id,
                                std::shared_ptr<ProcessGroup> group, std::uint64_t generation) {
    // The group is copied and not moved, because the handler below needs it when the thread cannot
    // start. The kill happens just if this session is still in the table after 2 s.
    auto body = [shared, id = std::move(id), group, generation] {
        std::this_thread::sleep_for(kHangupGrace);
        shared->sessions.with(
            id, [&](auto&) { group->signal(SIGKILL); }, generation);
    };
    try {
        start_thread("vl-pty-kill", std::move(body));
    } catch (const std::exception&) {
        group->signal(SIGKILL);  // no thread to wait the grace on
    }
}

// SIGHUP is what a shell gets when its terminal goes away, and SIGCONT lets a stopped group act on
// it. The pump is told as well, and a timer follows for a shell that ignores the hangup.
bool PtyTable::kill(const std::string& id) {
    std::shared_ptr<ProcessGroup> group;
    std::uint64_t generation = 0;
    const bool found = shared_->sessions.with(id, [&](auto& session) {
        session.control.send(KillMessage{});
        group = session.group;
        generation = session.generation;
        if (!group) {
            session.kill_requested = true;  // hung up once it has started
            return;
        }
        group->signal(SIGHUP);
        group->signal(SIGCONT);
    });
    if (!found) return false;
    if (group) start_kill_timer(shared_, id, group, generation);
    return true;
}

void PtyTable::ack(const std::string& id, std::uint32_t count) {
    shared_->sessions.ack(id, count);
}

// Hangs up every session, then waits until the pumps have emptied the table or the grace is over,
// whichever comes first.
void PtyTable::kill_all(std::chrono::milliseconds grace) {
    std::vector<std::shared_ptr<ProcessGroup>> groups;
    shared_->sessions.for_each([&](auto& session) {
        session.control.send(KillMessage{});
        if (!session.group) {
            session.kill_requested = true;
            return;
        }
        session.group->signal(SIGHUP);
        session.group->signal(SIGCONT);
        groups.push_back(session.group);
    });
    const auto deadline = Clock::now() + grace;
    while (Clock::now() < deadline && !shared_->sessions.empty())
        std::this_thread::sleep_for(kPtyPollStep);
    // Groups that have already gone ignore this; it reaches shells and jobs that outlasted the
    // hangup.
    for (const auto& g : groups) g->signal(SIGKILL);
    // Dropping the entries also stops a start still under way: it no longer finds its session and
    // abandons its child.
    shared_->sessions.take_all();
}

}  // namespace vl::process
