/*
 * Finds or counts the matches of a text or regex query in a large file without loading it whole. A
 * query is compiled into a Matcher, the file's size, checkpoints and descriptor are taken as a
 * snapshot, and a Scanner walks a byte range from a line start. It reads a window, cuts it after
 * its last line break, may skip it when a required literal is missing, and hands the decoded text
 * to find_in, which reports matches to a callback. A forward search stops at the first accepted
 * match; a backward search scans forward from ever earlier checkpoints and keeps the last match
 * before its start; counting never stops early. Cancel flags are polled between windows and during
 * long runs of matches.
 */
#include "core/largefile/search.hpp"

#include <immintrin.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <re2/re2.h>

#include "core/json_read.hpp"
#include "core/largefile/index.hpp"
#include "core/search/search.hpp"
#include "core/simd_level.hpp"
#include "core/text/text.hpp"

namespace vl::largefile {

namespace {

// The normal read size, and also the least distance a backward search steps back per round, unless
// it reaches the file's start.
constexpr std::uint64_t kWindow = 4 * 1024 * 1024;
// A line that ends within this distance of its start is read in one piece; a longer one goes
// through long_line in chunks of about this size.
constexpr std::uint64_t kLongChunk = 32 * 1024 * 1024;
// How far a long-line chunk reads past the point where the next chunk takes over, so a match that
// starts just before that point can still be seen whole.
constexpr std::uint64_t kOverlap = 1024 * 1024;
constexpr std::uint64_t kWalkRead = 1024 * 1024;
// Inside a window the cancel flags are read again after this many bytes or kPollMatches
// candidates, whichever comes first, because one window can hold a great many matches.
constexpr std::uint64_t kPollBytes = 262144;
constexpr std::uint64_t kPollMatches = 4096;
// RE2's memory budget. A pattern that needs more fails to compile, and the caller gets that as an
// invalid regular expression.
constexpr std::int64_t kMaxProgram = 64 * 1024 * 1024;
constexpr auto kSearchProgressInterval = std::chrono::milliseconds(100);

VlError cancelled() {
    return VlError(ErrorCode::cancelled, "search cancelled");
}

// The character that starts at text[i] and its length; invalid bytes read as one character.
char32_t char_at(std::string_view t, std::size_t i, std::size_t& len) {
    auto c = static_cast<unsigned char>(t[i]);
    len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > t.size()) len = 1;
    if (len == 1) return c;
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    return cp;
}

// Answers 1 at the end of the text, so a caller that steps by this length moves past the end and
// its loop finishes.
std::size_t char_len_at(std::string_view t, std::size_t i) {
    std::size_t len = 1;
    if (i < t.size()) char_at(t, i, len);
    return len;
}

// The start of the character that ends at `end`.
std::size_t char_start_before(std::string_view t, std::size_t end) {
    // Needs end > 0. Steps back over continuation bytes (10xxxxxx) but at most 4 bytes in total,
    // the longest UTF-8 sequence, so malformed text cannot cause a long walk.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
    return i;
}

bool is_word_char(char32_t c) {
    // The numeric type takes in more than decimal digits: a superscript two or a one-half sign
    // also counts as part of a word.
    return c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// This RE2 spells named groups (?P<name>…).
std::string rewrite_named_groups(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 8);
    // Length of the run of backslashes just before p[i]. An odd run escapes the parenthesis, so
    // `\(?<` is copied as it stands, while after `\\` the parenthesis opens a real group.
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // `(?<=` and `(?<!` are lookbehinds, not names. They are left unchanged, and RE2, which
        // has no lookbehind, then reports them as errors.
        if (p[i] == '(' && backslashes % 2 == 0 && p.substr(i, 3) == "(?<" && i + 3 < p.size() &&
            p[i + 3] != '=' && p[i + 3] != '!') {
            out += "(?P<";
            // Together with the loop's own increment this passes the three characters `(?<`; the
            // name and the closing `>` are then copied as usual.
            i += 2;
            backslashes = 0;
            continue;
        }
        backslashes = p[i] == '\\' ? backslashes + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// `a` starts with `needle`; with `caseless`, `needle` is lower-case and ASCII letters of `a`
// compare folded.
bool starts_with_at(const char* a, std::string_view needle, bool caseless) {
    // No length is checked here: the caller must make sure that needle.size() bytes are readable
    // at `a`.
    if (!caseless) return std::memcmp(a, needle.data(), needle.size()) == 0;
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (ascii_lower(a[i]) != needle[i]) return false;
    return true;
}

// Whether `hay` holds `needle` (2 bytes or more): its first two bytes are compared 32
// positions at a time (folded with | 0x20 when caseless), candidates checked exactly.
__attribute__((target("avx2"))) bool contains_avx2(std::string_view hay, std::string_view needle,
                                                   bool caseless) {
    const std::size_t n = hay.size(), m = needle.size();
    // Setting bit 0x20 maps A-Z onto a-z but also merges some other bytes, such as '@' with '`'.
    // That can only add false candidates, which the exact comparison below rejects.
    const char f = caseless ? 0x20 : 0;
    const __m256i fold = _mm256_set1_epi8(f);
    const __m256i c0 = _mm256_set1_epi8(static_cast<char>(needle[0] | f));
    const __m256i c1 = _mm256_set1_epi8(static_cast<char>(needle[1] | f));
    std::size_t i = 0;
    // The second load starts one byte later and so reads up to hay[i + 32]; hence 33 readable
    // bytes are needed, not 32.
    for (; i + 33 <= n; i += 32) {
        const auto* p = reinterpret_cast<const __m256i*>(hay.data() + i);
        __m256i a = _mm256_or_si256(_mm256_loadu_si256(p), fold);
        __m256i b = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + i + 1)), fold);
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, c0), _mm256_cmpeq_epi8(b, c1))));
        while (mask) {
            // Bit k of the mask stands for position i + k. Clearing the lowest set bit moves on to
            // the next candidate.
            std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            mask &= mask - 1;
            // The two leading bytes may match near the end where the rest of the needle no longer
            // fits, so the length is checked before the comparison reads it.
            if (at + m <= n && starts_with_at(hay.data() + at, needle, caseless)) return true;
        }
    }
    // Takes the positions left over by the vector loop, fewer than 33 bytes of haystack or all of
    // a short one.
    for (; i + m <= n; ++i)
        if (starts_with_at(hay.data() + i, needle, caseless)) return true;
    return false;
}

