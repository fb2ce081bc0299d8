/*
 * Speaks FTP over a control connection and one data connection at a time, in the clear or in TLS,
 * with blocking calls built on asynchronous socket operations that `run` drives against a
 * deadline. A client connects, reads the greeting, may secure the connection, and logs in. A
 * transfer then goes through `start_transfer`, then `data_read` or `data_write`, then `finish` or
 * `abandon`. Each command's reply must be read before the next command goes out, or later replies
 * are matched to the wrong commands. A process-wide table of open sockets lets `abort` reach them
 * from another thread.
 */
#include "remote/ftp_client.hpp"

#include <sys/socket.h>

#include <charconv>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <openssl/ssl.h>

#include <fmt/format.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>

namespace vl::remote::ftp {

// One TCP connection, in the clear or in TLS.
class Stream {
  public:
    explicit Stream(asio::io_context& io);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    asio::ip::tcp::socket& socket() { return socket_; }
    FtpStatus connect(const asio::ip::tcp::endpoint& to, Deadline deadline);
    // The TLS handshake as a client, resuming `session` when given.
    FtpStatus handshake(TlsSetup& tls, SSL_SESSION* session, Deadline deadline);
    // True from the moment `handshake` begins, so whether it succeeded is told only by the status
    // that `handshake` returns.
    bool secure() const { return tls_ != nullptr; }
    // Null while the connection is in the clear.
    SSL* ssl() { return tls_ ? tls_->native_handle() : nullptr; }

    // 0 at the end of the stream. A raised `interrupt` closes the socket within 50 ms and
    // fails the call with `interrupted()`.
    FtpResult<std::size_t> read_some(std::span<char> into, Deadline deadline,
                                     const std::atomic<bool>* interrupt = nullptr);
    FtpStatus write_all(std::string_view bytes, Deadline deadline,
                        const std::atomic<bool>* interrupt = nullptr);
    // Ends the sending side (TLS close_notify first), within the deadline; failures ignored.
    void shutdown(Deadline deadline);
    void close();

