#pragma once
// Counting line breaks (LF, CR, CR LF) over text read in pieces, vectorised. Also notes whether
// any byte is outside ASCII, which costs nothing in the same pass.

#include <cstdint>
#include <string_view>

namespace vl::line_breaks {

struct Counts {
    std::uint64_t lf = 0;    // LF not preceded by CR
    std::uint64_t cr = 0;    // CR not followed by LF
    std::uint64_t crlf = 0;  // CR LF pairs

    bool operator==(const Counts&) const = default;
};

class Counter {
  public:
    // A CR at the end of one piece and an LF at the start of the next are one CR LF.
    void feed(std::string_view piece);
    Counts counts() const;
    // Goes on with what `next` counted over the text that follows, whose first byte is an LF
    // when `next_starts_with_lf`.
    void append(const Counter& next, bool next_starts_with_lf);
    bool any_cr() const { return crs_ != 0; }
    bool non_ascii() const { return high_ != 0; }

  private:
    std::uint64_t lfs_ = 0, crs_ = 0, pairs_ = 0;
    std::uint64_t carry_ = 0;  // 1 when the last byte fed was a CR
    std::uint64_t high_ = 0;
};

// The number of LF bytes (lone or after a CR): the lines a text of whole lines holds. A third
// of the work of count().
std::uint64_t count_lf(std::string_view text);

inline Counts count(std::string_view text) {
    Counter c;
    c.feed(text);
    return c.counts();
}

}  // namespace vl::line_breaks
