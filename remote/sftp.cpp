#include "remote/sftp.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <openssl/evp.h>

#include "core/file_io.hpp"
#include "core/remote/remote.hpp"
#include "remote/errors.hpp"
#include "remote/sftp_session.hpp"

namespace vl::remote {

void KeyFree::operator()(ssh_key_struct* key) const {
    ssh_key_free(key);
}

namespace {

constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

// Public-key algorithms offered for logins: plain keys only (agent certificates are skipped),
// RSA signing with SHA-512 before SHA-256 when the server announces them, plain "ssh-rsa" last.
constexpr const char* kAcceptedKeyTypes =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
    "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,"
    "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss";

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> unbase64(std::string_view text) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()),
                            static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// An SSH wire string at `pos`; advances past it.
std::optional<std::string_view> wire_string(std::string_view data, std::size_t& pos) {
    if (pos > data.size() || data.size() - pos < 4) return std::nullopt;
    auto b = reinterpret_cast<const unsigned char*>(data.data() + pos);
    std::uint32_t n = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    pos += 4;
    if (data.size() - pos < n) return std::nullopt;
    std::string_view s = data.substr(pos, n);
    pos += n;
    return s;
}

// libssh does not tell an encrypted key from a damaged one, so look: an OpenSSH key whose
// cipher is not "none", or a PEM key marked encrypted.
bool key_is_encrypted(std::string_view text) {
    if (text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos ||
        text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos)
        return true;
    constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
    auto begin = text.find(kBegin);
    if (begin == std::string_view::npos) return false;
    begin += kBegin.size();
    auto end = text.find(kEnd, begin);
    if (end == std::string_view::npos) return false;
    auto raw = unbase64(text.substr(begin, end - begin));
    constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
    if (!raw || !std::string_view(*raw).starts_with(kMagic)) return false;
    std::size_t pos = kMagic.size();
    auto cipher = wire_string(*raw, pos);
    return cipher && *cipher != "none";
}

std::string key_type_name(ssh_key key) {
    switch (ssh_key_type(key)) {
        case SSH_KEYTYPE_SK_ECDSA:
            return "sk-ecdsa-sha2-nistp256@openssh.com";
        case SSH_KEYTYPE_SK_ED25519:
            return "sk-ssh-ed25519@openssh.com";
        case SSH_KEYTYPE_RSA:
            return "ssh-rsa";
        default:
            break;
    }
    const char* name = ssh_key_type_to_char(ssh_key_type(key));
    if (ssh_key_type(key) == SSH_KEYTYPE_ECDSA_P256 ||
        ssh_key_type(key) == SSH_KEYTYPE_ECDSA_P384 ||
        ssh_key_type(key) == SSH_KEYTYPE_ECDSA_P521 || ssh_key_type(key) == SSH_KEYTYPE_ECDSA)
        name = ssh_pki_key_ecdsa_name(key);
    return name ? name : "unknown";
}

std::string_view strip_brackets(std::string_view host) {
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    return host;
}

// Every address of the host in order; the last failure is the one reported.
Result<UniqueFd> dial(std::string_view host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string name(strip_brackets(host));
    int rc = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        if (rc == EAI_SYSTEM)
            return fail(io_failure(std::error_code(errno, std::system_category())));
        if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_ADDRFAMILY)
            return fail(remote_error(Label::unreachable, "could not resolve to any address"));
        return fail(remote_error(Label::unreachable, ::gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    int last = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            last = errno;
            continue;
        }
        int r;
        do r = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            last = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    if (last == 0)
        return fail(remote_error(Label::unreachable, "could not resolve to any address"));
    return fail(io_failure(std::error_code(last, std::system_category())));
}

VlError agent_missing(std::string_view why) {
    return remote_error(Label::auth, "no SSH agent is running (" + std::string(why) + ")");
}

struct AgentList {
    UniqueFd socket;  // ready for the next request
    std::vector<std::string> blobs;
};

// Lists the agent's identities (request 11, answer 12) as key blobs.
Result<AgentList> agent_identities(const std::string& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof addr.sun_path)
        return fail(agent_missing(std::strerror(ENAMETOOLONG)));
    std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ENOENT)
            return fail(agent_missing(
                "Unable to connect to ssh-agent. The environment variable `SSH_AUTH_SOCK` was "
                "set, but it points to a nonexistent file or directory."));
        return fail(agent_missing(std::strerror(errno)));
    }
    auto silent = [](std::string_view why) {
        return remote_error(Label::auth, "the SSH agent did not answer (" + std::string(why) + ")");
    };
    const char request[] = {0, 0, 0, 1, 11};
    if (int err = file_io::write_all(fd.get(), std::string_view(request, sizeof request)); err != 0)
        return fail(silent(std::strerror(err)));
    std::string reply;
    std::size_t want = 4;
    char buf[8192];
    while (reply.size() < want) {
        pollfd p{fd.get(), POLLIN, 0};
        int ready = ::poll(&p, 1, 10'000);
        if (ready == 0) return fail(silent("timed out"));
        if (ready < 0 && errno == EINTR) continue;
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(silent(std::strerror(errno)));
        if (n == 0) return fail(silent("the agent closed the connection"));
        reply.append(buf, static_cast<std::size_t>(n));
        if (want == 4 && reply.size() >= 4) {
            auto b = reinterpret_cast<const unsigned char*>(reply.data());
            std::uint32_t len = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
            if (len > (1u << 20)) return fail(silent("oversized answer"));
            want = 4 + len;
        }
    }
    std::string_view body(reply.data() + 4, want - 4);
    if (body.size() < 5 || body[0] != 12) return fail(silent("unexpected answer"));
    auto b = reinterpret_cast<const unsigned char*>(body.data() + 1);
    std::uint32_t count = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    std::size_t pos = 5;
    std::vector<std::string> blobs;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto blob = wire_string(body, pos);
        auto comment = wire_string(body, pos);
        if (!blob || !comment) return fail(silent("unexpected answer"));
        blobs.emplace_back(*blob);
    }
    return AgentList{std::move(fd), std::move(blobs)};
}

