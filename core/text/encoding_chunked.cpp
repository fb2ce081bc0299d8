// Decoders that take their input in pieces and write into memory the caller sized: the open path
// reads a large file through one small buffer and decodes each piece while it is in cache.

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "core/simd_level.hpp"
#include "core/text/encoding.hpp"
#include "core/text/encoding_codecs.hpp"

namespace vl::encoding {

using namespace detail;

namespace {

// A single-byte table entry: up to three bytes of UTF-8, the length in bits 24-25 and bit 31 set
// for bytes the encoding leaves undefined (they become U+FFFD).
constexpr std::uint32_t kUndefined = 0x80000000u;

inline void store4(char* d, std::uint32_t v) {
    std::memcpy(d, &v, 4);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen bytes of one slice widened to 32-bit lanes, each lane holding the byte's UTF-8 (one to
// three bytes), compressed to the bytes in use and stored (64 bytes written at `d`).
template <int S>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt"))) inline void put_slice(
    __m512i b0, __m512i b1, __m512i b2, std::uint64_t two, std::uint64_t three, char*& d) {
    const __m512i lanes = _mm512_or_si512(
        _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b0, S)),
        _mm512_or_si512(
            _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b1, S)), 8),
            _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b2, S)), 16)));
    const std::uint64_t keep = _pdep_u64(0xFFFF, 0x1111111111111111ULL) |
                               _pdep_u64((two >> (16 * S)) & 0xFFFF, 0x2222222222222222ULL) |
                               _pdep_u64((three >> (16 * S)) & 0xFFFF, 0x4444444444444444ULL);
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keep, lanes));
    d += __builtin_popcountll(keep);
}

// 128-entry byte table lookup for every byte of `v` (its low seven bits).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i lookup(
    const unsigned char* table, __m512i v) {
    return _mm512_permutex2var_epi8(_mm512_load_si512(table), v, _mm512_load_si512(table + 64));
}

// Converts 64-byte blocks from `i` on while a whole one is left: the UTF-8 bytes of every
// non-ASCII byte looked up at once in 128-entry byte tables, then each 16-byte slice laid out and
// compressed. Writes up to 64 bytes past the output of a slice: three bytes of
// room per input byte cover that.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) void
single_byte_blocks_avx512(const PieceDecoder::ByteTable& table, const unsigned char* src,
                          std::size_t& i, std::size_t n, char*& d, std::uint32_t& flags) {
    if (n - i < 64) return;
    alignas(64) unsigned char t0[128], t1[128], t2[128], undefined[128];
    for (int b = 0; b < 128; ++b) {
        const std::uint32_t e = table[0x80 + b];
        t0[b] = static_cast<unsigned char>(e);
        t1[b] = static_cast<unsigned char>(e >> 8);
        t2[b] = static_cast<unsigned char>(e >> 16);
        undefined[b] = (e & kUndefined) ? 0xFF : 0;
    }
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(src + i);
        const __mmask64 high = _mm512_movepi8_mask(v);
        if (high == 0) {
            _mm512_storeu_si512(d, v);
            d += 64;
            continue;
        }
        const __m512i b0 = _mm512_mask_blend_epi8(high, v, lookup(t0, v));
        const __m512i b1 = _mm512_maskz_mov_epi8(high, lookup(t1, v));
        const __m512i b2 = _mm512_maskz_mov_epi8(high, lookup(t2, v));
        const __m512i u = _mm512_maskz_mov_epi8(high, lookup(undefined, v));
        if (_mm512_test_epi8_mask(u, u)) flags |= kUndefined;
        const std::uint64_t three = _mm512_test_epi8_mask(b2, b2);
        put_slice<0>(b0, b1, b2, high, three, d);
        put_slice<1>(b0, b1, b2, high, three, d);
        put_slice<2>(b0, b1, b2, high, three, d);
        put_slice<3>(b0, b1, b2, high, three, d);
    }
}

#pragma GCC diagnostic pop

std::size_t decode_single_byte(const PieceDecoder::ByteTable& table, std::string_view in,
                               char*& out, bool& lossy) {
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    char* d = out;
    std::uint32_t flags = 0;
    std::size_t i = 0;
    auto one = [&](unsigned char b) {
        const std::uint32_t e = table[b];
        store4(d, e);
        d += (e >> 24) & 3;
        flags |= e;
    };
    if (simd::level() >= simd::Level::avx512) single_byte_blocks_avx512(table, src, i, n, d, flags);
    // Sixteen bytes stored as they are; the ASCII run among them is kept, and the first other
    // byte goes through the table.
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (m == 0) {
            d += 16;
            i += 16;
            continue;
        }
        const auto k = static_cast<std::size_t>(__builtin_ctz(m));
        d += k;
        i += k;
        one(src[i++]);
    }
    for (; i < n; ++i) one(src[i]);
    out = d;
    if (flags & kUndefined) lossy = true;
    return n;
}

