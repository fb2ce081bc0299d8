// The multi-byte WHATWG codecs: gbk, gb18030, big5, euc-jp, iso-2022-jp, shift_jis, euc-kr.
// Each follows the Encoding Standard's decoder and encoder steps; the indexes are generated.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory.hpp"
#include "core/text/encoding_codecs.hpp"

namespace vl::encoding::detail {

namespace {

#include "core/text/encoding_tables_cjk.inc"

// Converts East Asian multi-byte text to UTF-8 and back by arithmetic on pointers, the positions
// of code points in the included index tables. decode_multibyte makes room in the output, picks a
// decoder and gives it a Sink; the decoder copies ASCII runs, gathers lead and trail bytes,
// computes a pointer and looks it up. encode_multibyte picks an encoder that goes the other way
// through a ReverseIndex over the same tables and splits the pointer into bytes. Bad input becomes
// an error in the sink, an unmappable character a '?' with a tally entry, so neither direction
// stops early. kNone marks a failed lookup both ways, since pointer 0 is a valid position.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Code point -> pointer, built once per index on first use.
class ReverseIndex {
  public:
    // `keep` is asked about pointers, not code points, so an encoder can leave out parts of a
    // table its decoder still reads. Pointers are stored in 16 bits with 0xFFFF meaning empty, so
    // an index has to stay shorter than that.
    template <class T, class Keep>
    ReverseIndex(const T* index, std::size_t size, Keep keep) : bmp_(0x10000, 0xFFFF) {
        for (std::size_t p = 0; p < size; ++p) {
            std::uint32_t cp = index[p];
            // A zero entry is a hole in the index, not U+0000.
            if (cp == 0 || !keep(p)) continue;
            if (cp < 0x10000) {
                // The first kept pointer wins when a code point occurs more than once; try_emplace
                // does the same for the astral ones. Scanning upwards therefore yields the lowest
                // pointer.
                if (bmp_[cp] == 0xFFFF) bmp_[cp] = static_cast<std::uint16_t>(p);
            } else {
                astral_.try_emplace(cp, static_cast<std::uint16_t>(p));
            }
        }
    }
    std::uint32_t find(char32_t cp) const {
        if (cp < 0x10000) return bmp_[cp] == 0xFFFF ? kNone : bmp_[cp];
        auto it = astral_.find(cp);
        return it == astral_.end() ? kNone : it->second;
    }
    // Replaces whatever the constructor chose. It writes the flat table only, so `cp` must be
    // below 0x10000.
    void set(char32_t cp, std::uint16_t pointer) { bmp_[cp] = pointer; }