bool is_certificate(std::string_view blob) {
    std::size_t pos = 0;
    auto type = wire_string(blob, pos);
    return type && type->ends_with(kCertSuffix);
}

VlError key_refused(const std::string& user) {
    return remote_error(Label::auth, "the server refused the key of " + user);
}

struct Connector {
    SftpSession& s;
    const KnownHosts& known;
    const RemoteSite& site;
    const std::optional<std::string>& secret;
    PrivateKey key;

    void disconnect() { s.end_session(true); }

    Result<std::variant<Opened, Refusal>> host_key_check() {
        ssh_key server_key = nullptr;
        if (ssh_get_server_publickey(s.ssh, &server_key) != SSH_OK || !server_key)
            return fail(remote_error(Label::protocol, "the server key was refused"));
        PrivateKey owned(server_key);
        // libssh 0.10 keeps its blob export private: the Base64 export is the same bytes.
        char* b64 = nullptr;
        if (ssh_pki_export_pubkey_base64(server_key, &b64) != SSH_OK || !b64)
            return fail(remote_error(Label::protocol, "the server key was refused"));
        auto bytes = unbase64(b64);
        ssh_string_free_char(b64);
        if (!bytes) return fail(remote_error(Label::protocol, "the server key was refused"));
        RemoteHostKey record{site.host, site.port, key_type_name(server_key),
                             fingerprint_of_blob(*bytes)};
        HostKeyCheck check = known.check(record);
        if (check.verdict != HostKeyCheck::Verdict::trusted)
            return Refusal{HostKeyRefusal{std::move(record), std::move(check)}};
        return Opened{};
    }

