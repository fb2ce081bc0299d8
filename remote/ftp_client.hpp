#pragma once
// Our FTP client on Asio: one control connection with its replies, and one data connection at a
// time (passive, extended passive or active) for listings and byte streams. Calls block the
// calling thread; each takes an optional deadline, and none waits beyond the connection's
// `Limits`. The control and data streams can be wrapped
// in TLS (`TlsSetup`) and command and reply texts can pass through a name encoding
// (`NameCodec`).

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "remote/errors.hpp"

// Asio is declared here only and included by the .cpp files that use it: parsing it is most of
// the compile of every file that includes this one.
namespace asio {
class io_context;
namespace ip {
class tcp;
template <typename InternetProtocol>
class basic_endpoint;
}  // namespace ip
namespace ssl {
class context;
}  // namespace ssl
}  // namespace asio

namespace vl::remote::ftp {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

template <class T>
using FtpResult = Expected<T, FtpError>;
using FtpStatus = Expected<void, FtpError>;

// The time limit of every connect phase, and of opening a data connection.
inline constexpr std::chrono::seconds kPhaseLimit{20};
inline Deadline within(Clock::duration limit) {
    return Clock::now() + limit;
}

// The time limits of one connection; no wait on the server goes without one.
struct Limits {
    // Each phase of the connect (and each of its commands), and opening a data connection.
    Clock::duration phase = kPhaseLimit;
    // How long a data transfer may stall, and a reply to an operation's command be awaited.
    Clock::duration idle = std::chrono::seconds(60);
};

// Bounds on what a server may send; past them it is not speaking FTP and is refused.
inline constexpr std::size_t kMaxReplyLine = 64 * 1024;
inline constexpr std::size_t kMaxReply = 1024 * 1024;  // all lines of a multi-line reply
// A listing line longer than this is no entry the parsers would take: it is dropped alone.
inline constexpr std::size_t kMaxListingLine = 64 * 1024;
inline constexpr std::size_t kMaxListingEntries = 1'000'000;
// All bytes of one listing, dropped lines included, so a line without end cannot run forever.
inline constexpr std::size_t kMaxListingBytes = 512 * 1024 * 1024;

// A timed-out connection error: «timeout: deadline has elapsed» once mapped.
FtpError deadline_elapsed();
bool is_timeout(const FtpError& error);
// A data connection cut because the client's interrupt flag was raised.
FtpError interrupted();
bool is_interrupted(const FtpError& error);
// How long the final reply of a transfer cut by an interrupt is awaited.
inline constexpr std::chrono::milliseconds kInterruptGrace{1000};
// A command refused before anything was sent (a name the command cannot carry, or one the name
// encoding cannot write): the connection stays usable.
bool is_refused_command(const FtpError& error);

struct Reply {
    int code = 0;
    std::string text;  // every line of the reply, code included, joined by "\n"

    // The lines after the first and before the last of a multi-line reply.
    std::vector<std::string_view> inner_lines() const;
};

// Converts command texts to bytes and reply and listing bytes to text. Without one, bytes pass
// unchanged (UTF-8).
class NameCodec {
  public:
    virtual ~NameCodec() = default;
    virtual std::string decode(std::string_view bytes) const = 0;
    // Fails with the connection error the command that needed it reports.
    virtual Expected<std::string, IoError> encode(std::string_view text) const = 0;
};

// The TLS side of one connect: the client context and the name its certificates are checked
// against.
struct TlsSetup {
    TlsSetup();
    ~TlsSetup();
    TlsSetup(const TlsSetup&) = delete;
    TlsSetup& operator=(const TlsSetup&) = delete;

    // The client context, for its settings.
    SSL_CTX* native_context();

