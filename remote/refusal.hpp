#pragma once
// The outcome of a connect that stops for the user: a server key or certificate the trusted
// list does not vouch for, or a missing or refused secret. The SFTP and FTP connects share it.

#include <variant>

#include "core/known_hosts.hpp"
#include "core/remote_types.hpp"

namespace vl::remote {

struct HostKeyRefusal {
    RemoteHostKey key;
    HostKeyCheck check;  // unknown, or changed with the fingerprint on file
};

struct Refusal {
    std::variant<HostKeyRefusal, NeedSecret> value;

    // "hostKeyUnknown", "hostKeyChanged" or "needSecret" for the front end.
    RemoteConnectOutcome outcome() const {
        if (const auto* need = std::get_if<NeedSecret>(&value)) return {*need};
        const auto& host = std::get<HostKeyRefusal>(value);
        if (host.check.verdict == HostKeyCheck::Verdict::changed)
            return {HostKeyChanged{host.key, host.check.known}};
        return {HostKeyUnknown{host.key}};
    }
};

}  // namespace vl::remote