  private:
    // The context that `run` drives. The control and data streams of a client share it, so its
    // operations run one at a time on the calling thread.
    asio::io_context& io_;
    asio::ip::tcp::socket socket_;
    // Refers to `socket_` and does not own it; being declared after it, the TLS layer is destroyed
    // first.
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls_;
};

// `io` stands first so that it is destroyed last, after the streams and the acceptor that depend
// on it. Its address also serves as the client's identity in the table of open sockets.
struct Client::Sockets {
    asio::io_context io;
    Stream control{io};
    // Set once the control connection is up. Passive mode connects to this address, and active
    // mode accepts connections from no other.
    asio::ip::tcp::endpoint peer;
    // Null between transfers.
    std::unique_ptr<Stream> data;
    // Exists in active mode only, from the announcement of the port until the server's connection
    // has been accepted or the transfer is dropped.
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
};

namespace {

using asio::ip::tcp;

// The open sockets of every client by descriptor, so that `Client::abort` can shut down its own
// from another thread without touching a descriptor that was closed and reused meanwhile: a
// socket leaves the table under the same lock before it is closed.
struct OpenSockets {
    // Guards both containers, and is held across the close or shutdown of a descriptor as well.
    std::mutex mu;
    std::unordered_map<int, const asio::io_context*> owner;
    // Clients whose `abort` was called. An entry stays until the client is destroyed, so sockets
    // opened after the abort are shut down too.
    std::unordered_set<const asio::io_context*> aborted;
};

OpenSockets& open_sockets() {
    static OpenSockets table;
    return table;
}

// Called once a socket is connected or accepted, since it has no descriptor before that. An abort
// that came in meanwhile found nothing to shut down; it is made good here, under the same lock.
void track(const asio::io_context& io, tcp::socket& socket) {
    auto& t = open_sockets();
    std::lock_guard lock(t.mu);
    const int fd = socket.native_handle();
    t.owner[fd] = &io;
    if (t.aborted.contains(&io)) ::shutdown(fd, SHUT_RDWR);
}

// May be called repeatedly: a socket that is already closed has no table entry left to erase, and
// the error from closing is ignored.
void close_socket(tcp::socket& socket) {
    auto& t = open_sockets();
    std::lock_guard lock(t.mu);
    if (socket.is_open()) t.owner.erase(socket.native_handle());
    std::error_code ignored;
    socket.close(ignored);
}

FtpError io_error(const std::error_code& ec) {
    return FtpIo{IoError{ec, {}}};
}

// How often a wait looks at its interrupt flag.
constexpr std::chrono::milliseconds kInterruptPoll{50};

// Runs the asynchronous operation that `start` begins until it completes, the deadline passes
// or `interrupt` is raised; then the socket is closed, which ends the operation with an error
// (timed_out, or operation_canceled for an interrupt).
template <class Start>
std::pair<std::error_code, std::size_t> run(asio::io_context& io, tcp::socket& socket,
                                            Deadline deadline, Start start,
                                            const std::atomic<bool>* interrupt = nullptr) {
    bool done = false;
    std::error_code result;
    std::size_t bytes = 0;
    // The handler writes to locals of this frame by reference, so `run` must not return before it
    // has been called.
    start([&](const std::error_code& ec, std::size_t n) {
        done = true;
        result = ec;
        bytes = n;
    });
    // A context that ran out of work in an earlier call stays stopped, and `run_one` would then
    // return 0 at once without waiting.
    io.restart();
    bool interrupted = false;
    if (interrupt) {
        while (!done) {
            if (interrupt->load()) {
                interrupted = true;
                break;
            }
            // Waits for 50 ms or until the deadline, whichever is nearer: with 20 ms left the
            // slice is 20 ms, so polling does not overshoot the deadline.
            auto slice = Clock::now() + kInterruptPoll;
            if (deadline && *deadline < slice) slice = *deadline;
            io.run_one_until(slice);
            if (io.stopped()) io.restart();
            if (!done && deadline && Clock::now() >= *deadline) break;
        }
    } else if (deadline) {
        // `run_one_until` returns 0 when the deadline passes, which leaves the loop with `done`
        // still false.
        while (!done && io.run_one_until(*deadline) > 0) {
        }
    } else {
        while (!done && io.run_one() > 0) {
        }
    }
    // Closing the socket makes its pending operation complete with an error. The loop then waits
    // for that completion, whose own error is replaced by the reason for giving up.
    if (!done) {
        close_socket(socket);
        io.restart();
        while (!done && io.run_one() > 0) {
        }
        return {std::make_error_code(interrupted ? std::errc::operation_canceled
                                                 : std::errc::timed_out),
                bytes};
    }
    return {result, bytes};
}

// A TLS peer that drops the connection without close_notify gives `stream_truncated`, which counts
// as an end just as in the clear. The end of the data therefore does not prove a whole transfer;
// `finish` looks to the server's closing reply for that.
bool is_end_of_stream(const std::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

std::string tls_text(const std::error_code& ec) {
    std::string text = ec.message();
    return text.empty() ? "handshake failed" : text;
}

// TLS errors come from two categories, OpenSSL's own and that of asio's stream layer. Both are
// reported as `FtpTls`, apart from plain socket errors.
bool is_ssl_category(const std::error_code& ec) {
    return ec.category() == asio::error::get_ssl_category() ||
           ec.category() == asio::ssl::error::get_stream_category();
}

// Accepts "220", "220 Hi" and "220-Hi", but not "2200" or "22 Hi".
bool valid_code(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// For a well-formed reply whose code the caller did not want. The reply has been read in full, so
// by itself this error leaves the control connection in step.
FtpError unexpected(Reply reply) {
    return FtpReply{reply.code, std::move(reply.text)};
}

}  // namespace

FtpError deadline_elapsed() {
    return FtpIo{IoError{std::make_error_code(std::errc::timed_out), "deadline has elapsed"}};
}

FtpError interrupted() {
    return FtpIo{IoError{std::make_error_code(std::errc::operation_canceled), "interrupted"}};
}

// Compares with the portable condition, so an equivalent system error matches as well as the value
// made by `interrupted()`.
bool is_interrupted(const FtpError& error) {
    const auto* io = std::get_if<FtpIo>(&error);
    return io && io->error.code == std::errc::operation_canceled;
}

// Also matches a timeout reported by the system itself, not just an elapsed deadline.
bool is_timeout(const FtpError& error) {
    const auto* io = std::get_if<FtpIo>(&error);
    return io && io->error.code == std::errc::timed_out;
}

// Recognizes the error with which `send` turns down a command containing CR, LF or NUL. Nothing
// has gone out then, so no reply is to be read.
bool is_refused_command(const FtpError& error) {
    const auto* io = std::get_if<FtpIo>(&error);
    return io && io->error.code == std::errc::invalid_argument;
}

// Leaves out the first and the closing line: "211-Features\n UTF8\n211 End" gives just " UTF8",
// and a one-line reply gives nothing. The views point into `text`, so the reply must outlive them.
std::vector<std::string_view> Reply::inner_lines() const {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (first) {
            first = false;
            continue;
        }
        if (rest.empty()) break;  // the closing line
        lines.push_back(line);
    }
    return lines;
}

TlsSetup::TlsSetup()
    : context(std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client)) {}
TlsSetup::~TlsSetup() = default;

SSL_CTX* TlsSetup::native_context() {
    return context->native_handle();
}

// ---- Stream ----

Stream::Stream(asio::io_context& io) : io_(io), socket_(io) {}
Stream::~Stream() {
    close();
}

// The operation has no byte count, so 0 is passed on to fit the handler that `run` expects.
FtpStatus Stream::connect(const tcp::endpoint& to, Deadline deadline) {
    auto [ec, n] = run(io_, socket_, deadline, [&](auto done) {
        socket_.async_connect(to, [done](const std::error_code& e) { done(e, 0); });
    });
    if (ec == std::errc::timed_out) return std::unexpected(deadline_elapsed());
    if (ec) return std::unexpected(io_error(ec));
    track(io_, socket_);
    // Asio opens its sockets close-on-exec; no delay keeps commands from waiting on acks.
    socket_.set_option(tcp::no_delay(true), ec);
    return {};
}

// The names and the session have to be set before the handshake starts. Whether a certificate that
// does not match the host ends the handshake rests with the verify mode of `tls.context`.
FtpStatus Stream::handshake(TlsSetup& tls, SSL_SESSION* session, Deadline deadline) {
    tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *tls.context);
    SSL* ssl = tls_->native_handle();
    asio::error_code ec;
    (void)asio::ip::make_address(tls.host, ec);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An error from the parse means that the host is a name and not a literal address.
    if (ec) {
        // Server names go out by SNI; addresses are matched against the certificate only.
        SSL_set_tlsext_host_name(ssl, tls.host.c_str());
        X509_VERIFY_PARAM_set1_host(param, tls.host.c_str(), tls.host.size());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, tls.host.c_str());
    }
    // Offers the session for resumption; the server may decline, and a full handshake follows.
    if (session) SSL_set_session(ssl, session);
    auto [err, n] = run(io_, socket_, deadline, [&](auto done) {
        tls_->async_handshake(asio::ssl::stream_base::client,
                              [done](const std::error_code& e) { done(e, 0); });
    });
    if (err == std::errc::timed_out) return std::unexpected(deadline_elapsed());
    if (err && is_ssl_category(err)) return std::unexpected(FtpTls{tls_text(err)});
    if (err) return std::unexpected(io_error(err));
    return {};
}

