#pragma once
// Packages that were checked and staged and wait for the user's commit or cancel, by token.
// The table lives in memory only; what a quit leaves on disk goes with the staging clean-up.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/store_stage.hpp"

namespace vl::store {

// A new prepare or download is refused while this many packages wait.
inline constexpr std::size_t kMaxPendingInstalls = 16;

// The reply to a prepare or download: the package's description under its token, every key
// present, in a fixed order.
std::string prepared_json(const StagedPackage& package);

// Each operation holds the lock for the map operation alone, never across file or network work.
class PendingInstalls {
  public:
    // The waiting tokens; io "too many plugin installs are waiting" at the limit. Checked when a
    // command starts, so commands already running may still add theirs.
    Result<std::vector<std::string>> pending() const;
    // Stores the package under its token and answers its description.
    std::string insert(StagedPackage package);
    // Hands the package out exactly once.
    Result<StagedPackage> take(const std::string& token);
    std::size_t size() const;

  private:
    mutable std::mutex mu_;
    std::map<std::string, StagedPackage> waiting_;
};

}  // namespace vl::store