  private:
    std::vector<std::uint16_t> bmp_;
    std::unordered_map<char32_t, std::uint16_t> astral_;
};

// A function-local static is built on the first call, with initialisation that is safe across
// threads, and the returned reference stays good for later calls. The flat table alone takes 128
// KiB, so an encoding that is not used costs nothing.
const ReverseIndex& jis0208_reverse() {
    static const ReverseIndex r(kJis0208, std::size(kJis0208), [](std::size_t) { return true; });
    return r;
}
// Without the filter the lowest-pointer rule would pick the copy in 8272-8835; with it, a code
// point that also occurs later gets the later pointer.
const ReverseIndex& shift_jis_reverse() {
    // Shift_JIS leaves out the IBM extensions duplicated at pointers 8272-8835.
    static const ReverseIndex r(kJis0208, std::size(kJis0208),
                                [](std::size_t p) { return p < 8272 || p > 8835; });
    return r;
}
const ReverseIndex& euc_kr_reverse() {
    static const ReverseIndex r(kEucKr, std::size(kEucKr), [](std::size_t) { return true; });
    return r;
}
const ReverseIndex& gb18030_reverse() {
    static const ReverseIndex r(kGb18030, std::size(kGb18030), [](std::size_t) { return true; });
    return r;
}
const ReverseIndex& big5_reverse() {
    static const ReverseIndex r = [] {
        // Pointers below (0xA1 - 0x81) * 157 are HKSCS and never written.
        constexpr std::size_t kFirst = (0xA1 - 0x81) * 157;
        ReverseIndex idx(kBig5, std::size(kBig5), [](std::size_t p) { return p >= kFirst; });
        // These code points take their last pointer.
        for (char32_t cp : {0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345}) {
            // Walks down from the end, so the first match is the last pointer. The test happens
            // before the decrement, so kFirst itself is still examined and nothing below it is.
            for (std::size_t p = std::size(kBig5); p-- > kFirst;) {
                if (kBig5[p] == cp) {
                    idx.set(cp, static_cast<std::uint16_t>(p));
                    break;
                }
            }
        }
        return idx;
    }();
    return r;
}

// The bounds check lets callers pass a pointer computed from any lead and trail in range, even
// where the table is shorter than the byte grid. Holes and positions past the end both give kNone.
template <class T, std::size_t N>
std::uint32_t at(const T (&index)[N], std::size_t pointer) {
    return pointer < N && index[pointer] != 0 ? index[pointer] : kNone;
}

std::uint32_t gb18030_ranges_code_point(std::uint32_t pointer) {
    // Two spans are valid: up to 39419 for the BMP, and 189000 to 1237575 for U+10000 to U+10FFFF,
    // as 189000 + 0xFFFFF = 1237575.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return kNone;
    // A single exception that does not follow the ranges; gb18030_ranges_pointer holds its mirror,
    // and the two must change together. The bytes 81 35 F4 37 give 5 * 1260 + 115 * 10 + 7 = 7457.
    if (pointer == 7457) return 0xE7C7;
    constexpr std::size_t n = std::size(kGb18030Ranges) / 2;
    std::size_t lo = 0, hi = n;  // last entry whose pointer <= `pointer`
    // Entry `hi`, when it exists, lies above the target, and `lo` moves only to entries at or
    // below it. The loop ends with the two adjacent, and the offset into range `lo` is then added
    // to its first code point.
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (kGb18030Ranges[mid * 2] <= pointer)
            lo = mid;
        else
            hi = mid;
    }
    return kGb18030Ranges[lo * 2 + 1] + pointer - kGb18030Ranges[lo * 2];
}

// Has no failure result: it computes a pointer for whatever it is given. The caller must first
// deal with ASCII, refused code points and those that have a two-byte form.
std::uint32_t gb18030_ranges_pointer(char32_t cp) {
    if (cp == 0xE7C7) return 7457;
    constexpr std::size_t n = std::size(kGb18030Ranges) / 2;
    std::size_t lo = 0, hi = n;  // last entry whose code point <= `cp`
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (kGb18030Ranges[mid * 2 + 1] <= cp)
            lo = mid;
        else
            hi = mid;
    }
    return kGb18030Ranges[lo * 2] + cp - kGb18030Ranges[lo * 2 + 1];
}

inline bool is_ascii(unsigned b) {
    return b < 0x80;
}

// Copies ASCII bytes while no state is pending; returns the new position.
inline std::size_t ascii_run(std::string_view in, std::size_t i, Sink& s) {
    return copy_ascii_run(reinterpret_cast<const unsigned char*>(in.data()), i, in.size(), s.d);
}

// ---- gb18030 / gbk --------------------------------------------------------------------------

