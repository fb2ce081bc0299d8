#pragma once
// The outcome of a connect that stops for the user: a server key or certificate the trusted
// list does not vouch for, or a secret to type. The SFTP and FTP connects share it.

#include <variant>

#include "core/remote/remote.hpp"

namespace vl::remote {

struct HostKeyRefusal {
    RemoteHostKey key;
    HostKeyCheck check;  // unknown, or changed with the fingerprint on file
};
struct SecretRefusal {
    SecretKind secret = SecretKind::password;
    bool rejected = false;  // a given secret was refused
};
using Refusal = std::variant<HostKeyRefusal, SecretRefusal>;

// "hostKeyUnknown", "hostKeyChanged" or "needSecret".
RemoteConnectOutcome outcome_of(const Refusal& refusal);

}  // namespace vl::remote
