/*
 * Turns matches given as byte offsets into one hit per line, with UTF-16 positions and a short
 * excerpt. Matches are pushed in text order; the line breaks between them are counted, and the
 * ranges of one line are held back until a match on another line, the end of a chunk or an
 * explicit flush turns them into a hit. The hits are therefore complete only after such a flush,
 * which must happen while the text is still in memory. Line numbers and match counts stop at the
 * 32-bit maximum instead of wrapping.
 */
#include "core/search/hits.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "core/search/pattern.hpp"

namespace vl::search {

namespace {

constexpr std::size_t kExcerptUnits = 300;
constexpr std::size_t kContextUnits = 60;
constexpr std::size_t kMaxSkippedBlanks = 200;
constexpr std::string_view kEllipsis = "\u2026";

// All of these lie below U+10000 and take one UTF-16 unit each, so a count of blanks can be
// compared directly with a column.
bool is_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::uint32_t sat32(std::size_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

// Walks a line by characters while keeping the UTF-16 position.
struct UnitCursor {
    // `byte` and `unit` describe the same character start and must be changed together.
    std::string_view line;
    std::size_t byte = 0;
    std::size_t unit = 0;
    // Advances to the first character whose unit position is >= target; when target falls
    // inside a surrogate pair, `round_up` decides whether to stop before or after the pair.
    void seek(std::size_t target, bool round_up) {
        while (byte < line.size() && unit < target) {
            auto b = static_cast<unsigned char>(line[byte]);
            std::size_t n = std::min(utf8::seq_len(b), line.size() - byte);
            std::size_t w = n == 4 ? 2 : 1;
            // From unit 59 with target 60 and a pair ahead, rounding down stays at 59 and rounding
            // up goes to 61.
            if (unit + w > target && !round_up) return;
            byte += n;
            unit += w;
        }
    }
};

}  // namespace

// Each byte that is not a continuation byte starts a character and counts one; a lead byte from
// 0xF0 up adds the second half of a surrogate pair. The bytes F0 9F 98 80 give 2.
std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (unsigned char c : s) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return units;
}

namespace {

// Sums the byte compares in lane counters, emptied before they can overflow.
__attribute__((target("avx2"))) std::size_t count_lf_avx2(const char* p, std::size_t& i,
                                                          std::size_t to) {
    std::size_t count = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    while (i + 32 <= to) {
        // An equal byte compares as 0xFF, that is -1, so subtracting it adds one to its lane. A
        // lane holds at most 255, hence 255 blocks a round. With 100 bytes left the round ends
        // after 96.
        const std::size_t end = std::min(to - (to - i) % 32, i + 32 * 255);
        __m256i acc = zero;
        for (; i < end; i += 32)
            acc = _mm256_sub_epi8(
                acc,
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lf));
        // Against zero this adds up the eight byte lanes in each 64-bit part, giving four partial
        // sums.
        __m256i sums = _mm256_sad_epu8(acc, zero);
        count +=
            static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                     _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    }
    return count;
}

std::size_t count_lf_sse2(const char* p, std::size_t& i, std::size_t to) {
    std::size_t count = 0;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= to) {
        // The same 255-block bound as in the wider version, with 16-byte blocks.
        const std::size_t end = std::min(to - (to - i) % 16, i + 16 * 255);
        __m128i acc = zero;
        for (; i < end; i += 16)
            acc = _mm_sub_epi8(
                acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf));
        __m128i sums = _mm_sad_epu8(acc, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums) +
                                          _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return count;
}

}  // namespace

std::size_t count_lf(std::string_view text, std::size_t from, std::size_t to, std::size_t& last) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const char* p = text.data();
    std::size_t i = from;
    std::size_t count = avx2 ? count_lf_avx2(p, i, to) : count_lf_sse2(p, i, to);
    // The vector loops moved `i` to the first byte they did not cover; fewer than one block is
    // left.
    for (; i < to; ++i) count += p[i] == '\n';
    // Without a line break `last` keeps its old value. The collector relies on this: its line
    // start stays put while matches fall on the same line.
    if (count && from < to) {
        const void* lf = ::memrchr(p + from, '\n', to - from);
        last = static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
    }
    return count;
}

void HitCollector::push(std::size_t start, std::size_t end) {
    // Matches are counted even when the hit limit keeps them from being stored.
    if (matches_ != UINT32_MAX) ++matches_;
    // Only the text since the last scan is counted, so each byte is scanned once however many
    // matches there are.
    if (start > scan_pos_) {
        std::size_t n = count_lf(text_, scan_pos_, start, line_start_);
        line_ = n > UINT32_MAX - line_ ? UINT32_MAX : line_ + static_cast<std::uint32_t>(n);
        scan_pos_ = start;
    }
    // `pending_line_` starts at 0 and lines at 1, so the first match always opens a line. The
    // flush comes first because it still reads the old line's start.
    if (line_ != pending_line_) {
        flush();
        pending_line_ = line_;
        pending_line_start_ = line_start_;
    }
    // The limit counts finished lines, not matches. With a limit of 2, every match on the second
    // line is kept; one on a third line flushes the second and only sets the mark.
    if (hits_.size() < limit_)
        pending_ranges_.emplace_back(start, end);
    else
        truncated_ = true;
}