void decode_gb18030(std::string_view in, Sink& out) {
    // decode_multibyte reads the end position and the lossy flag from its own Sink after the call,
    // so what is gathered in `local.s` has to be back in `out` by the time this function returns.
    LocalSink local(out);
    Sink& s = local.s;
    // Zero means "not read yet". That works because the bytes stored here are at least 0x30, and
    // the three fill in order, so a set `third` implies the other two.
    unsigned first = 0, second = 0, third = 0;
    // Bytes pushed back to be read again come first, newest first.
    std::vector<unsigned> pending;
    std::size_t i = 0;
    auto next = [&](unsigned& b) {
        if (!pending.empty()) {
            b = pending.back();
            pending.pop_back();
            return true;
        }
        if (i >= in.size()) return false;
        b = static_cast<unsigned char>(in[i++]);
        return true;
    };
    for (;;) {
        // The run reads straight from `in`, so it has to wait until pushed-back bytes, which come
        // earlier in the text, are used up.
        if (first == 0 && pending.empty()) i = ascii_run(in, i, s);
        unsigned b;
        if (!next(b)) {
            // An unfinished sequence of one to three bytes at the end counts as one error.
            if (first || second || third) s.error();
            break;
        }
        if (third != 0) {
            if (b < 0x30 || b > 0x39) {
                // Pushed in reverse because `next` takes from the back: `second` is read first,
                // then `third`, then `b`. For 81 30 81 41 only the first 81 is lost to the error;
                // 30 comes out as "0", and 81 41 is decoded as a pair.
                pending.push_back(b);
                pending.push_back(third);
                pending.push_back(second);
                first = second = third = 0;
                s.error();
                continue;
            }
            // The four bytes are digits of a mixed-radix number with 126, 10, 126 and 10 values.
            // For 90 30 81 30 this is 15 * 12600 = 189000, the pointer of U+10000.
            std::uint32_t pointer = ((first - 0x81) * (10 * 126 * 10)) +
                                    ((second - 0x30) * (10 * 126)) + ((third - 0x81) * 10) + b -
                                    0x30;
            std::uint32_t cp = gb18030_ranges_code_point(pointer);
            first = second = third = 0;
            if (cp == kNone)
                s.error();
            else
                s.emit(cp);
            continue;
        }
        if (second != 0) {
            if (b >= 0x81 && b <= 0xFE) {
                third = b;
                continue;
            }
            pending.push_back(b);
            pending.push_back(second);
            first = second = 0;
            s.error();
            continue;
        }
        if (first != 0) {
            if (b >= 0x30 && b <= 0x39) {
                second = b;
                continue;
            }
            unsigned lead = first;
            first = 0;
            std::uint32_t cp = kNone;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
                // 0x7F is not a trail byte, so trails above it move down by one. 0x7E gives 62 and
                // 0x80 gives 63, which fills the 190 places per lead without a gap.
                unsigned offset = b < 0x7F ? 0x40 : 0x41;
                cp = at(kGb18030, (lead - 0x81) * 190 + (b - offset));
            }
            if (cp != kNone) {
                s.emit(cp);
                continue;
            }
            // An ASCII byte after a bad lead is read again, so a stray lead cannot swallow a quote
            // or a line break. A non-ASCII byte is consumed together with the lead under the one
            // error.
            if (is_ascii(b)) pending.push_back(b);
            s.error();
            continue;
        }
        if (is_ascii(b))
            s.emit(b);
        else if (b == 0x80)
            s.emit(0x20AC);
        else if (b >= 0x81 && b <= 0xFE)
            first = b;
        else
            s.error();
    }
    return;
}

// Serves both encodings: gbk writes one or two bytes and gives up where the two-byte index has no
// entry, while gb18030 goes on to the four-byte form.
void encode_gb18030(std::string_view text, std::string& out, UnmappableTally& tally, bool gbk) {
    const auto& rev = gb18030_reverse();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at_offset = i;
        char32_t cp = next_code_point(text, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // Has to be refused before the range step below, which cannot report failure.
        if (cp == 0xE5E5) {
            out.push_back('?');
            tally.add(at_offset, cp);
            continue;
        }
        if (gbk && cp == 0x20AC) {
            out.push_back(static_cast<char>(0x80));
            continue;
        }
        if (std::uint32_t pointer = rev.find(cp); pointer != kNone) {
            unsigned trail = pointer % 190;
            out.push_back(static_cast<char>(pointer / 190 + 0x81));
            // Reverses the decoder's offset and steps over 0x7F: trail 62 becomes 0x7E, trail 63
            // becomes 0x80.
            out.push_back(static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41)));
            continue;
        }
        if (gbk) {
            out.push_back('?');
            tally.add(at_offset, cp);
            continue;
        }
        std::uint32_t pointer = gb18030_ranges_pointer(cp);
        // Takes the digits off from the largest weight down. Pointer 189000 gives 15, 0, 0, 0 and
        // so the bytes 90 30 81 30.
        out.push_back(static_cast<char>(pointer / (10 * 126 * 10) + 0x81));
        pointer %= 10 * 126 * 10;
        out.push_back(static_cast<char>(pointer / (10 * 126) + 0x30));
        pointer %= 10 * 126;
        out.push_back(static_cast<char>(pointer / 10 + 0x81));
        out.push_back(static_cast<char>(pointer % 10 + 0x30));
    }
}

// ---- two-byte decoders sharing one shape ----------------------------------------------------

