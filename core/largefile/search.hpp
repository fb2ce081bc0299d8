#pragma once
// Finding the next or previous match in a large file and counting all matches, window by
// window over the file, line-local (no match contains a line break), cancellable.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/largefile/file.hpp"

namespace re2 {
class RE2;
}

namespace vl::largefile {

struct Query {
    std::string query;
    bool regex = false;  // mode "regex"; "normal" otherwise
    bool matchCase = false;
    bool wholeWord = false;
    std::uint64_t fromLine = 0;
    std::uint64_t fromColumn = 0;
    bool backwards = false;

    // Every key optional; unknown keys ignored; wrong types and unknown modes refused.
    static Result<Query> from_json(const nlohmann::json& j);
};

struct Match {
    std::uint64_t line = 0;
    std::uint64_t column = 0;  // UTF-16 units
    std::uint64_t length = 0;  // UTF-16 units
    bool operator==(const Match&) const = default;
    nlohmann::ordered_json to_json() const;
};

struct ScanProgress {
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    bool done = false;
    nlohmann::ordered_json to_json() const;
};
using ScanSink = std::function<void(const ScanProgress&)>;

// Passes the first message, every done message, and others 100 ms apart at least.
ScanSink throttled(std::function<void(const ScanProgress&)> write);

class Matcher {
  public:
    // "empty search"; "invalid regular expression: …" (invalidInput).
    static Result<Matcher> compile(const Query& q);
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    ~Matcher();

    bool whole_word() const { return whole_word_; }
    bool per_line() const { return per_line_; }
    // [start, end) of `text` stands as a whole word.
    static bool whole_word_at(std::string_view text, std::size_t start, std::size_t end);

    // Leftmost-first match in haystack[0, size) starting at or after `from`; the text before
    // `from` is context. Answers [begin, end) or none.
    std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view haystack,
                                                            std::size_t from) const;
    // A text every match contains, to skip windows without it; empty when none is known.
    const std::string& required() const { return required_; }
    bool required_caseless() const { return !match_case_; }
    // Whole-window passes are exact: per-line results differ only for matches that cross
    // a line break, which the caller sees and redoes line by line.
    bool window_pass_exact() const { return window_pass_exact_; }

  private:
    Matcher() = default;
    std::unique_ptr<re2::RE2> re_;
    std::string literal_;  // set for the byte-search path
    std::string required_;
    bool match_case_ = true;
    bool whole_word_ = false;
    bool per_line_ = false;
    bool window_pass_exact_ = true;
};

// The cancel flags a scan polls: its own and the file's closed flag.
struct CancelFlags {
    const std::atomic<bool>& scan;
    const std::atomic<bool>& closed;
    bool set() const { return scan.load(std::memory_order_relaxed) || closed.load(); }
};

Result<std::optional<Match>> search(const LargeFile& file, const Query& q,
                                    const std::atomic<bool>& cancel, const ScanSink& progress);
Result<std::uint64_t> count_matches(const LargeFile& file, const Query& q,
                                    const std::atomic<bool>& cancel, const ScanSink& progress);

}  // namespace vl::largefile
