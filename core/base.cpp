/*
 * Finds Unicode white space in UTF-8 and returns views into the caller's bytes, so the results
 * live only as long as that text. Both public functions rest on space_at, and malformed bytes
 * count as ordinary text.
 */
#include "core/base.hpp"

namespace vl::base {

namespace {

// Byte length of the white-space character that starts at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    // The characters still to be tested all take three bytes.
    if (i + 2 >= s.size()) return 0;
    char32_t cp = 0;
    auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2))
        cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    // For example, E3 80 80 decodes to 0x3000 and counts as a space.
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
        cp == 0x202F || cp == 0x205F || cp == 0x3000)
        return 3;
    return 0;
}

// Byte length of the white-space character that ends just before s[end], or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
    // The length must match exactly, so the candidate ends right at end.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len)
        if (space_at(s, end - len) == len) return len;
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = space_at(text, begin);
        if (!n) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = space_before(text, end);
        if (!n) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0, start = 0;
    while (i < text.size()) {
        std::size_t n = space_at(text, i);
        if (n) {
            // Inside a run of spaces i equals start, so no empty word is added.
            if (i > start) words.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            // Stepping by single bytes is enough, since a continuation byte never starts a
            // white-space character.
            ++i;
        }
    }
    if (start < text.size()) words.push_back(text.substr(start));
    return words;
}

}  // namespace vl::base
