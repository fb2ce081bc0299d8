#pragma once
// What the remote command files share: the connection pool, and a remote path argument as the
// clients need it.

#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/remote_path.hpp"
#include "remote/pool.hpp"

namespace vl::app {

inline remote::RemotePool& pool_of(CallContext& ctx) {
    return ctx.states().remote.pool;
}

// Remote paths arrive as JSON text, where a name that is not UTF-8 is written with `name_text`;
// this gives back its bytes, normalised. A NUL would cut the path short in the SFTP client, which
// names files as C strings, so another file would be touched: it is refused.
inline Result<std::string> remote_path(std::string_view text) {
    if (auto clean = refuse_nul(text); !clean) return fail(clean.error());
    return remote::normalize(remote::name_bytes(text));
}

}  // namespace vl::app
