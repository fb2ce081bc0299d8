#pragma once
// The folder ".staging" of the plugins folder, where checked packages wait for the user's
// answer, its clean-up, and package bytes read from a local file.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/config_store.hpp"
#include "core/error.hpp"

namespace vl::store {

inline constexpr std::uint64_t kMaxPackageBytes = 50 << 20;
inline constexpr std::chrono::seconds kStaleStagingAge{3600};

// "plugins/.staging", created with its parents (0777 before the umask) when missing.
Result<std::string> staging_root(const config_store::ConfigStore& store);

// Removes every entry of the staging folder that is not named by a pending token and was last
// modified `max_age` ago or more, or in the future, except one that holds the ".previous" a
// failed commit could not put back. Only a plugins folder that cannot be
// resolved or created is an error; what cannot be listed or removed stays.
Status clean_staging(const config_store::ConfigStore& store, std::chrono::nanoseconds max_age,
                     std::span<const std::string> pending_tokens);

// Removes a file, a link (never what it points to) or a whole folder tree; errors are ignored.
void remove_entry(const std::string& path);

// The bytes of the package file at an absolute path, at most 50 MiB.
Result<std::string> package_bytes_from_path(const std::string& path);

}  // namespace vl::store
