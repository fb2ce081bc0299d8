#include "core/search/events.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/error.hpp"

namespace vl::search {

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

namespace {

void append_bool(std::string& out, bool b) {
    out += b ? "true" : "false";
}

void append_hit(std::string& out, const FindInFilesHit& h) {
    fmt::format_to(std::back_inserter(out), "{{\"line\":{},\"col\":{},\"len\":{},\"text\":", h.line,
                   h.col, h.len);
    append_json_string(out, h.text);
    out += ",\"ranges\":[";
    for (std::size_t i = 0; i < h.ranges.size(); ++i)
        fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", h.ranges[i].first,
                       h.ranges[i].second);
    out += "]}";
}

}  // namespace

std::string files_event_json(const std::vector<FindInFilesFile>& files) {
    std::string out;
    out.reserve(128);
    out += "{\"type\":\"files\",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        if (i) out.push_back(',');
        out += "{\"path\":";
        append_json_string(out, f.path);
        out += ",\"encoding\":";
        append_json_string(out, f.encoding);
        fmt::format_to(std::back_inserter(out), ",\"matches\":{},\"hits\":[", f.matches);
        for (std::size_t k = 0; k < f.hits.size(); ++k) {
            if (k) out.push_back(',');
            append_hit(out, f.hits[k]);
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

std::string progress_event_json(std::uint32_t searched, std::string_view current) {
    std::string out;
    out.reserve(128);
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"progress\",\"searched\":{},\"current\":", searched);
    append_json_string(out, current);
    out.push_back('}');
    return out;
}

std::string done_event_json(const FindInFilesSummary& s) {
    std::string out;
    out.reserve(128);
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"done\",\"filesSearched\":{},\"filesMatched\":{},\"matches\":{},"
                   "\"skipped\":{},\"binary\":{},\"cancelled\":",
                   s.filesSearched, s.filesMatched, s.matches, s.skipped, s.binary);
    append_bool(out, s.cancelled);
    out += ",\"truncated\":";
    append_bool(out, s.truncated);
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < s.errors.size(); ++i) {
        if (i) out.push_back(',');
        out += "{\"path\":";
        append_json_string(out, s.errors[i].path);
        out += ",\"message\":";
        append_json_string(out, s.errors[i].message);
        out.push_back('}');
    }
    fmt::format_to(std::back_inserter(out), "],\"errorCount\":{}}}", s.errorCount);
    return out;
}

}  // namespace vl::search