bool contains(std::string_view hay, std::string_view needle, bool caseless) {
    // The vector path compares two needle bytes, so a one-byte needle must use the loops below.
    // The CPU level is checked first because the function is built for AVX2 and would fault
    // without it.
    if (needle.size() >= 2 && simd::level() >= simd::Level::avx2)
        return contains_avx2(hay, needle, caseless);
    if (!caseless) return ::memmem(hay.data(), hay.size(), needle.data(), needle.size());
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (starts_with_at(hay.data() + i, needle, true)) return true;
    return false;
}

// One piece of decoded text to search, with what is needed to turn byte offsets in it back into
// lines and UTF-16 columns of the file.
struct Window {
    std::string_view text;
    // Where searching begins. Text before it is context for word boundaries and anchors, and no
    // match is reported from there.
    std::size_t start = 0;
    // A match must start before this offset. Text after it is there to complete such matches;
    // those that start in it belong to the next chunk.
    std::size_t limit = 0;
    // The file's line number at `start`.
    std::uint64_t line = 0;
    // The column at `start`: 0 for a window that begins a line, more for the later chunks of a
    // long line.
    std::uint64_t base_col = 0;
    // The least column wanted on the first line, counted from the line's own start and not from
    // the window's.
    std::uint64_t from_col = 0;
};

// Receives (line, column, length); answers true to stop. Without positions the numbers are
// not computed (counting needs none).
using OnMatch = std::function<bool(std::uint64_t, std::uint64_t, std::uint64_t)>;

