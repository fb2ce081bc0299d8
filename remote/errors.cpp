/*
 * Turns failures of sockets, FTP, SSH and SFTP into VlError values in two stages. The *_error_of
 * functions read what libssh recorded and sort it into a kind; the *_failure functions turn a
 * kind, reply code or error code into the final error. Socket failures from FTP and SSH meet in
 * io_failure, so the same errno gives the same label whichever client hit it. Much of the sorting
 * rests on the wording of libssh or the server, and there the order of the tests matters.
 */
#include "remote/errors.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <asio/error.hpp>

#include "core/base.hpp"
#include "core/remote/remote.hpp"

namespace vl::remote {

namespace {

// A label without a case of its own becomes io, and so would a new one until it is listed here.
ErrorCode code_of(Label label) {
    switch (label) {
        case Label::auth:
            return ErrorCode::permissionDenied;
        case Label::key:
        case Label::keyFile:
            return ErrorCode::invalidInput;
        default:
            return ErrorCode::io;
    }
}

// The errno whose system text is `text`, or 0. libssh reports a failed socket only by that
// text.
int errno_of_text(std::string_view text) {
    char buf[256];
    // The returned pointer is compared, not buf: the GNU strerror_r may return a fixed string and
    // leave buf untouched. The match is exact, so a system text with more words around it gives 0.
    for (int e = 1; e < 134; ++e)
        if (text == strerror_r(e, buf, sizeof buf)) return e;
    return 0;
}

}  // namespace

std::string_view to_string(Label label) {
    // Indexed by the enumerator's value, so the names must stay in the order of Label, and a new
    // label needs its name at the same position.
    static constexpr std::string_view kNames[] = {"unreachable", "timeout", "notConnected",
                                                  "tls",         "auth",    "protocol",
                                                  "key",         "keyFile"};
    return kNames[static_cast<std::size_t>(label)];
}

VlError remote_error(Label label, std::string_view detail) {
    return {code_of(label), fmt::format("{}: {}", to_string(label), detail)};
}

VlError cancelled() {
    return {ErrorCode::cancelled, "transfer cancelled"};
}

IoError IoError::early_end() {
    // The eof code makes io_failure choose notConnected, while the text replaces the code's own
    // description: the result reads "notConnected: early eof".
    return {asio::error::make_error_code(asio::error::eof), "early eof"};
}

namespace {

// Asio reports socket errors in a category of its own; they are errno values all the same.
std::error_code as_system(const std::error_code& ec) {
    // Only the category changes, the value stays. Codes from other categories, such as asio's eof,
    // pass through untouched, and io_failure relies on that to recognise eof.
    if (ec.category() == asio::error::get_system_category())
        return {ec.value(), std::system_category()};
    return ec;
}

}  // namespace

std::string IoError::description() const {
    if (!text.empty()) return text;
    return VlError::io(as_system(code)).message;
}

VlError io_failure(const IoError& error) {
    // The tests below use the converted code, so an errno reported by Asio and one recovered from
    // libssh's text are sorted alike.
    const std::error_code ec = as_system(error.code);
    std::string text = error.description();
    auto is = [&](std::errc e) { return ec == std::make_error_condition(e); };
    if (is(std::errc::no_such_file_or_directory) || is(std::errc::connection_refused) ||
        is(std::errc::host_unreachable) || is(std::errc::network_unreachable) ||
        is(std::errc::address_not_available))
        return remote_error(Label::unreachable, text);
    // The connection existed and was lost, unlike the group above, where it never came about. The
    // eof test compares the exact code, because asio's eof is not an errno.
    if (is(std::errc::connection_reset) || is(std::errc::connection_aborted) ||
        is(std::errc::not_connected) || is(std::errc::broken_pipe) ||
        ec == asio::error::make_error_code(asio::error::eof))
        return remote_error(Label::notConnected, text);
    if (is(std::errc::timed_out)) return remote_error(Label::timeout, text);
    // Name lookup failures may carry no errno from the groups above, so their text is searched.
    // This comes after the code tests, so a known errno wins over a word in the text.
    if (text.find("lookup") != std::string::npos || text.find("resolve") != std::string::npos)
        return remote_error(Label::unreachable, text);
    // No label here: the cause is not known to be the connection.
    return {ErrorCode::io, text};
}

std::string describe(const FtpError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // The last branch serves FtpDataConnectionOpen. A new alternative of FtpError would
            // land there too and get its text, so it needs a branch of its own.
            if constexpr (std::is_same_v<T, FtpIo>)
                return e.error.description();
            else if constexpr (std::is_same_v<T, FtpTls>)
                return fmt::format("TLS error: {}", e.text);
            else if constexpr (std::is_same_v<T, FtpReply>)
                return fmt::format("unexpected reply: {}", trim_white_space(lossy_utf8(e.text)));
            else if constexpr (std::is_same_v<T, FtpBadReply>)
                return fmt::format("bad reply: {}", e.description);
            else if constexpr (std::is_same_v<T, FtpBadAddress>)
                return fmt::format("invalid address: {}", e.description);
            else
                return "data connection is already open";
        },
        error);
}

