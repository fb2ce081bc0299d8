/*
 * Picks the configuration directory, makes sure it exists and only then gives AppState a store for
 * it, so a failed step returns before AppState is changed.
 */
#include "app/services/setup.hpp"

#include <filesystem>

#include "core/app_info.hpp"
#include "core/instance.hpp"

namespace vl::app {

Result<std::string> install_config_store(AppState& app, const std::optional<std::string>& given) {
    std::string dir;
    if (given) {
        dir = *given;
    } else {
        auto resolved = app_info::config_dir(instance::kAppId);
        if (!resolved) return fail(resolved.error());
        dir = *resolved;
    }
    std::error_code ec;
    // A directory that is already there leaves `ec` clear.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(VlError::io(ec, dir));
    app.install_config(config_store::ConfigStore(dir));
    return dir;
}

}  // namespace vl::app
