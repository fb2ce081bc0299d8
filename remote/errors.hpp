#pragma once
// How failures of sockets, the FTP client, SSH and SFTP become errors, so that every remote
// operation reports the same situation in the same words. A failure of the connection carries
// a label before its text ("unreachable: ...", "auth: ..."); a failure about one remote file
// carries the server's text and the remote path instead.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/error.hpp"

struct ssh_session_struct;
struct sftp_session_struct;

namespace vl::remote {

// `key`: the key file holds no usable key; `keyFile`: the key file cannot be read at all.
enum class Label { unreachable, timeout, notConnected, tls, auth, protocol, key, keyFile };
std::string_view to_string(Label label);

// "label: detail", with the code the label implies ("auth": permissionDenied, "key" and
// "keyFile": invalidInput, the others io).
VlError remote_error(Label label, std::string_view detail);

// A transfer stopped through its cancel flag.
VlError cancelled();

// An I/O failure of a connection. `text` replaces the code's own description when set.
struct [[nodiscard]] IoError {
    std::error_code code;
    std::string text;

    // The peer closed the stream before the exchange was complete.
    static IoError early_end();
    std::string description() const;
};

VlError io_failure(const IoError& error);
inline VlError io_failure(const std::error_code& code) {
    return io_failure(IoError{code, {}});
}

// The FTP client's errors.
struct FtpIo {
    IoError error;
};
struct FtpTls {
    std::string text;
};
// A reply with an unexpected code; `text` is the whole reply as received, code included.
struct FtpReply {
    int code = 0;
    std::string text;
};
struct FtpBadReply {
    std::string description;
};
struct FtpBadAddress {
    std::string description;
};
struct FtpDataConnectionOpen {};
using FtpError =
    std::variant<FtpIo, FtpTls, FtpReply, FtpBadReply, FtpBadAddress, FtpDataConnectionOpen>;

// The client's own description of the error.
std::string describe(const FtpError& error);
VlError ftp_failure(const FtpError& error, std::string_view path);

// An SSH client failure, sorted into the situations the messages tell apart.
struct [[nodiscard]] SshError {
    enum class Kind {
        io,                 // the connection's socket failed (`io`)
        disconnected,       // the server disconnected, the channel hung up, the socket is gone
        timeout,            // the connection or keepalive time-out passed
        not_authenticated,  // the server refused the login, or no method is left
        other,
    };
    Kind kind = Kind::other;
    std::string text;  // the client's description
    IoError io;
};

VlError ssh_failure(const SshError& error);
// Sorts the error libssh recorded on `session` after a call failed.
SshError ssh_error_of(ssh_session_struct* session);
inline VlError ssh_failure(ssh_session_struct* session) {
    return ssh_failure(ssh_error_of(session));
}

struct [[nodiscard]] SftpError {
    enum class Kind {
        status,     // the server answered with a status other than OK
        transport,  // the channel under the SFTP session failed
        timeout,    // a request went unanswered for the request time-out
        other,      // an unexpected packet, a limit, a fault of the client
    };
    Kind kind = Kind::other;
    std::uint32_t status = 0;
    std::string text;  // the server's status message, or the client's description
};

// "No such file" for 2 and so on; "Operation unsupported" for codes beyond 7.
std::string_view sftp_status_name(std::uint32_t status);
VlError sftp_failure(const SftpError& error, std::string_view path);
// Sorts the error libssh recorded on `sftp` after a request failed: a status reply by the code
// libssh keeps with the server's message, a lost channel or connection by libssh's words for it.
SftpError sftp_error_of(sftp_session_struct* sftp);
inline VlError sftp_failure(sftp_session_struct* sftp, std::string_view path) {
    return sftp_failure(sftp_error_of(sftp), path);
}

}  // namespace vl::remote