FtpResult<std::size_t> Stream::read_some(std::span<char> into, Deadline deadline,
                                         const std::atomic<bool>* interrupt) {
    auto buffer = asio::buffer(into.data(), into.size());
    auto [ec, n] = run(
        io_, socket_, deadline,
        [&](auto done) {
            if (tls_)
                tls_->async_read_some(buffer, done);
            else
                socket_.async_read_some(buffer, done);
        },
        interrupt);
    // The order matters: an interrupt is told apart first, then the end of the stream becomes a
    // plain 0, and what remains is sorted into timeout, TLS and socket errors.
    if (!ec) return n;
    if (ec == std::errc::operation_canceled) return std::unexpected(interrupted());
    if (is_end_of_stream(ec)) return 0;
    if (ec == std::errc::timed_out) return std::unexpected(deadline_elapsed());
    if (is_ssl_category(ec)) return std::unexpected(FtpTls{tls_text(ec)});
    return std::unexpected(io_error(ec));
}

// The deadline covers the whole of `bytes`, not each send. On failure a part may already have gone
// out, and the count is not reported.
FtpStatus Stream::write_all(std::string_view bytes, Deadline deadline,
                            const std::atomic<bool>* interrupt) {
    auto buffer = asio::buffer(bytes.data(), bytes.size());
    // asio's own condition hands the socket 64 KiB per send; a whole chunk at once takes a
    // quarter of the system calls and wake-ups.
    auto whole = [](const std::error_code& ec, std::size_t) -> std::size_t {
        // The value is the most bytes the next send may take, and 0 stops the write. With no error
        // the write still ends once the buffer is used up.
        return ec ? 0 : std::numeric_limits<std::size_t>::max();
    };
    auto [ec, n] = run(
        io_, socket_, deadline,
        [&](auto done) {
            if (tls_)
                asio::async_write(*tls_, buffer, whole, done);
            else
                asio::async_write(socket_, buffer, whole, done);
        },
        interrupt);
    if (!ec) return {};
    if (ec == std::errc::operation_canceled) return std::unexpected(interrupted());
    if (ec == std::errc::timed_out) return std::unexpected(deadline_elapsed());
    if (is_ssl_category(ec)) return std::unexpected(FtpTls{tls_text(ec)});
    return std::unexpected(io_error(ec));
}

