#include "core/eol.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/line_breaks.hpp"
#include "core/memory.hpp"
#include "core/simd_level.hpp"

namespace vl::eol {

std::string_view eol_name(Eol e) {
    switch (e) {
        case Eol::crlf:
            return "crlf";
        case Eol::lf:
            return "lf";
        case Eol::cr:
            return "cr";
    }
    return "lf";
}

Result<Eol> eol_from_json(const nlohmann::json& j) {
    if (!j.is_string()) return fail(json_read::invalid_type(j, "enum Eol"));
    const auto& s = j.get_ref<const std::string&>();
    if (s == "crlf") return Eol::crlf;
    if (s == "lf") return Eol::lf;
    if (s == "cr") return Eol::cr;
    return fail(
        VlError::invalid_input("unknown variant `" + s + "`, expected one of `crlf`, `lf`, `cr`"));
}

nlohmann::json EolStats::to_json() const {
    return {{"crlf", crlf}, {"lf", lf}, {"cr", cr}};
}

EolStats stats_of(const line_breaks::Counts& c) {
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
    };
    return EolStats{clamp(c.crlf), clamp(c.lf), clamp(c.cr)};
}

EolStats count(std::string_view text) {
    return stats_of(line_breaks::count(text));
}

namespace {

// Rewrites text in place while enough of it is left; `w` never passes `r`.
using NormaliseFn = void (*)(char*& w, const char*& r, const char* end);

// Sixteen bytes at a time up to the next CR. A whole block may be stored over bytes already
// read; a part of one is moved, as what follows it is still to be read.
void skip_to_cr_sse2(char*& w, const char*& r, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - r >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (m == 0) {
            if (w != r) _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
            w += 16;
            r += 16;
            continue;
        }
        const auto k = static_cast<std::size_t>(__builtin_ctz(m));
        if (w != r) std::memmove(w, r, k);
        w += k;
        r += k;
        return;
    }
}

// Sixty-four bytes at a time, CRs included: a CR followed by LF is dropped, a lone one becomes
// LF, and the block is compressed. The byte after the block is looked at, so a pair across two
// blocks is seen; the block is only stored over bytes already read.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) void blocks_avx512(char*& w,
                                                                                  const char*& r,
                                                                                  const char* end) {
    const __m512i cr = _mm512_set1_epi8('\r'), lf = _mm512_set1_epi8('\n');
    while (end - r > 64) {
        const __m512i v = _mm512_loadu_si512(r);
        const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr);
        if (crs == 0) {
            if (w != r) _mm512_storeu_si512(w, v);
            w += 64;
            r += 64;
            continue;
        }
        const __mmask64 lfs = _mm512_cmpeq_epi8_mask(v, lf);
        const std::uint64_t next_lf = (lfs >> 1) | (std::uint64_t(r[64] == '\n') << 63);
        const std::uint64_t drop = crs & next_lf;
        const __m512i fixed = _mm512_mask_blend_epi8(crs & ~drop, v, lf);
        _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(~drop, fixed));
        w += 64 - __builtin_popcountll(drop);
        r += 64;
    }
}

}  // namespace

std::size_t LfNormalizer::run(char* data, std::size_t n) {
    const NormaliseFn blocks =
        simd::level() >= simd::Level::avx512 ? blocks_avx512 : skip_to_cr_sse2;
    char* w = data;
    const char* r = data;
    const char* const end = data + n;
    while (r < end) {
        if (after_cr_) {
            after_cr_ = false;
            if (*r == '\n') {
                ++r;
                continue;
            }
        }
        blocks(w, r, end);
        if (r == end) break;
        const char c = *r++;
        if (c == '\r') {
            *w++ = '\n';
            after_cr_ = true;
        } else {
            *w++ = c;
        }
    }
    return static_cast<std::size_t>(w - data);
}

std::size_t normalize_to_lf_in_place(char* data, std::size_t n) {
    return LfNormalizer().run(data, n);
}

void normalize_to_lf_in_place(std::string& text) {
    text.resize(normalize_to_lf_in_place(text.data(), text.size()));
}

std::string normalize_to_lf(std::string_view text) {
    std::string out(text);
    normalize_to_lf_in_place(out);
    return out;
}

namespace {

// Copies [r, end) to `w` with every LF written as CR LF; returns the end of what was written.
char* crlf_into(const char* r, const char* end, char* w) {
    while (r < end) {
        const char* lf = static_cast<const char*>(std::memchr(r, '\n', end - r));
        const char* stop = lf ? lf : end;
        std::memcpy(w, r, stop - r);
        w += stop - r;
        if (!lf) break;
        *w++ = '\r';
        *w++ = '\n';
        r = lf + 1;
    }
    return w;
}

void lf_to_cr(char* p, char* end) {
    while ((p = static_cast<char*>(std::memchr(p, '\n', end - p)))) *p++ = '\r';
}

}  // namespace

std::string from_lf(std::string_view text, Eol style) {
    if (style == Eol::lf) return std::string(text);
    std::size_t lfs = 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
        ++lfs;
    if (lfs == 0) return std::string(text);
    if (style == Eol::cr) {
        std::string out(text);
        lf_to_cr(out.data(), out.data() + out.size());
        return out;
    }
    std::string out;
    out.reserve(text.size() + lfs);
    memory::prefer_huge_pages(out.data(), out.capacity());
    out.resize_and_overwrite(text.size() + lfs, [&](char* buf, std::size_t) {
        return static_cast<std::size_t>(crlf_into(text.data(), text.data() + text.size(), buf) -
                                        buf);
    });
    return out;
}

int from_lf_in_pieces(std::string_view text, Eol style,
                      const std::function<int(std::string_view)>& emit, std::size_t piece) {
    if (style == Eol::lf) return text.empty() ? 0 : emit(text);
    piece = std::max<std::size_t>(piece, 1);
    // Every LF may double: a piece of text takes at most twice its size once converted.
    const std::size_t room = 2 * std::min(piece, text.size());
    std::string out;
    out.resize_and_overwrite(room, [room](char*, std::size_t) { return room; });
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view in = text.substr(at, piece);
        std::size_t n = in.size();
        if (style == Eol::cr) {
            std::memcpy(out.data(), in.data(), n);
            lf_to_cr(out.data(), out.data() + n);
        } else {
            n = static_cast<std::size_t>(crlf_into(in.data(), in.data() + in.size(), out.data()) -
                                         out.data());
        }
        if (int e = emit(std::string_view(out.data(), n))) return e;
    }
    return 0;
}

Eol choose(const EolStats& s, std::optional<Eol> fallback) {
    if (s.crlf == 0 && s.lf == 0 && s.cr == 0) return fallback.value_or(Eol::lf);
    if (s.crlf >= s.lf && s.crlf >= s.cr) return Eol::crlf;
    if (s.lf >= s.cr) return Eol::lf;
    return Eol::cr;
}

}  // namespace vl::eol
