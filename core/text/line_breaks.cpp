/*
 * Counts LF bytes, CR bytes and CR LF pairs over text that comes in pieces, and notes whether any
 * byte has its top bit set. feed() copies the counter's fields into a State, lets an AVX2 or SSE2
 * loop take the whole 64-byte blocks, has scalar_tail finish the rest, then writes the fields
 * back. Pieces must be fed in text order, because the carry ties each byte to the one before it.
 * count_lf() needs no such state, as an LF byte counts the same whatever precedes it.
 */
#include "core/text/line_breaks.hpp"

#include <immintrin.h>

#include <cstring>

#include "core/simd_level.hpp"

namespace vl::line_breaks {

namespace {

// Both halves of a pair are also counted in lfs and crs. feed() fills this struct by position, so
// the order of the fields matters.
struct State {
    std::uint64_t lfs, crs, pairs, carry, high;
};

// One 64-byte block as bit masks: a CR LF pair is a CR bit that lands on an LF bit when moved
// up one place (the previous block's last CR carried in).
inline void add_block(State& s, std::uint64_t lf, std::uint64_t cr, std::uint64_t high) {
    s.lfs += static_cast<std::uint64_t>(__builtin_popcountll(lf));
    s.crs += static_cast<std::uint64_t>(__builtin_popcountll(cr));
    // The shift drops bit 63, so a CR in a block's last byte meets its LF in the next block, where
    // carry stands in as bit 0. This has to run before carry is replaced below.
    s.pairs += static_cast<std::uint64_t>(__builtin_popcountll(((cr << 1) | s.carry) & lf));
    s.carry = cr >> 63;
    s.high |= high;
}

inline void scalar_tail(State& s, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const bool is_lf = p[i] == '\n', is_cr = p[i] == '\r';
        s.lfs += is_lf;
        s.crs += is_cr;
        // Here carry still speaks of the previous byte. An empty tail leaves it alone, so a CR
        // stays pending across an empty piece.
        s.pairs += s.carry & is_lf;
        s.carry = is_cr;
        s.high |= p[i] & 0x80;
    }
}

__attribute__((target("avx2"))) inline std::uint64_t mask64(__m256i lo, __m256i hi) {
    // movemask returns an int: without the cast to 32 unsigned bits, a match in byte 31 would
    // sign-extend over the upper half.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32);
}

__attribute__((target("avx2,popcnt"))) std::size_t blocks_avx2(State& s, const unsigned char* p,
                                                               std::size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        add_block(s, mask64(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf)),
                  mask64(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr)), mask64(a, b));
    }
    return i;
}

std::size_t blocks_sse2(State& s, const unsigned char* p, std::size_t n) {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t lfm = 0, crm = 0, high = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            lfm |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) << (16 * k);
            crm |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) << (16 * k);
            high |= static_cast<std::uint64_t>(_mm_movemask_epi8(v));
        }
        add_block(s, lfm, crm, high);
    }
    return i;
}

// Per-byte counts in 8-bit lanes, summed into 64-bit lanes before a lane can overflow.
__attribute__((target("avx2"))) std::size_t lf_blocks_avx2(std::uint64_t& lfs,
                                                           const unsigned char* p, std::size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
    __m256i total = zero;
    std::size_t i = 0;
    while (i + 32 <= n) {
        __m256i lanes = zero;
        // A match is 0xFF, that is -1, so subtracting it adds 1. After 255 rounds (8160 bytes) a
        // lane holds at most 255; one more could wrap it to 0.
        for (int k = 0; k < 255 && i + 32 <= n; ++k, i += 32) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, lf));
        }
        total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, zero));
    }
    lfs += static_cast<std::uint64_t>(_mm256_extract_epi64(total, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(total, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(total, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(total, 3));
    return i;
}

std::size_t lf_blocks_sse2(std::uint64_t& lfs, const unsigned char* p, std::size_t n) {
    const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    __m128i total = zero;
    std::size_t i = 0;
    while (i + 16 <= n) {
        __m128i lanes = zero;
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
        }
        total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
    }
    lfs += static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    return i;
}

}  // namespace

std::uint64_t count_lf(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::uint64_t lfs = 0;
    std::size_t done = simd::level() >= simd::Level::avx2 ? lf_blocks_avx2(lfs, p, text.size())
                                                          : lf_blocks_sse2(lfs, p, text.size());
    for (; done < text.size(); ++done) lfs += p[done] == '\n';
    return lfs;
}

void Counter::feed(std::string_view piece) {
    State s{lfs_, crs_, pairs_, carry_, high_};
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t done = simd::level() >= simd::Level::avx2 ? blocks_avx2(s, p, piece.size())
                                                          : blocks_sse2(s, p, piece.size());
    scalar_tail(s, p + done, piece.size() - done);
    lfs_ = s.lfs;
    crs_ = s.crs;
    pairs_ = s.pairs;
    carry_ = s.carry;
    high_ = s.high;
}

void Counter::append(const Counter& next, bool next_starts_with_lf) {
    lfs_ += next.lfs_;
    crs_ += next.crs_;
    // Neither side saw a pair split across the border, so it is added here. "a\r" followed by
    // "\nb" gives one LF, one CR and 0 + 0 + 1 pairs. `next` must have started as a fresh counter.
    pairs_ += next.pairs_ + (carry_ & static_cast<std::uint64_t>(next_starts_with_lf));
    carry_ = next.carry_;
    high_ |= next.high_;
}

Counts Counter::counts() const {
    // Each pair put one into both byte totals, so it is taken out of both: "a\r\nb\n" has 2 LFs, 1
    // CR and 1 pair, which gives lf 1, cr 0, crlf 1.
    return Counts{lfs_ - pairs_, crs_ - pairs_, pairs_};
}

}  // namespace vl::line_breaks
