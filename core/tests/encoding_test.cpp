/*
 * Checks the encoding library for id lookup, decoding, encoding and detection, mostly through
 * tables of literal inputs and expected results. A test usually turns an id into a TextEncoding
 * with enc(), passes it to decode() or encode(), and compares bytes through hex(). decode() gives
 * text and a lossy flag, encode() gives bytes or a report on what could not be written, and the
 * round-trip tests feed each into the other. The reference tests compare against Python's codecs
 * instead, so they need python3 on the path and a writable /tmp. The tests share no changing state
 * and can run in any order.
 */
#include "core/text/encoding.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/tests/build_bin.hpp"
#include "core/tests/shared_cases.hpp"
#include "core/text/encoding_catalogue.hpp"

namespace encoding_test {
namespace {

using namespace vl::encoding;

// Throws on an unknown id, so a misspelt id in a table ends that test with its name in the message
// and no optional without a value is read.
TextEncoding enc(std::string_view id) {
    auto e = TextEncoding::from_id(id);
    if (!e) throw std::runtime_error("unknown id in test: " + std::string(id));
    return *e;
}

std::string hex(std::string_view bytes) {
    std::string out;
    // Exactly large enough for one step: two digits, a space and the terminator.
    char buf[4];
    // As a plain char, C3 could be negative and would reach snprintf as FFFFFFC3.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    // Removes the blank after the last byte. pop_back on an empty string is undefined, and empty
    // input is allowed here.
    if (!out.empty()) out.pop_back();
    return out;
}

// Writes UTF-8 by hand, so expected text does not depend on the encoder under test. U+20AC takes
// the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Callers must pass a
// valid code point, as neither surrogates nor the upper limit are checked.
std::string utf8_of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return s;
}

// ---- catalogue and ids ----------------------------------------------------------------------

TEST(EncodingCatalogue, FiftyOneEntriesInGroupOrderAndEveryIdRoundTrips) {
    auto cat = catalogue_json();
    ASSERT_EQ(cat.size(), 51u);
    const auto& groups = catalogue_groups();
    // Moves only forward through the fixed group list while the catalogue is walked.
    std::size_t group_pos = 0;
    std::set<std::string> seen_groups;
    for (const auto& e : cat) {
        std::string id = e["id"], group = e["group"];
        auto parsed = TextEncoding::from_id(id);
        ASSERT_TRUE(parsed) << id;
        EXPECT_EQ(parsed->id(), id);
        // Groups come in their fixed order, each in one run.
        while (group_pos < groups.size() && groups[group_pos] != group) ++group_pos;
        // A group that comes back after another one has started is behind group_pos, so the search
        // runs to the end of the list and fails here.
        ASSERT_LT(group_pos, groups.size()) << "group out of order: " << group;
        seen_groups.insert(group);
    }
    // The search above may step over a group that has no entries, so the number of groups actually
    // met is checked on its own.
    EXPECT_EQ(seen_groups.size(), 17u);
    // Fixed positions pin the order itself: the first entry, one in the middle, and index 50, the
    // last of 51.
    EXPECT_EQ(cat[0], (nlohmann::json{{"id", "utf-8"}, {"label", "UTF-8"}, {"group", "unicode"}}));
    EXPECT_EQ(cat[34]["label"], "Windows 949 / EUC-KR");
    EXPECT_EQ(cat[50]["id"], "windows-1258");
}

TEST(EncodingIds, FromIdResolvesAliasesPagesAndWhatwgLabels) {
    struct Case {
        const char* text;
        const char* id;  // nullptr: unknown
    };
    // Lookup ignores case and surrounding white space, including U+00A0 and U+3000. An id of the
    // catalogue wins over a label of the Encoding Standard: "ISO-8859-1" stays iso-8859-1, while
    // "iso_8859-1" is only a label and gives windows-1252. Page numbers may carry leading zeros,
    // so cp0437 is cp437, but a prefix without digits or with a hyphen is unknown. cp866 leads to
    // ibm866, yet the oem prefix does not.
    const Case cases[] = {
        {" Latin1 ", "iso-8859-1"},
        {"\u00A0l1\u3000", "iso-8859-1"},
        {"iso_8859-1", "windows-1252"},
        {"ISO-8859-1", "iso-8859-1"},
        {"CP437", "cp437"},
        {"cp0437", "cp437"},
        {"ibm437", "cp437"},
        {"oem+437", "cp437"},
        {"cp874", "cp874"},
        {"windows-874", "windows-874"},
        {"cp866", "ibm866"},
        {"ibm866", "ibm866"},
        {"oem866", nullptr},
        {"cp", nullptr},
        {"cp-437", nullptr},
        {"", nullptr},
        {"cp65537", nullptr},
        {"cp999", nullptr},
        {"utf-8-bom", "utf-8"},
        {"UTF8", "utf-8"},
        {"unicode-1-1-utf-8", "utf-8"},
        {"utf-16", "utf-16le"},
        {"ucs-2be", "utf-16be"},
        {"unicodefffe", "utf-16be"},
        {"cp1252", "windows-1252"},
        {"ibm819", "windows-1252"},
        {"latin2", "iso-8859-2"},
        {"sjis", "shift_jis"},
        {"x-gbk", "gbk"},
        {"ks_c_5601-1987", "euc-kr"},
        {"iso-2022-kr", "replacement"},
        {"x-user-defined", "x-user-defined"},
        {"iso-8859-9", "windows-1254"},
        {"csiso88598i", "iso-8859-8-i"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
    };
    for (const auto& c : cases) {
        auto e = TextEncoding::from_id(c.text);
        if (!c.id) {
            // The streamed message is evaluated only when the expectation fails, and then e holds
            // a value, so reading e->id() is valid.
            EXPECT_FALSE(e) << "'" << c.text << "' gave " << e->id();
        } else {
            ASSERT_TRUE(e) << "'" << c.text << "'";
            EXPECT_EQ(e->id(), c.id) << "'" << c.text << "'";
        }
    }
    // The two ids share the number 874 but must stay separate encodings of different kinds.
    EXPECT_EQ(enc("cp874").kind(), Kind::oem);
    EXPECT_EQ(enc("windows-874").kind(), Kind::whatwg);
}

// ---- decoding -------------------------------------------------------------------------------

TEST(EncodingDecode, KnownTrickyBytesPerEncoding) {
    struct Case {
        const char* id;
        // Adjacent literals end a hex escape: in one piece, "\x1Ba" would be read as a single
        // escape. Input with zero bytes needs the constructor that takes a length, because the
        // plain conversion stops at the first zero.
        std::string bytes;
        std::string text;
        // Expected to be true when some input could not be decoded and U+FFFD stands in its place.
        bool lossy;
    };
    // Several rows pin how much input one U+FFFD covers. In UTF-8, 80 cannot follow F0, so F0 80
    // 80 gives three marks, while E2 82 is a proper but unfinished start and gives one. A bad
    // trail byte in the ASCII range is read again: 82 20 in shift_jis gives U+FFFD and a space. In
    // gb18030, 81 30 81 61 fails as a four-byte form, so only the first 81 is replaced; 30 then
    // reads as "0" and 81 61 as U+4E64. One big5 pair, 88 62, gives two code points.
    const Case cases[] = {
        {"windows-1252", "\x80\x81\x9F", "\u20AC\u0081\u0178", false},
        {"iso-8859-1", "\x80\xFF", "\u0080\u00FF", false},
        {"koi8-u", "\xAE\xBE", "\u045E\u040E", false},
        {"windows-874", "\xDB", "\uFFFD", true},
        {"windows-874", "\x80\xA1", "\u20AC\u0E01", false},
        {"windows-1255", "\xCA", "\u05BA", false},
        {"windows-1253", "\xAA", "\uFFFD", true},
        {"ibm866", std::string("\x1A\x1C\x7F\x80", 4), std::string("\x1A\x1C\x7F\u0410", 5), false},
        {"x-mac-cyrillic", "\xFF", "\u20AC", false},
        {"macintosh", "\xDB\xF0", "\u20AC\uF8FF", false},
        {"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF", false},
        {"replacement", "abc", "\uFFFD", true},
        {"cp857", "\xD5\x80", "\uFFFD\u00C7", true},
        {"cp864", "\xA6", "\uFFFD", true},
        {"cp864", "%", "%", false},
        {"cp874", "\xFC", "\uFFFD", true},
        {"cp858", "\xD5", "\u20AC", false},
        {"cp437", std::string("\x1A\x1C\x7F\xB0", 4), std::string("\x1A\x1C\x7F\u2591", 6), false},
        {"utf-8", "\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD", true},
        {"utf-8", "a\xE2\x82", "a\uFFFD", true},
        {"utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", true},
        {"utf-16le", std::string("a\0\x3D\xD8\x00\xDE", 6), "a\U0001F600", false},
        {"utf-16le",
         std::string("\x00\xD8"
                     "a\0",
                     4),
         "\uFFFDa", true},
        {"utf-16le", std::string("a\0b", 3), "a\uFFFD", true},
        {"utf-16be", std::string("\0a\xDC\x00", 4), "a\uFFFD", true},
        {"shift_jis", "\x80\x5C\xA1\xDF", "\u0080\\\uFF61\uFF9F", false},
        {"shift_jis", "\x82\xA0\x88\x9F", "\u3042\u4E9C", false},
        {"shift_jis", "\xA0", "\uFFFD", true},
        {"shift_jis", "\xF0\x40", "\uE000", false},
        {"shift_jis", "\x82 ", "\uFFFD ", true},
        {"shift_jis", "\x82", "\uFFFD", true},
        {"euc-jp", "\x8E\xA1\xB0\xA1", "\uFF61\u4E9C", false},
        {"euc-jp", "\x8F\xA2\xAF", "\u02D8", false},
        {"euc-jp", "\xA1", "\uFFFD", true},
        {"iso-2022-jp", "a\x1B$B0!\x1B(Bb", "a\u4E9Cb", false},
        {"iso-2022-jp", "\x1B(J\x5C\x7E\x1B(I!\x1B(B", "\u00A5\u203E\uFF61", false},
        {"iso-2022-jp", "\x1B$B0", "\uFFFD", true},
        {"iso-2022-jp", "\x1B(B\x1B(Ba", "\uFFFDa", true},
        {"iso-2022-jp", "\x0E", "\uFFFD", true},
        {"iso-2022-jp",
         "\x1B"
         "a",
         "\uFFFDa", true},
        {"gb18030", "\x80\xA3\xA0", "\u20AC\u3000", false},
        {"gb18030", "\x81\x30\x81\x30\x84\x31\xA4\x39", "\u0080\uFFFF", false},
        {"gb18030", "\x90\x30\x81\x30\xE3\x32\x9A\x35", "\U00010000\U0010FFFF", false},
        {"gb18030", "\x81\x35\xF4\x37", "\uE7C7", false},
        {"gb18030", "\xFF", "\uFFFD", true},
        {"gb18030",
         "\x81\x30\x81"
         "a",
         "\uFFFD0\u4E64", true},
        {"gb18030", "\xA8\xBC", "\u1E3F", false},
        {"gbk", "\x81\x30\x81\x30\xB0\xA1", "\u0080\u554A", false},
        {"big5", "\x88\x62\x88\x64\x87\x40", "\u00CA\u0304\u00CA\u030C\u43F0", false},
        {"big5", "\xA4\x40\xF9\xF9", "\u4E00\u2550", false},
        {"big5", "\x80", "\uFFFD", true},
        {"big5", "\xA4\n", "\uFFFD\n", true},
        {"euc-kr", "\x81\x41\xA1\xA1\xB0\xA1", "\uAC02\u3000\uAC00", false},
        {"euc-kr", "\x81\n", "\uFFFD\n", true},
    };
    for (const auto& c : cases) {
        auto d = decode(c.bytes, enc(c.id));
        // Comparing the hex forms makes control characters and broken sequences readable in a
        // failure.
        EXPECT_EQ(hex(d.text), hex(c.text)) << c.id << " " << hex(c.bytes);
        EXPECT_EQ(d.lossy, c.lossy) << c.id << " " << hex(c.bytes);
    }
}

TEST(EncodingDecode, Iso88591IsNeverLossyAndOemUndefinedBytesAreExact) {
    // All 256 bytes in one string: iso-8859-1 maps each byte to the code point of the same value,
    // so none can be undefined.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_FALSE(decode(all, TextEncoding::iso8859_1()).lossy);
    // Only these pages leave bytes undefined, and only these bytes.
    const std::map<std::string, std::set<int>> undefined = {
        {"cp857", {0xD5, 0xE7, 0xF2}},
        {"cp864", {0xA6, 0xA7, 0xFF}},
        {"cp874", {0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF}},
    };
    for (int page :
         {437, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 869, 874}) {
        std::string id = "cp" + std::to_string(page);
        auto it = undefined.find(id);
        for (int b = 0; b < 256; ++b) {
            // Each byte is decoded alone, so a failure names the exact page and byte.
            auto d = decode(std::string(1, static_cast<char>(b)), enc(id));
            // A page that is missing from the map must decode all 256 bytes without loss.
            bool expect_lossy = it != undefined.end() && it->second.count(b);
            EXPECT_EQ(d.lossy, expect_lossy) << id << " byte " << b;
            // The lower half must be plain ASCII on each of these pages, control characters
            // included, so byte 25 in cp864 is the ordinary percent sign.
            if (b < 0x80) {
                EXPECT_EQ(d.text, std::string(1, static_cast<char>(b))) << id;
            }
        }
    }
}

// ---- encoding -------------------------------------------------------------------------------

TEST(EncodingEncode, KnownOutputsPerEncoding) {
    struct Case {
        const char* id;
        std::string text;
        std::string bytes;
    };
    // Encoding is not always the mirror of decoding. shift_jis writes the yen sign as 5C, which
    // reads back as a backslash, and U+2212 as 81 7C. The euro is the single byte 80 in gbk but A2
    // E3 in gb18030. big5 has two codes for U+2550 and U+5341 and must take the later one, F9 F9
    // and A4 51. iso-2022-jp output has to end in the ASCII state, hence the closing ESC ( B. Text
    // for "replacement" is written as UTF-8.
    const Case cases[] = {
        {"utf-8", "a\u00E9", "a\xC3\xA9"},
        {"windows-1252",
         "a\n"
         "b\u00E9\u20AC\n\u20AC",
         "a\nb\xE9\x80\n\x80"},
        {"shift_jis", "\u00A5\u203E\u2212\uFF61\u0080", "\x5C\x7E\x81\x7C\xA1\x80"},
        {"shift_jis", "\u2170", "\xFA\x40"},  // the NEC duplicate at 8272-8835 is skipped
        {"euc-jp", "\u00A5\uFF61\u4E9C", "\x5C\x8E\xA1\xB0\xA1"},
        {"iso-2022-jp", "a\u4E9C\u00A5b",
         "a\x1B$B0!\x1B(J\x5C"
         "b\x1B(B"},
        {"iso-2022-jp", "\uFF71", "\x1B$B%\"\x1B(B"},  // half-width katakana becomes full-width
        {"gbk", "\u20AC\u554A", "\x80\xB0\xA1"},
        {"gb18030", "\u20AC\u0080\U00010000\uE7C7",
         "\xA2\xE3\x81\x30\x81\x30\x90\x30\x81\x30\x81\x35\xF4\x37"},
        {"gb18030", "\u3000", "\xA1\xA1"},
        {"gb18030", "\u1E3F", "\xA8\xBC"},  // GB18030-2022 moved it out of the private-use area
        {"big5", "\u2550\u5341\u4E00", "\xF9\xF9\xA4\x51\xA4\x40"},
        {"euc-kr", "\uAC02\uAC00", "\x81\x41\xB0\xA1"},
        {"x-user-defined", "a\uF780", "a\x80"},
        {"replacement", "a\u00E9", "a\xC3\xA9"},
        {"cp437", "\u2591\u00C7", "\xB0\x80"},
        {"cp858", "\u20AC", "\xD5"},
    };
    for (const auto& c : cases) {
        // The third argument asks for a byte order mark, the fourth for "?" in place of unmappable
        // characters. With both off, a character that cannot be written makes the result an error.
        auto r = encode(c.text, enc(c.id), false, false);
        ASSERT_TRUE(r) << c.id << ": unmappable " << r.error().ch;
        EXPECT_EQ(hex(*r), hex(c.bytes)) << c.id;
    }
}

TEST(EncodingEncode, ByteOrderMarkOnlyForUnicodeKinds) {
    EXPECT_EQ(hex(*encode("a", enc("utf-8"), true, false)), "EF BB BF 61");
    // The mark comes first, in the byte order of the text. U+1F600 becomes a surrogate pair: less
    // 0x10000 it is 0xF600, whose upper ten bits give D83D and lower ten DE00, each written low
    // byte first.
    EXPECT_EQ(hex(*encode("a\U0001F600", enc("utf-16le"), true, false)), "FF FE 61 00 3D D8 00 DE");
    EXPECT_EQ(hex(*encode("a", enc("utf-16be"), true, false)), "FE FF 00 61");
    EXPECT_EQ(hex(*encode("a", enc("utf-16be"), false, false)), "00 61");
    // For encodings that are not Unicode the request for a mark is ignored and is no error.
    for (const char* id : {"iso-8859-1", "windows-1252", "cp437", "shift_jis"})
        EXPECT_EQ(hex(*encode("a", enc(id), true, false)), "61") << id;
}

TEST(EncodingEncode, UnmappableReportAndReplacement) {
    struct Case {
        const char* id;
        std::string text;
        // Line and column, both from 1, of the first unmappable character, then that character,
        // then how many there are in the whole text.
        Unmappable report;
        // The bytes expected when replacement is on: one "?" for each unmappable character, also
        // for one outside the basic plane such as U+1F600.
        std::string replaced;
    };
    const Case cases[] = {
        {"iso-8859-1", "\u20AC", {1, 1, "\u20AC", 1}, "?"},
        {"iso-8859-1", "a\nb\u00E9\u20AC\n\u20AC", {2, 3, "\u20AC", 2}, "a\nb\xE9?\n?"},
        {"windows-1252", "\u00E9\u4E00x\U0001F600", {1, 2, "\u4E00", 2}, "\xE9?x?"},
        {"cp437", "\n\n  \u0100", {3, 3, "\u0100", 1}, "\n\n  ?"},
        {"gbk", "\u0080", {1, 1, "\u0080", 1}, "?"},
        {"gb18030", "\uE5E5", {1, 1, "\uE5E5", 1}, "?"},
        {"shift_jis", "\uE000", {1, 1, "\uE000", 1}, "?"},
        {"big5", "\u43F0", {1, 1, "\u43F0", 1}, "?"},
        {"euc-kr", "\u00E9", {1, 1, "\u00E9", 1}, "?"},
        {"euc-jp", "\u02D8", {1, 1, "\u02D8", 1}, "?"},  // JIS X 0212 is decoded, never written
        // A "?" in the two-byte state would pair with the next byte; the encoder returns to ASCII.
        {"iso-2022-jp", "\u4E9C\u20ACa", {1, 2, "\u20AC", 1}, "\x1B$B0!\x1B(B?a"},
        {"iso-2022-jp", "\u4E9C\x1B\u4E9C", {1, 2, "\x1B", 1}, "\x1B$B0!\x1B(B?\x1B$B0!\x1B(B"},
        {"iso-2022-jp", "\u00A5\u20AC", {1, 2, "\u20AC", 1}, "\x1B(J\x5C?\x1B(B"},
    };
    for (const auto& c : cases) {
        auto r = encode(c.text, enc(c.id), false, false);
        ASSERT_FALSE(r) << c.id;
        EXPECT_EQ(r.error(), c.report)
            << c.id << " got line " << r.error().line << " col " << r.error().column;
        // The same text with replacement on has to succeed, so the report and the replaced output
        // are checked as a pair.
        auto replaced = encode(c.text, enc(c.id), false, true);
        ASSERT_TRUE(replaced) << c.id;
        EXPECT_EQ(hex(*replaced), hex(c.replaced)) << c.id;
    }
    // Pins the JSON field names, which the comparison of the structs above does not cover.
    EXPECT_EQ(encode("\u20AC", enc("iso-8859-1"), false, false).error().to_json(),
              (nlohmann::json{{"line", 1}, {"column", 1}, {"ch", "\u20AC"}, {"count", 1}}));
    // Whatever the "?" replaced, the ISO-2022-JP output still decodes to the intended text.
    auto out = encode("\u4E9C\u20AC\u4E9C", enc("iso-2022-jp"), false, true);
    // The kanji after the "?" shows that the encoder goes back to the two-byte state once the
    // replacement is written.
    EXPECT_EQ(decode(*out, enc("iso-2022-jp")).text, "\u4E9C?\u4E9C");
}

TEST(EncodingEncode, LocateCountsLinesByLfAndColumnsInCodePoints) {
    std::string text = "\u00E9\u00E9\n\U0001F600x\u20AC";
    // The position passed in is a byte offset, here 10: four bytes for the accented letters, one
    // for the line feed, four for the emoji, one for "x". The result counts code points after the
    // last line feed, so the euro is in column 3. The character and the count are handed through
    // unchanged.
    auto u = locate(text, text.find("\u20AC"), "\u20AC", 7);
    EXPECT_EQ(u, (Unmappable{2, 3, "\u20AC", 7}));
    EXPECT_EQ(locate("abc", 0, "a", 1), (Unmappable{1, 1, "a", 1}));
}

// Every catalogue encoding: what it decodes, it encodes back to the same bytes.
TEST(EncodingRoundTrip, EveryCatalogueEncodingWritesBackWhatItReads) {
    for (const auto& entry : catalogue_json()) {
        std::string id = entry["id"];
        TextEncoding e = enc(id);
        std::vector<std::string> units;  // byte sequences that each decode to one character
        // The Unicode encodings have far too many characters to try them all, so six samples cover
        // the UTF-8 lengths from one to four bytes, a surrogate pair, and U+FFFF, a noncharacter
        // that must still pass.
        if (e.is_unicode()) {
            for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\u4E00', U'\U0001F600', U'\uFFFF'})
                units.push_back(*encode(utf8_of(cp), e, false, false));
        } else if (id == "shift_jis" || id == "euc-jp" || id == "big5" || id == "euc-kr" ||
                   id == "gbk" || id == "gb18030" || id == "iso-2022-jp") {
            // Every lead/trail pair of the two-byte range.
            for (int lead = 0x81; lead <= 0xFE; ++lead)
                for (int trail = 0x40; trail <= 0xFE; ++trail) {
                    // iso-2022-jp uses seven-bit pairs, so only leads and trails from A1 up are
                    // kept; less 0x80 they fall in 21 to 7E.
                    if (id == "iso-2022-jp" && (lead > 0x7E + 0x80 || lead < 0xA1 || trail < 0xA1))
                        continue;
                    std::string u{static_cast<char>(lead), static_cast<char>(trail)};
                    if (id == "iso-2022-jp")
                        u = "\x1B$B" + std::string{char(lead - 0x80), char(trail - 0x80)} +
                            "\x1B(B";
                    // For iso-2022-jp the unit carries its own escapes: lead B0 and trail A1
                    // become ESC $ B, 30 21, ESC ( B. The encoder returns to ASCII at the end too,
                    // so the bytes can match exactly.
                    units.push_back(u);
                }
        } else {
            // All 256 single bytes; those the encoding leaves undefined drop out as lossy below.
            for (int b = 0; b < 256; ++b) units.emplace_back(1, static_cast<char>(b));
        }
        std::size_t checked = 0;
        for (const auto& u : units) {
            auto d = decode(u, e);
            // Pairs that are not assigned decode to U+FFFD and have no bytes to go back to.
            if (d.lossy) continue;
            auto back = encode(d.text, e, false, false);
            if (!back) {
                // Only private-use and HKSCS characters are read but never written.
                EXPECT_TRUE(id == "shift_jis" || id == "big5") << id << " " << hex(u);
                // Not counted as checked, so a table that could not be written back at all would
                // fail the minimum at the end.
                continue;
            }
            ++checked;
            // Duplicates in an index encode to the first pointer, which decodes the same.
            if (*back != u) {
                // Two byte sequences may stand for the same character, and the encoder picks one
                // of them. The bytes then differ, but the text they decode to must not.
                EXPECT_EQ(decode(*back, e).text, d.text) << id << " " << hex(u);
            }
        }
        // Guards against a loop that skips everything. A Unicode encoding has six units, so more
        // than 5 means that each of them must have made the round trip.
        EXPECT_GT(checked, e.is_unicode() ? 5u : 100u) << id;
    }
}

TEST(EncodingRoundTrip, LongTextsWithAsciiRunsOfEveryLength) {
    // ASCII runs of every length between other characters move them across the word-at-a-time
    // paths of the decoders at every alignment.
    struct Case {
        const char* id;
        // Characters outside ASCII that the encoding can write; they are used in turn to break up
        // the runs of letters.
        std::vector<const char*> others;
    };
    const Case cases[] = {
        {"utf-16le", {"\u00E9", "\u4E00", "\U0001F600"}},
        {"utf-16be", {"\u00E9", "\u4E00", "\U0001F600"}},
        {"windows-1252", {"\u00E9", "\u20AC"}},
        {"shift_jis", {"\u3042", "\uFF71", "\u4E9C"}},
        {"gb18030", {"\u4E00", "\U0001F600", "\u00E9"}},
        {"euc-kr", {"\uAC00", "\u3000"}},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            // The run length goes from 0 to 20 and starts again. For i = 23 it adds two letters
            // "x", then the character at index 23 modulo the size of the list.
            text += std::string(static_cast<std::size_t>(i % 21), static_cast<char>('a' + i % 26));
            text += c.others[static_cast<std::size_t>(i) % c.others.size()];
        }
        auto bytes = encode(text, enc(c.id), false, false);
        ASSERT_TRUE(bytes) << c.id;
        auto d = decode(*bytes, enc(c.id));
        EXPECT_FALSE(d.lossy) << c.id;
        // A plain truth check keeps a failure from printing two texts of several thousand
        // characters.
        EXPECT_TRUE(d.text == text) << c.id;
    }
}

// ---- against Python's codecs ----------------------------------------------------------------

std::string run_python(const std::string& script) {
    // Writes the script to a temporary file, runs it and returns what it printed to standard
    // output. The path must be a writable array, because mkstemps puts the chosen name in place of
    // the X characters.
    char path[] = "/tmp/vl-enc-ref-XXXXXX.py";
    // The 3 is the length of ".py", the suffix that follows the X characters and is kept.
    int fd = mkstemps(path, 3);
    if (fd < 0) throw std::runtime_error("mkstemps");
    // Only the unique name is needed from here on; the file is opened again by its path.
    close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python reads it. A named stream could still hold the script in its buffer.
    std::ofstream(path) << script;
    std::string cmd = std::string("python3 ") + path;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[65536];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Waits for Python to end, so the script file may be removed only after this. The exit status
    // is not used: a script that fails prints no complete JSON, and the parse in the calling test
    // throws.
    pclose(p);
    unlink(path);
    return out;
}

// Python's codecs are an independent implementation. Where it and the Encoding Standard
// disagree on purpose, the difference is listed below.
TEST(EncodingReference, SingleByteTablesAgreeWithPythonCodecs) {
    // For each of our ids the script prints a row of 256 entries, the code point Python gives for
    // that byte, or null where its codec leaves the byte undefined.
    const std::string script = R"PY(
import json
pairs = {"iso-8859-2":"iso8859_2","iso-8859-3":"iso8859_3","iso-8859-4":"iso8859_4","iso-8859-5":"iso8859_5",
 "iso-8859-6":"iso8859_6","iso-8859-7":"iso8859_7","iso-8859-8":"iso8859_8","iso-8859-13":"iso8859_13",
 "iso-8859-14":"iso8859_14","iso-8859-15":"iso8859_15","koi8-r":"koi8_r","koi8-u":"koi8_u",
 "x-mac-cyrillic":"mac_cyrillic","macintosh":"mac_roman","ibm866":"cp866","windows-874":"cp874",
 "windows-1250":"cp1250","windows-1251":"cp1251","windows-1252":"cp1252","windows-1253":"cp1253",
 "windows-1254":"cp1254","windows-1255":"cp1255","windows-1256":"cp1256","windows-1257":"cp1257",
 "windows-1258":"cp1258","iso-8859-1":"latin_1","cp437":"cp437","cp850":"cp850","cp852":"cp852"}
out = {}
for ours, py in pairs.items():
    row = []
    for b in range(256):
        try: row.append(ord(bytes([b]).decode(py)))
        except UnicodeDecodeError: row.append(None)
    out[ours] = row
print(json.dumps(out))
)PY";
    auto ref = nlohmann::json::parse(run_python(script));
    // Deliberate differences of the standard: C1 fills where Python leaves bytes undefined are
    // skipped by the null check; these bytes Python maps differently.
    const std::map<std::string, std::set<int>> differs = {
        {"koi8-u", {0xAE, 0xBE}},                // U+045E/U+040E instead of box drawing
        {"x-mac-cyrillic", {0xA2, 0xB6, 0xFF}},  // later Mac Cyrillic (U+0490, U+0491, euro)
        {"macintosh", {0xDB}},                   // euro instead of the old currency sign
        {"windows-1255", {0xCA}},
    };
    std::size_t compared = 0;
    for (auto& [id, row] : ref.items()) {
        std::string all;
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        auto it = differs.find(id);
        for (int b = 0; b < 256; ++b) {
            // Bytes without a value in Python and the listed differences are left out here and are
            // not counted.
            if (row[b].is_null() || (it != differs.end() && it->second.count(b))) continue;
            auto d = decode(std::string(1, static_cast<char>(b)), enc(id));
            // Python reports code points, so they are turned into UTF-8 before they are compared
            // with the decoded text.
            EXPECT_EQ(hex(d.text), hex(utf8_of(row[b].get<char32_t>()))) << id << " byte " << b;
            ++compared;
        }
    }
    // 29 tables of 256 bytes allow 7424 comparisons. The limit leaves room for undefined and
    // listed bytes but fails if whole tables go missing.
    EXPECT_GT(compared, 7000u);
}

