#pragma once
// Changing the known-hosts file: each change reads the file afresh, changes its lines and
// writes it whole with the atomic write. The file decides which servers are trusted, so a new
// one is private to the user whatever the umask, and the changes made in this process take
// turns, so two trusts at once never lose a line.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/remote/known_hosts.hpp"
#include "core/remote/types.hpp"

namespace vl::remote {

// Writes `list` as the file at `path`, creating the missing folders first. Takes no turn of
// its own: use it inside a change, or for a file nothing else changes.
Status write_known_hosts(const std::string& path, const KnownHosts& list);

// Files `key` in place of the host's key of the same type. A file that cannot be read is left
// as it is.
Status trust_host(const std::string& path, const RemoteHostKey& key);

// Removes every key of the host; true when a line went. The file is written only then, so a
// missing one is not created.
Result<bool> forget_host(const std::string& path, std::string_view host, std::uint16_t port);

}  // namespace vl::remote
