/*
 * Checks how failures of sockets, FTP, SSH and SFTP become VlError values, comparing the message,
 * its label prefix, the code and, where it matters, the path. Most tests walk a table of
 * hand-built errors, so adding a rule means adding a row. The rest provoke real failures on the
 * loopback interface: a port that refuses connections, and a small one-connection server that
 * libssh talks to. Those check that the errors which asio and libssh actually report land under
 * the same labels as the hand-built ones.
 */
#include "remote/errors.hpp"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace errors_test {
namespace {

using namespace vl;
using namespace vl::remote;

// Puts an errno value in the system category, the one in which a number such as ECONNREFUSED (111
// on Linux) has its usual meaning and text.
std::error_code sys(int e) {
    return {e, std::system_category()};
}

TEST(RemoteErrors, LabelsCarryTheirCodes) {
    // The label gives the message its prefix and also selects the code: auth becomes
    // permissionDenied, key and keyFile become invalidInput, and the other labels here share io.
    // Callers can therefore tell those apart only by the prefix.
    const std::tuple<Label, ErrorCode, std::string> cases[] = {
        {Label::unreachable, ErrorCode::io, "unreachable: x"},
        {Label::timeout, ErrorCode::io, "timeout: x"},
        {Label::notConnected, ErrorCode::io, "notConnected: x"},
        {Label::tls, ErrorCode::io, "tls: x"},
        {Label::auth, ErrorCode::permissionDenied, "auth: x"},
        {Label::protocol, ErrorCode::io, "protocol: x"},
        {Label::key, ErrorCode::invalidInput, "key: x"},
        {Label::keyFile, ErrorCode::invalidInput, "keyFile: x"},
    };
    for (const auto& [label, code, message] : cases) {
        EXPECT_EQ(remote_error(label, "x"), VlError(code, message)) << message;
    }
    // Cancelling has a code of its own and a message without any label prefix.
    EXPECT_EQ(cancelled(), VlError(ErrorCode::cancelled, "transfer cancelled"));
}

TEST(RemoteErrors, IoFailuresByKind) {
    // A row with an empty text expects the system's wording plus the errno number, so these
    // strings and numbers hold for Linux. A row with its own text expects that text alone: the
    // lookup rows carry EIO, yet no "(os error 5)" appears. Errors that fit no label, such as
    // EMFILE, keep their plain message without a prefix.
    const std::pair<IoError, std::string> cases[] = {
        {{sys(ECONNREFUSED), {}}, "unreachable: Connection refused (os error 111)"},
        {{sys(EHOSTUNREACH), {}}, "unreachable: No route to host (os error 113)"},
        {{sys(ENETUNREACH), {}}, "unreachable: Network is unreachable (os error 101)"},
        {{sys(EADDRNOTAVAIL), {}}, "unreachable: Cannot assign requested address (os error 99)"},
        {{sys(ENOENT), {}}, "unreachable: No such file or directory (os error 2)"},
        {{sys(ECONNRESET), {}}, "notConnected: Connection reset by peer (os error 104)"},
        {{sys(ECONNABORTED), {}}, "notConnected: Software caused connection abort (os error 103)"},
        {{sys(ENOTCONN), {}}, "notConnected: Transport endpoint is not connected (os error 107)"},
        {{sys(EPIPE), {}}, "notConnected: Broken pipe (os error 32)"},
        {IoError::early_end(), "notConnected: early eof"},
        {{sys(ETIMEDOUT), {}}, "timeout: Connection timed out (os error 110)"},
        {{sys(EIO), "failed to lookup address information"},
         "unreachable: failed to lookup address information"},
        {{sys(EIO), "could not resolve to any address"},
         "unreachable: could not resolve to any address"},
        {{sys(EIO), "Lookup failed"}, "Lookup failed"},  // the test is case-sensitive
        {{sys(EINVAL), "encoded FTP command must not contain CR or LF"},
         "encoded FTP command must not contain CR or LF"},
        {{sys(EMFILE), {}}, "Too many open files (os error 24)"},
    };
    for (const auto& [error, message] : cases) {
        VlError e = io_failure(error);
        EXPECT_EQ(e.message, message);
        // The code stays io whatever the errno was: even ENOENT does not become notFound here,
        // because it concerns the connection and not a remote file.
        EXPECT_EQ(e.code, ErrorCode::io) << message;
        EXPECT_EQ(e.path, std::nullopt) << message;
    }
}

// A loopback port with a bound socket that does not listen refuses connections.
TEST(RemoteErrors, RefusedConnectIsUnreachable) {
    asio::io_context io;
    asio::ip::tcp::socket bound(io);
    bound.open(asio::ip::tcp::v4());
    // Port 0 lets the system pick a free port. The socket stays open until the test ends, so the
    // port cannot be handed to another program before the connect below.
    bound.bind({asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket client(io);
    std::error_code ec;
    // The overload taking an error_code reports the refusal through `ec`; the one without it would
    // throw and end the test early.
    client.connect(bound.local_endpoint(), ec);
    ASSERT_TRUE(ec);
    VlError e = io_failure(ec);
    EXPECT_EQ(e.code, ErrorCode::io);
    EXPECT_TRUE(e.message.starts_with("unreachable: ")) << e.message;
}

TEST(RemoteErrors, FtpFailures) {
    struct Case {
        FtpError error;
        VlError want;
    };
    // Builds a server reply from its code and its full text. The text repeats the number because
    // the expected messages keep it, as in "550 File exists".
    auto reply = [](int code, std::string text) { return FtpError{FtpReply{code, text}}; };
    const std::string p = "/pub/a.txt";
    // `p` is passed with every error, but only rows naming it in the wanted value expect it back:
    // login, connection and protocol failures concern no file. Code 550 is told apart by its
    // words, in any letter case. "File does not exist" must give notFound although it resembles
    // "File exists", and a 550 with no telling words, such as "Failed to open file.", gives
    // notFound too.
    const Case cases[] = {
        {reply(550, "550 Permission denied"),
         {ErrorCode::permissionDenied, "550 Permission denied", p}},
        {reply(550, "550 Access DENIED."), {ErrorCode::permissionDenied, "550 Access DENIED.", p}},
        {reply(550, "550 File exists"), {ErrorCode::alreadyExists, "550 File exists", p}},
        {reply(550, "550 File does not exist"),
         {ErrorCode::notFound, "550 File does not exist", p}},
        {reply(550, "550 Failed to open file."),
         {ErrorCode::notFound, "550 Failed to open file.", p}},
        {reply(530, "530 Login incorrect.\r\n"),
         {ErrorCode::permissionDenied, "auth: 530 Login incorrect."}},
        {reply(430, "430 Invalid username or password"),
         {ErrorCode::permissionDenied, "auth: 430 Invalid username or password"}},
        {reply(421, "421 Timeout."), {ErrorCode::io, "notConnected: 421 Timeout."}},
        // Every line of the reply, trimmed at both ends, invalid bytes replaced.
        {reply(553, "  553-Could not create\r\n553 file \xFF\r\n"),
         {ErrorCode::io, "553-Could not create\r\n553 file \xEF\xBF\xBD", p}},
        {FtpError{FtpTls{"handshake failed"}}, {ErrorCode::io, "tls: handshake failed"}},
        {FtpError{FtpIo{{sys(ECONNRESET), {}}}},
         {ErrorCode::io, "notConnected: Connection reset by peer (os error 104)"}},
        {FtpError{FtpBadReply{"reply is not numeric"}},
         {ErrorCode::io, "protocol: bad reply: reply is not numeric"}},
        {FtpError{FtpBadAddress{"227 (1,2,3)"}},
         {ErrorCode::io, "protocol: invalid address: 227 (1,2,3)"}},
        {FtpError{FtpDataConnectionOpen{}},
         {ErrorCode::io, "protocol: data connection is already open"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ftp_failure(c.error, p), c.want) << c.want.message;
}

TEST(RemoteErrors, SshFailures) {
    using K = SshError::Kind;
    // The three parts are the kind, a text and a socket error. For the io kind the socket error
    // decides the message and the text is dropped, which the word "ignored" would reveal if it
    // leaked through.
    const std::pair<SshError, std::string> cases[] = {
        {{K::io, "ignored", {sys(ECONNREFUSED), {}}},
         "unreachable: Connection refused (os error 111)"},
        {{K::disconnected, "Socket error: disconnected", {}},
         "notConnected: Socket error: disconnected"},
        {{K::timeout, "keepalive time-out", {}}, "timeout: keepalive time-out"},
        {{K::not_authenticated, "Access denied for 'u'", {}}, "auth: Access denied for 'u'"},
        {{K::other, "Protocol mismatch", {}}, "protocol: Protocol mismatch"},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(ssh_failure(error).message, message);
    // Index 3 is the "Access denied" row, so inserting a row above it means changing this index.
    EXPECT_EQ(ssh_failure(cases[3].first).code, ErrorCode::permissionDenied);
}

TEST(RemoteErrors, SftpFailures) {
    using K = SftpError::Kind;
    const std::string p = "/home/u/x";
    // A status with an empty text falls back to the status name, while a text from the server
    // wins: status 2 gives "No such file" or "no such path". Statuses 6 and 7 mean the connection
    // is gone, so they get the notConnected label and lose the path. The timeout row replaces its
    // own text with a fixed one.
    const std::pair<SftpError, VlError> cases[] = {
        {{K::status, 2, ""}, {ErrorCode::notFound, "No such file", p}},
        {{K::status, 2, "no such path"}, {ErrorCode::notFound, "no such path", p}},
        {{K::status, 3, ""}, {ErrorCode::permissionDenied, "Permission denied", p}},
        {{K::status, 4, "Failure"}, {ErrorCode::io, "Failure", p}},
        {{K::status, 1, ""}, {ErrorCode::io, "Eof", p}},
        {{K::status, 6, ""}, {ErrorCode::io, "notConnected: No connection"}},
        {{K::status, 7, "gone"}, {ErrorCode::io, "notConnected: gone"}},
        {{K::status, 11, ""}, {ErrorCode::io, "Operation unsupported", p}},
        {{K::transport, 0, "Received EOF while reading sftp packet size"},
         {ErrorCode::io, "notConnected: Received EOF while reading sftp packet size"}},
        {{K::timeout, 0, "ignored"}, {ErrorCode::io, "timeout: the server did not answer"}},
        {{K::other, 0, "Couldn't parse the SFTP attributes"},
         {ErrorCode::io, "protocol: Couldn't parse the SFTP attributes"}},
    };
    for (const auto& [error, want] : cases) EXPECT_EQ(sftp_failure(error, p), want) << want.message;
    // Each name stands at the index of its status number, so the order matters and the loop bound
    // below must match the array's length.
    const std::string names[] = {"Ok",      "Eof",         "No such file",  "Permission denied",
                                 "Failure", "Bad message", "No connection", "Connection lost"};
    for (std::uint32_t s = 0; s < 8; ++s) EXPECT_EQ(sftp_status_name(s), names[s]);
}

// A one-connection loopback server that hangs up at once, or answers with `reply` and waits for
// the client to close; libssh connects to it for real.
class OneShotServer {
  public:
    // The acceptor is listening once it is constructed, so a client may connect before the thread
    // reaches its accept. The thread starts in the body, after the members it uses have been
    // initialised.
    explicit OneShotServer(std::string reply)
        : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}), reply_(std::move(reply)) {
        thread_ = std::thread([this] {
            std::error_code ec;
            asio::ip::tcp::socket s(io_);
            acceptor_.accept(s, ec);
            if (ec) return;
            if (!reply_.empty()) {
                // Keep the line open until the client gives up, so that it reads the reply.
                asio::write(s, asio::buffer(reply_), ec);
                // The bytes read are thrown away; the loop only waits for the end of the
                // connection, which read_some reports as an error. A failed write leaves `ec` set
                // and skips the loop.
                char sink[256];
                while (!ec) s.read_some(asio::buffer(sink), ec);
            }
            s.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            s.close(ec);
        });
    }
    // With a non-empty reply, the thread returns only after the client has closed its socket, so
    // the client must be gone before this runs or the join waits for it.
    ~OneShotServer() {
        // A connection of our own wakes the accept should the client never have come.
        std::error_code ec;
        asio::ip::tcp::socket wake(io_);
        // If the client did come, the thread is already past its single accept and this connection
        // merely waits unaccepted in the queue.
        wake.connect(acceptor_.local_endpoint(), ec);
        wake.close(ec);
        // The join comes before closing the acceptor, since the thread may still be using it.
        thread_.join();
        acceptor_.close(ec);
    }
    unsigned port() const { return acceptor_.local_endpoint().port(); }

  private:
    // The acceptor is built on this context, so the context must be declared first; members are
    // destroyed in reverse order, which keeps it alive longer than the acceptor.
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::string reply_;
    std::thread thread_;
};

// Makes a real libssh connection attempt that is expected to fail and returns the session's error
// as converted by ssh_failure.
VlError ssh_connect_failure(unsigned port) {
    ssh_session s = ssh_new();
    int no = 0;
    long timeout = 60;
    // Keeps libssh from reading the OpenSSH configuration files of the user or the machine, which
    // could change the outcome of the test.
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    // libssh reads this option through a pointer to long, in seconds, and the port through a
    // pointer to unsigned int, so the variable types must stay as they are.
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    EXPECT_NE(ssh_connect(s), SSH_OK);
    // The error lives in the session, so it has to be converted before ssh_free. The check above
    // is an EXPECT for the same reason: the function goes on and frees the session even when it
    // fails.
    VlError e = ssh_failure(s);
    ssh_free(s);
    return e;
}

TEST(RemoteErrors, LibsshFailuresOfARealSession) {
    {
        asio::io_context io;
        asio::ip::tcp::socket bound(io);  // bound but not listening: connections are refused
        bound.open(asio::ip::tcp::v4());
        bound.bind({asio::ip::address_v4::loopback(), 0});
        VlError e = ssh_connect_failure(bound.local_endpoint().port());
        EXPECT_EQ(e.message, "unreachable: Connection refused (os error 111)");
    }
    {
        // An empty reply makes the server close right after accepting, before any SSH banner. The
        // block around it joins the server's thread before the next case starts.
        OneShotServer hangs_up("");
        VlError e = ssh_connect_failure(hangs_up.port());
        EXPECT_TRUE(e.message.starts_with("notConnected: ")) << e.message;
    }
    {
        // The banner offers only protocol version 1, which libssh does not speak, so the failure
        // must count as a protocol error although the socket itself is still open.
        OneShotServer speaks_ssh1("SSH-1.5-OldServer\r\n");
        VlError e = ssh_connect_failure(speaks_ssh1.port());
        EXPECT_TRUE(e.message.starts_with("protocol: ")) << e.message;
    }
}

}  // namespace
}  // namespace errors_test
