#pragma once
// Staging a plugin package: the whole archive is checked before any byte of it reaches the
// disk, then unpacked into a private folder under "plugins/.staging" where it waits for the
// user's answer. Every refusal is a store error naming the entry and the rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config_store.hpp"
#include "core/error.hpp"
#include "core/store/manifest.hpp"

namespace vl::store {

inline constexpr std::size_t kMaxPackageEntries = 10000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 200 << 20;
inline constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
// Above this size an entry may be compressed at most kMaxRatio times.
inline constexpr std::uint64_t kRatioCheckedFrom = 1 << 20;
inline constexpr std::uint64_t kMaxRatio = 100;

// A checked, unpacked package waiting for commit or cancel.
struct StagedPackage {
    std::string dir;   // ".staging/i-XXXXXX"
    std::string root;  // dir joined with the id: the unpacked plugin
    std::string id;
    std::string version;
    std::string manifest;  // "plugin.json" exactly as in the package
    std::optional<std::string> previous_version;
    std::uint64_t files = 0;
    std::uint64_t size = 0;
    Locales locales;

    // The name of `dir`: what the page holds between the two commands.
    std::string token() const;
};

Result<StagedPackage> stage(const config_store::ConfigStore& store, std::string_view bytes,
                            std::optional<std::string_view> expected_id = std::nullopt);

}  // namespace vl::store
