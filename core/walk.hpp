#pragma once
// A parallel, gitignore-aware directory walker. It knows nothing of batches or exclude
// patterns: a filter decides which entries are kept, and one visitor per worker thread
// receives the kept entries that are not folders.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ignore.hpp"

namespace vl::walk {

enum class EntryType { file, dir, symlink, other };

struct Entry {
    std::string_view path;  // the root joined with the path below it
    std::string_view name;
    std::string_view rel;  // the path below the root, "/"-separated
    std::size_t root_index = 0;
    EntryType type = EntryType::other;  // the entry itself, links not followed
    EntryType target =
        EntryType::other;  // for a symbolic link: what it points at (other when broken)
};

enum class Next { go_on, quit };

class Visitor {
  public:
    virtual ~Visitor() = default;
    virtual Next visit(const Entry& entry) = 0;
    // A folder that could not be opened; the walk goes on without it. Also called when listing
    // a folder failed in a way that ends the whole walk (out of memory: ENOMEM; a system
    // error: its number; anything else: ECANCELED).
    virtual void error(std::string_view /*path*/, int /*errnum*/) {}
    // Called once on the worker's thread when it ends.
    virtual void finish() {}
};

struct Options {
    std::vector<std::string> roots;  // folders; each is walked, the root itself is not reported
    bool include_hidden = true;      // names beginning with "."
    bool ignore_files = true;        // .gitignore, .ignore, .git/info/exclude, global, parents
    bool dot_ignore_files = true;    // with ignore_files: whether ".ignore" files count too
    unsigned max_depth = 0;          // 0: unlimited; 1: only the entries directly in a root
    ignore::GitEnv git_env = ignore::GitEnv::from_environment();
    unsigned threads = 0;  // 0: taken from the processor count
    // Called for every entry below the roots (folders too); false rejects it, and a
    // rejected folder is not entered.
    std::function<bool(const Entry&)> filter;
};

unsigned default_threads();

// Walks until every worker ran out of folders or a visitor asked to quit. Returns when every
// worker has ended (after each visitor's finish()).
void run(const Options& options, const std::function<std::unique_ptr<Visitor>()>& make_visitor);

}  // namespace vl::walk