TEST(EncodingReference, CjkTextsMatchPythonBytesBothWays) {
    const std::string script = R"PY(
import json
texts = {
 "shift_jis": ("cp932", "日本語のテキスト、カタカナ ｱｲｳ と記号 ①②③ ＼～"),
 "euc-jp": ("euc_jp", "日本語のテキスト、ひらがな とカタカナ ｱｲｳ"),
 "iso-2022-jp": ("iso2022_jp", "abc 日本語 def\nテキスト"),
 "gbk": ("gbk", "简体中文的文本，包括标点符号。"),
 "gb18030": ("gb18030", "简体中文 € 𠀀 ÿ \u0080"),
 "big5": ("cp950", "繁體中文的文字，包含標點符號。"),
 "euc-kr": ("cp949", "한국어 텍스트 똠방각하 가나다"),
}
print(json.dumps({k: [t, t.encode(py).hex()] for k, (py, t) in texts.items()}))
)PY";
    auto ref = nlohmann::json::parse(run_python(script));
    ASSERT_EQ(ref.size(), 7u);
    for (auto& [id, pair] : ref.items()) {
        std::string text = pair[0];
        std::string want;
        std::string h = pair[1];
        // Python writes two digits for each byte, so the length is even and needs no check for a
        // single last digit.
        for (std::size_t i = 0; i < h.size(); i += 2)
            want.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
        auto got = encode(text, enc(id), false, false);
        ASSERT_TRUE(got) << id << " unmappable " << got.error().ch;
        EXPECT_EQ(hex(*got), hex(want)) << id;
        // Decodes Python's bytes and not our own, so an error shared by our encoder and decoder
        // cannot hide.
        auto back = decode(want, enc(id));
        EXPECT_FALSE(back.lossy) << id;
        EXPECT_EQ(back.text, text) << id;
    }
}