// Searches one decoded window (line breaks already single LFs). Answers whether a match
// callback stopped it.
Result<bool> find_in(const Window& w, const Matcher& m, const CancelFlags& flags, bool positions,
                     const OnMatch& on_match) {
    std::string_view text = w.text;
    const std::size_t size = text.size();
    std::size_t pos = w.start;
    // Moves the start to from_col. With base_col 100 and from_col 130 the search begins 30 UTF-16
    // units after w.start.
    if (w.base_col < w.from_col) {
        std::size_t first_end = std::min(text.find('\n', w.start), size);
        std::string_view first = text.substr(w.start, first_end - w.start);
        std::uint64_t want = w.from_col - w.base_col;
        std::size_t b = byte_at_units(first, want);
        // The first line ends before the wanted column: go on with the next line, or give up if
        // the window has none. A line exactly as long as wanted stays in play, since an empty
        // match at its end is still allowed.
        if (b == first.size() && utf16_len(first) < want) {
            if (first_end == size) return false;
            pos = first_end + 1;
        } else {
            pos = w.start + b;
        }
    }
    // Line bookkeeping for reported positions, moved forward lazily.
    std::uint64_t line = w.line;
    std::size_t line_start = w.start, counted = w.start;
    bool first_line = true;
    // Counts the line feeds between the last counted offset and b. Matches come in rising order,
    // so the text is walked once for the whole window and not once per match.
    auto advance_to = [&](std::size_t b) {
        while (counted < b) {
            const void* nl = std::memchr(text.data() + counted, '\n', b - counted);
            if (!nl) break;
            std::size_t at = static_cast<const char*>(nl) - text.data();
            ++line;
            line_start = counted = at + 1;
            first_line = false;
        }
        counted = b;
    };
    const bool trailing_break = size > 0 && text.back() == '\n';
    auto line_haystack = [&](std::size_t p) {
        std::size_t begin = p == 0 ? 0 : text.rfind('\n', p - 1);
        begin = begin == std::string_view::npos ? 0 : begin + 1;
        std::size_t end = std::min(text.find('\n', p), size);
        return std::pair{begin, end};
    };
    std::size_t last_poll = pos;
    std::uint64_t since_poll = 0;
    while (pos <= size) {
        // In "a\n" the offset 2 is not a line of this window: it is the start of the next window's
        // first line, or the empty last line that scan searches on its own.
        if (pos == size && trailing_break && size > 0) break;  // no line after the last break
        std::optional<std::pair<std::size_t, std::size_t>> found;
        if (m.per_line() && !m.window_pass_exact()) {
            auto [hb, he] = line_haystack(pos);
            found = m.find(text.substr(0, he).substr(hb), pos - hb);
            if (found) {
                found->first += hb;
                found->second += hb;
            } else {
                if (he >= size) break;
                pos = he + 1;
                continue;
            }
        } else {
            found = m.find(text, pos);
            if (found && m.per_line() && found->second > found->first &&
                std::memchr(text.data() + found->first, '\n', found->second - found->first)) {
                // Crossed a break: what the line itself holds from there on.
                auto [hb, he] = line_haystack(found->first);
                auto again = m.find(text.substr(0, he).substr(hb), found->first - hb);
                if (!again) {
                    if (he >= size) break;
                    pos = he + 1;
                    continue;
                }
                found = std::pair{again->first + hb, again->second + hb};
            }
        }
        if (!found) break;
        auto [b, e] = *found;
        // Matches from `limit` on are left to the next chunk. The exception is an empty match at
        // the very end of text that has no trailing break, as `$` gives on the file's last line.
        if (b >= w.limit && !(b == size && w.limit == size && !trailing_break)) break;
        if (b - last_poll >= kPollBytes || ++since_poll >= kPollMatches) {
            if (flags.set()) return fail(cancelled());
            last_poll = b;
            since_poll = 0;
        }
        if (m.whole_word() && !Matcher::whole_word_at(text, b, e)) {
            // Retry one character further, not at the end of the rejected text, because a valid
            // match may overlap it. For `a-a` in `xa-a-a` the candidate at 1 fails on the x before
            // it; searching from 2 finds the one at 3.
            pos = b + char_len_at(text, b);
            continue;
        }
        bool stop;
        if (positions) {
            advance_to(b);
            // Only the window's first line can begin in mid-line, so base_col is added there and
            // dropped once a line feed has been passed.
            std::uint64_t col =
                (first_line ? w.base_col : 0) + utf16_len(text.substr(line_start, b - line_start));
            stop = on_match(line, col, utf16_len(text.substr(b, e - b)));
        } else {
            stop = on_match(0, 0, 0);
        }
        if (stop) return true;
        // After an empty match the position must still move, by a whole character, or the same
        // match would be found forever.
        pos = e > b ? e : b + char_len_at(text, b);
        if (e == b && b >= size) break;
    }
    return false;
}

// Counts breaks in data[from, to) under the layout's rules (data[0] at distance `base`).
std::uint64_t count_breaks(std::string_view data, std::size_t to, const Layout& lay,
                           std::uint64_t base) {
    if (lay.kind == BreakKind::bytes) {
        // The three counts are disjoint: "a\r\nb\n" gives one crlf and one lf, so 2 breaks.
        auto c = line_breaks::count(data.substr(0, to));
        std::uint64_t n = c.lf + c.cr + c.crlf;
        // A CR at the end whose LF lies just past `to` was counted as a lone CR: still one.
        return n;
    }
    std::uint64_t n = 0;
    std::size_t p = 0;
    const unsigned u = lay.unit();
    while ((p = find_break(data.substr(0, std::min(data.size(), to + 1)), p, lay.kind, base)) <
           to) {
        ++n;
        p += u;
        // A CR followed directly by an LF was counted once; stepping over the LF keeps the pair
        // from counting as two.
        if (is_break_unit(data, p - u, lay.kind, '\r') && is_break_unit(data, p, lay.kind, '\n'))
            p += u;
    }
    return n;
}

// The end (relative) of data[0, w) cut just after its last break, the CR LF pair taken whole
// across w; 0 when there is none.
std::size_t cut_after_last_break(std::string_view data, std::size_t w, const Layout& lay,
                                 std::uint64_t base) {
    const unsigned u = lay.unit();
    std::size_t i = w;
    while (i >= u) {
        i -= u;
        // A UTF-16 unit starts only at an even distance from the data start; the same bytes at an
        // odd distance belong to two neighbouring characters.
        if (lay.kind != BreakKind::bytes && ((i + base) & 1)) {
            if (i == 0) break;
            continue;
        }
        bool lf = is_break_unit(data, i, lay.kind, '\n');
        bool cr = !lf && is_break_unit(data, i, lay.kind, '\r');
        if (!lf && !cr) continue;
        // If the window's last byte is CR at w - 1 and the look-ahead byte at w is LF, this
        // answers w + 1. Cutting at w would leave the LF to open the next window as an extra line.
        if (cr && is_break_unit(data, i + u, lay.kind, '\n')) return i + 2 * u;
        return i + u;
    }
    return 0;
}