    // Result: nothing when logged in.
    Result<std::optional<Refusal>> login() {
        int rc = SSH_AUTH_ERROR;
        switch (site.auth) {
            case RemoteAuth::password:
                if (!secret) {
                    disconnect();
                    return Refusal{SecretRefusal{SecretKind::password, false}};
                }
                rc = ssh_userauth_password(s.ssh, nullptr, secret->c_str());
                if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
                    disconnect();
                    return Refusal{SecretRefusal{SecretKind::password, true}};
                }
                break;
            case RemoteAuth::keyFile:
                rc = ssh_userauth_publickey(s.ssh, nullptr, key.get());
                if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
                    disconnect();
                    return fail(key_refused(site.user));
                }
                break;
            case RemoteAuth::agent: {
                auto r = agent_login();
                if (!r) return fail(r.error());
                if (!*r) {
                    disconnect();
                    return fail(key_refused(site.user));
                }
                return std::nullopt;
            }
        }
        if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
        if (rc == SSH_AUTH_AGAIN)
            return fail(remote_error(Label::timeout, "the server did not answer"));
        return fail(ssh_failure(s.ssh));
    }

    // The agent's identities are listed here, so that an empty agent and one holding only
    // certificates are told apart; libssh then offers the plain keys in the agent's order
    // (its ssh_userauth_agent_pubkey takes the legacy key type, which carries RSA and DSA
    // keys only). Certificate types are left out of the accepted types, so they are skipped.
    Result<bool> agent_login() {
        const char* sock = std::getenv("SSH_AUTH_SOCK");
        if (!sock || !is_valid_utf8(sock))
            return fail(agent_missing("Environment variable `SSH_AUTH_SOCK` not found"));
        auto agent = agent_identities(sock);
        if (!agent) return fail(agent.error());
        if (agent->blobs.empty())
            return fail(remote_error(Label::auth, "the SSH agent holds no keys"));
        bool any_plain = false;
        for (const auto& b : agent->blobs) any_plain = any_plain || !is_certificate(b);
        if (!any_plain) return false;
        // libssh goes on on this connection (its own would not be close-on-exec); it closes
        // the socket with the session.
        if (ssh_set_agent_socket(s.ssh, agent->socket.get()) == SSH_OK) agent->socket.release();
        int rc = ssh_userauth_agent(s.ssh, nullptr);
        if (rc == SSH_AUTH_SUCCESS) return true;
        if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return false;
        if (rc == SSH_AUTH_AGAIN)
            return fail(remote_error(Label::timeout, "the server did not answer"));
        std::string text = ssh_get_error(s.ssh);
        if (!ssh_is_connected(s.ssh)) text = "Could not reach the event loop";
        return fail(remote_error(Label::auth, text));
    }

    Result<std::variant<Opened, Refusal>> run() {
        auto fd = dial(site.host, site.port);
        if (!fd) return fail(fd.error());
        s.touch();
        s.ssh = ssh_new();
        if (!s.ssh) return fail(remote_error(Label::protocol, "could not start an SSH session"));
        int raw_fd = fd->release();
        s.set_socket(raw_fd);
        socket_t sock = raw_fd;
        bool no = false;
        std::uint64_t rekey_data = std::uint64_t(1) << 30;
        std::uint32_t rekey_time = 3600;
        long timeout = static_cast<long>(
            std::chrono::ceil<std::chrono::seconds>(s.timing().request_timeout).count());
        // Left at libssh's own values: the channel window (1,280,000 bytes, not 2 MiB), its
        // buffering of channel messages (no count limit) and its Diffie-Hellman group-exchange
        // sizes.
        ssh_options_set(s.ssh, SSH_OPTIONS_FD, &sock);
        ssh_options_set(s.ssh, SSH_OPTIONS_USER, site.user.c_str());
        ssh_options_set(s.ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(s.ssh, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(s.ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        ssh_options_set(s.ssh, SSH_OPTIONS_REKEY_DATA, &rekey_data);
        ssh_options_set(s.ssh, SSH_OPTIONS_REKEY_TIME, &rekey_time);
        ssh_options_set(s.ssh, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(s.ssh, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, kAcceptedKeyTypes);
        if (ssh_connect(s.ssh) != SSH_OK) return fail(ssh_failure(s.ssh));
        s.touch();

        auto checked = host_key_check();
        if (!checked || std::holds_alternative<Refusal>(*checked)) {
            disconnect();
            return checked;
        }
        auto refused = login();
        if (!refused) return fail(refused.error());
        if (*refused) return std::move(**refused);
        s.touch();

        s.sftp = sftp_new(s.ssh);
        if (!s.sftp) return fail(ssh_failure(s.ssh));
        // libssh 0.10 has no limits extension: its own read and write lengths apply.
        s.arm(s.timing().start_timeout);
        if (sftp_init(s.sftp) != SSH_OK) return fail(sftp_failure(s.sftp, "/"));
        s.arm(s.timing().request_timeout);

        std::string home = "/";
        std::string initial(trim_white_space(site.initialDir.value_or("")));
        if (!initial.empty()) {
            char* real = sftp_canonicalize_path(s.sftp, initial.c_str());
            if (!real) return fail(sftp_failure(s.sftp, initial));
            home = normalize(real);
            ssh_string_free_char(real);
        } else if (char* real = sftp_canonicalize_path(s.sftp, ".")) {
            home = normalize(real);
            ssh_string_free_char(real);
        }
        return Opened{nullptr, home};
    }
};

}  // namespace

std::string fingerprint_of_blob(std::string_view blob) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(blob.data(), blob.size(), digest, &n, EVP_sha256(), nullptr);
    std::string b64 = base64(std::string_view(reinterpret_cast<char*>(digest), n));
    while (b64.ends_with('=')) b64.pop_back();
    return "SHA256:" + b64;
}

Result<std::variant<PrivateKey, Refusal>> load_key(const RemoteSite& site,
                                                   const std::optional<std::string>& passphrase) {
    std::string path(trim_white_space(site.keyPath.value_or("")));
    if (path.empty())
        return fail(remote_error(Label::key, "no private key file is set for this site"));
    if (path.find('\0') != std::string::npos) return fail(VlError::io(EINVAL, path));
    // The file is the user's, not the server's: a failure to read it names the file and the
    // system's reason, never a file missing "on the server".
    auto text = file_io::read_all(path, 1 << 20);
    if (!text) {
        const std::string reason = text.error().message;
        return fail(remote_error(Label::keyFile, fmt::format("{}: {}", path, reason)));
    }
    if (!is_valid_utf8(*text))
        return fail(remote_error(Label::key, "the file holds no private key that can be read"));
    bool encrypted = key_is_encrypted(*text);
    if (encrypted && !passphrase) return Refusal{SecretRefusal{SecretKind::passphrase, false}};
    ssh_key key = nullptr;
    int rc = ssh_pki_import_privkey_base64(
        text->c_str(), passphrase ? passphrase->c_str() : nullptr, nullptr, nullptr, &key);
    if (rc == SSH_OK && key) return PrivateKey(key);
    if (encrypted || passphrase) return Refusal{SecretRefusal{SecretKind::passphrase, true}};
    return fail(remote_error(Label::key, "the file holds no private key that can be read"));
}

SftpConn::SftpConn(std::unique_ptr<SftpSession> session) : session_(std::move(session)) {}

SftpConn::~SftpConn() {
    if (session_) session_->stop();
}

bool SftpConn::alive() const {
    return session_->alive();
}

void SftpConn::close() {
    session_->stop();
}

void SftpConn::abort() {
    session_->abort();
}

Result<std::variant<Opened, Refusal>> connect(KnownHosts known, const RemoteSite& site,
                                              const std::optional<std::string>& secret,
                                              const SshTiming& timing) {
    PrivateKey key;
    if (site.auth == RemoteAuth::keyFile) {
        auto loaded = load_key(site, secret);
        if (!loaded) return fail(loaded.error());
        if (auto* r = std::get_if<Refusal>(&*loaded)) return std::move(*r);
        key = std::move(std::get<PrivateKey>(*loaded));
    }
    auto session = std::make_unique<SftpSession>(timing);
    using R = Result<std::variant<Opened, Refusal>>;
    R result = session->run<R>([&]() -> R {
        Connector c{*session, known, site, secret, std::move(key)};
        auto r = c.run();
        if (!r || !std::holds_alternative<Opened>(*r)) session->end_session(false);
        return r;
    });
    if (!result || !std::holds_alternative<Opened>(*result)) return result;
    std::get<Opened>(*result).conn = std::make_shared<SftpConn>(std::move(session));
    return result;
}

}  // namespace vl::remote
