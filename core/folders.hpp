#pragma once
// Folder listings, folder walks with batches, and the file operations of the workspace
// (create, rename). Knows nothing of the command layer: walks hand batches to a sink.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/glob.hpp"
#include "core/jobs.hpp"
#include "core/walk.hpp"

namespace vl::folders {

enum class EntryKind { file, dir, symlink };

struct DirEntry {
    std::string name;
    std::string path;
    EntryKind kind = EntryKind::file;
    std::optional<EntryKind> targetKind;
    std::uint64_t size = 0;
    double mtimeMs = 0;
    bool hidden = false;

    nlohmann::ordered_json to_json() const;
};

Result<std::vector<DirEntry>> list_dir(const std::string& path);

struct WalkOptions {
    bool respectGitignore = true;
    std::vector<std::string> exclude;
    std::uint32_t maxFiles = 200000;
    bool includeHidden = true;

    // Keys are optional; unknown keys are ignored; a value of the wrong type is invalidInput.
    static Result<WalkOptions> from_json(const nlohmann::json& j);
};

struct WalkSummary {
    std::uint32_t files = 0;
    bool truncated = false;
    bool cancelled = false;

    nlohmann::ordered_json to_json() const;
    bool operator==(const WalkSummary&) const = default;
};

// The compiled exclude patterns of one walk; shared read-only by the walker threads.
class ExcludeMatcher {
  public:
    static Result<ExcludeMatcher> compile(const std::vector<std::string>& patterns);
    // `rel` is the path below the root ("/"-separated).
    bool rejects(std::string_view name, std::string_view rel, bool is_dir) const;
    bool has_path_patterns() const { return !paths_.empty() || !dir_paths_.empty(); }

  private:
    glob::GlobSet names_, paths_, dir_names_, dir_paths_;
};

inline constexpr std::size_t kBatchSize = 512;
inline constexpr std::chrono::nanoseconds kFlushInterval{60'000'000};

// Takes one non-empty batch of paths; may be called from several threads at once.
using BatchSink = std::function<void(std::vector<std::string>)>;

Result<WalkSummary> walk_files(const std::vector<std::string>& roots, const WalkOptions& options,
                               const CancelFlag& cancel, const BatchSink& sink,
                               const walk::Options* walker_overrides = nullptr);

// ---- Create and rename ----

VlError already_exists(std::string_view path);
VlError not_a_directory(std::string_view path);
// ENOTDIR becomes not_a_directory(path); every other errno the common mapping with the path.
VlError os_error(int errnum, std::string_view path);
Status ensure_existing_absolute(const std::string& path);

Status create_dir(const std::string& path);
Status create_file(const std::string& path);
// 0 or the errno of the exclusive rename (with its fallback where the volume refuses it).
int rename_noreplace(const std::string& from, const std::string& to);
Status rename_path(const std::string& from, const std::string& to);

// The system calls under rename_path, replaceable so the case-only path can be tested on a
// case-sensitive volume.
struct RenameCalls {
    int (*lstat)(const char* path, struct ::stat* st);
    int (*rename_noreplace)(const std::string& from, const std::string& to);
};
void set_rename_calls_for_testing(const RenameCalls* calls);  // nullptr restores the real ones

// True when the two paths name the same entry component by component (repeated "/", a
// trailing "/" and "." components do not count).
bool same_path(std::string_view a, std::string_view b);

}  // namespace vl::folders
