#pragma once
// Byte-level helpers shared by the log parsers. Nothing here allocates.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vl::loganalyze::text {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_alnum(char c) {
    return is_digit(c) || is_alpha(c);
}
constexpr bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Length of the Unicode white-space character at `at` (ASCII white space, NEL, NBSP and the
// other White_Space code points), 0 when there is none.
inline std::size_t space_len(std::string_view s, std::size_t at) {
    if (at >= s.size()) return 0;
    auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return (b == ' ' || (b >= 9 && b <= 13)) ? 1 : 0;
    auto byte = [&](std::size_t i) -> unsigned {
        return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u;
    };
    if (b == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (b == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (b == 0xE2 && byte(1) == 0x80) {
        unsigned c = byte(2);
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    if (b == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (b == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the Unicode white-space character that ends at `end` (exclusive), 0 if none.
inline std::size_t space_len_before(std::string_view s, std::size_t end) {
    for (std::size_t n = 1; n <= 3 && n <= end; ++n)
        if (space_len(s, end - n) == n) return n;
    return 0;
}

inline std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (std::size_t n = space_len(s, i)) i += n;
    return s.substr(i);
}
inline std::string_view trim_end(std::string_view s) {
    std::size_t e = s.size();
    while (std::size_t n = space_len_before(s, e)) e -= n;
    return s.substr(0, e);
}
inline std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

inline bool equals_lower(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_word[i]) return false;
    return true;
}

// Whether `text` holds `lower_word` (ASCII lower case) ignoring ASCII case: the same answer as
// a search in a lower-cased copy, without making the copy for every line.
inline bool contains_lower(std::string_view text, std::string_view lower_word) {
    if (lower_word.empty()) return true;
    if (text.size() < lower_word.size()) return false;
    const char first = lower_word[0];
    const std::size_t last = text.size() - lower_word.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (lower(text[i]) != first) continue;
        if (equals_lower(text.substr(i + 1, lower_word.size() - 1), lower_word.substr(1)))
            return true;
    }
    return false;
}

}  // namespace vl::loganalyze::text
