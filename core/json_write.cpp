#include "core/json_write.hpp"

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
// 0xFF for each of the 16 bytes at `p` that needs an escape.
__m128i escape_bytes(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_or_si128(control, _mm_or_si128(quote, backslash));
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

char* write_escape(char* w, unsigned char u) {
    static const char* hex = "0123456789abcdef";
    *w++ = '\\';
    switch (u) {
        case '"':
        case '\\':
            *w++ = static_cast<char>(u);
            return w;
        case '\n':
            *w++ = 'n';
            return w;
        case '\r':
            *w++ = 'r';
            return w;
        case '\t':
            *w++ = 't';
            return w;
        case '\b':
            *w++ = 'b';
            return w;
        case '\f':
            *w++ = 'f';
            return w;
    }
    *w++ = 'u';
    *w++ = '0';
    *w++ = '0';
    *w++ = hex[u >> 4];
    *w++ = hex[u & 15];
    return w;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (is_valid_utf8(text)) return append_json_string_of_valid(out, text);
    append_json_string_of_valid(out, lossy_utf8(text));
}

void append_json_string_of_valid(std::string& out, std::string_view text) {
    // Output texts can be megabytes: room for the worst case of the escapes present, then
    // 16 bytes at a time, escaping the marked ones.
    const std::size_t base = out.size();
    const std::size_t room = text.size() + 2 + 5 * count_escapes(text);
    out.resize_and_overwrite(base + room, [&](char* p, std::size_t) {
        char* w = p + base;
        *w++ = '"';
        const char* s = text.data();
        const char* end = s + text.size();
#ifdef __SSE2__
        for (; end - s >= 16; s += 16) {
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(escape_bytes(s)));
            int done = 0;
            for (; mask; mask &= mask - 1) {
                const int at = std::countr_zero(mask);
                std::memcpy(w, s + done, static_cast<std::size_t>(at - done));
                w += at - done;
                w = write_escape(w, static_cast<unsigned char>(s[at]));
                done = at + 1;
            }
            std::memcpy(w, s + done, static_cast<std::size_t>(16 - done));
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