// Walks byte ranges of one file snapshot for one matcher. It keeps references to the snapshot,
// matcher and flags, so these must outlive it, and its buffers are reused from window to window,
// so it serves one scan at a time.
class Scanner {
  public:
    Scanner(const LargeFile& file, const LargeFile::Snapshot& snap, const Matcher& m,
            const CancelFlags& flags)
        : lay_(file.layout()),
          snap_(snap),
          m_(m),
          flags_(flags),
          reader_(lay_, snap.fd, snap.size) {}

    // Walks [pos, end) from `line`; answers whether a match callback stopped the walk.
    Result<bool> scan(std::uint64_t line, std::uint64_t from_col, std::uint64_t pos,
                      std::uint64_t end, bool positions,
                      const std::function<void(std::uint64_t)>& progress, const OnMatch& on_match) {
        // `pos` must be the start of line `line`: the line numbers, the columns and the
        // even-distance rule for UTF-16 all count from there.
        const unsigned K = lay_.lookahead();
        // Starts true so that a range with no bytes at the end of the file still has its one empty
        // line searched.
        bool after_break = true;
        while (pos < end) {
            if (flags_.set()) return fail(cancelled());
            const std::uint64_t w = std::min(end, pos + kWindow);
            // Reads a little past the window so that a CR at its end can be seen together with its
            // LF; near the end of the range it simply reads the rest.
            const std::uint64_t read_to = (w < end && end >= w + K) ? w + K : end;
            if (auto r = read_range(snap_.fd->get(), lay_.path, pos, read_to, buf_); !r)
                return fail(r.error());
            // Stands only when the window reaches `end`. Otherwise the branches below replace it
            // with an offset just after a line break, or with `end`.
            std::uint64_t win_end = read_to;
            std::uint64_t breaks = 0;
            const std::uint64_t base = pos - lay_.data_start;
            if (w < end) {
                std::size_t cut = cut_after_last_break(buf_, w - pos, lay_, base);
                // No break in the window, so the line's end is looked for further on. If it lies
                // within kLongChunk of pos, or the range ends by then, the line is read again in
                // one piece; otherwise it goes to long_line.
                if (cut == 0) {
                    // A line longer than the window.
                    auto nb = reader_.next_break(w, std::min(end, pos + kLongChunk), &flags_.scan,
                                                 &flags_.closed);
                    if (!nb) return fail(nb.error());
                    if (*nb) {
                        win_end = **nb;
                        // The window now holds exactly one line and its break, so count_breaks
                        // need not walk it again.
                        breaks = 1;
                        if (auto r = read_range(snap_.fd->get(), lay_.path, pos, win_end, buf_); !r)
                            return fail(r.error());
                    } else if (pos + kLongChunk >= end) {
                        win_end = end;
                        if (auto r = read_range(snap_.fd->get(), lay_.path, pos, end, buf_); !r)
                            return fail(r.error());
                    } else {
                        auto far =
                            reader_.next_break(pos + kLongChunk, end, &flags_.scan, &flags_.closed);
                        if (!far) return fail(far.error());
                        std::uint64_t content_end = end;
                        if (*far) {
                            auto bl = reader_.break_len_before(**far);
                            if (!bl) return fail(bl.error());
                            // Leaves the break out of the content, so the last chunk ends where
                            // the line ends and an empty match there is still reported.
                            content_end = **far - *bl;
                        }
                        auto stopped = long_line(line, from_col, pos, content_end, positions,
                                                 progress, on_match);
                        if (!stopped) return fail(stopped.error());
                        if (*stopped) return true;
                        // Continues after the break. from_col applied to the first line alone, and
                        // the line number rises only if a break was really found.
                        pos = *far ? **far : end;
                        from_col = 0;
                        line += *far ? 1 : 0;
                        after_break = bool(*far);
                        if (progress) progress(pos);
                        continue;
                    }
                } else {
                    win_end = pos + cut;
                }
            }
            std::string_view bytes = std::string_view(buf_).substr(0, win_end - pos);
            // Must come before the window can be skipped: a skipped window still moves the line
            // number for the matches after it. When only counting, lines are not reported and the
            // work is saved.
            if (breaks == 0 && positions) breaks = count_breaks(bytes, bytes.size(), lay_, base);
            if (!skip_window(bytes)) {
                // Valid UTF-8 without CR is searched where it was read.
                std::string_view text;
                if (lay_.encoding.kind() == encoding::Kind::utf8 &&
                    !std::memchr(bytes.data(), '\r', bytes.size()) && encoding::valid_utf8(bytes)) {
                    text = bytes;
                } else {
                    decoded_ = decode_bytes(bytes, lay_.encoding);
                    // CR and CR LF become a single LF, the one break find_in knows. The number of
                    // breaks stays the same, so the count taken from the raw bytes still fits.
                    eol::normalize_to_lf_in_place(decoded_);
                    text = decoded_;
                }
                Window win{text, 0, text.size(), line, 0, from_col};
                auto stopped = find_in(win, m_, flags_, positions, on_match);
                if (!stopped) return fail(stopped.error());
                if (*stopped) return true;
            }
            after_break = ends_with_break(bytes, base);
            pos = win_end;
            if (progress) progress(pos);
            from_col = 0;
            line += breaks;
        }
        // A file that ends with a break has one more, empty line. Over "a\n" the pattern `^`
        // matches in the window and once more here. A range that stops before the end of the file
        // does not get this line.
        if (end >= snap_.size && after_break) {
            Window win{std::string_view(), 0, 0, line, 0, from_col};
            auto stopped = find_in(win, m_, flags_, positions, on_match);
            if (!stopped) return fail(stopped.error());
            return *stopped;
        }
        return false;
    }