// ---- detection ------------------------------------------------------------------------------

struct DetectCase {
    std::string name;
    std::string bytes;
    // Settings passed to detect() along with the bytes; the expected verdict follows.
    DetectOptions options;
    const char* id;
    DetectSource source;
    // Expected length of the byte order mark in bytes. The defaults here and below let rows
    // without a mark or binary content stop after the source.
    int bom = 0;
    bool binary = false;
};

TEST(EncodingDetect, VerdictsPerSource) {
    DetectOptions none;
    DetectOptions ansi1250;
    ansi1250.ansi = "windows-1250";
    // Makes pure ASCII count as the ANSI encoding and not as UTF-8. The two copies below keep this
    // flag and change only the ANSI name, to show which names are passed over.
    ansi1250.asciiAsAnsi = true;
    DetectOptions ansi_utf8 = ansi1250;
    ansi_utf8.ansi = "utf-8";
    DetectOptions ansi_unknown = ansi1250;
    ansi_unknown.ansi = "no-such";
    DetectOptions ansi1252;
    ansi1252.ansi = "windows-1252";
    // Puts the first zero byte at offset 8192, where it must no longer make the content binary.
    std::string nul_late(8192, 'a');
    nul_late += '\0';
    nul_late += "b";
    std::string utf16le_text;
    // The braces build a string of two characters, the letter and a zero byte. With parentheses
    // the arguments would be taken as a count and a fill character.
    for (char c : std::string("hello world, this is text")) utf16le_text += std::string{c, '\0'};
    std::string utf16be_text;
    for (char c : std::string("hello world, this is text")) utf16be_text += std::string{'\0', c};
    // The rows show which sign wins. A byte order mark settles the matter, except that FF FE
    // followed by two zero bytes is not taken as UTF-16. Zero bytes in a regular pattern mean
    // UTF-16 only when the length is even: A 0 B 0 passes, while the five bytes A 0 B 0 C are
    // binary. Valid UTF-8 beats the ANSI setting, and with three high bytes that are not UTF-8 the
    // ANSI setting beats a guess. Binary content is reported as iso-8859-1.
    const DetectCase cases[] = {
        {"empty", "", none, "utf-8", DetectSource::empty},
        {"utf8 bom", "\xEF\xBB\xBFx", none, "utf-8", DetectSource::bom, 3},
        {"utf16le bom",
         "\xFF\xFE"
         "A",
         none, "utf-16le", DetectSource::bom, 2},
        {"utf16be bom", "\xFE\xFF\0A", none, "utf-16be", DetectSource::bom, 2},
        {"ff fe 00 00 is not a mark", std::string("\xFF\xFE\0\0", 4), none, "iso-8859-1",
         DetectSource::binary, 0, true},
        {"heuristic le", std::string("A\0B\0", 4), none, "utf-16le", DetectSource::utf16Heuristic},
        {"heuristic le text", utf16le_text, none, "utf-16le", DetectSource::utf16Heuristic},
        {"heuristic be text", utf16be_text, none, "utf-16be", DetectSource::utf16Heuristic},
        {"odd length never utf16", std::string("A\0B\0C", 5), none, "iso-8859-1",
         DetectSource::binary, 0, true},
        {"four zeros", std::string(4, '\0'), none, "iso-8859-1", DetectSource::binary, 0, true},
        {"one byte", "\xFF", none, "windows-1252", DetectSource::guess},
        {"late nul is not binary", nul_late, none, "utf-8", DetectSource::ascii},
        {"ascii", "plain", none, "utf-8", DetectSource::ascii},
        {"ascii as ansi", "plain", ansi1250, "windows-1250", DetectSource::ascii},
        {"ansi utf-8 does not count", "plain", ansi_utf8, "utf-8", DetectSource::ascii},
        {"unknown ansi does not count", "plain", ansi_unknown, "utf-8", DetectSource::ascii},
        {"utf8", "caf\xC3\xA9", ansi1252, "utf-8", DetectSource::utf8},
        {"three high bytes", "a\xE9 b\xE8 c\xE0", ansi1252, "windows-1252", DetectSource::ansi},
    };
    for (const auto& c : cases) {
        auto d = detect(c.bytes, c.options);
        EXPECT_EQ(d.encoding.id(), c.id) << c.name;
        // Compared by name, so a failure shows readable sources.
        EXPECT_EQ(detect_source_name(d.source), detect_source_name(c.source)) << c.name;
        EXPECT_EQ(d.bomLength, c.bom) << c.name;
        EXPECT_EQ(d.binary, c.binary) << c.name;
    }
}