// Lead-byte decoders (big5, euc-kr, shift_jis, euc-jp): `lead_of` says whether a byte starts a
// pair (and may emit single bytes itself); `pair` decodes lead + trail.
void decode_big5(std::string_view in, Sink& out) {
    LocalSink local(out);
    Sink& s = local.s;
    unsigned lead = 0;
    for (std::size_t i = 0;;) {
        if (lead == 0) i = ascii_run(in, i, s);
        if (i >= in.size()) {
            if (lead) s.error();
            break;
        }
        unsigned b = static_cast<unsigned char>(in[i++]);
        if (lead != 0) {
            unsigned l = lead;
            lead = 0;
            std::uint32_t pointer = kNone;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE))
                pointer = (l - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
            // These four pointers stand for a letter plus a combining mark, two code points that
            // one table entry cannot hold. For example 88 62 is 7 * 157 + 34 = 1133. `continue`
            // here goes on with the outer loop, and kNone falls to the default.
            switch (pointer) {
                case 1133:
                    s.emit(0xCA);
                    s.emit(0x304);
                    continue;
                case 1135:
                    s.emit(0xCA);
                    s.emit(0x30C);
                    continue;
                case 1164:
                    s.emit(0xEA);
                    s.emit(0x304);
                    continue;
                case 1166:
                    s.emit(0xEA);
                    s.emit(0x30C);
                    continue;
                default:
                    break;
            }
            std::uint32_t cp = pointer == kNone ? kNone : at(kBig5, pointer);
            if (cp != kNone) {
                s.emit(cp);
                continue;
            }
            // Stepping back makes the ASCII byte get read again as itself. One step is enough, as
            // no more than one byte follows the lead, so no pushback list is needed here.
            if (is_ascii(b)) --i;
            s.error();
            continue;
        }
        if (b >= 0x81 && b <= 0xFE)
            lead = b;
        else
            s.error();
    }
    return;
}

void decode_euc_kr(std::string_view in, Sink& out) {
    LocalSink local(out);
    Sink& s = local.s;
    unsigned lead = 0;
    for (std::size_t i = 0;;) {
        if (lead == 0) i = ascii_run(in, i, s);
        if (i >= in.size()) {
            if (lead) s.error();
            break;
        }
        unsigned b = static_cast<unsigned char>(in[i++]);
        if (lead != 0) {
            unsigned l = lead;
            lead = 0;
            std::uint32_t cp = kNone;
            // Trails form one unbroken run of 190 values, so there is no gap to skip. B0 A1 gives
            // 47 * 190 + 96 = 9026.
            if (b >= 0x41 && b <= 0xFE) cp = at(kEucKr, (l - 0x81) * 190 + (b - 0x41));
            if (cp != kNone) {
                s.emit(cp);
                continue;
            }
            if (is_ascii(b)) --i;
            s.error();
            continue;
        }
        if (b >= 0x81 && b <= 0xFE)
            lead = b;
        else
            s.error();
    }
    return;
}

void decode_shift_jis(std::string_view in, Sink& out) {
    LocalSink local(out);
    Sink& s = local.s;
    unsigned lead = 0;
    for (std::size_t i = 0;;) {
        if (lead == 0) i = ascii_run(in, i, s);
        if (i >= in.size()) {
            if (lead) s.error();
            break;
        }
        unsigned b = static_cast<unsigned char>(in[i++]);
        if (lead != 0) {
            unsigned l = lead;
            lead = 0;
            std::uint32_t cp = kNone;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
                // Leads come in two blocks, 0x81-0x9F and 0xE0-0xFC, which the two offsets join:
                // 0x9F gives 30 and 0xE0 gives 31. Each lead has 188 trails, again without 0x7F.
                std::uint32_t pointer =
                    (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
                // This span is computed, not looked up: it maps in order onto the private use area
                // from U+E000 to U+E757. F0 40 gives 47 * 188 = 8836 and so U+E000.
                if (pointer >= 8836 && pointer <= 10715)
                    cp = 0xE000 - 8836 + pointer;
                else
                    cp = at(kJis0208, pointer);
            }
            if (cp != kNone) {
                s.emit(cp);
                continue;
            }
            if (is_ascii(b)) --i;
            s.error();
            continue;
        }
        if (b == 0x80)
            s.emit(0x80);
        else if (b >= 0xA1 && b <= 0xDF)
            s.emit(0xFF61 - 0xA1 + b);
        else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
            lead = b;
        else
            s.error();
    }
    return;
}

