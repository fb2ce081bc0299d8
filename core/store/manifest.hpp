#pragma once
// The back end's own check of a package's "plugin.json", the files it names and the translations
// it brings, and the version of an installed plugin. The page checks the manifest again with its
// stricter rules before the user confirms.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/store/entry_names.hpp"

namespace vl::store {

inline constexpr std::uint64_t kMaxLocaleBytes = 1 << 20;
inline constexpr std::uint64_t kMaxLocalesBytes = 4 << 20;

struct PackageInfo {
    nlohmann::json manifest;
    std::string id;
    std::string version;  // as written
};

struct FileReference {
    std::string label;  // where the manifest names the file
    std::string path;   // as written
    bool operator==(const FileReference&) const = default;
};

// Locale code to the text of its file, in byte order of the codes.
using Locales = std::map<std::string, std::string>;

// Leading byte-order marks are skipped; every refusal is a "package" error.
Result<PackageInfo> parse_manifest(std::string_view text);

// MAJOR.MINOR.PATCH without leading zeros, optional "-prerelease" and "+build" of dot-separated
// identifiers of letters, digits and "-"; at most 100 bytes.
bool is_semver(std::string_view text);

// The files the manifest names, in a fixed order: main, icon, locales, themes, languages' udl,
// function-list parsers, panels' html. Values that are no string are passed over.
std::vector<FileReference> referenced_files(const nlohmann::json& manifest);

// The first named file that is not a file entry of the package, as a "package" error.
Status check_references(const nlohmann::json& manifest, const std::vector<Entry>& entries);

// The locale files the manifest names that are regular files of the unpacked `folder`, UTF-8,
// at most 1 MiB each and 4 MiB together ("en" first); the rest are left out.
Locales read_locales(const nlohmann::json& manifest, const std::vector<Entry>& entries,
                     const std::string& folder);

// "version" of "<folder>/plugin.json", or none when it cannot be read.
std::optional<std::string> installed_version(const std::string& folder);

}  // namespace vl::store
