#pragma once
// Questions about one file answered by the `git` program: its repository, branch, HEAD text
// and the blame of one line. Every failure is an empty answer, never an error.
//
// These run by themselves when a file is opened, saved or activated, so a repository that
// arrived from elsewhere must not get to run its own programs: every run turns the fsmonitor
// hook and other hooks off, blame and show never apply textconv, blame is skipped when a
// filter driver is configured, and a run that takes too long is killed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl::git {

inline constexpr std::chrono::milliseconds kRunLimit{30'000};

struct RunOptions {
    // How long one run of git may take before it is killed.
    std::chrono::milliseconds limit = kRunLimit;
};

struct FileInfo {
    std::string repo_root;
    std::string branch;
    std::string relative_path;
    bool tracked = false;
    std::optional<std::string> head_text;
};

struct BlameInfo {
    std::string commit;
    std::string short_commit;
    std::string author;
    std::int64_t author_time = 0;
    std::string summary;
    bool uncommitted = false;
};

struct RepoAndRel {
    std::string top;  // as git printed it
    std::string branch;
    std::string relative_path;
};

// What git wrote to standard output when it exited with code 0 after writing at most `cap`
// bytes; nothing otherwise.
std::optional<std::string> run_git_bounded(const std::string& folder,
                                           const std::vector<std::string>& args, std::size_t cap,
                                           const RunOptions& options = {});

std::optional<RepoAndRel> resolve_repo_and_rel(const std::string& file,
                                               const RunOptions& options = {});
std::optional<BlameInfo> parse_blame_porcelain(std::string_view text);
std::optional<BlameInfo> blame_line(const std::string& file, std::uint32_t line,
                                    const RunOptions& options = {});
std::optional<FileInfo> file_info(const std::string& file, const RunOptions& options = {});

// The JSON answers, keys in their documented order.
std::string to_json_text(const FileInfo& info);
std::string to_json_text(const BlameInfo& info);

}  // namespace vl::git
