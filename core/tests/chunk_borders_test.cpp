// Vectorised scans and decoders against plain byte-by-byte references, with the input cut at
// every border where a fault could hide: vector block edges, piece edges inside a multi-byte
// sequence, a CR LF pair or a surrogate pair, and the read borders of a real file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/simd_level.hpp"
#include "core/text/doc_io.hpp"
#include "core/text/encoding.hpp"
#include "core/text/line_breaks.hpp"
#include "temp_tree.hpp"

namespace chunk_borders_test {
namespace {

using namespace vl;
using namespace vl::encoding;

TextEncoding enc(std::string_view id) {
    return *TextEncoding::from_id(id);
}

// Runs `body` once with each level of vector instructions the processor offers, so the
// fallbacks are checked as well as the path this machine would take.
template <typename Body>
void at_every_level(Body body) {
    for (auto level : {simd::Level::baseline, simd::Level::avx2, simd::Level::avx512}) {
        simd::set_cap(level);
        if (simd::level() != level) continue;
        SCOPED_TRACE(static_cast<int>(level));
        body();
    }
    simd::set_cap(simd::Level::avx512);
}

// ---- references ------------------------------------------------------------------------------

line_breaks::Counts ref_counts(std::string_view s) {
    line_breaks::Counts c;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            ++c.crlf;
            ++i;
        } else if (s[i] == '\r') {
            ++c.cr;
        } else if (s[i] == '\n') {
            ++c.lf;
        }
    }
    return c;
}

