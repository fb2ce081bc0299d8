#pragma once
// Opening an FTP site: the lookup, the control connection in the site's mode, the login, the
// transfer type, the data-connection mode, the feature probe and the home folder. The result
// is a logged-in `FtpConn` for the file operations.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/remote/remote.hpp"
#include "remote/ftp_client.hpp"
#include "remote/refusal.hpp"

namespace vl::remote {

// A recursive delete enters no more folders below its start than this.
inline constexpr std::size_t kMaxDeleteDepth = 256;

struct FtpConn {
    std::unique_ptr<ftp::Client> stream;
    ftp::Clock::time_point last_used;
    bool mlst = false;  // the server lists with MLSD
    bool dead = false;  // known broken: never used again
    // The clock of the freshness check (tests move it).
    std::function<ftp::Clock::time_point()> now = &ftp::Clock::now;
    // The depth bound of a recursive delete (tests lower it, to spare connections).
    std::size_t delete_depth = kMaxDeleteDepth;
};

struct FtpOpened {
    FtpConn conn;
    std::string home;
};

// Sent as the password of an anonymous login when the user gave none.
inline constexpr std::string_view kAnonymousPassword = "anonymous@";

// `known` is only read: a certificate it does not vouch for ends in a `Refusal`. `limits`
// bound every step of the connect and stay with the connection.
Result<std::variant<FtpOpened, Refusal>> ftp_connect(const RemoteSite& site,
                                                     const std::optional<std::string>& secret,
                                                     KnownHosts known,
                                                     const ftp::Limits& limits = {});

}  // namespace vl::remote