    std::unique_ptr<asio::ssl::context> context;
    std::string host;                // the lookup host: SNI and the certificate's name or address
    std::shared_ptr<void> verifier;  // kept alive as long as the context calls it
};

enum class DataMode { passive, active };

class Client {
  public:
    using Endpoint = asio::ip::basic_endpoint<asio::ip::tcp>;

    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    FtpStatus connect(const Endpoint& to, Deadline deadline);
    // Reads the greeting (220).
    FtpResult<Reply> greeting(Deadline deadline);
    // TLS on the control connection from here on; data connections follow after `protect_data`.
    FtpStatus secure_control(std::shared_ptr<TlsSetup> tls, Deadline deadline);
    void protect_data(bool on) { protect_data_ = on; }
    void set_codec(std::shared_ptr<const NameCodec> codec) { codec_ = std::move(codec); }
    const NameCodec* codec() const { return codec_.get(); }
    void set_data_mode(DataMode mode) { mode_ = mode; }

    // Text of the reply as decoded by the codec.
    std::string decode(std::string_view bytes) const;

    // Without a deadline, the calls below wait `limits.idle` at most.

    // Sends one command (without its line end). A command that holds CR, LF or NUL once
    // encoded is refused before anything is sent.
    FtpStatus send(std::string_view command, Deadline deadline = std::nullopt);
    FtpResult<Reply> read_reply(Deadline deadline = std::nullopt);
    // Sends and reads the reply; a reply outside 200..399 is an FtpReply error.
    FtpResult<Reply> command(std::string_view command, Deadline deadline = std::nullopt);

    // USER, then PASS when asked for.
    FtpStatus login(std::string_view user, std::string_view password, Deadline deadline);
    // The feature names of FEAT (the first word of each line).
    FtpResult<std::vector<std::string>> features(Deadline deadline = std::nullopt);
    // The folder PWD names, as the server wrote it.
    FtpResult<std::string> pwd(Deadline deadline = std::nullopt);
    void quit();
    // From any thread: shuts down the control and data sockets, now and any opened later, so
    // that a call blocked on them returns at once and every later call fails.
    void abort();

    // Starts a transfer: opens the data connection and sends `command` (RETR, STOR, LIST,
    // MLSD). Then read or write, and always `finish`. `refused`, when given, tells whether the
    // server's reply to `command` itself refused it (no data connection carried a byte).
    FtpStatus start_transfer(std::string_view command, Deadline deadline = std::nullopt,
                             bool* refused = nullptr);
    // Each read or write waits `limits.idle` at most, and ends within 50 ms of the interrupt
    // flag being raised (a transfer's cancel flag), cutting the data connection.
    FtpResult<std::size_t> data_read(std::span<char> into);
    FtpStatus data_write(std::string_view bytes);
    void set_interrupt(const std::atomic<bool>* flag) { interrupt_ = flag; }
    // Closes the data connection and reads the final reply (226 or 250 expected). After a
    // stalled data connection no reply is awaited: the control connection is closed too; after
    // an interrupted one it is closed when the reply does not come within kInterruptGrace.
    FtpResult<Reply> finish();
    // Ends a transfer that is given up (cancelled): the data connection is shut down and the
    // final reply awaited for kInterruptGrace each at most, so a server that stopped answering
    // is not waited for; the control connection is closed when the reply does not come.
    FtpResult<Reply> abandon();
    // A whole listing: each line (without its line end) through the codec; a line or a
    // listing past the bounds above is refused.
    FtpStatus read_lines(const std::function<void(std::string line)>& each);

    // The control connection's peer, the only host data connections may reach.
    const Endpoint& peer() const;
    bool secure() const;
    Limits limits;

  private:
    Deadline bounded(Deadline deadline) const { return deadline ? deadline : within(limits.idle); }
    FtpResult<std::string> read_line(Deadline deadline);
    // Connects the data connection to the port the server names.
    FtpStatus open_passive(Deadline deadline);
    FtpStatus accept_active(Deadline deadline);
    void drop_data();
    void note_data_failure(const FtpError& error);

    // The control and data connections and the loop they run on.
    struct Sockets;
    std::unique_ptr<Sockets> sockets_;
    std::string inbox_;
    std::shared_ptr<TlsSetup> tls_;
    bool protect_data_ = false;
    std::shared_ptr<const NameCodec> codec_;
    DataMode mode_ = DataMode::passive;
    bool data_open_ = false;
    bool data_stalled_ = false;
    bool data_interrupted_ = false;
    const std::atomic<bool>* interrupt_ = nullptr;
};

}  // namespace vl::remote::ftp
