#pragma once
// Glob patterns over "/"-separated paths: "*" and "?" stop at "/", "**" as a whole path
// component crosses it, "[...]" classes, "{a,b}" alternatives. Shared by the exclude patterns
// of folder walks and by the gitignore matcher.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vl::glob {

struct Options {
    bool case_insensitive = false;  // ASCII letters only
    bool braces = true;             // "{a,b}" alternatives
    bool backslash_escape = false;  // "\x" is a literal x
    bool strict_recursive = true;   // "**" that is not a whole component is an error (else "*")
};

class Glob {
  public:
    // The error text is the compiler's description of the fault (no pattern in it).
    static Result<Glob> compile(std::string_view pattern, const Options& options = {});

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

    struct Node;

  private:
    enum class Fast { none, literal, suffix, prefix_any };
    std::string pattern_;
    std::shared_ptr<const std::vector<std::vector<Node>>> seqs_;  // one per alternative
    bool icase_ = false;
    Fast fast_ = Fast::none;
    std::string fast_text_;  // the literal or the suffix of the fast forms (lower-cased when icase)
};

// Several globs matched as one; `matches` is true when any of them matches.
class GlobSet {
  public:
    void add(Glob g) { globs_.push_back(std::move(g)); }
    bool empty() const { return globs_.empty(); }
    bool matches(std::string_view text) const;

  private:
    std::vector<Glob> globs_;
};

}  // namespace vl::glob
