#include "remote/refusal.hpp"

namespace vl::remote {

RemoteConnectOutcome outcome_of(const Refusal& refusal) {
    if (auto* s = std::get_if<SecretRefusal>(&refusal)) return {NeedSecret{s->secret, s->rejected}};
    const auto& h = std::get<HostKeyRefusal>(refusal);
    if (h.check.verdict == HostKeyCheck::Verdict::changed)
        return {HostKeyChanged{h.key, h.check.known}};
    return {HostKeyUnknown{h.key}};
}

}  // namespace vl::remote