void decode_euc_jp(std::string_view in, Sink& out) {
    LocalSink local(out);
    Sink& s = local.s;
    unsigned lead = 0;
    // Says that a 0x8F prefix was read and `lead` now holds the second of three bytes. It is set
    // only along with a non-zero lead, so the end check on `lead` covers it too.
    bool jis0212 = false;
    for (std::size_t i = 0;;) {
        if (lead == 0) i = ascii_run(in, i, s);
        if (i >= in.size()) {
            if (lead) s.error();
            break;
        }
        unsigned b = static_cast<unsigned char>(in[i++]);
        // Both prefix cases must come before the general pair step, which would treat 0x8E and
        // 0x8F as leads without a table and report an error.
        if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
            lead = 0;
            s.emit(0xFF61 - 0xA1 + b);
            continue;
        }
        if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
            jis0212 = true;
            lead = b;
            continue;
        }
        if (lead != 0) {
            unsigned l = lead;
            lead = 0;
            std::uint32_t cp = kNone;
            if (l >= 0xA1 && l <= 0xFE && b >= 0xA1 && b <= 0xFE) {
                // Rows and columns both have 94 places. 8F A2 AF arrives here with lead A2 and
                // gives 1 * 94 + 14 = 108, looked up in kJis0212.
                std::size_t pointer = (l - 0xA1) * 94 + b - 0xA1;
                cp = jis0212 ? at(kJis0212, pointer) : at(kJis0208, pointer);
            }
            // Cleared whether or not the lookup worked; otherwise the next two-byte pair would be
            // read from the wrong table.
            jis0212 = false;
            if (cp != kNone) {
                s.emit(cp);
                continue;
            }
            if (is_ascii(b)) --i;
            s.error();
            continue;
        }
        if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))
            lead = b;
        else
            s.error();
    }
    return;
}

// ---- two-byte encoders ----------------------------------------------------------------------

void encode_big5(std::string_view text, std::string& out, UnmappableTally& tally) {
    const auto& rev = big5_reverse();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at_offset = i;
        char32_t cp = next_code_point(text, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        std::uint32_t pointer = rev.find(cp);
        if (pointer == kNone) {
            out.push_back('?');
            tally.add(at_offset, cp);
            continue;
        }
        unsigned trail = pointer % 157;
        out.push_back(static_cast<char>(pointer / 157 + 0x81));
        // Jumps the gap between the two trail blocks: 62 becomes 0x7E and 63 becomes 0xA1. As the
        // reverse index starts at pointer 5024, the lead written is at least 32 + 0x81 = 0xA1.
        out.push_back(static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x62)));
    }
}

void encode_euc_kr(std::string_view text, std::string& out, UnmappableTally& tally) {
    const auto& rev = euc_kr_reverse();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at_offset = i;
        char32_t cp = next_code_point(text, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        std::uint32_t pointer = rev.find(cp);
        if (pointer == kNone) {
            out.push_back('?');
            tally.add(at_offset, cp);
            continue;
        }
        out.push_back(static_cast<char>(pointer / 190 + 0x81));
        out.push_back(static_cast<char>(pointer % 190 + 0x41));
    }
}

void encode_shift_jis(std::string_view text, std::string& out, UnmappableTally& tally) {
    const auto& rev = shift_jis_reverse();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at_offset = i;
        char32_t cp = next_code_point(text, i);
        // Includes U+0080, which the decoder likewise passes through as the single byte 0x80.
        if (cp <= 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // The yen sign, and the overline below, are written as the bytes 0x5C and 0x7E without a
        // tally entry. decode_shift_jis reads these back as ASCII, so the two do not survive a
        // round trip.
        if (cp == 0xA5) {
            out.push_back(0x5C);
            continue;
        }
        if (cp == 0x203E) {
            out.push_back(0x7E);
            continue;
        }
        if (cp >= 0xFF61 && cp <= 0xFF9F) {
            out.push_back(static_cast<char>(cp - 0xFF61 + 0xA1));
            continue;
        }
        // The minus sign is looked up as the full-width hyphen-minus. `cp` itself stays unchanged,
        // so a failure is tallied under the character that was in the text.
        std::uint32_t pointer = rev.find(cp == 0x2212 ? 0xFF0D : cp);
        if (pointer == kNone) {
            out.push_back('?');
            tally.add(at_offset, cp);
            continue;
        }
        unsigned lead = pointer / 188, trail = pointer % 188;
        // Splits the leads into their two blocks again: 30 becomes 0x9F, 31 becomes 0xE0.
        out.push_back(static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1)));
        out.push_back(static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41)));
    }
}