// The flush reads the current text, so it comes first. Counting the rest then leaves `line_` at
// the number of the next chunk's first line; its start offset is set by the rebase.
void HitCollector::end_chunk() {
    flush();
    if (scan_pos_ < text_.size()) {
        std::size_t ignored = 0;
        std::size_t n = count_lf(text_, scan_pos_, text_.size(), ignored);
        line_ = n > UINT32_MAX - line_ ? UINT32_MAX : line_ + static_cast<std::uint32_t>(n);
    }
    scan_pos_ = text_.size();
}

void HitCollector::rebase(std::string_view text, std::size_t pos) {
    text_ = text;
    scan_pos_ = pos;
    line_start_ = pos;
}

void HitCollector::flush() {
    if (pending_ranges_.empty()) return;
    // The search starts at the line's start; no break lies before the first match, so a match on
    // the line break itself belongs to the line it ends.
    std::size_t ls = pending_line_start_;
    const void* lf = std::memchr(text_.data() + ls, '\n', text_.size() - ls);
    std::size_t le =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) : text_.size();
    std::string_view line = text_.substr(ls, le - ls);
    const std::size_t L = utf16_length(line);

    auto [first_start, first_end] = pending_ranges_.front();
    const std::size_t col = utf16_length(text_.substr(ls, first_start - ls));
    // The length covers the whole match, even across line breaks, while the ranges below are cut
    // to the excerpt.
    const std::size_t len =
        utf16_length(text_.substr(first_start, std::min(first_end, text_.size()) - first_start));

    std::size_t blanks = 0;
    // Capped at the match column, so blanks that belong to the match are not trimmed away.
    const std::size_t blank_cap = std::min(col, kMaxSkippedBlanks);
    for (std::size_t i = 0; i < line.size() && blanks < blank_cap;) {
        if (!is_blank(utf8::next(line, i))) break;
        ++blanks;
    }

    UnitCursor from{line};
    // With 8 leading blanks, a match at column 40 starts the excerpt at 8, and one at column 200
    // starts it at 140.
    from.seek(col - blanks <= kContextUnits ? blanks : col - kContextUnits, false);
    UnitCursor to = from;
    to.seek(std::min(from.unit + kExcerptUnits, L), true);
    const std::size_t start = from.unit, end = to.unit;

    FindInFilesHit hit;
    hit.line = pending_line_;
    hit.col = sat32(col);
    hit.len = sat32(len);
    // The leading mark takes one unit and shifts the ranges by one. Trimmed indentation alone gets
    // no mark.
    const std::size_t q = start > blanks ? 1 : 0;
    if (q) hit.text = kEllipsis;
    hit.text.append(line.substr(from.byte, to.byte - from.byte));
    if (end < L) hit.text.append(kEllipsis);

    // Range starts are in order, so one cursor serves them all.
    UnitCursor cur{line};
    for (auto [s_byte, e_byte] : pending_ranges_) {
        std::size_t rel = s_byte - ls;
        // Measures only the bytes since the previous range start, which keeps a line with many
        // matches linear.
        std::size_t s = cur.unit + utf16_length(line.substr(cur.byte, rel - cur.byte));
        cur.byte = rel;
        cur.unit = s;
        std::size_t w = utf16_length(text_.substr(s_byte, std::min(e_byte, text_.size()) - s_byte));
        std::size_t cs = std::max(s, start);
        // An empty match keeps a zero-width range, even at the very end of the excerpt.
        if (w == 0) {
            if (cs <= end) hit.ranges.emplace_back(sat32(cs - start + q), sat32(cs - start + q));
            continue;
        }
        std::size_t ce = std::min(s + w, end);
        // A 5-unit match at column 200 in an excerpt starting at 140 becomes 61 to 66. Ranges
        // wholly outside are dropped.
        if (cs < ce) hit.ranges.emplace_back(sat32(cs - start + q), sat32(ce - start + q));
    }
    hits_.push_back(std::move(hit));
    pending_ranges_.clear();
}

void HitCollector::append(HitCollector&& next) {
    flush();
    next.flush();
    auto add = [](std::uint32_t a, std::uint32_t b) {
        return a > UINT32_MAX - b ? UINT32_MAX : a + b;
    };
    const std::uint32_t shift = line_ - 1;
    for (auto& hit : next.hits_) {
        if (hits_.size() >= limit_) {
            truncated_ = true;
            break;
        }
        hit.line = add(hit.line, shift);
        hits_.push_back(std::move(hit));
    }
    truncated_ = truncated_ || next.truncated_;
    // Adds the full count, including matches whose hits were dropped at the limit.
    matches_ = add(matches_, next.matches_);
    line_ = add(line_, next.line_ - 1);
}

}  // namespace vl::search
