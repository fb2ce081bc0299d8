#pragma once
// Configuration directory resolution, migration of the older edition's folder, and the
// single-instance decision.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::instance {

inline constexpr std::string_view kAppId = "io.fennimar.plus";
inline constexpr std::string_view kLegacyAppId = "io.vantorel.editor";

// $XDG_CONFIG_HOME/<id>, else $HOME/.config/<id>; none when neither is set.
std::optional<std::string> default_config_dir(std::string_view id);

bool copy_dir_contents(const std::string& from, const std::string& to, int depth);
bool migrate_legacy_config_dir(const std::string& legacy, const std::string& current);

// True only when settings.json's top-level "app.multiInstance" is exactly "multi".
bool instance_mode(const std::optional<std::string>& settings_text);

struct LockHeldElsewhere {};
struct LockFailed {
    VlError error;
};
class PrimaryLock {
  public:
    static std::variant<PrimaryLock, LockHeldElsewhere, LockFailed> acquire(const std::string& dir);
    int fd() const { return fd_.get(); }

  private:
    explicit PrimaryLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

struct LaunchDecision {
    std::optional<PrimaryLock> lock;  // kept open for the life of the process
    bool install_handover = false;
    bool primary = false;
};

LaunchDecision prepare_launch(bool extra_at_once, const std::optional<std::string>& config_dir);

}  // namespace vl::instance
