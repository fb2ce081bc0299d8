#pragma once
// One file's matches turned into hit lines: UTF-16 columns, a short excerpt of the line and
// the match ranges inside it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl::search {

struct FindInFilesHit {
    std::uint32_t line = 0;  // 1-based
    std::uint32_t col = 0;   // UTF-16 units before the line's first match
    std::uint32_t len = 0;   // UTF-16 units of the first match
    std::string text;        // excerpt, at most 300 units (plus the "…" marks)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // in units of `text`
    bool operator==(const FindInFilesHit&) const = default;
};

// UTF-16 length of valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

// Counts the LF bytes in [from, to) of `text`; `last` gets the position after the last one.
std::size_t count_lf(std::string_view text, std::size_t from, std::size_t to, std::size_t& last);

class HitCollector {
  public:
    HitCollector(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    // Matches must arrive in text order (byte offsets into the text).
    void push(std::size_t start, std::size_t end);
    // For a file read chunk by chunk: `end_chunk` finishes the current text (which ends with
    // a line break) while its memory is still valid; `rebase` goes on in the next one, whose
    // first line starts at `pos`.
    void end_chunk();
    void rebase(std::string_view text, std::size_t pos);
    void flush();
    // Takes over the hits of `next`, which searched the text that follows this one from a line
    // start: its lines are numbered on from here, within this collector's limit.
    void append(HitCollector&& next);

    std::uint32_t matches() const { return matches_; }
    bool truncated() const { return truncated_; }
    std::vector<FindInFilesHit>& hits() { return hits_; }

  private:
    std::string_view text_;
    std::size_t limit_;
    std::vector<FindInFilesHit> hits_;
    std::vector<std::pair<std::size_t, std::size_t>> pending_ranges_;
    std::size_t line_start_ = 0;
    std::size_t scan_pos_ = 0;
    std::size_t pending_line_start_ = 0;
    std::uint32_t matches_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t pending_line_ = 0;
    bool truncated_ = false;
};

}  // namespace vl::search