// Closes only the sending direction, so the peer can still send. If the TLS exchange runs into the
// deadline, `run` has already closed the socket, and the call below then fails without effect.
void Stream::shutdown(Deadline deadline) {
    if (!socket_.is_open()) return;
    if (tls_) {
        // Sends close_notify, then waits for the peer's answer or its end of the stream.
        run(io_, socket_, deadline, [&](auto done) {
            tls_->async_shutdown([done](const std::error_code& e) { done(e, 0); });
        });
    }
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

void Stream::close() {
    close_socket(socket_);
}

// ---- Client ----

Client::Client() : sockets_(std::make_unique<Sockets>()) {}
// The sockets leave the table before the context is freed. The abort mark goes too, since a later
// client could get a context at the same address and would be taken for aborted.
Client::~Client() {
    drop_data();
    sockets_->control.close();
    auto& t = open_sockets();
    std::lock_guard lock(t.mu);
    t.aborted.erase(&sockets_->io);
}

// Shuts the sockets down without closing them: a blocked read or write in the owning thread wakes
// up, while the descriptors stay that thread's to close. The client cannot be used for new
// connections afterwards.
void Client::abort() {
    auto& t = open_sockets();
    std::lock_guard lock(t.mu);
    t.aborted.insert(&sockets_->io);
    for (const auto& [fd, io] : t.owner)
        if (io == &sockets_->io) ::shutdown(fd, SHUT_RDWR);
}

FtpStatus Client::connect(const tcp::endpoint& to, Deadline deadline) {
    auto done = sockets_->control.connect(to, deadline);
    if (done) sockets_->peer = to;
    return done;
}

const Client::Endpoint& Client::peer() const {
    return sockets_->peer;
}

bool Client::secure() const {
    return sockets_->control.secure();
}

// Must be the first read on the connection. Only 220 is accepted; any other code is an error.
FtpResult<Reply> Client::greeting(Deadline deadline) {
    auto reply = read_reply(deadline);
    if (!reply) return reply;
    if (reply->code != 220) return std::unexpected(unexpected(std::move(*reply)));
    return reply;
}

// The setup is kept because data connections shake hands with the same context and host. There is
// no earlier session to resume here, hence the null.
FtpStatus Client::secure_control(std::shared_ptr<TlsSetup> tls, Deadline deadline) {
    tls_ = std::move(tls);
    return sockets_->control.handshake(*tls_, nullptr, deadline);
}

// Without a codec the bytes pass through unchanged.
std::string Client::decode(std::string_view bytes) const {
    return codec_ ? codec_->decode(bytes) : std::string(bytes);
}

// Only writes, so the caller has to read the reply. The checks look at the encoded bytes, as those
// are what the server will see.
FtpStatus Client::send(std::string_view command, Deadline deadline) {
    std::string bytes;
    if (codec_) {
        auto encoded = codec_->encode(command);
        if (!encoded) return std::unexpected(FtpIo{std::move(encoded.error())});
        bytes = std::move(*encoded);
    } else {
        bytes = command;
    }
    // A line break inside would end the command early and start another one of the name's
    // choosing; a NUL ends it early on many servers. Nothing is sent, so the connection stays
    // in step.
    auto refuse = [](const char* text) {
        return std::unexpected(
            FtpIo{IoError{std::make_error_code(std::errc::invalid_argument), text}});
    };
    if (bytes.find_first_of("\r\n") != std::string::npos)
        return refuse("encoded FTP command must not contain CR or LF");
    if (bytes.find('\0') != std::string::npos)
        return refuse("encoded FTP command must not contain NUL");
    bytes += "\r\n";
    return sockets_->control.write_all(bytes, bounded(deadline));
}

// Bytes past the line end stay in `inbox_` for the next call: if "220 a\r\n230 b\r\n" arrives in
// one read, this call returns "220 a" and the next one "230 b" without touching the socket.
FtpResult<std::string> Client::read_line(Deadline deadline) {
    char buffer[4096];
    std::size_t scanned = 0;
    for (;;) {
        auto end = inbox_.find('\n', scanned);
        if (end != std::string::npos) {
            std::string line = inbox_.substr(0, end);
            inbox_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // What has been searched holds no line end, so the next pass starts behind it.
        scanned = inbox_.size();
        // Tested only while no line end has been found, so the inbox can exceed the bound by at
        // most one buffer.
        if (inbox_.size() > kMaxReplyLine)
            return std::unexpected(
                FtpBadReply{fmt::format("line longer than {} bytes", kMaxReplyLine)});
        auto n = sockets_->control.read_some(buffer, deadline);
        if (!n) return std::unexpected(n.error());
        // The control connection ended before the line was complete, which is an error here and
        // not an empty line.
        if (*n == 0) return std::unexpected(FtpIo{IoError::early_end()});
        inbox_.append(buffer, *n);
    }
}

// One deadline covers all lines of the reply. After an error the rest of the reply may still be on
// its way, so the connection can no longer be taken as in step.
FtpResult<Reply> Client::read_reply(Deadline deadline) {
    deadline = bounded(deadline);
    auto first = read_line(deadline);
    if (!first) return std::unexpected(first.error());
    if (!valid_code(*first))
        return std::unexpected(FtpBadReply{fmt::format("not a reply: {}", lossy_utf8(*first))});
    Reply reply;
    std::from_chars(first->data(), first->data() + 3, reply.code);
    reply.text = decode(*first);
    if (first->size() > 3 && (*first)[3] == '-') {
        // A reply opened by "220-" ends at a line that starts with "220 " or is just "220". A line
        // such as "230 x" in between belongs to the text.
        const std::string close = first->substr(0, 3) + " ";
        for (std::size_t received = first->size();;) {
            auto line = read_line(deadline);
            if (!line) return std::unexpected(line.error());
            // Counts raw bytes, with one for each line break, so the bound holds whatever the
            // decoding makes of them.
            received += line->size() + 1;
            if (received > kMaxReply)
                return std::unexpected(
                    FtpBadReply{fmt::format("more than {} bytes in one reply", kMaxReply)});
            reply.text += '\n';
            reply.text += decode(*line);
            if (line->starts_with(close) || *line == close.substr(0, 3)) break;
        }
    }
    return reply;
}

// Accepts 2xx and 3xx replies. A 1xx counts as an error because a second reply would follow it;
// commands that start a transfer go through `start_transfer` instead.
FtpResult<Reply> Client::command(std::string_view text, Deadline deadline) {
    deadline = bounded(deadline);
    if (auto sent = send(text, deadline); !sent) return std::unexpected(sent.error());
    auto reply = read_reply(deadline);
    if (!reply) return reply;
    if (reply->code < 200 || reply->code >= 400) return std::unexpected(unexpected(*reply));
    return reply;
}

// A 230 or 202 to USER means that no password is wanted, and none is sent. With 331 or 332 PASS
// follows, and it too must end in 230 or 202; a 332 at that point, asking for an account, is a
// failure.
FtpStatus Client::login(std::string_view user, std::string_view password, Deadline deadline) {
    auto reply = command(fmt::format("USER {}", user), deadline);
    if (!reply) return std::unexpected(reply.error());
    if (reply->code == 230 || reply->code == 202) return {};
    if (reply->code != 331 && reply->code != 332) return std::unexpected(unexpected(*reply));
    reply = command(fmt::format("PASS {}", password), deadline);
    if (!reply) return std::unexpected(reply.error());
    if (reply->code == 230 || reply->code == 202) return {};
    return std::unexpected(unexpected(*reply));
}

// Keeps the first word of each inner line: " REST STREAM" gives "REST". A server without FEAT ends
// in an error, but its reply has been read and the connection remains usable.
FtpResult<std::vector<std::string>> Client::features(Deadline deadline) {
    auto reply = command("FEAT", deadline);
    if (!reply) return std::unexpected(reply.error());
    if (reply->code != 211) return std::unexpected(unexpected(*reply));
    std::vector<std::string> names;
    for (std::string_view line : reply->inner_lines()) {
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        auto end = line.find(' ');
        if (!line.empty()) names.emplace_back(line.substr(0, end));
    }
    return names;
}

FtpResult<std::string> Client::pwd(Deadline deadline) {
    auto reply = command("PWD", deadline);
    if (!reply) return std::unexpected(reply.error());
    if (reply->code != 257) return std::unexpected(unexpected(*reply));
    // 257 "<path>" comment, with a quote inside the path doubled.
    // A 257 that names no folder is the server's answer all the same: the connection is in
    // step, so it counts as a refusal.
    std::string_view text = reply->text;
    auto open = text.find('"');
    if (open == std::string_view::npos) return std::unexpected(unexpected(*reply));
    std::string path;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        // Two quotes in a row stand for one: "/a""b" gives /a"b. A single quote closes the path,
        // and the comment after it is ignored.
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                path += '"';
                ++i;
                continue;
            }
            return path;
        }
        path += text[i];
    }
    // The closing quote never came, so the path may be cut short and is not returned.
    return std::unexpected(unexpected(*reply));
}