TEST(EncodingDetect, StatisticalGuessNeverGivesUnicodeOrReplacement) {
    // Each character here exists in windows-1252, so the result can be used without a check.
    auto latin1 = *encode(
        "Le c\u0153ur de la for\u00EAt \u00E9tait \u00E0 l'\u00E9cart, o\u00F9 l'\u00E9t\u00E9 "
        "br\u00FBlait "
        "les pr\u00E9s. \u00C7a d\u00E9pend de l'ann\u00E9e et de la r\u00E9colte.",
        enc("windows-1252"), false, false);
    DetectOptions with_ansi;
    with_ansi.ansi = "windows-1252";
    auto d = detect(latin1, with_ansi);
    // With this many high bytes the statistics decide, even though an ANSI encoding is set.
    EXPECT_EQ(d.source, DetectSource::guess);
    EXPECT_FALSE(d.encoding.is_unicode());
    // The exact id is left open; what counts is that the guess decodes the text without U+FFFD.
    EXPECT_EQ(decode(latin1, d.encoding).text.find("\uFFFD"), std::string::npos);

    std::string russian = *encode(
        "\u0412 \u0447\u0430\u0449\u0430\u0445 \u044E\u0433\u0430 \u0436\u0438\u043B \u0431\u044B "
        "\u0446\u0438\u0442\u0440\u0443\u0441? \u0414\u0430, \u043D\u043E "
        "\u0444\u0430\u043B\u044C\u0448\u0438"
        "\u0432\u044B\u0439 \u044D\u043A\u0437\u0435\u043C\u043F\u043B\u044F\u0440! "
        "\u0421\u044A\u0435\u0448"
        "\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
        "\u043C\u044F\u0433\u043A\u0438\u0445 "
        "\u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A\u0438\u0445 "
        "\u0431\u0443\u043B\u043E\u043A.",
        enc("windows-1251"), false, false);
    DetectOptions ru;
    // Passes a full locale name with a region, not just a language code.
    ru.localeHint = "ru-RU";
    auto dr = detect(russian, ru);
    EXPECT_EQ(dr.source, DetectSource::guess);
    EXPECT_EQ(dr.encoding.id(), "windows-1251");

    // Bytes that look like nothing in particular still get a single-byte legacy guess.
    std::string noise;
    // 37 is odd, so the steps modulo 128 reach each value from 80 to FF once in every 128 bytes:
    // 80, A5, CA and so on. The 4096 bytes hold each high byte 32 times and no ASCII at all.
    for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>(0x80 + (i * 37) % 128));
    auto dn = detect(noise, DetectOptions{});
    EXPECT_FALSE(dn.encoding.is_unicode());
    EXPECT_NE(dn.encoding.id(), "replacement");
}

