#include "core/search/literal.hpp"

#include <immintrin.h>

#include <cstring>

namespace vl::search {

namespace {

// How common a byte is in source code, logs and prose; lower is rarer. Bytes not listed are
// rare. Digits are common: logs are full of times, counters and ids.
int commonness(unsigned char b) {
    static constexpr std::string_view kCommon =
        " etaoinsrlcd0h1u2\n\t:m5p3_4f9-867()=.;,g\"ybw/vk*x#>{}<[]'";
    auto lower = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
    auto at = kCommon.find(static_cast<char>(lower));
    if (at == std::string_view::npos) return 0;
    // An upper-case letter is rarer than its lower-case form.
    return static_cast<int>(kCommon.size() - at) - (b != lower ? 20 : 0);
}

unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c | 0x20 : c;
}

bool is_ascii_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

struct ScanParams {
    const char* hay;
    std::size_t n;  // positions to test: candidates q in [start, n)
    std::size_t i1, i2;
    unsigned char b1, b2;
    bool f1, f2;  // fold ASCII case for that byte
};

// Positions in the 32-byte block at `q` where both bytes are found.
__attribute__((target("avx2"), always_inline)) inline unsigned pair_mask_avx2(const ScanParams& p,
                                                                              std::size_t q) {
    const __m256i v1 = _mm256_set1_epi8(static_cast<char>(p.b1));
    const __m256i v2 = _mm256_set1_epi8(static_cast<char>(p.b2));
    const __m256i m1 = _mm256_set1_epi8(p.f1 ? 0x20 : 0);
    const __m256i m2 = _mm256_set1_epi8(p.f2 ? 0x20 : 0);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.hay + p.i1 + q));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.hay + p.i2 + q));
    __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, m1), v1),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(b, m2), v2));
    return static_cast<unsigned>(_mm256_movemask_epi8(eq));
}

// From `q` on, 64 bytes a round, to the first round with a candidate or to where fewer than
// 64 are left. Nothing is called in the loop, so its constants stay in registers.
__attribute__((target("avx2"))) std::size_t skip_quiet_avx2(const ScanParams& p, std::size_t q) {
    const ScanParams k = p;
    while (q + 64 <= k.n && (pair_mask_avx2(k, q) | pair_mask_avx2(k, q + 32)) == 0) q += 64;
    return q;
}

// Both scans test every full block from q on; they return true with q at the first verified
// candidate, or false with q where the blocks ran out.
template <class Verify>
__attribute__((target("avx2,bmi"))) bool scan_avx2(const ScanParams& p, std::size_t& q,
                                                   const Verify& verify) {
    for (;;) {
        q = skip_quiet_avx2(p, q);
        if (q + 32 > p.n) return false;
        for (unsigned mask = pair_mask_avx2(p, q); mask; mask = _blsr_u32(mask)) {
            std::size_t at = q + static_cast<std::size_t>(__builtin_ctz(mask));
            if (verify(at)) {
                q = at;
                return true;
            }
        }
        q += 32;
    }
}

template <class Verify>
bool scan_sse2(const ScanParams& p, std::size_t& q, const Verify& verify) {
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(p.b1));
    const __m128i v2 = _mm_set1_epi8(static_cast<char>(p.b2));
    const __m128i m1 = _mm_set1_epi8(p.f1 ? 0x20 : 0);
    const __m128i m2 = _mm_set1_epi8(p.f2 ? 0x20 : 0);
    for (; q + 16 <= p.n; q += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.hay + q + p.i1));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.hay + q + p.i2));
        __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, m1), v1),
                                   _mm_cmpeq_epi8(_mm_or_si128(b, m2), v2));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (mask) {
            std::size_t at = q + static_cast<std::size_t>(__builtin_ctz(mask));
            if (verify(at)) {
                q = at;
                return true;
            }
            mask &= mask - 1;
        }
    }
    return false;
}

}  // namespace

LiteralFinder::LiteralFinder(std::string needle, bool fold_ascii)
    : needle_(std::move(needle)), fold_(fold_ascii) {
    if (needle_.size() < 2) return;
    // The rarest byte, then the rarest at another offset.
    auto rank = [&](std::size_t i) { return commonness(static_cast<unsigned char>(needle_[i])); };
    i1_ = 0;
    for (std::size_t i = 1; i < needle_.size(); ++i)
        if (rank(i) < rank(i1_)) i1_ = i;
    // A second byte equal to the first says little more where the first is found (as in
    // "77"): any other byte comes first.
    auto rank2 = [&](std::size_t i) {
        const bool same = fold(static_cast<unsigned char>(needle_[i])) ==
                          fold(static_cast<unsigned char>(needle_[i1_]));
        return rank(i) + (same ? 1000 : 0);
    };
    i2_ = i1_ == 0 ? 1 : 0;
    for (std::size_t i = 0; i < needle_.size(); ++i)
        if (i != i1_ && rank2(i) < rank2(i2_)) i2_ = i;
    if (i2_ < i1_) std::swap(i1_, i2_);
}

bool LiteralFinder::verify(const char* at) const {
    if (!fold_) return std::memcmp(at, needle_.data(), needle_.size()) == 0;
    for (std::size_t k = 0; k < needle_.size(); ++k)
        if (fold(static_cast<unsigned char>(at[k])) != fold(static_cast<unsigned char>(needle_[k])))
            return false;
    return true;
}

std::size_t LiteralFinder::find(std::string_view hay, std::size_t start) const {
    const std::size_t m = needle_.size();
    if (start > hay.size() || hay.size() - start < m) return std::string_view::npos;
    if (m == 0) return start;
    if (m == 1 && !fold_) {
        const void* p = std::memchr(hay.data() + start, needle_[0], hay.size() - start);
        return p ? static_cast<std::size_t>(static_cast<const char*>(p) - hay.data())
                 : std::string_view::npos;
    }
    const std::size_t last = hay.size() - m;  // the last candidate start
    std::size_t q = start;
    if (m >= 2 && i2_ < m) {
        auto u1 = static_cast<unsigned char>(needle_[i1_]);
        auto u2 = static_cast<unsigned char>(needle_[i2_]);
        ScanParams p{hay.data(),
                     last + 1,
                     i1_,
                     i2_,
                     fold_ ? fold(u1) : u1,
                     fold_ ? fold(u2) : u2,
                     fold_ && is_ascii_letter(u1),
                     fold_ && is_ascii_letter(u2)};
        // Blocks read up to q + 31 + i2 <= last + i2 < hay.size(): always inside the haystack.
        auto check = [&](std::size_t at) { return verify(hay.data() + at); };
        if (cpu_has_avx2() ? scan_avx2(p, q, check) : scan_sse2(p, q, check)) return q;
    }
    for (; q <= last; ++q)
        if (verify(hay.data() + q)) return q;
    return std::string_view::npos;
}

std::string required_ascii_part(std::string_view literal, bool caseless) {
    // Caselessly, k and s also match the Kelvin sign and the long s, whose UTF-8 forms are
    // longer: the required part ends before the first of them.
    std::string out;
    for (char c : literal) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) break;
        if (caseless && (fold(u) == 'k' || fold(u) == 's')) break;
        out.push_back(c);
    }
    return out;
}

}  // namespace vl::search