void Client::quit() {
    // A courtesy before closing: the connection goes either way, so its answer does not matter.
    if (send("QUIT", within(std::chrono::seconds(5))))
        (void)read_reply(within(std::chrono::seconds(5)));
}

// ---- data connections ----

FtpStatus Client::open_passive(Deadline deadline) {
    std::uint16_t port = 0;
    // PASV has room for only the four bytes of an IPv4 address, so IPv6 needs EPSV, which names
    // just a port.
    if (sockets_->peer.address().is_v6()) {
        auto reply = command("EPSV", deadline);
        if (!reply) return std::unexpected(reply.error());
        if (reply->code != 229) return std::unexpected(unexpected(*reply));
        // 229 Entering Extended Passive Mode (|||port|)
        auto open = reply->text.find('(');
        // Searches from the opening bracket on, so that a stray bracket before it is not taken for
        // the closing one. If there is no opening bracket, the next check refuses the reply.
        auto close = reply->text.find(')', open == std::string::npos ? 0 : open);
        // The shortest valid form is "(|||1|)", with the brackets 6 apart; this also ensures that
        // `inside` is not empty.
        if (open == std::string::npos || close == std::string::npos || close - open < 6)
            return std::unexpected(FtpBadReply{fmt::format("bad EPSV reply: {}", reply->text)});
        std::string_view inside = std::string_view(reply->text).substr(open + 1, close - open - 1);
        // The delimiter need not be "|": whatever character comes first must also fill the other
        // three places.
        char d = inside[0];
        if (inside.size() < 5 || inside[1] != d || inside[2] != d || inside.back() != d)
            return std::unexpected(FtpBadReply{fmt::format("bad EPSV reply: {}", reply->text)});
        // Drops three delimiters in front and one at the end: "|||6446|" has 8 characters, so 4
        // are taken from position 3, giving "6446".
        std::string_view digits = inside.substr(3, inside.size() - 4);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // `port` has 16 bits, so 65536 and above fail in the conversion; trailing characters and
        // port 0 are refused as well.
        if (ec != std::errc() || end != digits.data() + digits.size() || port == 0)
            return std::unexpected(FtpBadAddress{fmt::format("port in {}", reply->text)});
    } else {
        auto reply = command("PASV", deadline);
        if (!reply) return std::unexpected(reply.error());
        if (reply->code != 227) return std::unexpected(unexpected(*reply));
        // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2): six numbers, of which only the port
        // is used.
        std::vector<unsigned> numbers;
        // Skips the reply code, which would otherwise be read as the first of the six numbers.
        std::string_view text = std::string_view(reply->text).substr(3);
        for (std::size_t i = 0; i < text.size();) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                ++i;
                continue;
            }
            unsigned n = 0;
            auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), n);
            // No field can exceed one byte. Clearing the list makes the count check below refuse
            // the whole reply.
            if (ec != std::errc() || n > 255) {
                numbers.clear();
                break;
            }
            numbers.push_back(n);
            i = static_cast<std::size_t>(end - text.data());
            if (numbers.size() == 6) break;
        }
        if (numbers.size() != 6)
            return std::unexpected(FtpBadAddress{fmt::format("bad PASV reply: {}", reply->text)});
        // The high byte comes first: 19 and 137 give 19 * 256 + 137 = 5001.
        port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    }
    // The data connection goes to the host we are talking to, whatever address the reply
    // names: a hostile server could otherwise aim us at other hosts of the user's network.
    auto stream = std::make_unique<Stream>(sockets_->io);
    if (auto c = stream->connect(tcp::endpoint(sockets_->peer.address(), port), deadline); !c)
        return c;
    // Stored only once connected, so a failed attempt leaves no data connection behind.
    sockets_->data = std::move(stream);
    return {};
}