  private:
    // A window without the text every match needs holds no match, unless it would need
    // its line numbers counted anyway.
    bool skip_window(std::string_view bytes) const {
        const std::string& req = m_.required();
        // The literal is UTF-8, so it can be compared with the raw bytes only if the file is UTF-8
        // too; other encodings are always decoded and searched.
        if (req.empty() || lay_.kind != BreakKind::bytes ||
            lay_.encoding.kind() != encoding::Kind::utf8)
            return false;
        // Outside ASCII only the Kelvin sign and the long s fold to ASCII letters (k, s).
        if (m_.required_caseless() &&
            ((req.find('k') != std::string::npos && contains(bytes, "\xE2\x84\xAA", false)) ||
             (req.find('s') != std::string::npos && contains(bytes, "\xC5\xBF", false))))
            return false;
        return !contains(bytes, req, m_.required_caseless());
    }

    bool ends_with_break(std::string_view bytes, std::uint64_t base) const {
        const unsigned u = lay_.unit();
        if (bytes.size() < u) return false;
        std::size_t last = bytes.size() - u;
        // An odd byte left at the end of UTF-16 data is not a unit, so it cannot end with a break.
        if (lay_.kind != BreakKind::bytes && ((last + base) & 1)) return false;
        return is_break_unit(bytes, last, lay_.kind, '\n') ||
               is_break_unit(bytes, last, lay_.kind, '\r');
    }

    // A line longer than the long-chunk size, in overlapping chunks.
    Result<bool> long_line(std::uint64_t line, std::uint64_t from_col, std::uint64_t pos,
                           std::uint64_t x, bool positions,
                           const std::function<void(std::uint64_t)>& progress,
                           const OnMatch& on_match) {
        // The last character before `pos`, put in front of the next chunk so that word checks and
        // anchors see what really comes before it.
        std::string carried;
        std::uint64_t base_col = 0;
        const bool u8 = lay_.encoding.kind() == encoding::Kind::utf8;
        const bool u16 = lay_.kind != BreakKind::bytes;
        while (pos < x) {
            if (flags_.set()) return fail(cancelled());
            std::size_t chunk_end, cut;
            if (x - pos <= kLongChunk) {
                if (auto r = read_range(snap_.fd->get(), lay_.path, pos, x, buf_); !r)
                    return fail(r.error());
                // The rest fits in one chunk, so nothing is held back for a later one: `limit`
                // becomes the end of the text.
                chunk_end = cut = buf_.size();
            } else {
                if (auto r = read_range(snap_.fd->get(), lay_.path, pos,
                                        std::min(x, pos + kLongChunk + 4), buf_);
                    !r)
                    return fail(r.error());
                chunk_end = kLongChunk;
                // Matches may start in the first 31 MiB or so of a 32 MiB chunk, and the next
                // chunk begins at this cut. The extra 4 bytes read above show whether the chunk's
                // end falls inside a character.
                cut = kLongChunk - kOverlap;
                auto byte = [&](std::size_t i) { return static_cast<unsigned char>(buf_[i]); };
                auto high_surrogate_ending_at = [&](std::size_t e) {
                    unsigned char hi = lay_.kind == BreakKind::utf16le ? byte(e - 1) : byte(e - 2);
                    return hi >= 0xD8 && hi <= 0xDB;
                };
                if (u8) {
                    std::size_t c = chunk_end;
                    while (c > 0 && (byte(c) & 0xC0) == 0x80) --c;
                    // Moves both the chunk's end and the cut back to the start of a character, or
                    // each half would decode to replacement characters and the columns after it
                    // would be wrong.
                    if (c > 0) chunk_end = c;
                    std::size_t k = chunk_end - kOverlap;
                    while (k > 0 && (byte(k) & 0xC0) == 0x80) --k;
                    cut = k > 0 ? k : chunk_end - kOverlap;
                } else if (u16) {
                    // A high surrogate (top byte D8 to DB) must stay with the low one after it.
                    // Moving back one unit puts the whole pair on the far side of the boundary.
                    if (high_surrogate_ending_at(chunk_end)) chunk_end -= 2;
                    cut = chunk_end - kOverlap;
                    if (high_surrogate_ending_at(cut)) cut -= 2;
                }
            }
            // Decoded in two parts so that the cut, a byte offset in the file, is also known as an
            // offset in the decoded text.
            std::string first = decode_bytes(std::string_view(buf_).substr(0, cut), lay_.encoding);
            std::string text = carried + first;
            const std::size_t limit = text.size();
            text +=
                decode_bytes(std::string_view(buf_).substr(cut, chunk_end - cut), lay_.encoding);
            Window win{text, carried.size(), limit, line, base_col, from_col};
            auto stopped = find_in(win, m_, flags_, positions, on_match);
            if (!stopped) return fail(stopped.error());
            if (*stopped) return true;
            // Adds the length of `first` alone: the carried character and the overlap are not part
            // of the step, and counting them would shift the later columns.
            base_col += utf16_len(first);
            if (!first.empty()) carried = first.substr(char_start_before(first, first.size()));
            pos += cut;
            if (progress) progress(pos);
        }
        return false;
    }

