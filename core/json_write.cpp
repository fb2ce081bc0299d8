#include "core/json_write.hpp"

#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/error.hpp"

namespace vl::json_write {

namespace {

// Bytes a JSON string cannot hold as they are: controls, the quote and the backslash.
bool needs_escape(unsigned char u) {
    return u < 0x20 || u == '"' || u == '\\';
}

#ifdef __SSE2__
// 0xFF for each of the 16 bytes in `v` that needs an escape.
__m128i escape_bytes(__m128i v) {
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_or_si128(control, _mm_or_si128(quote, backslash));
}
__m128i escape_bytes(const char* p) {
    return escape_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

std::size_t count_escapes(std::string_view text) {
    std::size_t count = 0, i = 0;
#ifdef __SSE2__
    // Per-byte counters, each subtracting -1 per hit, summed before any can overflow.
    while (i + 16 <= text.size()) {
        __m128i counters = _mm_setzero_si128();
        for (int block = 0; block < 255 && i + 16 <= text.size(); ++block, i += 16)
            counters = _mm_sub_epi8(counters, escape_bytes(text.data() + i));
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < text.size(); ++i) count += needs_escape(static_cast<unsigned char>(text[i]));
    return count;
}

// The escape of each byte below 0x60 that needs one, padded to 8 bytes so that it is written
// with one fixed-size copy; `size` is how much of it counts.
struct Escape {
    char text[8];
    unsigned char size;
};
constexpr std::array<Escape, 0x60> kEscapes = [] {
    std::array<Escape, 0x60> table{};
    const char* hex = "0123456789abcdef";
    for (unsigned u = 0; u < 0x20; ++u)
        table[u] = {{'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15], 0, 0}, 6};
    for (auto [u, c] :
         {std::pair{'\n', 'n'}, std::pair{'\r', 'r'}, std::pair{'\t', 't'}, std::pair{'\b', 'b'},
          std::pair{'\f', 'f'}, std::pair{'"', '"'}, std::pair{'\\', '\\'}})
        table[static_cast<unsigned char>(u)] = {{'\\', c, 0, 0, 0, 0, 0, 0}, 2};
    return table;
}();

// Writes the escape of `u`, and up to 8 bytes in all: the caller leaves room for them.
inline char* write_escape(char* w, unsigned char u) {
    const Escape& e = kEscapes[u];
    std::memcpy(w, e.text, sizeof e.text);
    return w + e.size;
}

// Room for slack writes past the end of the escaped text.
constexpr std::size_t kSlack = 16;

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (is_valid_utf8(text)) return append_json_string_of_valid(out, text);
    append_json_string_of_valid(out, lossy_utf8(text));
}

void append_json_string_of_valid(std::string& out, std::string_view text) {
    // Output texts can be megabytes: room for the worst case of the escapes present, then
    // 16 bytes at a time. Each block is stored whole; a block with escapes then has its rest
    // stored again after each escape, so that no copy has a size known only at run time.
    const std::size_t base = out.size();
    const std::size_t room = text.size() + 2 + 5 * count_escapes(text) + kSlack;
    out.resize_and_overwrite(base + room, [&](char* p, std::size_t) {
        char* w = p + base;
        *w++ = '"';
        const char* s = text.data();
        const char* end = s + text.size();
#ifdef __SSE2__
        for (; end - s >= 16; s += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(escape_bytes(v)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
            if (mask == 0) {
                w += 16;
                continue;
            }
            // The rest of the block is copied 16 bytes at a time from the text itself; only the
            // last block, where that would read past the end, copies from a padded copy (which
            // is slower: the copy was just written).
            alignas(16) char padded[32];
            const char* from = s;
            if (end - s < 32) {
                _mm_store_si128(reinterpret_cast<__m128i*>(padded), v);
                _mm_store_si128(reinterpret_cast<__m128i*>(padded + 16), _mm_setzero_si128());
                from = padded;
            }
            unsigned done = 0;
            for (; mask; mask &= mask - 1) {
                const unsigned at = static_cast<unsigned>(std::countr_zero(mask));
                w += at - done;  // the bytes before it are in place already
                w = write_escape(w, static_cast<unsigned char>(s[at]));
                done = at + 1;
                std::memcpy(w, from + done, 16);
            }
            w += 16 - done;
        }
#endif
        for (; s < end; ++s) {
            const auto u = static_cast<unsigned char>(*s);
            if (needs_escape(u))
                w = write_escape(w, u);
            else
                *w++ = static_cast<char>(u);
        }
        *w++ = '"';
        return static_cast<std::size_t>(w - p);
    });
}

}  // namespace vl::json_write