FtpStatus Client::accept_active(Deadline deadline) {
    // Only the server's host may connect; anything else is turned away and we keep waiting.
    auto& net = *sockets_;
    for (;;) {
        // Each round starts with a new stream, since the one before may hold a connection that was
        // turned away.
        net.data = std::make_unique<Stream>(net.io);
        tcp::endpoint from;
        auto [ec, n] = run(net.io, net.data->socket(), deadline, [&](auto done) {
            net.acceptor->async_accept(net.data->socket(), from,
                                       [done](const std::error_code& e) { done(e, 0); });
        });
        if (ec == std::errc::timed_out) {
            std::error_code ignored;
            net.acceptor->close(ignored);
            return std::unexpected(deadline_elapsed());
        }
        if (ec) return std::unexpected(io_error(ec));
        track(net.io, net.data->socket());
        if (from.address() == net.peer.address()) break;
        net.data->close();
    }
    std::error_code ignored;
    // One connection is all a transfer needs, so listening stops as soon as it is there.
    net.acceptor->close(ignored);
    net.acceptor.reset();
    return {};
}

// Can be called in any state, also twice. It closes at once, without close_notify; callers that
// want an orderly end call `shutdown` on the data stream first.
void Client::drop_data() {
    if (sockets_->data) sockets_->data->close();
    sockets_->data.reset();
    if (sockets_->acceptor) {
        std::error_code ignored;
        sockets_->acceptor->close(ignored);
        sockets_->acceptor.reset();
    }
    data_open_ = false;
}