    // Must stay declared before reader_: members are initialised in declaration order, and reader_
    // is built from this reference.
    const Layout& lay_;
    const LargeFile::Snapshot& snap_;
    const Matcher& m_;
    const CancelFlags& flags_;
    Reader reader_;
    // The raw bytes of the current window. Views into it, including text searched without
    // decoding, end with the next read_range.
    std::string buf_;
    std::string decoded_;
};

}  // namespace

Result<Query> Query::from_json(const nlohmann::json& j) {
    Query q;
    if (j.is_null()) return q;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    // Read as optionals so that an absent field can be told from a given one and gets its default
    // below. An empty query passes here and is refused by Matcher::compile.
    std::optional<std::string> text, mode;
    std::optional<bool> match_case, whole_word, backwards;
    std::optional<std::uint64_t> from_line, from_column;
    for (auto s : {json_read::opt_string(j, "query", text), json_read::opt_string(j, "mode", mode),
                   json_read::opt_bool(j, "matchCase", match_case),
                   json_read::opt_bool(j, "wholeWord", whole_word),
                   json_read::opt_u64(j, "fromLine", from_line),
                   json_read::opt_u64(j, "fromColumn", from_column),
                   json_read::opt_bool(j, "backwards", backwards)})
        if (!s) return fail(s.error());
    if (mode && *mode != "normal" && *mode != "regex")
        return fail(
            VlError::invalid_input("unknown value `" + *mode + "`, expected `normal` or `regex`"));
    q.query = text.value_or("");
    q.regex = mode && *mode == "regex";
    q.matchCase = match_case.value_or(false);
    q.wholeWord = whole_word.value_or(false);
    q.fromLine = from_line.value_or(0);
    q.fromColumn = from_column.value_or(0);
    q.backwards = backwards.value_or(false);
    return q;
}

nlohmann::ordered_json Match::to_json() const {
    return {{"line", line}, {"column", column}, {"length", length}};
}

nlohmann::ordered_json ScanProgress::to_json() const {
    return {{"bytes", bytes}, {"total", total}, {"count", count}, {"done", done}};
}

ScanSink throttled(std::function<void(const ScanProgress&)> write) {
    struct State {
        std::mutex mu;
        bool any = false;
        std::chrono::steady_clock::time_point last;
    };
    // Held by shared_ptr because a std::function can be copied: copies of the sink then share one
    // clock and one lock.
    auto st = std::make_shared<State>();
    return [st, write = std::move(write)](const ScanProgress& p) {
        {
            std::lock_guard lock(st->mu);
            auto now = std::chrono::steady_clock::now();
            // The first report and any report marked done always pass; the rest are dropped if
            // they come less than the interval after the last one sent.
            if (st->any && !p.done && now - st->last < kSearchProgressInterval) return;
            st->any = true;
            st->last = now;
        }
        // The lock is already released, so a slow receiver does not block other callers here. An
        // exception from it is swallowed and cannot end the search.
        try {
            write(p);
        } catch (...) {
        }
    };
}

Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;
Matcher::~Matcher() = default;

