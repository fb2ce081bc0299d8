#pragma once
// Named files under the configuration directory. No lock, no cache: every call hits the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::config_store {

// Whether a '/'-separated configuration name is acceptable (segments of 1..200 bytes,
// not "." or "..", Unicode letters and digits plus a small set of punctuation).
bool is_valid_name(std::string_view name);

// The largest file the store reads: well above the largest unsaved-text backup the editor
// writes, and small enough that a link to an endless device cannot exhaust memory.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

class ConfigStore {
  public:
    explicit ConfigStore(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }

    Result<std::string> resolve(std::string_view name) const;
    Result<std::optional<std::string>> read(std::string_view name) const;
    Status write(std::string_view name, std::string_view text) const;
    Status remove(std::string_view name) const;  // "delete"
    Result<std::vector<std::string>> list(std::string_view dir) const;

  private:
    // The folder of the first `count` parts of a name, below the root, never through a link.
    Result<UniqueFd> open_folder(const std::vector<std::string>& parts, std::size_t count,
                                 bool create) const;

    std::string root_;
};

VlError bad_name(std::string_view name);

}  // namespace vl::config_store