// In passive mode the data connection is made before the command, in active mode after the
// server's first reply. `refused` becomes true only when the server answers the transfer command
// itself with 400 or above; failures in preparing the data connection leave it false.
FtpStatus Client::start_transfer(std::string_view text, Deadline deadline, bool* refused) {
    if (refused) *refused = false;
    if (data_open_) return std::unexpected(FtpDataConnectionOpen{});
    // These flags describe the previous transfer and would steer `finish` wrongly for this one.
    data_stalled_ = false;
    data_interrupted_ = false;
    if (!deadline) deadline = within(limits.phase);
    if (mode_ == DataMode::passive) {
        if (auto opened = open_passive(deadline); !opened) return opened;
    } else {
        // Listen on the address the control connection uses, so the server can reach us.
        std::error_code ec;
        auto& net = *sockets_;
        auto local = net.control.socket().local_endpoint(ec);
        if (ec) return std::unexpected(io_error(ec));
        net.acceptor = std::make_unique<tcp::acceptor>(net.io);
        net.acceptor->open(local.protocol(), ec);
        // Port 0 lets the system choose a free port, which is read back below for the
        // announcement. Each step runs only if the ones before it succeeded.
        if (!ec) net.acceptor->bind(tcp::endpoint(local.address(), 0), ec);
        if (!ec) net.acceptor->listen(1, ec);
        tcp::endpoint listening;
        if (!ec) listening = net.acceptor->local_endpoint(ec);
        if (ec) {
            drop_data();
            return std::unexpected(io_error(ec));
        }
        std::string announce;
        if (local.address().is_v4()) {
            auto bytes = local.address().to_v4().to_bytes();
            // PORT takes the address and port as single bytes: port 5001 goes out as 19,137.
            announce = fmt::format("PORT {},{},{},{},{},{}", bytes[0], bytes[1], bytes[2], bytes[3],
                                   listening.port() >> 8, listening.port() & 0xff);
        } else {
            // The 2 is EPRT's number for IPv6.
            announce = fmt::format("EPRT |2|{}|{}|", local.address().to_string(), listening.port());
        }
        if (auto r = command(announce, deadline); !r) {
            drop_data();
            return std::unexpected(r.error());
        }
    }
    auto sent = send(text, deadline);
    if (!sent) {
        drop_data();
        return sent;
    }
    auto reply = read_reply(within(limits.idle));
    // Only 125 and 150 say that the transfer is starting. Any other reply ends the attempt, and
    // the prepared data connection or listener goes with it.
    if (!reply || (reply->code != 125 && reply->code != 150)) {
        drop_data();
        if (!reply) return std::unexpected(reply.error());
        if (refused) *refused = reply->code >= 400;
        return std::unexpected(unexpected(std::move(*reply)));
    }
    // Accepting waits for the server's go-ahead, as a server that refuses the command has no
    // reason to connect. A connection that arrives earlier is held in the listen queue.
    if (mode_ == DataMode::active) {
        if (auto a = accept_active(deadline); !a) {
            drop_data();
            return a;
        }
    }
    if (protect_data_ && tls_) {
        // Strict servers accept a data connection only when it resumes the control
        // connection's TLS session.
        SSL_SESSION* session = SSL_get1_session(sockets_->control.ssl());
        auto shaken = sockets_->data->handshake(*tls_, session, deadline);
        if (session) SSL_SESSION_free(session);
        if (!shaken) {
            // Closed before the reply is read, so that the server sees the transfer end and
            // answers.
            drop_data();
            // Reads the transfer's closing reply to keep the control connection in step; the
            // handshake's failure is the one to report.
            (void)read_reply(within(limits.phase));
            return shaken;
        }
    }
    data_open_ = true;
    return {};
}

// The idle limit starts anew with each call, so a long transfer may go on as long as bytes keep
// coming. Without a data connection the result is 0, the same as at the end of the data.
FtpResult<std::size_t> Client::data_read(std::span<char> into) {
    if (!sockets_->data) return 0;
    auto n = sockets_->data->read_some(into, within(limits.idle), interrupt_);
    if (!n) note_data_failure(n.error());
    return n;
}

// Without a data connection this is an error, since the bytes would otherwise be lost unnoticed.
FtpStatus Client::data_write(std::string_view bytes) {
    if (!sockets_->data)
        return std::unexpected(io_error(std::make_error_code(std::errc::not_connected)));
    auto written = sockets_->data->write_all(bytes, within(limits.idle), interrupt_);
    if (!written) note_data_failure(written.error());
    return written;
}

