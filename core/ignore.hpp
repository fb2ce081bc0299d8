#pragma once
// Gitignore matching: the rules of one ignore file, and where the user's global excludes file
// lives (read from git's own configuration files, without running git).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/glob.hpp"

namespace vl::ignore {

enum class Match { none, ignore, whitelist };

// The rules of one ignore file, matched against paths relative to the file's folder.
class IgnoreFile {
  public:
    // Lines that do not compile are skipped, as git skips them.
    static IgnoreFile parse(std::string_view content);
    // Reads and parses a file; a missing or unreadable one gives an empty rule list.
    static IgnoreFile read(const std::string& path);
    static IgnoreFile read_at(int dirfd, const char* name);

    bool empty() const { return rules_.empty(); }
    bool has_anchored() const { return anchored_; }
    // `rel` is the entry's path below the file's folder, `name` its last component.
    // The last rule that matches decides.
    Match matched(std::string_view rel, std::string_view name, bool is_dir) const;

  private:
    struct Rule {
        glob::Glob glob;
        bool negated = false;
        bool dir_only = false;
        bool basename = false;  // no "/" in the pattern: matched against the name alone
    };
    std::vector<Rule> rules_;
    bool anchored_ = false;
};

// Where git looks for the user's configuration; empty members are unset variables.
struct GitEnv {
    std::string home;
    std::string xdg_config_home;
    static GitEnv from_environment();
};

// core.excludesFile from the system, XDG and home configuration files (the last one that sets
// it wins, "~/" expanded), else "$XDG_CONFIG_HOME/git/ignore" or "~/.config/git/ignore".
std::optional<std::string> global_excludes_path(const GitEnv& env);

// The value of core.excludesFile in one configuration text, when it sets it.
std::optional<std::string> excludes_file_in_config(std::string_view config_text);

}  // namespace vl::ignore
