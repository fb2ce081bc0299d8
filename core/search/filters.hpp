#pragma once
// The file and folder filters of find in files: "*.c !*.test.c !+node_modules !\src\gen".
// Names compare after full Unicode lower-case folding.

#include <string>
#include <string_view>
#include <vector>

namespace vl::search {

// Each character replaced by its full lower-case mapping (which may be several characters).
std::u32string fold(std::string_view text);

// "*" any run of characters, "?" one character, anything else itself; no classes, no escapes.
class NameGlob {
  public:
    explicit NameGlob(std::string_view pattern) : pattern_(fold(pattern)) {}
    bool matches(std::string_view name) const;
    bool matches_folded(std::u32string_view name) const;

  private:
    std::u32string pattern_;
};

std::vector<std::string> tokenize(std::string_view text);

struct FileFilters {
    std::vector<NameGlob> includes;  // empty: every file
    std::vector<NameGlob> excludes;
    std::vector<std::vector<NameGlob>> excluded_paths;  // one glob per component
    std::vector<NameGlob> excluded_names;               // folder names at any depth

    static FileFilters parse(std::string_view text);
    bool has_folder_rules() const { return !excluded_paths.empty() || !excluded_names.empty(); }
    // `components`: the folder's path below the search folder.
    bool excludes_dir(const std::vector<std::string_view>& components) const;
    bool admits_file(std::string_view name) const;
};

}  // namespace vl::search