TEST(EncodingDetect, StatisticalGuessFindsTheCjkAndCyrillicEncodings) {
    struct Case {
        const char* id;
        std::string text;
    };
    // Used for both shift_jis and euc-jp, so the two rows differ only in their bytes and not in
    // what they say.
    const std::string ja =
        "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059\u3002\u30AB\u30BF\u30AB\u30CA"
        "\u3068\u3072\u3089\u304C\u306A\u3068\u6F22\u5B57\u304C\u6DF7\u3056\u3063\u305F\u6587\u7AE0"
        "\u3092\u66F8\u3044\u3066\u3044\u307E\u3059\u3002";
    const Case cases[] = {
        {"shift_jis", ja},
        {"euc-jp", ja},
        {"gb18030",
         "\u8FD9\u662F\u4E00\u4E2A\u7528\u4E8E\u6D4B\u8BD5\u5B57\u7B26\u7F16\u7801\u68C0\u6D4B"
         "\u7684"
         "\u7B80\u4F53\u4E2D\u6587\u6587\u672C\u3002\u6211\u4EEC\u9700\u8981\u8DB3\u591F\u957F"
         "\u7684"
         "\u6587\u672C\u6765\u8BA9\u68C0\u6D4B\u5668\u505A\u51FA\u6B63\u786E\u7684\u5224\u65AD"
         "\u3002"},
        {"big5",
         "\u9019\u662F\u4E00\u500B\u7528\u65BC\u6E2C\u8A66\u5B57\u5143\u7DE8\u78BC\u5075\u6E2C"
         "\u7684"
         "\u7E41\u9AD4\u4E2D\u6587\u6587\u5B57\u3002\u6211\u5011\u9700\u8981\u8DB3\u5920\u9577"
         "\u7684"
         "\u6587\u5B57\u4F86\u8B93\u5075\u6E2C\u5668\u505A\u51FA\u6B63\u78BA\u7684\u5224\u65B7"
         "\u3002"},
        {"euc-kr",
         "\uC774\uAC83\uC740 \uBB38\uC790 \uC778\uCF54\uB529 \uAC10\uC9C0\uB97C "
         "\uC2DC\uD5D8\uD558\uAE30 "
         "\uC704\uD55C \uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\uC785\uB2C8\uB2E4. "
         "\uAC80\uCD9C\uAE30\uAC00 "
         "\uC62C\uBC14\uB974\uAC8C \uD310\uB2E8\uD560 \uC218 \uC788\uB3C4\uB85D \uCDA9\uBD84\uD788 "
         "\uAE34 \uD14D\uC2A4\uD2B8\uAC00 \uD544\uC694\uD569\uB2C8\uB2E4."},
    };
    for (const auto& c : cases) {
        // Three copies give the statistics more bytes to work on.
        std::string text = c.text + c.text + c.text;
        auto bytes = encode(text, enc(c.id), false, false);
        ASSERT_TRUE(bytes) << c.id;
        // Neither an ANSI encoding nor a locale hint is set, so the verdict rests on the bytes
        // alone.
        auto d = detect(*bytes, DetectOptions{});
        EXPECT_EQ(d.source, DetectSource::guess) << c.id;
        EXPECT_EQ(d.encoding.id(), c.id);
        EXPECT_EQ(decode(*bytes, d.encoding).text, text) << c.id;
    }
}

