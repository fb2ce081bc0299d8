/*
 * Turns encoding names into TextEncoding values, decodes bytes to UTF-8 and encodes UTF-8 back.
 * Names are trimmed and lower-cased, then matched against aliases, OEM pages and the WHATWG
 * labels. Decoding keeps valid UTF-8 as it is and hands other input to the multi-byte codecs or a
 * PieceDecoder. Encoding picks a UTF-16 writer, a byte-per-character writer driven by a reversed
 * table, or the multi-byte codecs. The last two note lost characters in an UnmappableTally, and
 * its first entry becomes a line and column through locate.
 */
#include "core/text/encoding.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/memory.hpp"
#include "core/text/encoding_codecs.hpp"

namespace vl::encoding {

namespace {

// One row of kWhatwgLabels, declared ahead of the include because the table is built from it. Rows
// must stay sorted by label in byte order, or the binary search in whatwg_lookup misses entries.
struct WhatwgLabel {
    std::string_view label;
    std::uint8_t encoding;
};

#include "core/text/encoding_tables_sb.inc"

using namespace detail;

// id() indexes kWhatwgNames by encoding number, so these checks stop the build if the constants
// and the name table drift apart.
static_assert(kWhatwgNames[whatwg::utf8] == "utf-8");
static_assert(kWhatwgNames[whatwg::ibm866] == "ibm866");
static_assert(kWhatwgNames[whatwg::iso8859_8i] == "iso-8859-8-i");
static_assert(kWhatwgNames[whatwg::windows874] == "windows-874");
static_assert(kWhatwgNames[whatwg::gbk] == "gbk");
static_assert(kWhatwgNames[whatwg::euc_kr] == "euc-kr");
static_assert(kWhatwgNames[whatwg::replacement] == "replacement");
static_assert(kWhatwgNames[whatwg::utf16le] == "utf-16le");
static_assert(kWhatwgNames[whatwg::x_user_defined] == "x-user-defined");
// upper_half subtracts first_single_byte to get a table index, so the single-byte encodings must
// start and end at these two numbers.
static_assert(kSingleByteEncodings[0] == whatwg::first_single_byte &&
              kSingleByteEncodings[std::size(kSingleByteEncodings) - 1] ==
                  whatwg::last_single_byte);

// U+200B and U+FEFF are not in this set, so a name that begins with a byte-order mark keeps it
// after trimming.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Input that is not valid UTF-8 is lower-cased but not trimmed, because the trimming loops step by
// code point. Only A to Z change case, so the result does not depend on a locale.
std::string trim_lower(std::string_view text) {
    std::string_view s = text;
    if (is_valid_utf8(s)) {
        // Trim from the front code point by code point, then from the back.
        while (!s.empty()) {
            std::size_t i = 0;
            char32_t c = next_code_point(s, i);
            if (!is_unicode_space(c)) break;
            s.remove_prefix(i);
        }
        while (!s.empty()) {
            // Steps back over continuation bytes (10xxxxxx) to the lead byte. For a trailing
            // U+3000, stored as E3 80 80, start moves back two bytes and all three are removed
            // together.
            std::size_t start = s.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            std::size_t i = start;
            char32_t c = next_code_point(s, i);
            if (!is_unicode_space(c)) break;
            s.remove_suffix(s.size() - start);
        }
    }
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The WHATWG encoding number of a label that is already trimmed and lower-cased.
std::optional<std::uint16_t> whatwg_lookup(std::string_view label) {
    auto it =
        std::lower_bound(std::begin(kWhatwgLabels), std::end(kWhatwgLabels), label,
                         [](const WhatwgLabel& l, std::string_view key) { return l.label < key; });
    // lower_bound gives the first label not less than the key, which may be a different label or
    // the end, so equality still has to be tested.
    if (it == std::end(kWhatwgLabels) || it->label != label) return std::nullopt;
    return it->encoding;
}

// "cp437", "ibm0437", "oem+437": the page when the rest is an unsigned 16-bit number.
std::optional<std::uint16_t> oem_page_of(std::string_view s) {
    std::string_view rest;
    if (s.starts_with("cp"))
        rest = s.substr(2);
    else if (s.starts_with("ibm") || s.starts_with("oem"))
        rest = s.substr(3);
    else
        return std::nullopt;
    // from_chars does not accept a plus sign, so a single one is dropped here; "cp++437" still
    // fails.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint16_t page = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), page);
    // The whole rest must be digits that fit 16 bits: "cp437x" stops early at the x, and "cp70000"
    // gives a range error.
    if (ec != std::errc() || ptr != rest.data() + rest.size()) return std::nullopt;
    return page;
}

// ---- encoders -------------------------------------------------------------------------------

void encode_utf16(std::string_view text, bool big_endian, bool bom, std::string& out) {
    // Two output bytes per input byte is enough: ASCII grows from 1 to 2, a three-byte sequence
    // shrinks to 2 and a four-byte one stays at 4. The extra 2 hold the byte-order mark.
    out.resize_and_overwrite(text.size() * 2 + 2, [&](char* buf, std::size_t) {
        char* d = buf;
        auto unit = [&](std::uint32_t u) {
            if (big_endian) {
                *d++ = static_cast<char>(u >> 8);
                *d++ = static_cast<char>(u & 0xFF);
            } else {
                *d++ = static_cast<char>(u & 0xFF);
                *d++ = static_cast<char>(u >> 8);
            }
        };
        if (bom) unit(0xFEFF);
        for (std::size_t i = 0; i < text.size();) {
            char32_t cp = next_code_point(text, i);
            if (cp >= 0x10000) {
                // Code points above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600; its top
                // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
        return static_cast<std::size_t>(d - buf);
    });
}

// Encoders where one code point becomes at most one byte: ISO-8859-1, single-byte WHATWG,
// x-user-defined and OEM pages. `reverse` maps BMP code points at or above 0x80 to a byte
// (0 = unmappable).
void encode_bytewise(std::string_view text, const std::vector<std::uint8_t>& reverse,
                     std::string& out, UnmappableTally& tally) {
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Each code point takes at least one byte of UTF-8 and yields one byte here, so the output
    // cannot outgrow the input length.
    out.resize_and_overwrite(n, [&](char* buf, std::size_t) {
        char* d = buf;
        std::size_t i = 0;
        while (i < n) {
            i = copy_ascii_run(src, i, n, d);
            if (i >= n) break;
            // Kept before next_code_point moves i on, because the tally needs the offset where the
            // character starts.
            std::size_t at = i;
            char32_t cp = next_code_point(text, i);
            // The size check matters for code points beyond the table: U+20AC is past the 0x100
            // entries used for ISO-8859-1, and U+1F600 is past the 0x10000 entries from
            // reverse_of. Both count as unmappable.
            std::uint8_t b = cp < reverse.size() ? reverse[cp] : 0;
            if (b) {
                *d++ = static_cast<char>(b);
            } else {
                *d++ = '?';
                tally.add(at, cp);
            }
        }
        return static_cast<std::size_t>(d - buf);
    });
}

// Inverts the upper half of a code page into a table indexed by BMP code point. In windows-1252
// the first entry is U+20AC, so rev[0x20AC] becomes 0x80. `upper` must not be null and must have
// 128 entries.
std::vector<std::uint8_t> reverse_of(const std::uint16_t* upper) {
    std::vector<std::uint8_t> rev(0x10000, 0);
    // Ascending bytes, first one wins: the lowest byte is the encoding of a code point.
    for (int b = 0; b < 128; ++b) {
        std::uint16_t cp = upper[b];
        // An entry of 0 marks a byte with no character, and is skipped so that U+0000 gets no
        // mapping.
        if (cp != 0 && rev[cp] == 0) rev[cp] = static_cast<std::uint8_t>(0x80 + b);
    }
    return rev;
}

}  // namespace

// The 128-entry upper half of a single-byte WHATWG encoding or an OEM page.
const std::uint16_t* detail::upper_half(TextEncoding enc) {
    // The result points into static tables and needs no freeing. Null means the encoding has no
    // such table, which encode relies on to tell single-byte WHATWG encodings from the others.
    if (enc.kind() == Kind::oem) {
        for (std::size_t i = 0; i < std::size(kOemPages); ++i)
            if (kOemPages[i] == enc.value()) return kOemTables[i];
        return nullptr;
    }
    if (enc.kind() == Kind::whatwg && enc.value() >= whatwg::first_single_byte &&
        enc.value() <= whatwg::last_single_byte)
        return kSingleByteTables[enc.value() - whatwg::first_single_byte];
    if (enc.kind() == Kind::whatwg && enc.value() == whatwg::x_user_defined) {
        static constexpr auto kUserDefined = [] {
            std::array<std::uint16_t, 128> t{};
            // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF in order, so byte 0x81 is U+F781.
            for (int b = 0; b < 128; ++b) t[b] = static_cast<std::uint16_t>(0xF780 + b);
            return t;
        }();
        return kUserDefined.data();
    }
    return nullptr;
}

// ---- TextEncoding ---------------------------------------------------------------------------

std::optional<TextEncoding> TextEncoding::oem(std::uint16_t page) {
    // Page 866 is also a WHATWG encoding. Refusing it here lets from_id carry on to the label
    // table, so "cp866" ends up as "ibm866" and the page has one representation.
    if (page == 866) return std::nullopt;
    for (auto p : kOemPages)
        if (p == page) return TextEncoding(Kind::oem, page);
    return std::nullopt;
}

// Friend of TextEncoding that can reach its private constructor. The UTF encodings get their own
// kinds instead of Kind::whatwg, because equality compares kind and value, and decode and encode
// branch on the kind.
struct TextEncodingAccess {
    static TextEncoding whatwg(std::uint16_t n) {
        switch (n) {
            case whatwg::utf8:
                return TextEncoding::utf8();
            case whatwg::utf16le:
                return TextEncoding::utf16le();
            case whatwg::utf16be:
                return TextEncoding::utf16be();
            default:
                return TextEncoding(Kind::whatwg, n);
        }
    }
};

// Skips the aliases of from_id, so the two can disagree: "latin1" is windows-1252 as a WHATWG
// label but ISO-8859-1 as an id.
std::optional<TextEncoding> TextEncoding::from_whatwg_label(std::string_view label) {
    auto n = whatwg_lookup(trim_lower(label));
    if (!n) return std::nullopt;
    return TextEncodingAccess::whatwg(*n);
}

std::optional<TextEncoding> TextEncoding::from_id(std::string_view text) {
    std::string s = trim_lower(text);
    if (s == "utf8" || s == "utf-8" || s == "utf-8-bom") return utf8();
    if (s == "utf-16" || s == "utf-16le" || s == "ucs-2" || s == "ucs-2le") return utf16le();
    if (s == "utf-16be" || s == "ucs-2be") return utf16be();
    // Must come before the label lookup, which would turn these names into windows-1252.
    if (s == "iso-8859-1" || s == "iso8859-1" || s == "latin1" || s == "latin-1" || s == "l1")
        return iso8859_1();
    // A page that oem refuses is not an error yet, since the full name may still be a WHATWG
    // label.
    if (auto page = oem_page_of(s)) {
        if (auto e = oem(*page)) return e;
    }
    auto n = whatwg_lookup(s);
    if (!n) return std::nullopt;
    return TextEncodingAccess::whatwg(*n);
}

std::string TextEncoding::id() const {
    switch (kind_) {
        case Kind::utf8:
            return "utf-8";
        case Kind::utf16le:
            return "utf-16le";
        case Kind::utf16be:
            return "utf-16be";
        case Kind::iso8859_1:
            return "iso-8859-1";
        case Kind::whatwg:
            return std::string(kWhatwgNames[value_]);
        case Kind::oem:
            // Gives names such as "cp437", a form that from_id reads back to the same page.
            return fmt::format("cp{}", value_);
    }
    return "utf-8";
}

// ---- JSON -----------------------------------------------------------------------------------

std::string_view detect_source_name(DetectSource s) {
    switch (s) {
        case DetectSource::empty:
            return "empty";
        case DetectSource::bom:
            return "bom";
        case DetectSource::utf8:
            return "utf8";
        case DetectSource::ascii:
            return "ascii";
        case DetectSource::utf16Heuristic:
            return "utf16Heuristic";
        case DetectSource::guess:
            return "guess";
        case DetectSource::ansi:
            return "ansi";
        case DetectSource::binary:
            return "binary";
        case DetectSource::override_:
            return "override";
    }
    return "empty";
}

Result<DetectOptions> DetectOptions::from_json(const nlohmann::json& j) {
    DetectOptions o;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    std::optional<bool> ascii_as_ansi;
    if (auto s = json_read::opt_u64(j, "sampleLimit", o.sampleLimit); !s) return fail(s.error());
    if (auto s = json_read::opt_string(j, "ansi", o.ansi); !s) return fail(s.error());
    if (auto s = json_read::opt_string(j, "localeHint", o.localeHint); !s) return fail(s.error());
    if (auto s = json_read::opt_bool(j, "asciiAsAnsi", ascii_as_ansi); !s) return fail(s.error());
    // A missing key means false, but an explicit null is rejected. contains is tested first
    // because operator[] on a const object requires the key to exist.
    if (j.contains("asciiAsAnsi") && j["asciiAsAnsi"].is_null())
        return fail(json_read::invalid_type(j["asciiAsAnsi"], "a boolean"));
    o.asciiAsAnsi = ascii_as_ansi.value_or(false);
    return o;
}

nlohmann::json Unmappable::to_json() const {
    return {{"line", line}, {"column", column}, {"ch", ch}, {"count", count}};
}

// ---- decode / encode ------------------------------------------------------------------------

bool valid_utf8(std::string_view bytes) {
    if (bytes.size() < 64) return is_valid_utf8(bytes);
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

Decoded decode(std::string_view bytes, TextEncoding encoding) {
    // Invalid UTF-8 does not stop here; it goes on to the PieceDecoder, which also reports whether
    // anything was lost.
    if (encoding.kind() == Kind::utf8 && valid_utf8(bytes))
        return Decoded{std::string(bytes), false};
    if (encoding.kind() == Kind::whatwg) {
        const std::uint16_t n = encoding.value();
        // The replacement encoding never reads its input: whatever the bytes are, non-empty input
        // becomes the one fixed text and is lossy, while empty input stays empty and lossless.
        if (n == whatwg::replacement) {
            if (bytes.empty()) return {};
            return Decoded{std::string(kReplacementUtf8), true};
        }
        if (is_multibyte(n)) {
            Decoded out;
            out.lossy = decode_multibyte(n, bytes, out.text);
            return out;
        }
    }
    PieceDecoder decoder(encoding);
    Decoded out;
    const std::size_t room = PieceDecoder::max_output(bytes.size());
    // Reserving first gives prefer_huge_pages the very buffer the decoder will fill; the resize to
    // the same room then does not reallocate.
    out.text.reserve(room);
    memory::prefer_huge_pages(out.text.data(), out.text.capacity());
    out.text.resize_and_overwrite(room, [&](char* buf, std::size_t) {
        char* d = buf;
        // `true` marks this as the last piece, so no undecided tail is left over. The decoder
        // moves d, and the distance from buf becomes the final length.
        decoder.decode(bytes, true, d);
        return static_cast<std::size_t>(d - buf);
    });
    out.lossy = decoder.lossy();
    return out;
}

Decoded decode(std::string&& bytes, TextEncoding encoding) {
    // The bytes are moved only once they are known to be valid, so the fallback below still sees
    // them intact.
    if (encoding.kind() == Kind::utf8 && valid_utf8(bytes)) return Decoded{std::move(bytes), false};
    return decode(std::string_view(bytes), encoding);
}

Expected<std::string, Unmappable> encode(std::string_view text, TextEncoding encoding, bool bom,
                                         bool replace_unmappable) {
    std::string out;
    UnmappableTally tally;
    // The UTF kinds return from inside the switch because they can hold every character. The
    // others break out to the tally check at the end.
    switch (encoding.kind()) {
        case Kind::utf8:
            if (bom) {
                out.reserve(text.size() + 3);
                out = "\xEF\xBB\xBF";
            }
            out.append(text);
            return out;
        case Kind::utf16le:
            encode_utf16(text, false, bom, out);
            return out;
        case Kind::utf16be:
            encode_utf16(text, true, bom, out);
            return out;
        case Kind::iso8859_1: {
            std::vector<std::uint8_t> rev(0x100, 0);
            // Bytes 0x80 to 0xFF stand for the code points of the same number, so the table is an
            // identity map.
            for (int b = 0x80; b < 0x100; ++b) rev[b] = static_cast<std::uint8_t>(b);
            encode_bytewise(text, rev, out, tally);
            break;
        }
        case Kind::oem:
            // upper_half cannot be null here: an OEM value is made only by TextEncoding::oem,
            // which accepts pages from the same list that upper_half searches.
            encode_bytewise(text, reverse_of(upper_half(encoding)), out, tally);
            break;
        case Kind::whatwg: {
            const std::uint16_t n = encoding.value();
            if (const auto* upper = upper_half(encoding)) {
                encode_bytewise(text, reverse_of(upper), out, tally);
            } else if (is_multibyte(n)) {
                out.reserve(text.size() + 16);
                encode_multibyte(n, text, out, tally);
            } else {
                out.assign(text);  // replacement: its output encoding is UTF-8
            }
            break;
        }
    }
    // The text is encoded to its end before failing, so the count covers all lost characters and
    // not just the first. On failure the output is discarded.
    if (tally.count == 0 || replace_unmappable) return out;
    std::string ch;
    append_utf8(ch, tally.first);
    auto count = static_cast<std::uint32_t>(std::min<std::size_t>(tally.count, UINT32_MAX));
    return std::unexpected(locate(text, tally.first_offset, ch, count));
}

Expected<std::string, Unmappable> encode_owned(std::string&& text, TextEncoding encoding, bool bom,
                                               bool replace_unmappable) {
    if (encoding.kind() != Kind::utf8)
        return encode(std::string_view(text), encoding, bom, replace_unmappable);
    // Inserting the mark shifts the text by three bytes, and may reallocate if the buffer has no
    // spare room.
    if (bom) text.insert(0, "\xEF\xBB\xBF");
    return std::move(text);
}

Unmappable locate(std::string_view text, std::size_t offset, std::string_view ch,
                  std::uint32_t count) {
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    std::size_t lfs = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line_start = lfs ? before.rfind('\n') + 1 : 0;
    std::size_t column = 1;
    // Continuation bytes are not counted, so a character of several bytes advances the column by
    // one.
    for (std::size_t i = line_start; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    auto clamp = [](std::size_t v) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(v, UINT32_MAX));
    };
    return Unmappable{clamp(lfs + 1), clamp(column), std::string(ch), count};
}

}  // namespace vl::encoding