VlError ftp_failure(const FtpError& error, std::string_view path) {
    if (const auto* io = std::get_if<FtpIo>(&error)) return io_failure(io->error);
    if (const auto* tls = std::get_if<FtpTls>(&error)) return remote_error(Label::tls, tls->text);
    // Socket and TLS failures are already handled. Whatever is not a server reply now, such as a
    // bad reply or a bad address, is a protocol error with the text from describe.
    const auto* reply = std::get_if<FtpReply>(&error);
    if (!reply) return remote_error(Label::protocol, describe(error));

    // The reply is whatever bytes the server sent, so it is made valid UTF-8 before it goes into a
    // message.
    std::string text(trim_white_space(lossy_utf8(reply->text)));
    switch (reply->code) {
        case 421:
            return remote_error(Label::notConnected, text);
        case 430:
        case 530:
            return remote_error(Label::auth, text);
        case 550: {
            // Servers word 550 freely; the text tells a refusal from a clash or a missing file.
            std::string lower = base::ascii_lower(text);
            // notFound is the fallback when no word decides. "550 Permission denied" gives
            // permissionDenied, "550 File exists" gives alreadyExists, and "550 File does not
            // exist" stays notFound because of its "not".
            ErrorCode code = ErrorCode::notFound;
            if (lower.find("permission") != std::string::npos ||
                lower.find("denied") != std::string::npos)
                code = ErrorCode::permissionDenied;
            else if (lower.find("exist") != std::string::npos &&
                     lower.find("not") == std::string::npos)
                code = ErrorCode::alreadyExists;
            return {code, text, std::string(path)};
        }
        default:
            return {ErrorCode::io, text, std::string(path)};
    }
}

VlError ssh_failure(const SshError& error) {
    switch (error.kind) {
        case SshError::Kind::io:
            return io_failure(error.io);
        case SshError::Kind::disconnected:
            return remote_error(Label::notConnected, error.text);
        case SshError::Kind::timeout:
            return remote_error(Label::timeout, error.text);
        case SshError::Kind::not_authenticated:
            return remote_error(Label::auth, error.text);
        case SshError::Kind::other:
            break;
    }
    // Reached for Kind::other, the default of SshError, so a failure that nobody sorted is
    // reported as a protocol error.
    return remote_error(Label::protocol, error.text);
}

