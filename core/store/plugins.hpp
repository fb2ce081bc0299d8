#pragma once
// Installed plugins: one folder per plugin under "plugins" in the configuration directory. Every
// answer about a plugin's files stays inside that plugin's folder.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_store.hpp"
#include "core/error.hpp"

namespace vl::plugins {

inline constexpr std::size_t kMaxFiles = 4000;
// Folders below this depth (the plugin folder is depth 0) are not read.
inline constexpr int kMaxDepth = 16;
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t{64} << 20;

// 2 to 80 bytes of segments of a-z and 0-9, split by "-" and "."; invalidInput otherwise.
Status check_id(std::string_view id);

// The path of "plugins/{id}", after check_id; touches no file.
Result<std::string> plugin_dir(const config_store::ConfigStore& store, std::string_view id);

// The path of "plugins", created with any missing parents (0777 before the umask).
Result<std::string> ensure_plugins_dir(const config_store::ConfigStore& store);

// The ids of the installed plugins in byte order; entries that are no folder (links followed)
// or whose name is no valid id are left out. A missing plugins folder has none.
Result<std::vector<std::string>> list_plugin_ids(const config_store::ConfigStore& store);

struct PluginFile {
    std::string path;  // relative to the plugin folder, "/"-separated, built from link names
    std::uint64_t size = 0;
    bool operator==(const PluginFile&) const = default;
};

// Called with the relative path of each folder the listing reads ("" for the plugin folder).
using FolderVisit = std::function<void(std::string_view relative)>;

// The plugin's regular files in byte order of their paths, links followed as long as they stay
// inside the plugin folder; names beginning with "." are left out.
Result<std::vector<PluginFile>> list_plugin_files(const config_store::ConfigStore& store,
                                                  std::string_view id,
                                                  const FolderVisit& on_folder = {});

// The bytes of one file of the plugin; `path` is relative to the plugin folder.
Result<std::string> read_plugin_file(const config_store::ConfigStore& store, std::string_view id,
                                     std::string_view path);

// Removes the plugin's folder; of a linked plugin only the link. Nothing there is no error.
Status remove_plugin(const config_store::ConfigStore& store, std::string_view id);

// The canonical form of an absolute path: every link, "." and ".." resolved; the path must exist.
Result<std::string> real_path(const std::string& path);

}  // namespace vl::plugins