TEST(EncodingDetect, SampleLimitBelowMinimumCountsAs1024) {
    // 4 high bytes after position 1024: with sampleLimit 10 (counted as 1024) the sample holds
    // none of them, so the ANSI encoding decides.
    std::string bytes(1100, 'a');
    // The high bytes land at 1050, 1052, 1054 and 1056. E9 followed by "a" is not valid UTF-8,
    // which rules out that verdict.
    for (int i = 0; i < 4; ++i) bytes[1050 + i * 2] = static_cast<char>(0xE9);
    DetectOptions o;
    o.ansi = "windows-1252";
    o.sampleLimit = 10;
    // The source is ansi and not ascii, so the high bytes are noticed even though they lie past
    // the sample; only the statistics are held to it.
    EXPECT_EQ(detect(bytes, o).source, DetectSource::ansi);
    // Without a limit of its own the sample takes in all four high bytes, and that is enough for a
    // guess. The table of verdicts above shows that three are not.
    o.sampleLimit.reset();
    EXPECT_EQ(detect(bytes, o).source, DetectSource::guess);
}

// The cases the browser preview's detection runs too (web/tests/encoding/detect-shared-cases).
TEST(EncodingDetect, SharedCasesGiveTheSameEncodingAsThePreview) {
    const auto doc = vl::testing::shared_cases("encoding_detect_cases.json");
    // An empty list would let the loop pass without comparing anything.
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        const std::string name = c.at("name");
        const std::string digits = c.at("bytes");
        std::string bytes;
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        DetectOptions options;
        // A null in the table leaves the option unset, which is not the same as an empty name.
        if (!c.at("ansi").is_null()) options.ansi = c.at("ansi").get<std::string>();
        if (!c.at("localeHint").is_null()) options.localeHint = c.at("localeHint").get<std::string>();
        EXPECT_EQ(detect(bytes, options).encoding.id(), c.at("encoding").get<std::string>()) << name;
    }
}