namespace {

bool session_gone(ssh_session session) {
    // ssh_get_status returns a set of bits, so either closed bit is enough, whatever else is set.
    return (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

// libssh's words for a connection or channel that went away. (It also closes the socket on
// every fatal error, so a closed socket alone does not tell a hang-up from a protocol fault.)
bool names_lost_connection(std::string_view text) {
    // These are prefixes, so the details libssh adds after them do not matter. "Socket error: "
    // matches with any ending, which is why ssh_error_of looks for an errno text first.
    return text.starts_with("Socket error: ") || text.starts_with("Received SSH_MSG_DISCONNECT") ||
           text.starts_with("Remote channel is closed") ||
           text.starts_with("Received EOF while reading sftp packet");
}

}  // namespace

SshError ssh_error_of(ssh_session session) {
    SshError e;
    // Copied into a string of its own, as the text libssh returns belongs to the session.
    e.text = ssh_get_error(session);
    std::string_view text = e.text;
    // A failed connect or socket comes as the system's text, bare or after "Socket error: ".
    constexpr std::string_view kSocket = "Socket error: ";
    std::string_view system_text = text.starts_with(kSocket) ? text.substr(kSocket.size()) : text;
    // "Socket error: Connection reset by peer" loses its prefix, matches ECONNRESET and becomes
    // Kind::io, which io_failure labels notConnected. Were the lost-connection test first, it
    // would swallow this case and the errno with it. A prefix followed by words that are no system
    // text falls through to disconnected.
    if (int errnum = errno_of_text(system_text)) {
        e.kind = SshError::Kind::io;
        // The IoError text stays empty, so the message is made from the code, as for a socket
        // error of the FTP client.
        e.io = IoError{std::error_code(errnum, std::system_category()), {}};
    } else if (text.starts_with("Timeout") || text.find("timed out") != std::string_view::npos) {
        e.kind = SshError::Kind::timeout;
    } else if (names_lost_connection(text) || (text.empty() && session_gone(session))) {
        e.kind = SshError::Kind::disconnected;
    } else if (ssh_get_error_code(session) == SSH_REQUEST_DENIED &&
               text.starts_with("Access denied")) {
        // Both the code and the words are needed: SSH_REQUEST_DENIED also covers refused requests
        // that have nothing to do with the login.
        e.kind = SshError::Kind::not_authenticated;
    }
    return e;
}

std::string_view sftp_status_name(std::uint32_t status) {
    static constexpr std::string_view kNames[] = {
        "Ok",      "Eof",         "No such file",  "Permission denied",
        "Failure", "Bad message", "No connection", "Connection lost"};
    // The table covers 0 to 7, so 3 gives "Permission denied" and 8 gives the fallback.
    return status < std::size(kNames) ? kNames[status] : "Operation unsupported";
}

VlError sftp_failure(const SftpError& error, std::string_view path) {
    switch (error.kind) {
        case SftpError::Kind::status: {
            // A server may send a status without a message; the standard name then stands in, so
            // the error is not blank.
            std::string text =
                error.text.empty() ? std::string(sftp_status_name(error.status)) : error.text;
            switch (error.status) {
                case SSH_FX_NO_SUCH_FILE:
                    return {ErrorCode::notFound, text, std::string(path)};
                case SSH_FX_PERMISSION_DENIED:
                    return {ErrorCode::permissionDenied, text, std::string(path)};
                case SSH_FX_NO_CONNECTION:
                case SSH_FX_CONNECTION_LOST:
                    // These two statuses concern the connection and not the file, so they get a
                    // label and the path is dropped.
                    return remote_error(Label::notConnected, text);
                default:
                    return {ErrorCode::io, text, std::string(path)};
            }
        }
        case SftpError::Kind::transport:
            return remote_error(Label::notConnected, error.text);
        case SftpError::Kind::timeout:
            return remote_error(Label::timeout, "the server did not answer");
        case SftpError::Kind::other:
            break;
    }
    return remote_error(Label::protocol, error.text);
}

SftpError sftp_error_of(sftp_session sftp) {
    SftpError e;
    ssh_session session = sftp->session;
    std::string text = ssh_get_error(session);
    // libssh words a status reply as "SFTP server: <message>" and keeps its code.
    for (std::string_view prefix : {"SFTP server: ", "SFTP server : "}) {
        // "SFTP server: Permission denied" with code 3 becomes status 3 with the text "Permission
        // denied". With the code at SSH_FX_OK the prefix alone is not taken for a status reply,
        // and the whole text is sorted below.
        if (text.starts_with(prefix) && sftp_get_error(sftp) != SSH_FX_OK) {
            e.kind = SftpError::Kind::status;
            e.status = static_cast<std::uint32_t>(sftp_get_error(sftp));
            e.text = text.substr(prefix.size());
            return e;
        }
    }
    e.text = std::move(text);
    // The null test comes first because the two calls after it need a channel.
    bool channel_gone =
        !sftp->channel || ssh_channel_is_closed(sftp->channel) || ssh_channel_is_eof(sftp->channel);
    // A closed channel or session counts only when libssh left no text. With a text that names
    // another fault, the kind stays other and the fault is reported in its own words.
    if (names_lost_connection(e.text) ||
        (e.text.empty() && (session_gone(session) || channel_gone)))
        e.kind = SftpError::Kind::transport;
    return e;
}

}  // namespace vl::remote
