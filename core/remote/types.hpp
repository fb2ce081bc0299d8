#pragma once
// The records shared by the SFTP and FTP clients, the connection pool and the front end: the
// site the front end sends with every connect, the connect request and its outcome, a listing
// row, a server's key, and a transfer's progress event. Readers answer the reader's own message
// ("missing field `host`"); the commands wrap it in their argument error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::remote {

enum class RemoteProtocol { sftp, ftp, ftpsExplicit, ftpsImplicit };
enum class RemoteAuth { password, keyFile, agent };

std::string_view to_string(RemoteProtocol p);
std::string_view to_string(RemoteAuth a);
Result<RemoteProtocol> protocol_from_json(const nlohmann::json& j);
Result<RemoteAuth> auth_from_json(const nlohmann::json& j);

// File names on FTP servers are in this encoding unless the site names another.
inline constexpr std::string_view kDefaultNameEncoding = "utf-8";

struct RemoteSite {
    std::string id;
    std::string name;
    RemoteProtocol protocol = RemoteProtocol::sftp;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    RemoteAuth auth = RemoteAuth::password;
    std::optional<std::string> keyPath;
    std::optional<std::string> initialDir;  // bytes: read through `name_bytes`
    bool passive = true;
    std::string nameEncoding{kDefaultNameEncoding};
    bool savePassword = false;

    // An object, or an array of the fields in this order (the last five may be left off).
    static Result<RemoteSite> from_json(const nlohmann::json& j);
    bool operator==(const RemoteSite&) const = default;
};

struct RemoteConnectRequest {
    RemoteSite site;
    std::optional<std::string> secret;  // a password or passphrase the user just typed
    bool remember = false;              // store that secret in the keychain

    static Result<RemoteConnectRequest> from_json(const nlohmann::json& j);
};

// A key (or an FTPS certificate) that a server presented.
struct RemoteHostKey {
    std::string host;  // as the user entered it
    std::uint16_t port = 0;
    std::string keyType;      // the SSH algorithm name, or "x509"
    std::string fingerprint;  // "SHA256:" and the unpadded Base64 digest

    static Result<RemoteHostKey> from_json(const nlohmann::json& j);
    nlohmann::ordered_json to_json() const;
    bool operator==(const RemoteHostKey&) const = default;
};

// What a connect did with the keychain.
enum class KeychainUse { none, used, saved, unavailable };
enum class SecretKind { password, passphrase };

struct Connected {
    std::string home;  // bytes, written through `name_text`
    KeychainUse keychain = KeychainUse::none;
};
struct HostKeyUnknown {
    RemoteHostKey hostKey;
};
struct HostKeyChanged {
    RemoteHostKey hostKey;
    std::string knownFingerprint;
};
struct NeedSecret {
    SecretKind secret = SecretKind::password;
    bool rejected = false;  // a given secret was refused
};

// The reply of a connect, written with its "kind" first.
struct RemoteConnectOutcome {
    std::variant<Connected, HostKeyUnknown, HostKeyChanged, NeedSecret> value;

    nlohmann::ordered_json to_json() const;
};

enum class EntryKind { file, dir, symlink, other };
std::string_view to_string(EntryKind k);

// One row of a remote folder listing; every key is written, absent values as null. The name,
// the path and the link target are the server's bytes, written through `name_text`.
struct RemoteEntry {
    std::string name;
    std::string path;
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;
    std::optional<double> mtimeMs;
    std::optional<std::string> permissions;
    std::optional<std::uint32_t> mode;  // at most 0o7777
    std::optional<std::string> linkTarget;
    bool targetIsDir = false;

    // Appends the row as compact JSON text: a listing of many thousands of rows is written
    // without building a JSON tree first.
    void append_json(std::string& out) const;
    nlohmann::ordered_json to_json() const;
    bool operator==(const RemoteEntry&) const = default;
};

// The progress of an upload or download: bytes moved so far and the size when known.
struct RemoteTransferEvent {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;

    nlohmann::ordered_json to_json() const;
};

}  // namespace vl::remote
