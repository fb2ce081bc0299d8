// Break masks for the line index and the readers: 64 bytes at a time, AVX2 when the processor
// has it, SSE2 otherwise.

#include "core/largefile/breaks.hpp"

#include <immintrin.h>

#include "core/simd_level.hpp"

namespace vl::largefile {

namespace {

// Bit i of the result stands for byte i of the 64. The cast to 32 bits unsigned comes before
// widening, because a match in byte 31 makes the int negative and its sign would otherwise fill
// the upper half.
__attribute__((target("avx2"))) inline std::uint64_t mask64(__m256i lo, __m256i hi) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32);
}

// The target attribute lets this one function use AVX2 while the rest of the file still runs on
// processors without it, so callers must check the level first. It reads exactly 64 * blocks
// bytes, at any alignment.
__attribute__((target("avx2"))) std::size_t masks_avx2(const unsigned char* p, std::size_t blocks,
                                                       std::uint64_t* lf, std::uint64_t* cr) {
    const __m256i vlf = _mm256_set1_epi8('\n'), vcr = _mm256_set1_epi8('\r');
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        lf[b] = mask64(_mm256_cmpeq_epi8(x, vlf), _mm256_cmpeq_epi8(y, vlf));
        cr[b] = mask64(_mm256_cmpeq_epi8(x, vcr), _mm256_cmpeq_epi8(y, vcr));
    }
    return blocks;
}

std::size_t masks_sse2(const unsigned char* p, std::size_t blocks, std::uint64_t* lf,
                       std::uint64_t* cr) {
    const __m128i vlf = _mm_set1_epi8('\n'), vcr = _mm_set1_epi8('\r');
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        std::uint64_t l = 0, c = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            // Each quarter gives 16 bits, placed at 16 * k: a newline at byte 35 is bit 3 of
            // quarter 2, hence bit 35.
            l |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vlf))) << (16 * k);
            c |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vcr))) << (16 * k);
        }
        lf[b] = l;
        cr[b] = c;
    }
    return blocks;
}

// Break bits under the CR LF rule: every CR, and every LF that no CR precedes.
template <class Popcount>
inline std::uint64_t rule_bits(std::size_t blocks, const std::uint64_t* lf, const std::uint64_t* cr,
                               std::uint64_t& carry, std::uint64_t* bits, std::uint8_t* counts,
                               Popcount popcount) {
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        // Shifting the CR bits up by one marks the bytes that follow a CR. For "a\r\nb\n" CR is
        // bit 1 and LF bits 2 and 4; bit 2 is masked out, leaving 1 and 4, two breaks.
        std::uint64_t v = cr[b] | (lf[b] & ~((cr[b] << 1) | carry));
        // A CR in the last byte of a block becomes bit 0 of the next one's mask, so a CR LF pair
        // split between blocks still counts once. The caller keeps this value between calls for
        // consecutive text.
        carry = cr[b] >> 63;
        bits[b] = v;
        // At most 64 breaks fit a block, so a byte holds the count.
        counts[b] = static_cast<std::uint8_t>(popcount(v));
        total += counts[b];
    }
    return total;
}

// The same rule as rule_bits, written out here so that the popcnt instruction can be used under
// this target. A change to the rule must be made in both, or results would depend on the
// processor.
__attribute__((target("avx2,popcnt"))) std::uint64_t bits_avx2(const unsigned char* p,
                                                               std::size_t blocks,
                                                               std::uint64_t& carry,
                                                               std::uint64_t* bits,
                                                               std::uint8_t* counts) {
    std::uint64_t lf[kBreakGroup], cr[kBreakGroup];
    masks_avx2(p, blocks, lf, cr);
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t v = cr[b] | (lf[b] & ~((cr[b] << 1) | carry));
        carry = cr[b] >> 63;
        bits[b] = v;
        counts[b] = static_cast<std::uint8_t>(_mm_popcnt_u64(v));
        total += counts[b];
    }
    return total;
}

}  // namespace

std::uint64_t break_bits(const unsigned char* p, std::size_t blocks, std::uint64_t& carry,
                         std::uint64_t* bits, std::uint8_t* counts) {
    if (simd::level() >= simd::Level::avx2) return bits_avx2(p, blocks, carry, bits, counts);
    // These hold one group, so `blocks` must not exceed kBreakGroup in either path.
    std::uint64_t lf[kBreakGroup], cr[kBreakGroup];
    masks_sse2(p, blocks, lf, cr);
    return rule_bits(blocks, lf, cr, carry, bits, counts,
                     [](std::uint64_t v) { return __builtin_popcountll(v); });
}

// Raw masks without the CR LF rule, written straight to the caller's arrays, which need room for
// `blocks` entries each.
void break_masks(const unsigned char* p, std::size_t blocks, std::uint64_t* lf, std::uint64_t* cr) {
    if (simd::level() >= simd::Level::avx2)
        masks_avx2(p, blocks, lf, cr);
    else
        masks_sse2(p, blocks, lf, cr);
}

// For a tail shorter than a block, read byte by byte so that nothing past `n` is touched. `n` must
// be at most 64, the width of the masks; bits from `n` up stay 0.
void break_masks_partial(const unsigned char* p, std::size_t n, std::uint64_t& lf,
                         std::uint64_t& cr) {
    lf = cr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    }
}

}  // namespace vl::largefile
