/*
 * Holds the character sets and the index-based readers that scanners of pattern text build on. A
 * reader takes the whole text and an index and looks only at what stands there; one that can fail
 * says so with nullopt, zero or false, so the caller can try another reading. Readers that consume
 * text give back its length or the position after it, from which the caller goes on. The views
 * they return point into the caller's text and must not outlive it.
 */
#pragma once
// What the translation and the analyses of the editor's regex dialect share: the
// named sets and the small readers of escapes, names and flag groups.

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/search/pattern.hpp"

namespace vl::search::dialect {

// The sets are bodies without the outer brackets, so that they can be joined inside one class, as
// word_class_text does.
inline constexpr std::string_view kWordSet = "\\p{L}\\p{M}\\p{N}_";
inline constexpr std::string_view kSpaceSet =
    "\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}";
// Unlike kSpaceSet this has no line breaks, and it adds U+180E but lacks U+FEFF.
inline constexpr std::string_view kHorizontalSet =
    " \\t\\x{A0}\\x{1680}\\x{180E}\\x{2000}-\\x{200A}\\x{202F}\\x{205F}\\x{3000}";

struct NamedSet {
    std::string_view name;
    std::string_view content;
};
// class_is_line_local picks out the entries that contain a line feed by their content, so a new
// entry of that kind needs a check there too.
inline constexpr std::array<NamedSet, 18> kNamedSets{{
    {"d", "0-9"},
    {"digit", "0-9"},
    {"l", "\\p{Ll}"},
    {"lower", "\\p{Ll}"},
    {"u", "\\p{Lu}"},
    {"upper", "\\p{Lu}"},
    {"s", kSpaceSet},
    {"space", kSpaceSet},
    {"w", kWordSet},
    {"word", kWordSet},
    {"alpha", "\\p{L}"},
    {"alnum", "\\p{L}\\p{N}"},
    {"blank", " \\t"},
    {"punct", "\\p{P}\\p{S}"},
    {"cntrl", "\\p{Cc}"},
    {"graph", "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}"},
    {"print", "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Zs}"},
    {"xdigit", "0-9A-Fa-f"},
}};

inline const NamedSet* named_set(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const auto& s : kNamedSets)
        if (s.name == name) return &s;
    return nullptr;
}

inline std::string word_class_text() {
    return "[" + std::string(kWordSet) + "]";
}

inline bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_punct(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x21 && u <= 0x7E && !is_alpha(c) && !is_digit(c);
}
inline bool is_escapable_meta(char c) {
    // strchr also finds the terminating null of its string, so without the first test '\0' would
    // count as a metacharacter.
    return c != '\0' && std::strchr("$()*+./?[\\]^{|}", c) != nullptr;
}

// i may equal t.size(), which simply fails to match, but must not exceed it: substr would throw
// std::out_of_range.
inline bool at(std::string_view t, std::size_t i, std::string_view s) {
    return t.substr(i).starts_with(s);
}

// A group name: an ASCII letter or underscore, then letters, digits or underscores.
inline std::size_t name_len(std::string_view t, std::size_t i) {
    if (i >= t.size() || !(is_alpha(t[i]) || t[i] == '_')) return 0;
    std::size_t k = i + 1;
    while (k < t.size() && (is_alpha(t[k]) || is_digit(t[k]) || t[k] == '_')) ++k;
    return k - i;
}

// "{" 1 to 6 hex digits "}" at i: the digits, and the position after the brace.
inline std::optional<std::pair<std::string_view, std::size_t>> braced_hex(std::string_view t,
                                                                          std::size_t i) {
    if (i >= t.size() || t[i] != '{') return std::nullopt;
    std::size_t k = i + 1;
    while (k < t.size() && is_hex(t[k]) && k - i - 1 < 7) ++k;
    // The loop reads up to seven digits so that a number that is too long is noticed here:
    // "{1234567}" gives 7 and is refused, while "{41}" gives 2 and returns "41" with position 4.
    std::size_t digits = k - i - 1;
    if (digits < 1 || digits > 6 || k >= t.size() || t[k] != '}') return std::nullopt;
    return std::make_pair(t.substr(i + 1, digits), k + 1);
}

inline bool hex4(std::string_view t, std::size_t i) {
    return i + 4 <= t.size() && is_hex(t[i]) && is_hex(t[i + 1]) && is_hex(t[i + 2]) &&
           is_hex(t[i + 3]);
}

// Leading "(?ims-ims)" groups; returns the position after them.
inline std::size_t inline_flags(std::string_view t, bool& caseless, bool& dot_all) {
    std::size_t i = 0;
    while (at(t, i, "(?")) {
        std::size_t k = i + 2;
        std::size_t on = k;
        while (k < t.size() && (t[k] == 'i' || t[k] == 'm' || t[k] == 's')) ++k;
        // At least one flag must be switched on, so a leading "(?-i)" is not consumed and stays
        // for the caller.
        if (k == on) break;
        std::size_t on_end = k, off = k, off_end = k;
        if (k < t.size() && t[k] == '-') {
            off = ++k;
            while (k < t.size() && (t[k] == 'i' || t[k] == 'm' || t[k] == 's')) ++k;
            off_end = k;
        }
        // Flags are applied only once the ')' is seen. "(?i:" thus changes nothing and is left in
        // the text, because its flag covers that group alone.
        if (k >= t.size() || t[k] != ')') break;
        for (std::size_t j = on; j < on_end; ++j) {
            if (t[j] == 'i') caseless = true;
            if (t[j] == 's') dot_all = true;
        }
        // Runs after the loop above, so a letter on both sides of the '-' ends up off. A flag that
        // is not named keeps the value the caller passed in.
        for (std::size_t j = off; j < off_end; ++j) {
            if (t[j] == 'i') caseless = false;
            if (t[j] == 's') dot_all = false;
        }
        i = k + 1;
    }
    return i;
}

// "\p" or "\P" at i: the name (braced or one letter) and the position after it.
inline std::optional<std::pair<std::string_view, std::size_t>> property_at(std::string_view t,
                                                                           std::size_t i) {
    std::size_t k = i + 2;
    if (k >= t.size()) return std::nullopt;
    if (t[k] == '{') {
        auto close = t.find('}', k + 1);
        // Empty braces, as in "\p{}", are refused too, so a returned name has at least one
        // character.
        if (close == std::string_view::npos || close == k + 1) return std::nullopt;
        return std::make_pair(t.substr(k + 1, close - k - 1), close + 1);
    }
    if (is_alpha(t[k])) return std::make_pair(t.substr(k, 1), k + 1);
    return std::nullopt;
}

// "\Q" at i: the quoted text and the position after "\E" (or the end).
inline std::pair<std::string_view, std::size_t> quoted(std::string_view t, std::size_t i) {
    auto e = t.find("\\E", i + 2);
    if (e == std::string_view::npos) return {t.substr(i + 2), t.size()};
    return {t.substr(i + 2, e - i - 2), e + 2};
}

// i must be inside the text, because the byte there decides the length; a sequence cut short by
// the end yields the bytes that remain.
inline std::string_view char_at(std::string_view t, std::size_t i) {
    return t.substr(i, std::min(utf8::seq_len(static_cast<unsigned char>(t[i])), t.size() - i));
}

}  // namespace vl::search::dialect
