#pragma once
// Packages that were checked and staged and wait for the user's commit or cancel, by token.
// The table lives in memory only; what a quit leaves on disk goes with the staging clean-up.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/store/stage.hpp"

namespace vl::store {

// A new prepare or download is refused while this many packages wait.
inline constexpr std::size_t kMaxPendingInstalls = 16;

// The reply to a prepare or download: the package's description under its token, every key
// present, in a fixed order.
std::string prepared_json(const StagedPackage& package);

// The refusal of a commit whose plugin the user uninstalled after the install began.
inline constexpr std::string_view kUninstalledMeanwhile =
    "the plugin was uninstalled after this install began, so it is not installed again";

// Each operation holds the lock for the map operation alone, never across file or network work.
// The table also remembers which plugins were uninstalled and when, so that an install that began
// before an uninstall cannot bring the plugin back: what the user removed stays removed.
class PendingInstalls {
  public:
    // The waiting tokens; io "too many plugin installs are waiting" at the limit. Checked when a
    // command starts, so commands already running may still add theirs.
    Result<std::vector<std::string>> pending() const;
    // The moment an install begins (before its download), for insert.
    std::uint64_t begin() const;
    // Notes that the plugin folder `id` was removed.
    void uninstalled(const std::string& id);
    // Stores the package under its token with the moment its install began, and answers its
    // description.
    std::string insert(StagedPackage package, std::uint64_t began = 0);
    // Hands the package out exactly once.
    Result<StagedPackage> take(const std::string& token);
    // take for a commit: cancelled kUninstalledMeanwhile when the plugin was uninstalled after
    // the install began; the package's staging folder is then removed.
    Result<StagedPackage> take_for_commit(const std::string& token);
    std::size_t size() const;

  private:
    struct Waiting {
        StagedPackage package;
        std::uint64_t began = 0;
    };
    mutable std::mutex mu_;
    std::map<std::string, Waiting> waiting_;
    // Counts uninstalls; each plugin keeps the count of its last one.
    std::uint64_t clock_ = 0;
    std::map<std::string, std::uint64_t, std::less<>> uninstalled_;
};

}  // namespace vl::store
