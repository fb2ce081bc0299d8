#pragma once
// What the remote command files share: the connection pool, and a remote path argument as the
// clients need it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/dispatcher.hpp"
#include "app/services/remote_files.hpp"
#include "app/services/state.hpp"
#include "core/remote/remote.hpp"

namespace vl::app {

inline remote::RemotePool& pool_of(CallContext& ctx) {
    return ctx.states().remote.pool;
}

// A call that `remote_cancel` can stop: its cancel flag registered under the id the page chose
// for as long as the call runs. Without an id the flag is its own and nothing can raise it.
class Cancellable {
  public:
    Cancellable(remote::RemotePool& pool, std::optional<std::string> id)
        : pool_(pool),
          id_(std::move(id)),
          flag_(id_ ? pool.start_transfer(*id_) : std::make_shared<std::atomic<bool>>(false)) {}
    ~Cancellable() {
        if (id_) pool_.end_transfer(*id_);
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

    const std::shared_ptr<std::atomic<bool>>& flag() const { return flag_; }

  private:
    remote::RemotePool& pool_;
    std::optional<std::string> id_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Remote paths arrive as JSON text, where a name that is not UTF-8 is written with `name_text`;
// this gives back its bytes, normalised. A NUL would cut the path short in the SFTP client, which
// names files as C strings, so another file would be touched: it is refused.
inline Result<std::string> remote_path(std::string_view text) {
    if (auto clean = refuse_nul(text); !clean) return fail(clean.error());
    return remote::normalize(remote::name_bytes(text));
}

}  // namespace vl::app