// Eight UTF-16 units without surrogates, none ASCII-only as a group: each becomes one to three
// bytes without a branch.
inline char* put_bmp_units(char* d, const std::uint16_t* units) {
    for (int k = 0; k < 8; ++k) {
        const std::uint32_t u = units[k];
        const std::uint32_t len = 1 + (u >= 0x80) + (u >= 0x800);
        const std::uint32_t two = (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8);
        const std::uint32_t three =
            (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16);
        store4(d, len == 1 ? u : len == 2 ? two : three);
        d += len;
    }
    return d;
}

// Converts whole blocks of UTF-16 from `i` on while they hold no surrogate; stops at the block
// with one, or where less than a block is left before `end`.
using Utf16BlocksFn = void (*)(const unsigned char* src, std::size_t& i, std::size_t end,
                               bool big_endian, char*& d);

// Eight units at a time: ASCII ones packed, others encoded unit by unit without branches.
void utf16_blocks_sse2(const unsigned char* src, std::size_t& i, std::size_t end, bool big_endian,
                       char*& d) {
    const __m128i ascii_mask = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i sur_mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i sur_value = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= end) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, ascii_mask), zero)) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
            d += 8;
            i += 16;
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, sur_mask), sur_value)) != 0) return;
        alignas(16) std::uint16_t units[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(units), v);
        d = put_bmp_units(d, units);
        i += 16;
    }
}

// GCC 12's AVX-512 headers leave a placeholder operand unset on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen units at a time, each widened to 32 bits and encoded in its lane as one to three
// bytes; the bytes in use are then compressed together. Stores 64 bytes at `d`: the caller's
// room of three bytes per input byte covers that while a whole block is left.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi2,popcnt"))) void
utf16_blocks_avx512(const unsigned char* src, std::size_t& i, std::size_t end, bool big_endian,
                    char*& d) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m512i k3F = _mm512_set1_epi32(0x3F), k80 = _mm512_set1_epi32(0x80);
    while (i + 32 <= end) {
        __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (big_endian) raw = _mm256_shuffle_epi8(raw, swap);
        const __m512i u = _mm512_cvtepu16_epi32(raw);
        const __mmask16 sur = _mm512_cmpeq_epi32_mask(
            _mm512_and_si512(u, _mm512_set1_epi32(0xF800)), _mm512_set1_epi32(0xD800));
        if (sur) return;
        const __mmask16 two_up = _mm512_cmpge_epu32_mask(u, k80);
        if (two_up == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm512_cvtepi32_epi8(u));
            d += 16;
            i += 32;
            continue;
        }
        const __mmask16 three = _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x800));
        const __m512i low = _mm512_or_si512(k80, _mm512_and_si512(u, k3F));
        const __m512i mid = _mm512_or_si512(k80, _mm512_and_si512(_mm512_srli_epi32(u, 6), k3F));
        const __m512i two_bytes =
            _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0xC0), _mm512_srli_epi32(u, 6)),
                            _mm512_slli_epi32(low, 8));
        const __m512i three_bytes =
            _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0xE0), _mm512_srli_epi32(u, 12)),
                            _mm512_or_si512(_mm512_slli_epi32(mid, 8), _mm512_slli_epi32(low, 16)));
        __m512i v = _mm512_mask_blend_epi32(two_up, u, two_bytes);
        v = _mm512_mask_blend_epi32(three, v, three_bytes);
        const std::uint64_t keep = _pdep_u64(0xFFFF, 0x1111111111111111ULL) |
                                   _pdep_u64(two_up, 0x2222222222222222ULL) |
                                   _pdep_u64(three, 0x4444444444444444ULL);
        _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keep, v));
        d += __builtin_popcountll(keep);
        i += 32;
    }
    utf16_blocks_sse2(src, i, end, big_endian, d);
}
#pragma GCC diagnostic pop