// Remembers why the data connection failed, so that `finish` can choose how to end the transfer. A
// failure of another kind sets neither flag.
void Client::note_data_failure(const FtpError& error) {
    if (is_timeout(error)) data_stalled_ = true;
    if (is_interrupted(error)) data_interrupted_ = true;
}

FtpResult<Reply> Client::abandon() {
    // A live server answers at once (426 for a cut transfer as a rule); one that does not
    // within the grace leaves the control connection out of step, and it is closed.
    if (sockets_->data && !data_interrupted_) sockets_->data->shutdown(within(kInterruptGrace));
    drop_data();
    auto reply = read_reply(within(kInterruptGrace));
    // Any reply that arrives in time is returned, whatever its code, and keeps the control
    // connection usable.
    if (!reply) sockets_->control.close();
    return reply;
}

// To be called after the last read or write, also when that failed: it drops the data connection
// and reads the reply still due, without which the next command would get the wrong answer.
FtpResult<Reply> Client::finish() {
    if (data_interrupted_) return abandon();
    if (data_stalled_) {
        // The server let the transfer stall for the whole idle limit; waiting as long again
        // for its final reply would double every stall. Its reply may still come, so the
        // control connection is out of step: it is closed.
        drop_data();
        sockets_->control.close();
        return std::unexpected(deadline_elapsed());
    }
    // For an upload this end of the stream tells the server that the file is complete, so it must
    // come before the wait for the closing reply.
    if (sockets_->data) sockets_->data->shutdown(within(limits.phase));
    drop_data();
    auto reply = read_reply(within(limits.idle));
    if (!reply) return reply;
    // A transfer counts as done only with 226 or 250, even if all its data went through without an
    // error.
    if (reply->code != 226 && reply->code != 250) return std::unexpected(unexpected(*reply));
    return reply;
}

// Puts lines together across reads: the pieces "ab\r\ncd" and "ef\n" give "ab" and "cdef". It does
// not read the server's closing reply, so `finish` or `abandon` must still follow, after an error
// too.
FtpStatus Client::read_lines(const std::function<void(std::string line)>& each) {
    std::string pending;
    std::size_t count = 0;
    std::size_t total = 0;
    // Inside a line already past the bound: its bytes are dropped up to its end.
    bool dropping = false;
    // Lines that are too long to deliver count as well, so they cannot get round the bound on
    // entries.
    auto counted = [&]() -> FtpStatus {
        if (++count > kMaxListingEntries)
            return std::unexpected(
                FtpBadReply{fmt::format("listing of more than {} lines", kMaxListingEntries)});
        return {};
    };
    auto deliver = [&](std::string_view line) -> FtpStatus {
        if (auto c = counted(); !c) return c;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // No parser takes a line this long; it goes alone, the rest of the listing stays.
        if (line.size() > kMaxListingLine) return {};
        each(decode(line));
        return {};
    };
    char buffer[64 * 1024];
    for (;;) {
        auto n = data_read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // Checked before the piece is split, so none of the lines in the piece that crosses the
        // bound is delivered.
        total += *n;
        if (total > kMaxListingBytes)
            return std::unexpected(
                FtpBadReply{fmt::format("listing of more than {} bytes", kMaxListingBytes)});
        std::string_view piece(buffer, *n);
        while (!piece.empty()) {
            auto end = piece.find('\n');
            // The rest of an overlong line is skipped without being stored; the line is counted
            // when its end turns up, and reading goes on normally behind it.
            if (dropping) {
                if (end == std::string_view::npos) break;
                dropping = false;
                piece.remove_prefix(end + 1);
                if (auto c = counted(); !c) return c;
                continue;
            }
            if (end == std::string_view::npos) {
                pending.append(piece);
                // One byte over for the '\r' a line may end with.
                if (pending.size() > kMaxListingLine + 1) {
                    // Gives up what was gathered, so that a line without an end cannot fill the
                    // memory.
                    pending.clear();
                    dropping = true;
                }
                break;
            }
            pending.append(piece.substr(0, end));
            piece.remove_prefix(end + 1);
            // `deliver` gets a view into `pending`, which may therefore be cleared only
            // afterwards.
            auto d = deliver(pending);
            pending.clear();
            if (!d) return d;
        }
    }
    // The data ended inside an overlong line, which still has to be counted.
    if (dropping) return counted();
    // A last line without a line break is delivered like the others. An empty listing never calls
    // `each` and succeeds.
    if (!pending.empty()) return deliver(pending);
    return {};
}

}  // namespace vl::remote::ftp
