#include "app/services/http_run.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "core/file_io.hpp"
#include "core/http/http.hpp"
#include "core/ipc.hpp"
#include "core/memory.hpp"
#include "platform/spawn.hpp"

namespace vl::app {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The configuration and the header dump reach curl as descriptors with these numbers, so the
// request's credentials never touch the disk or a command line.
constexpr int kConfigFd = 3;
constexpr int kHeaderDumpFd = 4;
constexpr std::size_t kChunk = 65'536;
// Room in front of the body for the reply's head, which then need not move the body.
constexpr std::size_t kHeadRoom = 65'536;
// Room past the kept output for the write that crosses its end: curl writes at most its
// buffer (100 KiB) at once, so a write the file refuses still leaves its offset past the kept
// limit, which tells an overflow from a failure. Small, as it adds to the most memory a run takes.
constexpr std::size_t kWriteSlack = 512 << 10;
// How often curl's progress is looked at while it runs: often while the body streams, less and
// less often while nothing comes.
constexpr int kWatchStreamingMs = 2;
constexpr int kWatchIdleMs = 16;
constexpr std::size_t kStderrKept = 65'536;
// Output from this size on stays in the memory curl wrote it to, framed in place; smaller output
// is copied into the reply.
constexpr std::size_t kShareOutputFrom = 1 << 20;

Result<UniqueFd> memfd(const char* name, unsigned flags) {
    UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | flags));
    if (!fd) return fail(VlError::io(errno));
    return fd;
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(VlError::io(errno));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The configuration in a sealed memory file: curl reads it, nobody can change it.
Result<UniqueFd> config_file(const std::string& text) {
    auto fd = memfd("vl-curl-config", MFD_ALLOW_SEALING);
    if (!fd) return fd;
    if (auto w = write_all(fd->get(), text); !w) return fail(w.error());
    if (::fcntl(fd->get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
        0)
        return fail(VlError::io(errno));
    return fd;
}

Result<std::string> read_whole(int fd) {
    std::string out;
    char buf[kChunk];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(VlError::io(errno));
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

void reap(pid_t pid, int* status = nullptr) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Bytes curl has written to its standard output: it shares the file's offset with us.
std::uint64_t written_past(int fd, std::size_t from) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at > static_cast<off_t>(from) ? static_cast<std::uint64_t>(at) - from : 0;
}

}  // namespace

Result<std::string> HeaderDump::read() const {
    return read_whole(fd_);
}

bool CurlOutcome::exited_with_0() const {
    return wait_status && WIFEXITED(*wait_status) && WEXITSTATUS(*wait_status) == 0;
}