Result<Matcher> Matcher::compile(const Query& q) {
    if (q.query.empty()) return fail(VlError::invalid_input("empty search"));
    Matcher m;
    m.match_case_ = q.matchCase;
    m.whole_word_ = q.wholeWord && !q.regex;
    m.per_line_ = q.regex || q.query.find_first_of("\r\n") != std::string::npos;
    // Plain case-sensitive text needs no regex engine: find uses memmem when literal_ is set, and
    // re_ stays null.
    if (!q.regex && q.matchCase && !q.wholeWord && !m.per_line_) {
        m.literal_ = q.query;
        m.required_ = q.query;
        return m;
    }
    std::string pattern = q.regex ? rewrite_named_groups(q.query) : RE2::QuoteMeta(q.query);
    RE2::Options opt;
    opt.set_max_mem(kMaxProgram);
    opt.set_case_sensitive(q.matchCase);
    opt.set_log_errors(false);
    opt.set_longest_match(false);
    opt.set_encoding(RE2::Options::EncodingUTF8);
    // (?m) lets ^ and $ match at line breaks inside a window, which holds many lines at once.
    m.re_ = std::make_unique<RE2>("(?m)" + pattern, opt);
    if (!m.re_->ok()) {
        std::string why = m.re_->error();
        // Takes the added prefix out of the message, so `missing ): (?m)(a` reads `missing ): (a`.
        if (auto at = why.find(": (?m)"); at != std::string::npos) why.erase(at + 2, 4);
        return fail(VlError::invalid_input("invalid regular expression: " + why));
    }
    if (q.regex) {
        // \A and \z mean the line's own ends only when each line is its own haystack.
        m.window_pass_exact_ =
            q.query.find("\\A") == std::string::npos && q.query.find("\\z") == std::string::npos;
        std::string req = search::required_regex_literal(q.query, true);
        // A literal with a break is not used, since the raw bytes may spell CR LF where the
        // searched text has LF. A caseless one must be ASCII because the folding in `contains`
        // covers only A to Z.
        if (req.find_first_of("\r\n") == std::string::npos && (q.matchCase || is_ascii(req)))
            m.required_ = req;
    } else if (q.matchCase || is_ascii(q.query)) {
        m.required_ = q.query;
    }
    if (!q.matchCase)
        for (char& c : m.required_) c = ascii_lower(c);
    return m;
}

bool Matcher::whole_word_at(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t len = 0;
    // The start and end of the text count as word boundaries. `cat` is whole in `cat-food` but not
    // in `cats` or `cat_1`.
    if (start > 0 && is_word_char(char_at(text, char_start_before(text, start), len))) return false;
    if (end < text.size() && is_word_char(char_at(text, end, len))) return false;
    return true;
}

std::optional<std::pair<std::size_t, std::size_t>> Matcher::find(std::string_view hay,
                                                                 std::size_t from) const {
    if (from > hay.size()) return std::nullopt;
    if (!literal_.empty()) {
        // An empty view may have no storage at all: nothing to search.
        if (hay.size() - from < literal_.size()) return std::nullopt;
        const void* at =
            ::memmem(hay.data() + from, hay.size() - from, literal_.data(), literal_.size());
        if (!at) return std::nullopt;
        std::size_t b = static_cast<const char*>(at) - hay.data();
        return std::pair{b, b + literal_.size()};
    }
    re2::StringPiece sub;
    // The whole haystack is passed with a start offset, not a shortened view, so that \b and ^ at
    // `from` are judged by the character before it.
    if (!re_->Match(re2::StringPiece(hay.data(), hay.size()), from, hay.size(), RE2::UNANCHORED,
                    &sub, 1))
        return std::nullopt;
    std::size_t b = sub.data() - hay.data();
    return std::pair{b, b + sub.size()};
}

namespace {

// The byte offset of line `target`, walking breaks forward from a checkpoint.
Result<std::uint64_t> offset_of_line(Reader& reader, Checkpoint from, std::uint64_t target,
                                     std::uint64_t end, const CancelFlags& flags) {
    std::uint64_t line = from.line, o = from.offset;
    // Each break passed is one line further. If the data ends before the target line, the answer
    // is `end`, and a scan from there has no bytes to read.
    while (line < target) {
        auto nb = reader.next_break(o, end, &flags.scan, &flags.closed);
        if (!nb) return fail(nb.error());
        if (!*nb) return end;
        o = **nb;
        ++line;
    }
    return o;
}

Checkpoint last_at_or_before_line(const std::vector<Checkpoint>& cps, std::uint64_t line) {
    auto it = std::upper_bound(cps.begin(), cps.end(), line,
                               [](std::uint64_t l, const Checkpoint& c) { return l < c.line; });
    return *std::prev(it);
}

}  // namespace