// Writes only JIS X 0208 pairs and half-width katakana. The three-byte 0x8F form is known to the
// decoder alone, so a character found only in kJis0212 becomes '?'.
void encode_euc_jp(std::string_view text, std::string& out, UnmappableTally& tally) {
    const auto& rev = jis0208_reverse();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at_offset = i;
        char32_t cp = next_code_point(text, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (cp == 0xA5) {
            out.push_back(0x5C);
            continue;
        }
        if (cp == 0x203E) {
            out.push_back(0x7E);
            continue;
        }
        if (cp >= 0xFF61 && cp <= 0xFF9F) {
            out.push_back(static_cast<char>(0x8E));
            out.push_back(static_cast<char>(cp - 0xFF61 + 0xA1));
            continue;
        }
        std::uint32_t pointer = rev.find(cp == 0x2212 ? 0xFF0D : cp);
        if (pointer == kNone) {
            out.push_back('?');
            tally.add(at_offset, cp);
            continue;
        }
        // Both bytes stay within 0xA1-0xFE only for pointers below 94 * 94 = 8836, so this encoder
        // depends on jis0208_reverse preferring the lowest pointer.
        out.push_back(static_cast<char>(pointer / 94 + 0xA1));
        out.push_back(static_cast<char>(pointer % 94 + 0xA1));
    }
}

}  // namespace

// Callers outside see 0 for "no character", because kNone is private to this file.
std::uint32_t jis0208_code_point(std::size_t pointer) {
    std::uint32_t cp = at(kJis0208, pointer);
    return cp == kNone ? 0 : cp;
}

// Here failure is UINT32_MAX, not 0 as in jis0208_code_point, since 0 is a real pointer.
std::uint32_t jis0208_pointer(char32_t cp) {
    std::uint32_t p = jis0208_reverse().find(cp);
    return p == kNone ? UINT32_MAX : p;
}

// `halfwidth` must lie in the half-width block that starts at U+FF61; it is used as a table index
// directly.
char32_t iso2022jp_katakana(char32_t halfwidth) {
    return kIso2022JpKatakana[halfwidth - 0xFF61];
}

bool is_multibyte(std::uint16_t encoding) {
    // Depends on the whatwg constants being numbered so that these codecs lie between gbk and
    // euc_kr. A codec added to the switches below must fall in that range as well.
    return encoding >= whatwg::gbk && encoding <= whatwg::euc_kr;
}

// Appends to `out` and returns whether anything was replaced. An encoding without a decoder here
// returns false and leaves `out` untouched, so false alone does not prove that text was decoded.
bool decode_multibyte(std::uint16_t encoding, std::string_view in, std::string& out) {
    void (*decoder)(std::string_view, Sink&) = nullptr;
    switch (encoding) {
        case whatwg::gbk:
        case whatwg::gb18030:
            decoder = decode_gb18030;
            break;
        case whatwg::big5:
            decoder = decode_big5;
            break;
        case whatwg::euc_jp:
            decoder = decode_euc_jp;
            break;
        case whatwg::iso2022jp:
            decoder = decode_iso2022jp;
            break;
        case whatwg::shift_jis:
            decoder = decode_shift_jis;
            break;
        case whatwg::euc_kr:
            decoder = decode_euc_kr;
            break;
        default:
            return false;
    }
    bool lossy = false;
    const std::size_t old = out.size();
    // Three bytes per input byte is the worst case, one U+FFFD for each. Reserving first fixes the
    // buffer's address, so the page advice reaches the memory before it is written and the resize
    // below need not move it.
    out.reserve(old + in.size() * 3 + 8);
    memory::prefer_huge_pages(out.data(), out.capacity());
    // Text already in `out` is kept, and decoding starts right after it. The returned length cuts
    // the string to what was really written; the sink checks no bound here, so the size above must
    // hold for each decoder.
    out.resize_and_overwrite(old + in.size() * 3 + 8, [&](char* buf, std::size_t) {
        Sink s{buf + old};
        decoder(in, s);
        lossy = s.lossy;
        return static_cast<std::size_t>(s.d - buf);
    });
    return lossy;
}

// Appends the encoded text to `out`. An encoding not listed writes nothing and adds nothing to the
// tally, so callers should ask is_multibyte first.
void encode_multibyte(std::uint16_t encoding, std::string_view text, std::string& out,
                      UnmappableTally& tally) {
    switch (encoding) {
        case whatwg::gbk:
            encode_gb18030(text, out, tally, true);
            break;
        case whatwg::gb18030:
            encode_gb18030(text, out, tally, false);
            break;
        case whatwg::big5:
            encode_big5(text, out, tally);
            break;
        case whatwg::euc_jp:
            encode_euc_jp(text, out, tally);
            break;
        case whatwg::iso2022jp:
            encode_iso2022jp(text, out, tally);
            break;
        case whatwg::shift_jis:
            encode_shift_jis(text, out, tally);
            break;
        case whatwg::euc_kr:
            encode_euc_kr(text, out, tally);
            break;
        default:
            break;
    }
}

}  // namespace vl::encoding::detail