Result<CurlOutcome> run_curl(const CurlRun& run) {
    const auto started = Clock::now();
    if (run.cancel->load()) return fail(run.cancelled);

    auto dump = memfd("vl-curl-headers", 0);
    if (!dump) return fail(dump.error());
    auto config = config_file(run.config);
    if (!config) return fail(config.error());

    // curl writes its output straight into a memory file, behind room for the reply's head: no
    // pipe, no copy, and the file can be handed on as the reply. The file cannot grow past the
    // kept limit and some slack, so output far over the limit never takes more memory than that.
    auto out = SharedBuffer::create(
        "vl-curl-output", kHeadRoom + static_cast<std::size_t>(run.kept_limit) + 1 + kWriteSlack);
    if (!out) return fail(out.error());
    if (::lseek(out->fd(), kHeadRoom, SEEK_SET) < 0) return fail(VlError::io(errno));

    platform::ChildIo io;
    io.pipe_stdin = run.send_body;
    io.pipe_stderr = true;
    io.stdout_fd = out->fd();
    io.handed = {{config->get(), kConfigFd}, {dump->get(), kHeaderDumpFd}};
    auto child = platform::spawn_piped("curl", http::curl_args(kCurlConfigPath), "/", io);
    if (!child) {
        if (child.error() == ENOENT) return fail(ErrorCode::notFound, run.not_found);
        return fail(VlError::io(child.error()));
    }
    config->reset();  // curl holds its own copy now
    const pid_t pid = child->pid;

    std::mutex stdin_mu;
    std::thread writer;
    if (run.send_body)
        writer = std::thread([&stdin_mu, &fd = child->in, body = run.body] {
            // A curl that went away must give EPIPE here, not end this process.
            sigset_t pipe_set;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
            UniqueFd own;
            {
                std::lock_guard lock(stdin_mu);
                own = std::move(fd);
            }
            if (own) (void)write_all(own.get(), body);  // closing it ends curl's input
        });

    std::string stderr_text;
    std::thread err_reader([&stderr_text, fd = child->err.get()] {
        std::string kept;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            auto room = kStderrKept - kept.size();
            kept.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        }
        stderr_text = is_valid_utf8(kept) ? std::move(kept) : std::string();
    });

    // Until curl exits: watch how far it has written (the file's pages ahead of it are made
    // ready on another thread, so its writes only copy), stop it past the kept limit, on cancel,
    // at the deadline or when its output stalls. Its exit wakes the wait at once where the
    // system gives a descriptor for it.
    UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const HeaderDump header_dump(dump->get());
    std::uint64_t received = 0;
    bool overflow = false;
    std::optional<VlError> stop;
    std::optional<int> status;
    int wait_ms = kWatchStreamingMs;
    auto last_growth = started;
    {
        // curl's writes give the file its pages. A thread allocating them ahead of curl
        // (fallocate) held the file's lock while curl waited on it: more CPU, not less time.
        while (!status) {
            int st = 0;
            const pid_t got = ::waitpid(pid, &st, WNOHANG);
            if (got < 0 && errno != EINTR) {
                stop = VlError::io(errno);
                break;
            }
            if (got == pid) status = st;
            const std::uint64_t before = received;
            received = written_past(out->fd(), kHeadRoom);
            // Also after curl's exit: a write the file refused at its end leaves the offset
            // past the kept limit, an overflow whatever the exit status says.
            if (received > run.kept_limit) {
                overflow = true;
                break;
            }
            const auto now = Clock::now();
            if (received > before) {
                last_growth = now;
                if (run.on_output) run.on_output(received, header_dump);
            }
            if (status) break;
            if (run.cancel->load()) {
                stop = run.cancelled;
                break;
            }
            if (now - started > run.deadline ||
                (run.stall.count() > 0 && now - last_growth > run.stall)) {
                stop = VlError(ErrorCode::cancelled, "the request timed out");
                break;
            }
            pollfd pfd{exit_fd.get(), POLLIN, 0};
            wait_ms = received > before ? kWatchStreamingMs : std::min(2 * wait_ms, kWatchIdleMs);
            (void)::poll(&pfd, exit_fd ? 1 : 0, wait_ms);
        }
    }
    if (!status) {
        // The whole group: curl leads its own, and nothing it started may keep its pipes open.
        ::kill(-pid, SIGKILL);
        {
            std::lock_guard lock(stdin_mu);
            child->in.reset();
        }
        reap(pid);
        if (overflow) received = written_past(out->fd(), kHeadRoom);  // all it wrote
    }
    if (writer.joinable()) writer.join();
    err_reader.join();
    if (stop) return fail(std::move(*stop));
    return CurlOutcome{status,
                       overflow,
                       received,
                       std::move(*out),
                       kHeadRoom,
                       std::move(*dump),
                       std::move(stderr_text)};
}

Reply framed_reply(const nlohmann::ordered_json& head, SharedBuffer&& output,
                   std::size_t headroom) {
    if (output.size() - headroom >= kShareOutputFrom &&
        ipc::frame_head_in_room(head, output.data(), headroom))
        return Reply::shared_bytes(std::make_shared<const SharedBuffer>(std::move(output)));
    return Reply::bytes(ipc::byte_frame_in_room(head, std::string(output.view()), headroom));
}

