#include "app/http_run.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "core/file_io.hpp"
#include "core/http_response.hpp"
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
constexpr std::size_t kRead = 1 << 20;
// Room in front of the body for the reply's head, which then need not move the body.
constexpr std::size_t kHeadRoom = 65'536;
// How far ahead of the body's end its memory is faulted in while curl sends it.
constexpr std::size_t kFaultAhead = 16 << 20;
constexpr std::size_t kStderrKept = 65'536;

struct CurlFailure {
    bool exited_normally;
    int exit_code;
    std::string stderr_text;
};
using RunResult = std::variant<HttpReply, VlError, CurlFailure>;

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

// Polls the child; kills it on cancel or when the deadline passes.
std::expected<int, VlError> wait_with_deadline(pid_t pid, Clock::duration deadline,
                                               const CancelFlag& cancel, UniqueFd& stdin_fd,
                                               std::mutex& stdin_mu) {
    auto began = Clock::now();
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(VlError::io(errno));
        if (got == pid) return status;
        bool cancelled = cancel->load();
        if (cancelled || Clock::now() - began > deadline) {
            ::kill(pid, SIGKILL);
            {
                std::lock_guard lock(stdin_mu);
                stdin_fd.reset();
            }
            reap(pid);
            return std::unexpected(cancelled
                                       ? http_cancelled()
                                       : VlError(ErrorCode::cancelled, "the request timed out"));
        }
        std::this_thread::sleep_for(5ms);
    }
}

RunResult run_curl(const http::Request& req, std::string_view body, std::string_view user_agent,
                   const CancelFlag& cancel) {
    auto started = Clock::now();
    if (cancel->load()) return http_cancelled();

    auto dump = memfd("vl-curl-headers", 0);
    if (!dump) return dump.error();
    http::RunContext ctx{"/dev/fd/" + std::to_string(kHeaderDumpFd), http::make_marker(),
                         std::string(user_agent)};
    const bool sends_body = !body.empty() && req.method != "HEAD";
    auto config = config_file(http::curl_config(req, sends_body, ctx));
    if (!config) return config.error();

    platform::ChildIo io;
    io.pipe_stdin = sends_body;
    io.pipe_stdout = true;
    io.pipe_stderr = true;
    io.handed = {{config->get(), kConfigFd}, {dump->get(), kHeaderDumpFd}};
    auto child = platform::spawn_piped(
        "curl", http::curl_args("/dev/fd/" + std::to_string(kConfigFd)), "/", io);
    if (!child) {
        if (child.error() == ENOENT)
            return VlError(ErrorCode::notFound, "curl is not installed: the HTTP client needs it");
        return VlError::io(child.error());
    }
    config->reset();  // curl holds its own copy now
    const pid_t pid = child->pid;
    if (!child->out) {
        ::kill(pid, SIGKILL);
        reap(pid);
        return VlError(ErrorCode::internal, "no stdout");
    }

    // A deeper pipe lets curl write on while a chunk is handed over; failure costs only speed.
    (void)::fcntl(child->out.get(), F_SETPIPE_SZ, 1 << 20);

    std::mutex stdin_mu;
    std::thread writer;
    if (sends_body)
        writer = std::thread([&stdin_mu, &fd = child->in, body] {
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

    const std::uint64_t limit = http::body_limit(req);
    const std::uint64_t kept_limit = limit + http::kTrailerAllowance;
    std::uint64_t received = 0;
    bool overflow = false;
    std::optional<VlError> stop;
    // curl's output is read straight into the reply's buffer, behind room for the reply's head.
    // Only the pages the output reaches are touched; the rest stays address space. One byte past
    // the kept limit tells an overflow from output that fills it exactly.
    const std::size_t capacity = kHeadRoom + static_cast<std::size_t>(kept_limit) + 1;
    std::string kept;
    kept.resize_and_overwrite(capacity, [&](char* buf, std::size_t) {
        memory::prefer_huge_pages(buf, capacity);
        memory::PagesAhead pages(buf, capacity, kFaultAhead);
        const int fd = child->out.get();
        std::size_t size = kHeadRoom;
        while (!stop) {
            if (cancel->load()) {
                stop = http_cancelled();
                break;
            }
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, 30);
            if (ready < 0 && errno != EINTR) stop = VlError::io(errno);
            if (ready <= 0) continue;
            const ssize_t n = ::read(fd, buf + size, std::min(capacity - size, kRead));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) stop = VlError::io(errno);
            if (n <= 0) break;
            size += static_cast<std::size_t>(n);
            pages.reached(size);
            received += static_cast<std::uint64_t>(n);
            if (received > kept_limit) {
                overflow = true;
                break;
            }
        }
        return std::min(size, capacity - 1);
    });

    auto join_all = [&] {
        if (writer.joinable()) writer.join();
        err_reader.join();
    };
    if (stop || overflow) {
        ::kill(pid, SIGKILL);
        reap(pid);
        join_all();
        if (stop) return *stop;
    } else {
        auto status = wait_with_deadline(pid, std::chrono::milliseconds(http::exit_wait_ms(req)),
                                         cancel, child->in, stdin_mu);
        if (writer.joinable()) writer.join();
        err_reader.join();
        if (!status) return status.error();
        if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            return CurlFailure{WIFEXITED(*status), WIFEXITED(*status) ? WEXITSTATUS(*status) : -1,
                               std::move(stderr_text)};
    }

    auto dump_bytes = read_whole(dump->get());
    if (!dump_bytes) return dump_bytes.error();
    const std::string header_text = lossy_utf8(*dump_bytes);

    std::optional<http::WriteOut> trailer;
    std::uint64_t body_size;
    bool truncated;
    if (overflow) {
        truncated = true;
        body_size = received;
    } else {
        auto split = http::split_write_out(std::string_view(kept).substr(kHeadRoom), ctx.marker);
        trailer = std::move(split.trailer);
        body_size = split.body.size();
        truncated = body_size > limit;
    }
    // The body is the front of the kept output: cut it in place.
    kept.resize(kHeadRoom + std::min<std::uint64_t>(body_size, limit));
    if (req.method == "HEAD") {
        kept.resize(kHeadRoom);
        body_size = 0;
    }
    std::chrono::duration<double> elapsed = Clock::now() - started;
    auto head =
        http::build_response(header_text, trailer, req.url, body_size, truncated, elapsed.count());
    if (!head) return head.error();
    return HttpReply{std::move(*head), std::move(kept), kHeadRoom};
}

}  // namespace

VlError http_cancelled() {
    return {ErrorCode::cancelled, "the request was cancelled"};
}

Result<HttpReply> http_request(const http::Request& request, std::string_view body,
                               std::string_view user_agent, const CancelFlag& cancel) {
    if (auto ok = http::validate(request); !ok) return fail(ok.error());
    auto result = run_curl(request, body, user_agent, cancel);
    if (auto* f = std::get_if<CurlFailure>(&result);
        f && f->exited_normally && (f->exit_code == 2 || f->exit_code == 4) && request.decompress) {
        // This curl could not undo the content encoding; ask for the body as it is.
        http::Request plain = request;
        plain.decompress = false;
        result = run_curl(plain, body, user_agent, cancel);
    }
    if (auto* f = std::get_if<CurlFailure>(&result))
        return fail(http::curl_error(f->exited_normally, f->exit_code, f->stderr_text));
    if (auto* e = std::get_if<VlError>(&result)) return fail(std::move(*e));
    return std::move(std::get<HttpReply>(result));
}

}  // namespace vl::app
