#pragma once
// What the remote commands share about trust: where the known-hosts file is, and the commands
// that change it or forget a stored secret.

#include <string>

#include "app/dispatcher.hpp"
#include "core/error.hpp"

namespace vl::app {

// The known-hosts file in the configuration directory, resolved afresh for each command.
Result<std::string> known_hosts_path(CallContext& ctx);

// remote_trust_host, remote_forget_host and remote_forget_secret.
void register_remote_trust_commands(CommandTable& table);

}  // namespace vl::app