std::size_t decode_utf16(std::string_view in, bool big_endian, bool last, char*& out, bool& lossy) {
    static_assert(std::endian::native == std::endian::little);
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return big_endian ? (std::uint32_t(src[i]) << 8) | src[i + 1]
                          : (std::uint32_t(src[i + 1]) << 8) | src[i];
    };
    auto is_lead = [](std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const bool odd = in.size() & 1;
    std::size_t end = in.size() & ~std::size_t(1);
    // A lead surrogate at the end waits for the next piece; at the very end, it and an odd byte
    // after it are one error together.
    bool end_error = last && odd;
    if (end >= 2 && is_lead(unit(end - 2))) {
        end -= 2;
        if (last) end_error = true;
    }
    char* d = out;
    std::size_t i = 0;
    const Utf16BlocksFn blocks =
        simd::level() >= simd::Level::avx512 ? utf16_blocks_avx512 : utf16_blocks_sse2;
    while (i < end) {
        blocks(src, i, end, big_endian, d);
        if (i >= end) break;
        // One unit, or a surrogate pair, the plain way. A lead just before `end` is alone: what
        // follows it there is a lead held back.
        const std::uint32_t u = unit(i);
        if (is_lead(u) && i + 4 <= end) {
            const std::uint32_t next = unit(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                d = put_utf8(d, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                i += 4;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            std::memcpy(d, kReplacementUtf8.data(), 3);
            d += 3;
            lossy = true;
        } else {
            d = put_utf8(d, u);
        }
        i += 2;
    }
    if (end_error) {
        std::memcpy(d, kReplacementUtf8.data(), 3);
        d += 3;
        lossy = true;
        i = in.size();
    }
    out = d;
    return i;
}

// The WHATWG UTF-8 decoder: one U+FFFD per maximal malformed subpart. A piece may end before
// any byte that is not a continuation byte: an unfinished sequence there is an error whether
// the input ends or that byte follows.
std::size_t decode_utf8_lossy(std::string_view in, bool last, char*& out, bool& lossy) {
    std::size_t n = in.size();
    if (!last)
        for (std::size_t k = 1; k <= 3 && k <= in.size(); ++k)
            if (static_cast<unsigned char>(in[in.size() - k]) >= 0xC0) {
                n = in.size() - k;
                break;
            }
    char* d = out;
    char32_t cp = 0;
    int needed = 0, seen = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    auto error = [&] {
        std::memcpy(d, kReplacementUtf8.data(), 3);
        d += 3;
        lossy = true;
    };
    for (std::size_t i = 0; i < n;) {
        auto b = static_cast<unsigned char>(in[i]);
        if (needed == 0) {
            ++i;
            if (b < 0x80) {
                *d++ = static_cast<char>(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x07;
            } else {
                error();
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The byte is read again as the start of something new.
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            error();
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            d = put_utf8(d, cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) error();
    out = d;
    return n;
}

}  // namespace

PieceDecoder::PieceDecoder(TextEncoding encoding) : encoding_(encoding) {
    const std::uint16_t* upper = nullptr;
    switch (encoding.kind()) {
        case Kind::utf8:
            mode_ = Mode::utf8;
            return;
        case Kind::utf16le:
            mode_ = Mode::utf16le;
            return;
        case Kind::utf16be:
            mode_ = Mode::utf16be;
            return;
        case Kind::iso8859_1:
            break;
        case Kind::oem:
        case Kind::whatwg:
            upper = upper_half(encoding);
            if (!upper) {
                mode_ =
                    encoding.value() == whatwg::iso2022jp || encoding.value() == whatwg::replacement
                        ? Mode::whole
                        : Mode::multibyte;
                return;
            }
            break;
    }
    mode_ = Mode::single_byte;
    for (int b = 0; b < 0x80; ++b) table_[b] = static_cast<std::uint32_t>(b) | (1u << 24);
    for (int b = 0x80; b < 0x100; ++b) {
        char32_t cp = upper ? upper[b - 0x80] : char32_t(b);
        std::uint32_t flag = 0;
        if (cp == 0) {
            cp = 0xFFFD;
            flag = kUndefined;
        }
        char bytes[4] = {};
        const auto len = static_cast<std::uint32_t>(put_utf8(bytes, cp) - bytes);
        std::uint32_t e = 0;
        std::memcpy(&e, bytes, 3);
        table_[b] = (e & 0xFFFFFF) | (len << 24) | flag;
    }
}

bool PieceDecoder::ascii_unchanged() const {
    return mode_ == Mode::single_byte || mode_ == Mode::utf8;
}

std::size_t PieceDecoder::max_output(std::size_t n) {
    // Three bytes per input byte at most (U+FFFD for each), the end's error, and room for the
    // decoders' four-byte stores.
    return 3 * n + 16;
}

std::size_t PieceDecoder::decode(std::string_view in, bool last, char*& out) {
    switch (mode_) {
        case Mode::single_byte:
            return decode_single_byte(table_, in, out, lossy_);
        case Mode::utf16le:
            return decode_utf16(in, false, last, out, lossy_);
        case Mode::utf16be:
            return decode_utf16(in, true, last, out, lossy_);
        case Mode::utf8:
            return decode_utf8_lossy(in, last, out, lossy_);
        case Mode::multibyte:
        case Mode::whole:
            break;
    }
    std::size_t n = in.size();
    if (!last) {
        if (mode_ == Mode::whole) return 0;
        // These decoders are back in their first state after any byte below 0x30: no such byte
        // is ever part of a sequence, and an unfinished one before it is an error either way.
        while (n > 0 && static_cast<unsigned char>(in[n - 1]) >= 0x30) --n;
        if (n == 0) return 0;
    }
    std::string piece;
    piece.reserve(max_output(n));
    if (mode_ == Mode::whole) {
        Decoded d = encoding::decode(in.substr(0, n), encoding_);
        piece = std::move(d.text);
        lossy_ |= d.lossy;
    } else {
        lossy_ |= decode_multibyte(encoding_.value(), in.substr(0, n), piece);
    }
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    return n;
}

}  // namespace vl::encoding