void put(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 one unit at a time: a lead surrogate waits for a trail; anything else after it is an
// error and is read again; an unfinished unit or pair at the end is one error.
Decoded ref_utf16(std::string_view b, bool big_endian) {
    Decoded out;
    std::uint32_t lead = 0;
    std::size_t i = 0;
    for (; i + 1 < b.size(); i += 2) {
        auto hi = static_cast<unsigned char>(b[i + (big_endian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(b[i + (big_endian ? 1 : 0)]);
        std::uint32_t u = (std::uint32_t(hi) << 8) | lo;
        if (lead) {
            std::uint32_t l = lead;
            lead = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                put(out.text, 0x10000 + ((l - 0xD800) << 10) + (u - 0xDC00));
                continue;
            }
            put(out.text, 0xFFFD);
            out.lossy = true;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            lead = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            put(out.text, 0xFFFD);
            out.lossy = true;
        } else {
            put(out.text, u);
        }
    }
    if (lead || i < b.size()) {
        put(out.text, 0xFFFD);
        out.lossy = true;
    }
    return out;
}

// A single-byte encoding one byte at a time (each byte decoded on its own).
Decoded ref_single_byte(std::string_view b, TextEncoding e) {
    std::vector<Decoded> each;
    for (int v = 0; v < 256; ++v) {
        const char c = static_cast<char>(v);
        // A byte the encoding leaves undefined becomes U+FFFD.
        std::string text = decode(std::string_view(&c, 1), e).text;
        each.push_back(Decoded{text, text == "\xEF\xBF\xBD"});
    }
    Decoded out;
    for (char c : b) {
        const Decoded& one = each[static_cast<unsigned char>(c)];
        out.text += one.text;
        out.lossy |= one.lossy;
    }
    return out;
}

// Decodes `in` handed over in pieces ending at `cuts`, carrying what a piece leaves over to the
// next, the way a file is read.
Decoded in_pieces(TextEncoding e, std::string_view in, const std::vector<std::size_t>& cuts) {
    PieceDecoder decoder(e);
    std::string out(PieceDecoder::max_output(in.size()), '\0');
    char* w = out.data();
    std::string pending;
    std::size_t at = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(in.size());
    for (std::size_t end : ends) {
        pending.append(in.substr(at, end - at));
        at = end;
        const bool last = end == in.size();
        std::size_t used = decoder.decode(pending, last, w);
        if (last) {
            EXPECT_EQ(used, pending.size());
        }
        pending.erase(0, used);
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return Decoded{out, decoder.lossy()};
}

std::string u16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::string swap_pairs(std::string s) {
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

// ---- decoders ---------------------------------------------------------------------------------

TEST(PieceBorders, DecodersMatchTheReferenceWhereverTheInputIsCut) {
    at_every_level([&] {
        const std::string ascii16 = u16le(u"abcdefgh");
        struct Case {
            const char* name;
            std::string id;
            std::string bytes;
        };
        const std::vector<Case> cases = {
            // Eight-unit vector blocks: all ASCII, all BMP, and a pair across the block edge.
            {"utf16 ascii blocks and tail", "utf-16le", ascii16 + ascii16 + u16le(u"xyz")},
            {"utf16 bmp block", "utf-16le",
             u16le(u"\u00e9\u20ac\u65e5\u672c\u8a9e\u00fc\u0416a") + ascii16},
            {"utf16 pair across block edge", "utf-16le",
             u16le(u"abcdefg") + u16le(u"\xD83D\xDE00") + u16le(u"hijklmn\r\n")},
            {"utf16 pair at a 16-unit edge", "utf-16le",
             u16le(std::u16string(15, u'\u00e9') + u"\xD83D\xDE00" + std::u16string(16, u'\u65e5') +
                   u"\xDC00" + std::u16string(17, u'a') + u"\u07FF\u0800\u0080\u007F")},
            {"utf16be 16-unit blocks", "utf-16be",
             swap_pairs(u16le(std::u16string(16, u'\u20ac') + std::u16string(16, u'b') +
                              u"\u00e9xyz\uFFFF\uE000" + std::u16string(10, u'\u0416') + u"\r\n"))},
            {"utf16 pairs back to back", "utf-16le",
             u16le(u"\xD83D\xDE00\xD83D\xDE01\xD800\xDC00zz")},
            {"utf16 lone lead before ascii", "utf-16le", u16le(u"abcdefg\xD800hijklmnopq")},
            {"utf16 lone trail at block edge", "utf-16le", u16le(u"abcdefg\xDC00hijklmnop")},
            {"utf16 two leads", "utf-16le",
             u16le(u"ab\xD800\xD801\xDC01"
                   u"cd")},
            {"utf16 lead at the end", "utf-16le", ascii16 + u16le(u"\xD83D")},
            {"utf16 lead and odd byte at the end", "utf-16le", ascii16 + u16le(u"\xD83D") + "x"},
            {"utf16 odd byte at the end", "utf-16le", ascii16 + "x"},
            {"utf16be mixed", "utf-16be",
             swap_pairs(u16le(u"abc\u20ac\xD83D\xDE00"
                              u"defghijklmno\xDC00p\r\nq")) +
                 "z"},
            // Sixteen-byte ASCII blocks with the first non-ASCII byte at each edge.
            {"1252 high byte at block edges", "windows-1252",
             std::string(15, 'a') + "\x80" + std::string(15, 'b') + "\xE9\xFF" +
                 std::string(20, 'c')},
            // Sixty-four-byte blocks: one- to three-byte output on both sides of the block edge.
            {"1252 64-byte blocks", "windows-1252",
             std::string(63, 'a') + "\x80\xE9" + std::string(62, 'b') + "\x80\x80\xFF" +
                 std::string(64, 'c') + "\x9C\xE0 x\x85"},
            {"iso-8859-3 undefined byte in a second block", "iso-8859-3",
             std::string(64, 'a') + std::string(6, 'b') + "\xA5\xE9" + std::string(60, 'c')},
            {"1252 undefined byte in a block", "windows-1252",
             std::string(16, 'a') + "ab\x81" + std::string(13, 'c') + "\x9D"},
            {"1252 ascii tail", "windows-1252", std::string(40, 'x') + "\r\n\x80"},
            {"iso-8859-3 undefined byte at a block edge", "iso-8859-3",
             std::string(15, 'a') + "\xA5" + std::string(16, 'b') + "\xE9"},
            {"x-user-defined", "x-user-defined", std::string(16, 'a') + "\x80\xFF" + "bc"},
            {"cp437", "cp437", std::string(17, 'q') + "\x80\xB0\xDB"},
        };
        for (const auto& c : cases) {
            const TextEncoding e = enc(c.id);
            const bool utf16 = e.kind() == Kind::utf16le || e.kind() == Kind::utf16be;
            const Decoded want =
                utf16 ? ref_utf16(c.bytes, e.kind() == Kind::utf16be) : ref_single_byte(c.bytes, e);
            const Decoded whole = decode(c.bytes, e);
            EXPECT_EQ(whole.text, want.text) << c.name;
            EXPECT_EQ(whole.lossy, want.lossy) << c.name;
            for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
                Decoded got = in_pieces(e, c.bytes, {cut});
                ASSERT_EQ(got.text, want.text) << c.name << " cut at " << cut;
                ASSERT_EQ(got.lossy, want.lossy) << c.name << " cut at " << cut;
            }
            std::vector<std::size_t> every;
            for (std::size_t i = 1; i < c.bytes.size(); ++i) every.push_back(i);
            EXPECT_EQ(in_pieces(e, c.bytes, every).text, want.text) << c.name << " byte by byte";
        }
    });
}

TEST(PieceBorders, StatefulDecodersGiveTheWholeInputsResultInPieces) {
    at_every_level([&] {
        struct Case {
            const char* name;
            std::string id;
            std::string bytes;
        };
        const std::vector<Case> cases = {
            {"utf-8 with errors", "utf-8",
             "ab\xE2\x82\xAC\xE2\x82 x\xF0\x9F\x98\x80\xC3\r\n\xED\xA0\x80z\xF0"},
            {"shift_jis", "shift_jis", "\x83\x41\x83\x43 \x93\xFA\x96\x7B\r\n\x83\x41\x82"},
            {"gb18030 four-byte", "gb18030",
             "a\x81\x30\x81\x30 \x81\x30\x81"
             "b\xB0\xA1\n\x81"},
            {"big5 pair", "big5", "\x88\x62\x88\x64 \xA4\x40\r\n\xA4"},
        };
        for (const auto& c : cases) {
            const TextEncoding e = enc(c.id);
            const Decoded want = decode(c.bytes, e);
            for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
                Decoded got = in_pieces(e, c.bytes, {cut});
                ASSERT_EQ(got.text, want.text) << c.name << " cut at " << cut;
                ASSERT_EQ(got.lossy, want.lossy) << c.name << " cut at " << cut;
            }
        }
    });
}

// ---- scans -----------------------------------------------------------------------------------

std::string ref_normalised(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

TEST(PieceBorders, LineBreaksCountedAndMadeLfAcrossBlocksAndPieces) {
    at_every_level([&] {
        auto at = [](std::size_t n, std::size_t pos, std::string_view what) {
            std::string s(n, 'a');
            s.replace(pos, what.size(), what);
            return s;
        };
        const std::vector<std::string> texts = {
            at(130, 63, "\r\n"),        // a pair across the 64-byte block edge
            at(130, 62, "\r\r\n\n"),    // runs around the edge
            at(128, 127, "\r"),         // CR as the last byte
            at(129, 127, "\r\n"),       // pair across the block and into the tail
            at(100, 63, "\xC3\xA9\r"),  // non-ASCII at the edge, lone CR after
            std::string(200, '\n'),    std::string(201, '\r'), "\r\n\r\n\n\r\r",
        };
        for (const auto& t : texts) {
            const auto want = ref_counts(t);
            EXPECT_EQ(line_breaks::count(t), want) << t.size();
            EXPECT_EQ(line_breaks::count_lf(t), want.lf + want.crlf) << t.size();
            for (std::size_t cut = 0; cut <= t.size(); ++cut) {
                line_breaks::Counter c;
                c.feed(std::string_view(t).substr(0, cut));
                c.feed(std::string_view(t).substr(cut));
                ASSERT_EQ(c.counts(), want) << "cut at " << cut;
                ASSERT_EQ(c.non_ascii(), t.find_first_of("\xC3\xA9") != std::string::npos);

                std::string buf = t;
                eol::LfNormalizer n;
                std::size_t first = n.run(buf.data(), cut);
                std::size_t second = n.run(buf.data() + cut, buf.size() - cut);
                std::string got = buf.substr(0, first) + buf.substr(cut, second);
                ASSERT_EQ(got, ref_normalised(t)) << "cut at " << cut;
            }
        }
        // Past the 255 blocks an 8-bit lane of LF counts can hold, with a short tail.
        std::string lfs(255 * 64 + 77, '\n');
        for (std::size_t i = 0; i < lfs.size(); i += 3) lfs[i] = 'a';
        EXPECT_EQ(line_breaks::count_lf(lfs), ref_counts(lfs).lf);
    });
}

TEST(PieceBorders, Utf8ScanMatchesTheReferenceAtBlockAndPieceBorders) {
    at_every_level([&] {
        constexpr std::size_t kBlock = 64 * 1024;  // the scan's block size
        auto around = [&](std::size_t pos, std::string_view what) {
            std::string s(kBlock + 100, 'x');
            s.replace(pos, what.size(), what);
            s[kBlock + 50] = '\n';
            return s;
        };
        struct Case {
            const char* name;
            std::string text;
        };
        const std::vector<Case> cases = {
            {"3-byte across the border", around(kBlock - 1, "\xE2\x82\xAC")},
            {"4-byte across the border", around(kBlock - 2, "\xF0\x9F\x98\x80")},
            {"4-byte ending at the border", around(kBlock - 4, "\xF0\x9F\x98\x80")},
            {"truncated sequence at the border", around(kBlock - 2,
                                                        "\xE2\x82"
                                                        "a")},
            {"four continuation bytes across", around(kBlock - 2, "\x80\x80\x80\x80")},
            {"three continuation bytes after a 2-byte lead",
             around(kBlock - 1, "\xC3\xA9\x80\x80")},
            {"surrogate encoded across", around(kBlock - 1, "\xED\xA0\x80")},
            {"CR LF across", around(kBlock - 1, "\r\n")},
            {"invalid byte at the end", around(kBlock + 99, "\xFF")},
            {"lead at the end", around(kBlock + 99, "\xC3")},
        };
        for (const auto& c : cases) {
            const bool valid = is_valid_utf8(c.text);
            const bool ascii = std::none_of(c.text.begin(), c.text.end(), [](char ch) {
                return static_cast<unsigned char>(ch) >= 0x80;
            });
            Utf8Scan whole;
            whole.scan(c.text, true);
            EXPECT_EQ(whole.valid(), valid) << c.name;
            if (valid) {
                EXPECT_EQ(whole.ascii(), ascii) << c.name;
                EXPECT_EQ(whole.breaks().counts(), ref_counts(c.text)) << c.name;
            }
            // Read in pieces that end anywhere near the block border or the end.
            for (std::size_t cut : {kBlock - 3, kBlock - 2, kBlock - 1, kBlock, kBlock + 1,
                                    kBlock + 2, c.text.size() - 2, c.text.size() - 1}) {
                Utf8Scan s;
                s.scan(std::string_view(c.text).substr(0, cut), false);
                s.scan(c.text, true);
                ASSERT_EQ(s.valid(), valid) << c.name << " cut at " << cut;
                if (valid) {
                    ASSERT_EQ(s.breaks().counts(), ref_counts(c.text)) << c.name << " " << cut;
                }
            }
        }
    });
}

// Parts scanned apart and joined, as the threads of a large read do: every cut near a sequence
// or a CR LF pair, into two and three parts.
TEST(PieceBorders, Utf8ScanInPartsMatchesTheWholeScan) {
    at_every_level([&] {
        auto around = [](std::size_t pos, std::string_view what) {
            std::string s(200, 'x');
            s.replace(pos, what.size(), what);
            s[150] = '\n';
            return s;
        };
        const std::vector<std::string> texts = {
            around(98, "\xE2\x82\xAC"),
            around(97, "\xF0\x9F\x98\x80"),
            around(98, "\xC3\xA9\xC3\xA9"),
            around(98, "\r\n\r\n"),
            around(99, "\r"),
            around(98,
                   "\xE2\x82"
                   "a"),
            around(97, "\x80\x80\x80\x80"),
            around(98, "\xC3\xA9\x80\x80"),
            around(98, "\xED\xA0\x80"),
            around(99, "\xFF"),
            around(97, "\xF0\x9F\x98\x80\r\n"),
            std::string(3, '\x80') + around(0, "ab"),
        };
        for (const auto& t : texts) {
            Utf8Scan whole;
            whole.scan(t, true);
            for (std::size_t a = 93; a <= 106; ++a) {
                for (std::size_t b : {std::size_t(0), a + 1, a + 2, a + 4}) {
                    std::vector<std::size_t> cuts = {0, a};
                    if (b != 0) cuts.push_back(b);
                    Utf8Scan s;
                    s.scan(std::string_view(t).substr(0, a), false);
                    for (std::size_t i = 1; i < cuts.size(); ++i) {
                        const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1] : t.size();
                        const std::string_view part =
                            std::string_view(t).substr(cuts[i], end - cuts[i]);
                        Utf8Scan p;
                        p.start_part(part);
                        p.scan(part, false);
                        s.join(t, cuts[i], p);
                    }
                    s.scan(t, true);
                    ASSERT_EQ(s.valid(), whole.valid()) << t.size() << " cut at " << a << ", " << b;
                    if (!whole.valid()) continue;
                    ASSERT_EQ(s.ascii(), whole.ascii()) << "cut at " << a << ", " << b;
                    ASSERT_EQ(s.breaks().counts(), ref_counts(t)) << "cut at " << a << ", " << b;
                    ASSERT_EQ(s.position(), t.size());
                }
            }
        }
    });
}

// Several threads making a large text LF, with CRs and pairs on the borders between their
// parts, and texts that shrink enough for a part to be written over another's unread bytes.
// Each text is built and checked before the next, its reference worked out once for every level.
TEST(PieceBorders, LfNormalisingInParallelMatchesOneThread) {
    constexpr std::size_t kMiB = 1 << 20;
    constexpr std::size_t kSize = 32 * kMiB;  // four parts of 8 MiB
    auto filled = [&](std::string_view unit) {
        std::string s;
        s.reserve(kSize + unit.size());
        while (s.size() < kSize) s += unit;
        s.resize(kSize);
        return s;
    };
    auto at_borders = [&](std::string s, std::string_view what, std::ptrdiff_t shift) {
        for (std::size_t i = 1; i < 4; ++i) s.replace(kSize / 4 * i + shift, what.size(), what);
        return s;
    };
    struct Case {
        const char* name;
        std::function<std::string()> text;
    };
    const Case cases[] = {
        {"pairs across the borders", [&] { return at_borders(filled("abc\r\n"), "\r\n", -1); }},
        {"CR ending a part, LF starting the next",
         [&] { return at_borders(filled("ab\n"), "\r\n", -1); }},
        {"lone CR ending a part", [&] { return at_borders(filled("abcd\r\n"), "\rx", -1); }},
        {"LF starting a part after a non-CR",
         [&] { return at_borders(filled("a\r\nb"), "x\n", -1); }},
        {"nothing but pairs", [&] { return filled("\r\n"); }},
        {"pairs then plain text",
         [&] { return filled("\r\n").substr(0, kSize / 2) + filled("xy\n").substr(0, kSize / 2); }},
        {"lone CRs only", [&] { return filled("ab\r"); }},
        {"no CR at all", [&] { return filled("abc\n"); }},
    };
    std::string one, got;  // reused, so each level writes into memory already mapped
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text();
        const std::string want = ref_normalised(text);
        at_every_level([&] {
            one.assign(text);
            eol::normalize_to_lf_in_place(one);
            ASSERT_TRUE(one == want);
            got.assign(text);
            got.resize(eol::normalize_to_lf_in_parallel(got.data(), got.size()));
            ASSERT_EQ(got.size(), want.size());
            ASSERT_TRUE(got == want);
        });
    }
}

// ---- whole files -------------------------------------------------------------------------------

// Files larger than a read piece, with the interesting bytes on the read borders. Each case is
// built, written and checked before the next, and its reference worked out once for every level.
TEST(PieceBorders, OpenedFilesMatchTheReferenceAcrossReadBorders) {
    vl::testing::TempDir dir;
    constexpr std::size_t kMiB = 1 << 20;
    auto lines = [](std::size_t n, std::string_view line) {
        std::string s;
        s.reserve(n + line.size());
        while (s.size() < n) s += line;
        s.resize(n);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* options;
        Decoded want;  // before line breaks are made LF
        std::string encoding;
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.bytes);
        const std::string want = eol::normalize_to_lf(c.want.text);
        const eol::EolStats stats = eol::stats_of(ref_counts(c.want.text));
        auto opts = doc_io::OpenOptions::from_json(nlohmann::json::parse(c.options));
        at_every_level([&] {
            for (std::size_t headroom : {std::size_t(0), std::size_t(4096)}) {
                auto doc = doc_io::open_document(path, *opts, headroom);
                ASSERT_TRUE(doc);
                ASSERT_GE(doc->headroom, headroom);
                std::string_view text = std::string_view(doc->text).substr(doc->headroom);
                EXPECT_TRUE(text == want);
                EXPECT_EQ(doc->meta.encoding, c.encoding);
                EXPECT_EQ(doc->meta.lossy, c.want.lossy);
                EXPECT_EQ(stats, doc->meta.eolStats);
            }
        });
        std::filesystem::remove(path);
    };
    {
        // UTF-8: a CR LF on the first read border, a euro sign on the next.
        std::string s = lines(2 * kMiB - 1, "caf\xC3\xA9 au lait\n") + "\r\n" +
                        lines(2 * kMiB - 2, "xyz\r\n") + "\xE2\x82\xAC" + lines(1000, "ok\r");
        check({"utf-8", s, "{}", Decoded{s, false}, "utf-8"});
        // One bad byte late in the file: the guess, from a prefix only.
        s[4 * kMiB + 10] = '\xE9';
        const Detection d = detect(s, {});
        check({"late invalid byte", s, "{}", decode(s, d.encoding), d.encoding.id()});
    }
    {
        // Past the size read by several threads: 7-byte units fall across every border
        // between the threads' parts at a different place.
        std::string s = lines(40 * kMiB + 3, "\xC3\xA9\xE2\x82\xAC\r\n");
        check({"utf-8 read in parts", s, "{}", Decoded{s, false}, "utf-8"});
        // A sequence cut short in the last part.
        s[30 * kMiB + 2] = 'x';
        const Detection d = detect(s, {});
        check(
            {"utf-8 read in parts, cut sequence", s, "{}", decode(s, d.encoding), d.encoding.id()});
    }
    {
        std::string four = lines(40 * kMiB + 1, "\xF0\x9F\x98\x80\r\nab\r");
        check({"utf-8 read in parts, 4-byte", four, "{}", Decoded{four, false}, "utf-8"});
    }
    {
        // UTF-16LE with a mark, a surrogate pair and a CR LF pair on read borders.
        std::string body = u16le(u"a\xD83D\xDE00\r\n");
        std::string s = "\xFF\xFE" + lines(2 * kMiB - 2 - 2, body) + u16le(u"\xD83D\xDE01") +
                        lines(2 * kMiB - 2, u16le(u"z\r")) + u16le(u"\n\xDC00q");
        Decoded want = ref_utf16(std::string_view(s).substr(2), false);
        check({"utf-16le", s, "{}", want, "utf-16le"});
    }
    {
        std::string s = lines(2 * kMiB - 1, "\xE9t\xE9 \r") + "\n\x81" + lines(kMiB, "abc\xFF\r\n");
        check({"windows-1252 forced", s, R"({"encoding": "windows-1252"})",
               ref_single_byte(s, enc("windows-1252")), "windows-1252"});
    }
    {
        // No byte that ends a sequence for more than a read piece: the piece grows.
        std::string s = "\x83\x41 " + lines(3 * kMiB + 1, "\x83\x41\x83\x43") + " \x83";
        check({"shift_jis long run", s, R"({"encoding": "shift_jis"})", decode(s, enc("shift_jis")),
               "shift_jis"});
    }
}

}  // namespace
}  // namespace chunk_borders_test
