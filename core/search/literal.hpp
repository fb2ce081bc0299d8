#pragma once
// A vectorised substring finder: two rare bytes of the needle are looked for at their distance
// from each other, and each candidate is verified. Folding ASCII letters makes the same scan a
// necessary-condition filter for caseless searches.

#include <cstddef>
#include <string>
#include <string_view>

namespace vl::search {

class LiteralFinder {
  public:
    LiteralFinder() = default;
    // `fold_ascii`: compare ASCII letters without regard to case (only for needle bytes that
    // are ASCII).
    LiteralFinder(std::string needle, bool fold_ascii);

    // The first position at or after `start` where the needle occurs, or npos.
    std::size_t find(std::string_view haystack, std::size_t start) const;
    const std::string& needle() const { return needle_; }
    bool empty() const { return needle_.empty(); }

  private:
    bool verify(const char* at) const;
    std::string needle_;
    bool fold_ = false;
    std::size_t i1_ = 0, i2_ = 0;  // offsets of the two rare bytes
};

// For a caseless or whole-word search of a literal: the part of it that every match must
// contain byte for byte (up to ASCII case), or an empty text when there is no such part.
std::string required_ascii_part(std::string_view literal, bool caseless);

}  // namespace vl::search
