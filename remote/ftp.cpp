/*
 * Opens an FTP or FTPS connection up to the point where it can be used for files. ftp_connect
 * looks the host up, connects, secures the control connection if the site asks for it, logs in,
 * sets the transfer type and finds the home folder, in that order. It ends in one of three ways:
 * an FtpOpened with the connection, a Refusal that the user can answer (a certificate or a
 * password), or an error. The TLS verifier and this code share a SeenSlot, through which a
 * rejected certificate gets back here.
 */
#include "remote/ftp.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "core/remote/remote.hpp"
#include "remote/ftp_tls.hpp"

namespace vl::remote {

namespace {

using ftp::is_timeout;
using ftp::kPhaseLimit;
using ftp::within;

// " [::1] " becomes "::1": the brackets around an IPv6 address belong to URL notation and
// getaddrinfo does not take them. Trimming goes first so that the brackets are at the ends.
std::string lookup_host(std::string_view host) {
    std::string_view h = trim_white_space(host);
    while (h.starts_with('[')) h.remove_prefix(1);
    while (h.ends_with(']')) h.remove_suffix(1);
    return std::string(h);
}

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

VlError did_not_answer(std::string_view host) {
    return remote_error(Label::timeout, fmt::format("{} did not answer", host));
}

// The same two codes that ftp_failure labels auth. ftp_connect tests for them first, to ask for a
// password instead of reporting an error.
bool is_login_refusal(const FtpError& e) {
    const auto* reply = std::get_if<FtpReply>(&e);
    return reply && (reply->code == 430 || reply->code == 530);
}

// A step whose failure the connect may pass over: the server answered, and refused.
bool is_refusal(const FtpError& e) {
    return std::holds_alternative<FtpReply>(e);
}

// The first address of `host` (trimmed, brackets removed) within the phase limit.
Result<asio::ip::address> lookup(std::string_view site_host, std::uint16_t port) {
    const std::string host = lookup_host(site_host);
    // getaddrinfo cannot be interrupted: it runs on a thread of its own that is left behind
    // when the limit passes.
    struct Answer {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        int status = 0;
        int errnum = 0;
        std::optional<asio::ip::address> first;
    };
    auto answer = std::make_shared<Answer>();
    std::thread([answer, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type getaddrinfo may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* list = nullptr;
        std::string service = std::to_string(port);
        int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        // Saved at once, since later calls may change errno, and it holds the cause when the
        // status is EAI_SYSTEM.
        int errnum = errno;
        std::optional<asio::ip::address> first;
        if (status == 0 && list) {
            // Only the head of the list is used; later addresses are not tried if the connection
            // to this one fails.
            if (list->ai_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
                asio::ip::address_v4::bytes_type b;
                // Both sides hold the address in network byte order, so the bytes are copied as
                // they are.
                std::memcpy(b.data(), &in->sin_addr, 4);
                first = asio::ip::address_v4(b);
            } else if (list->ai_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(list->ai_addr);
                asio::ip::address_v6::bytes_type b;
                std::memcpy(b.data(), &in6->sin6_addr, 16);
                // The scope id names the interface, without which a link-local address cannot be
                // reached.
                first = asio::ip::address_v6(b, in6->sin6_scope_id);
            }
        }
        if (list) ::freeaddrinfo(list);
        std::lock_guard lock(answer->mu);
        answer->done = true;
        answer->status = status;
        answer->errnum = errnum;
        answer->first = first;
        answer->cv.notify_all();
    }).detach();

    std::unique_lock lock(answer->mu);
    // The flag is tested under the lock, before sleeping and after each wake-up, so an answer that
    // came early is not missed and a spurious wake-up is not taken for one.
    if (!answer->cv.wait_for(lock, kPhaseLimit, [&] { return answer->done; }))
        return fail(remote_error(Label::timeout, fmt::format("looking up {} took too long", host)));
    // A lookup that succeeds with a head entry that is neither IPv4 nor IPv6 leaves `first` empty
    // and also ends here. After this test a status of 0 guarantees an address, which the last line
    // relies on.
    if ((answer->status == 0 && !answer->first) || answer->status == EAI_NODATA)
        return fail(remote_error(Label::unreachable, fmt::format("{} has no address", host)));
    if (answer->status != 0) {
        std::string text = answer->status == EAI_SYSTEM
                               ? std::system_category().message(answer->errnum)
                               : std::string(::gai_strerror(answer->status));
        return fail(remote_error(Label::unreachable, fmt::format("{}: {}", host, text)));
    }
    return *answer->first;
}

}  // namespace

Result<std::variant<FtpOpened, Refusal>> ftp_connect(const RemoteSite& site,
                                                     const std::optional<std::string>& secret,
                                                     KnownHosts known, const ftp::Limits& limits) {
    using Outcome = std::variant<FtpOpened, Refusal>;
    const std::string host = lookup_host(site.host);
    auto address = lookup(site.host, site.port);
    if (!address) return fail(address.error());
    const asio::ip::tcp::endpoint endpoint(*address, site.port);

    auto client = std::make_unique<ftp::Client>();
    client->limits = limits;
    // Each call starts a new limit. Steps that must share one keep the result in `deadline`.
    auto phase = [&] { return within(limits.phase); };
    // A step after the greeting that ran out of time, or any other failure of it.
    auto step_failure = [&](const FtpError& e, std::string_view path) {
        return is_timeout(e) ? did_not_answer(host) : ftp_failure(e, path);
    };
    auto seen = std::make_shared<SeenSlot>();
    // A failure of the connection phases: the certificate the verifier turned away, if any,
    // is what the user must decide on.
    auto phase_failure = [&](const FtpError& e) -> Result<Outcome> {
        // Asked first, because a certificate that was turned away shows up in `e` as a mere
        // connection failure.
        if (auto refusal = refusal_of(*seen)) return Outcome{std::move(*refusal)};
        return fail(ftp_failure(e, "/"));
    };

    if (site.protocol == RemoteProtocol::ftpsImplicit) {
        // `known` is moved in one of two branches of which at most one runs, so it is not used
        // after the move.
        auto tls = tls_connector(site, std::move(known), seen, host);
        if (!tls) return fail(tls.error());
        // The connection, the handshake and the greeting share one limit.
        auto deadline = phase();
        // `opened` keeps the first failure, and each later step runs only while there is none.
        ftp::FtpStatus opened = client->connect(endpoint, deadline);
        if (opened) opened = client->secure_control(*tls, deadline);
        if (opened)
            if (auto g = client->greeting(deadline); !g) opened = std::unexpected(g.error());
        if (!opened) {
            // A timeout is reported as such only when no certificate waits for a decision;
            // otherwise phase_failure returns the Refusal.
            if (is_timeout(opened.error()) && !seen->pending()) return fail(did_not_answer(host));
            return phase_failure(opened.error());
        }
        client->protect_data(true);
        // Implicit servers expect PBSZ and PROT too before protected data connections.
        for (const char* c : {"PBSZ 0", "PROT P"})
            if (auto r = client->command(c, phase()); !r) return phase_failure(r.error());
    } else {
        if (auto c = client->connect(endpoint, phase()); !c) return phase_failure(c.error());
        if (auto g = client->greeting(phase()); !g) {
            if (is_timeout(g.error())) return fail(did_not_answer(host));
            return phase_failure(g.error());
        }
        // Plain FTP skips this block and goes on to the login unencrypted. For explicit FTPS a
        // refused AUTH TLS ends the connect; there is no fall-back to an unencrypted login.
        if (site.protocol == RemoteProtocol::ftpsExplicit) {
            auto tls = tls_connector(site, std::move(known), seen, host);
            if (!tls) return fail(tls.error());
            // One limit covers AUTH TLS, the handshake, PBSZ and PROT. They must keep this order:
            // AUTH is sent in clear text, and the other two commands go over the secured
            // connection.
            auto deadline = phase();
            ftp::FtpStatus upgraded;
            if (auto r = client->command("AUTH TLS", deadline); !r)
                upgraded = std::unexpected(r.error());
            if (upgraded) upgraded = client->secure_control(*tls, deadline);
            for (const char* c : {"PBSZ 0", "PROT P"})
                if (upgraded)
                    if (auto r = client->command(c, deadline); !r)
                        upgraded = std::unexpected(r.error());
            if (!upgraded) {
                if (is_timeout(upgraded.error()) && !seen->pending())
                    return fail(did_not_answer(host));
                return phase_failure(upgraded.error());
            }
            client->protect_data(true);
        }
    }

    // Set before the login, CWD and PWD, the first steps that carry names.
    if (auto codec = name_codec(site.nameEncoding)) client->set_codec(std::move(codec));

    // A stored "anonymous" in any letter case is anonymous; " anonymous" is a named user.
    const bool blank_user = trim_white_space(site.user).empty();
    const bool anonymous = blank_user || ascii_iequals(site.user, "anonymous");
    // Nothing is sent as a login without a password for a named user. The false says that no
    // secret was tried.
    if (!anonymous && !secret) {
        client->quit();
        return Outcome{Refusal{SecretRefusal{SecretKind::password, false}}};
    }
    // A blank user becomes "anonymous", while a stored "Anonymous" is sent as written. A given
    // secret is used even for an anonymous login.
    const std::string user = blank_user ? std::string("anonymous") : site.user;
    const std::string password = secret ? *secret : std::string(kAnonymousPassword);
    if (auto in = client->login(user, password, phase()); !in) {
        if (is_login_refusal(in.error())) {
            client->quit();
            // The flag is true when a stored or typed secret was refused, and false when the
            // built-in anonymous password was.
            return Outcome{Refusal{SecretRefusal{SecretKind::password, secret.has_value()}}};
        }
        return fail(step_failure(in.error(), "/"));
    }

    // Binary type, so that the server sends file bytes unchanged. Unlike FEAT and PWD below, a
    // refusal here ends the connect.
    if (auto t = client->command("TYPE I", phase()); !t) return fail(step_failure(t.error(), "/"));
    client->set_data_mode(site.passive ? ftp::DataMode::passive : ftp::DataMode::active);

    // A refused FEAT or PWD is passed over; a broken connection is not.
    bool mlst = false;
    if (auto features = client->features(phase())) {
        for (const auto& name : *features)
            if (ascii_iequals(name, "MLST")) mlst = true;
    } else if (!is_refusal(features.error())) {
        return fail(step_failure(features.error(), "/"));
    }

    // Comes before PWD, so that the home folder found below is this one. A refused CWD fails the
    // connect and the error carries the folder; a blank setting is skipped.
    if (site.initialDir) {
        std::string folder(trim_white_space(*site.initialDir));
        if (!folder.empty()) {
            if (auto cwd = client->command("CWD " + folder, phase()); !cwd)
                return fail(step_failure(cwd.error(), folder));
        }
    }
    // Stays "/" when the server refuses PWD.
    std::string home = "/";
    if (auto pwd = client->pwd(phase()))
        home = normalize(*pwd);
    else if (!is_refusal(pwd.error()))
        return fail(step_failure(pwd.error(), "/"));

    FtpConn conn;
    // Until here `client` owned the connection, so every earlier return destroys it.
    conn.stream = std::move(client);
    conn.last_used = conn.now();
    conn.mlst = mlst;
    return Outcome{FtpOpened{std::move(conn), std::move(home)}};
}

}  // namespace vl::remote