Result<std::optional<Match>> search(const LargeFile& file, const Query& q,
                                    const std::atomic<bool>& cancel, const ScanSink& progress) {
    auto m = Matcher::compile(q);
    if (!m) return fail(m.error());
    auto snap = file.snapshot_for_scan();
    if (!snap) return fail(snap.error());
    // An unfinished index may not have seen the end of the line after its last break, so that line
    // is left out: 10 breaks make 10 lines, or 11 once done. The minimum of 1 keeps `readable - 1`
    // from wrapping below zero.
    const std::uint64_t readable =
        std::max<std::uint64_t>(1, snap->done ? snap->breaks + 1 : snap->breaks);
    const std::uint64_t S = std::min(q.fromLine, readable - 1);
    const std::uint64_t E = snap->size;
    CancelFlags flags{cancel, file.closed_flag()};
    if (flags.set()) return fail(cancelled());
    // A backward search from past the last readable line starts at that line's end, so no column
    // on it is too far.
    const std::uint64_t C = q.backwards && q.fromLine >= readable ? UINT64_MAX : q.fromColumn;
    Reader reader(file.layout(), snap->fd, E);
    auto P = offset_of_line(reader, last_at_or_before_line(snap->checkpoints, S), S, E, flags);
    if (!P) return fail(P.error());
    Scanner scanner(file, *snap, *m, flags);

    std::optional<Match> found;
    if (!q.backwards) {
        auto on_match = [&](std::uint64_t line, std::uint64_t col, std::uint64_t len) {
            // The window may begin slightly before C when C falls inside a surrogate pair, so the
            // column is checked again. Answering false moves on to the next match.
            if (line == S && col < C) return false;
            found = Match{line, col, len};
            return true;
        };
        auto on_progress = [&](std::uint64_t pos) {
            if (progress) progress(ScanProgress{pos - *P, E - *P, 0, false});
        };
        auto r = scanner.scan(S, C, *P, E, true, on_progress, on_match);
        if (!r) return fail(r.error());
        return found;
    }
    // W becomes the end of line S including its break, so the first round covers the start line
    // whole; V is the first line no longer to be searched.
    auto U = reader.next_break(*P, E, &cancel, &file.closed_flag());
    if (!U) return fail(U.error());
    std::uint64_t W = U->value_or(E), V = S + 1;
    const std::uint64_t u_end = W;
    for (;;) {
        // Checkpoints are fetched anew in each round, since the indexer may have added nearer ones
        // and made the next range shorter.
        auto now = file.snapshot_for_scan();
        if (!now) return fail(now.error());
        const std::uint64_t floor = W > kWindow ? W - kWindow : 0;
        Checkpoint cp = now->checkpoints.front();
        for (const auto& c : now->checkpoints) {
            // Takes the last checkpoint at least one window before W. Requiring its line to be
            // below V makes each round start earlier than the one before, so the loop ends.
            if (c.offset > floor || c.line >= V) break;
            cp = c;
        }
        auto on_match = [&](std::uint64_t line, std::uint64_t col, std::uint64_t len) {
            // Matches arrive in file order and each one kept replaces the last, so the one left is
            // the nearest before the start. That is known only at the end of the range, hence the
            // answer is always false.
            if (line < S || (line == S && col < C)) found = Match{line, col, len};
            return false;
        };
        auto r = scanner.scan(cp.line, 0, cp.offset, W, true, {}, on_match);
        if (!r) return fail(r.error());
        if (progress)
            progress(ScanProgress{u_end - cp.offset, u_end, 0, found.has_value() || cp.line == 0});
        if (found) return found;
        if (cp.line == 0) return std::optional<Match>();
        // The next round ends where this one began. That is a line start, so no line is searched
        // in two halves.
        W = cp.offset;
        V = cp.line;
    }
}

Result<std::uint64_t> count_matches(const LargeFile& file, const Query& q,
                                    const std::atomic<bool>& cancel, const ScanSink& progress) {
    auto m = Matcher::compile(q);
    if (!m) return fail(m.error());
    auto snap = file.snapshot_for_scan();
    if (!snap) return fail(snap.error());
    const std::uint64_t E = snap->size;
    CancelFlags flags{cancel, file.closed_flag()};
    Scanner scanner(file, *snap, *m, flags);
    std::uint64_t count = 0;
    auto last = std::chrono::steady_clock::now();
    auto on_progress = [&](std::uint64_t pos) {
        auto now = std::chrono::steady_clock::now();
        // Reports at most once per interval on its own clock, whether or not the caller's sink is
        // throttled. The final report below does not pass through here and is always sent.
        if (now - last < kSearchProgressInterval) return;
        last = now;
        if (progress) progress(ScanProgress{pos, E, count, false});
    };
    auto on_match = [&](std::uint64_t, std::uint64_t, std::uint64_t) {
        ++count;
        return false;
    };
    // Positions are off: the callback gets zeros, and the line and column work is skipped.
    auto r = scanner.scan(0, 0, file.layout().data_start, E, false, on_progress, on_match);
    if (!r) return fail(r.error());
    if (progress) progress(ScanProgress{E, E, count, true});
    return count;
}

}  // namespace vl::largefile