TEST(EncodingDetect, TldHintsAndOptionsJson) {
    // The hint is a country domain that stands for the script of the ANSI encoding, such as "il"
    // for Hebrew. Encodings without a matching country, Unicode, and a missing ANSI setting all
    // give no hint.
    EXPECT_EQ(tld_for_ansi(enc("windows-1252")), "fr");
    EXPECT_EQ(tld_for_ansi(enc("cp857")), "tr");
    EXPECT_EQ(tld_for_ansi(enc("iso-8859-8-i")), "il");
    EXPECT_EQ(tld_for_ansi(enc("big5")), "tw");
    EXPECT_EQ(tld_for_ansi(enc("iso-8859-3")), std::nullopt);
    EXPECT_EQ(tld_for_ansi(enc("cp874")), std::nullopt);
    EXPECT_EQ(tld_for_ansi(enc("utf-8")), std::nullopt);
    EXPECT_EQ(tld_for_ansi(std::nullopt), std::nullopt);

    // The unknown key "other" is passed over, and null for "ansi" counts as not given.
    auto o = DetectOptions::from_json(nlohmann::json::parse(
        R"({"sampleLimit": 2048, "ansi": null, "localeHint": "tr", "asciiAsAnsi": true, "other": 1})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sampleLimit, 2048u);
    EXPECT_FALSE(o->ansi);
    EXPECT_EQ(o->localeHint, "tr");
    EXPECT_TRUE(o->asciiAsAnsi);
    auto bad = DetectOptions::from_json(nlohmann::json::parse(R"({"sampleLimit": "x"})"));
    ASSERT_FALSE(bad);
    // The whole message is compared, so a change to the wording of the shared JSON errors shows up
    // here.
    EXPECT_EQ(bad.error().message, "expected a whole number 0 or more, got the string \"x\"");
    // Input that is not an object is refused as a whole, before any field is read.
    auto not_object = DetectOptions::from_json(nlohmann::json::parse("[1]"));
    ASSERT_FALSE(not_object);
    EXPECT_EQ(not_object.error().message, "expected an object, got an array of 1 value");
}

}  // namespace
}  // namespace encoding_test