namespace {

struct CurlFailure {
    bool exited_normally;
    int exit_code;
    std::string stderr_text;
};
using RunResult = std::variant<HttpReply, VlError, CurlFailure>;

RunResult run_http(const http::Request& req, std::string_view body, std::string_view user_agent,
                   const CancelFlag& cancel) {
    auto started = Clock::now();
    if (cancel->load()) return http_cancelled();

    http::RunContext ctx{std::string(kCurlHeaderDumpPath), http::make_marker(),
                         std::string(user_agent)};
    const bool sends_body = !body.empty() && req.method != "HEAD";
    const std::uint64_t limit = http::body_limit(req);
    CurlRun run{
        .config = http::curl_config(req, sends_body, ctx),
        .body = body,
        .send_body = sends_body,
        .kept_limit = limit + http::kTrailerAllowance,
        .deadline = std::chrono::milliseconds(http::exit_wait_ms(req)),
        .stall = {},
        .cancel = cancel,
        .cancelled = http_cancelled(),
        .not_found = "curl is not installed: the HTTP client needs it",
        .on_output = {},
    };
    auto outcome = run_curl(run);
    if (!outcome) return outcome.error();
    CurlOutcome& out = *outcome;
    // A curl that finished wrote all of its output, the trailer too, even past the kept limit.
    const bool finished = out.exited_with_0();
    if (!out.overflow && !finished) {
        const int st = *out.wait_status;
        return CurlFailure{WIFEXITED(st), WIFEXITED(st) ? WEXITSTATUS(st) : -1,
                           std::move(out.error_text)};
    }

    auto dump_bytes = out.header_dump().read();
    if (!dump_bytes) return dump_bytes.error();
    const std::string header_text = lossy_utf8(*dump_bytes);

    // The trailer curl prints after the body ends its output. A curl stopped past the kept limit
    // may have printed it too, just before it was stopped: then it is in the output's last bytes.
    const std::uint64_t received = out.written;
    const std::uint64_t searched_from =
        finished || received < http::kTrailerAllowance ? 0 : received - http::kTrailerAllowance;
    auto split = http::split_write_out(
        out.output.view().substr(out.headroom + static_cast<std::size_t>(searched_from),
                                 static_cast<std::size_t>(received - searched_from)),
        ctx.marker);
    std::optional<http::WriteOut> trailer = std::move(split.trailer);
    std::uint64_t body_size = searched_from + split.body.size();
    const bool truncated = !finished || body_size > limit;
    // The body is the front of the kept output: cut it in place.
    const std::uint64_t kept_body = req.method == "HEAD" ? 0 : std::min(body_size, limit);
    if (req.method == "HEAD") body_size = 0;
    if (auto cut = out.output.truncate(out.headroom + static_cast<std::size_t>(kept_body)); !cut)
        return cut.error();
    std::chrono::duration<double> elapsed = Clock::now() - started;
    auto head =
        http::build_response(header_text, trailer, req.url, body_size, truncated, elapsed.count());
    if (!head) return head.error();
    return HttpReply{std::move(*head), std::move(out.output), out.headroom};
}

}  // namespace

VlError http_cancelled() {
    return {ErrorCode::cancelled, "the request was cancelled"};
}

Result<HttpReply> http_request(const http::Request& request, std::string_view body,
                               std::string_view user_agent, const CancelFlag& cancel) {
    if (auto ok = http::validate(request); !ok) return fail(ok.error());
    auto result = run_http(request, body, user_agent, cancel);
    if (auto* f = std::get_if<CurlFailure>(&result);
        f && f->exited_normally && (f->exit_code == 2 || f->exit_code == 4) && request.decompress) {
        // This curl could not undo the content encoding; ask for the body as it is.
        http::Request plain = request;
        plain.decompress = false;
        result = run_http(plain, body, user_agent, cancel);
    }
    if (auto* f = std::get_if<CurlFailure>(&result))
        return fail(http::curl_error(f->exited_normally, f->exit_code, f->stderr_text));
    if (auto* e = std::get_if<VlError>(&result)) return fail(std::move(*e));
    return std::move(std::get<HttpReply>(result));
}

}  // namespace vl::app
