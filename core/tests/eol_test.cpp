/*
 * Checks the line-break functions: counting breaks, choosing a style from the counts, turning text
 * into LF, and writing LF text back in a chosen style. A table row carries a text with its counts,
 * style and normalised form, so one row pins several functions at once. The piecewise converter is
 * held against from_lf, which for CRLF is first held against a plain byte loop kept here. The
 * receivers given to that converter count their calls and can stop it with a nonzero value.
 */
#include "core/text/eol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace eol_test {
namespace {

using namespace vl::eol;

// Independent CRLF converter, one byte at a time. A CR goes in before an LF even when one is
// already there, so "\r\n" becomes "\r\r\n".
std::string crlf_reference(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(Eol, CountsNormalisesAndChoosesStyle) {
    struct Case {
        std::string text;
        // Counts stand in the order crlf, lf, cr. A CRLF pair counts once, not also as a CR and an
        // LF: "\r\r\n" gives {1, 0, 1}, a lone CR followed by a pair.
        EolStats stats;
        bool mixed;
        // The most frequent break wins, and a tie goes to CRLF before LF before CR: {2, 2, 0}
        // gives crlf, {0, 2, 2} gives lf, {0, 1, 2} gives cr.
        Eol style;  // with no default
        std::string normalised;
    };
    const Case cases[] = {
        {"", {0, 0, 0}, false, Eol::lf, ""},
        {"no breaks", {0, 0, 0}, false, Eol::lf, "no breaks"},
        {"a\r\nb\nc\r", {1, 1, 1}, true, Eol::crlf, "a\nb\nc\n"},
        {"\r\r\n", {1, 0, 1}, true, Eol::crlf, "\n\n"},
        {"a\nb\n\r\nc\r\n", {2, 2, 0}, true, Eol::crlf, "a\nb\n\nc\n"},
        {"a\nb\nc\rd\r", {0, 2, 2}, true, Eol::lf, "a\nb\nc\nd\n"},
        {"a\nb\rc\r", {0, 1, 2}, true, Eol::cr, "a\nb\nc\n"},
        {"only final cr\r", {0, 0, 1}, false, Eol::cr, "only final cr\n"},
        {"\n\n\n", {0, 3, 0}, false, Eol::lf, "\n\n\n"},
        {"\r\n\r\n", {2, 0, 0}, false, Eol::crlf, "\n\n"},
        {"\n\r", {0, 1, 1}, true, Eol::lf, "\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count(c.text), c.stats) << c.text;
        EXPECT_EQ(count(c.text).mixed(), c.mixed) << c.text;
        EXPECT_EQ(choose(c.stats, std::nullopt), c.style) << c.text;
        EXPECT_EQ(normalize_to_lf(c.text), c.normalised) << c.text;
    }
    // The default decides for text without breaks; a single LF already outweighs it.
    EXPECT_EQ(choose({0, 0, 0}, Eol::crlf), Eol::crlf);
    EXPECT_EQ(choose({0, 1, 0}, Eol::crlf), Eol::lf);
}

TEST(Eol, NormaliseAcrossLongRunsAndInPlace) {
    std::string text;
    std::string want;
    for (int i = 0; i < 5000; ++i) {
        // Runs of 1 to 97 characters against a break kind that cycles every 3 put the breaks at
        // many different offsets.
        text += std::string(1 + i % 97, 'x') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
        want += std::string(1 + i % 97, 'x') + "\n";
    }
    EXPECT_TRUE(normalize_to_lf(text) == want);
    std::string in_place = text;
    normalize_to_lf_in_place(in_place);
    EXPECT_TRUE(in_place == want);
    auto st = count(text);
    // Of i = 0 to 4999, the remainders 0, 1 and 2 modulo 3 occur 1667, 1667 and 1666 times: the
    // CRLF, CR and LF counts.
    EXPECT_EQ(st, (EolStats{1667, 1666, 1667}));
}

TEST(Eol, FromLfWritesStyleAndKeepsExistingCr) {
    EXPECT_EQ(from_lf("a\nb", Eol::crlf), "a\r\nb");
    EXPECT_EQ(from_lf("a\nb", Eol::cr), "a\rb");
    EXPECT_EQ(from_lf("a\nb", Eol::lf), "a\nb");
    EXPECT_EQ(from_lf("a\r\nb", Eol::crlf), "a\r\r\nb");
    EXPECT_EQ(from_lf("\n\n", Eol::crlf), "\r\n\r\n");
    EXPECT_EQ(from_lf("none", Eol::crlf), "none");
    EXPECT_EQ(from_lf("", Eol::cr), "");
}

// Piece by piece, whatever the piece size, gives the same bytes as the whole conversion: LF,
// CR and multi-byte characters on either side of every border.
TEST(Eol, FromLfInPiecesMatchesTheWholeConversion) {
    const std::string texts[] = {
        "", "\n", "a\nb", "\n\n\n", "x\r\ny\r", "\r\n\r\n", "é\n€\r\n😀\nend",
        [] {
            std::string t;
            for (int i = 0; i < 300; ++i) t += std::string(i % 7, 'x') + (i % 5 ? "\n" : "\r\n");
            return t;
        }(),
        // Runs longer than a vector block, LFs at each place in one and at its edges.
        [] {
            std::string t;
            for (int i = 0; i < 120; ++i) t += std::string(i % 37, 'y') + (i % 9 ? "\n" : "\n\n");
            return t + std::string(31, 'z');
        }()};
    for (const auto& text : texts)
        for (Eol style : {Eol::crlf, Eol::cr, Eol::lf})
            for (std::size_t piece : {1, 2, 3, 7, 64, 1 << 20}) {
                // from_lf supplies the expected bytes further down, so its own CRLF output is
                // checked first.
                if (style == Eol::crlf) {
                    EXPECT_EQ(from_lf(text, style), crlf_reference(text)) << text;
                }
                std::string got;
                std::size_t pieces = 0;
                int rc = from_lf_in_pieces(
                    text, style,
                    [&](std::string_view p) {
                        got += p;
                        ++pieces;
                        return 0;
                    },
                    piece);
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(got, from_lf(text, style)) << text << " piece " << piece;
                // The piece size measures input, not output: "\n\n\n" as CRLF is 6 bytes, yet with
                // piece 1 at most 4 calls are allowed.
                EXPECT_LE(pieces, text.size() / piece + 1);
            }
    // The first nonzero answer of the receiver stops the conversion.
    int calls = 0;
    // With 2 input bytes a piece, the text splits into "a\n", "b\n" and "c\n"; the refusal of the
    // second means the third is not delivered.
    EXPECT_EQ(
        from_lf_in_pieces(
            "a\nb\nc\n", Eol::crlf, [&](std::string_view) { return ++calls == 2 ? 28 : 0; }, 2),
        28);
    EXPECT_EQ(calls, 2);
    // Also while a second thread converts ahead: nothing is handed on after the refusal.
    calls = 0;
    // 4000 LFs make 40 pieces of 100, each arriving as 200 bytes of CRLF, and the fifth is
    // refused.
    EXPECT_EQ(from_lf_in_pieces(
                  std::string(4000, '\n'), Eol::crlf,
                  [&](std::string_view p) {
                      std::string want;
                      for (int i = 0; i < 100; ++i) want += "\r\n";
                      EXPECT_EQ(p, want);
                      return ++calls == 5 ? 28 : 0;
                  },
                  100),
              28);
    EXPECT_EQ(calls, 5);
}

TEST(Eol, JsonNamesAreExactLowerCase) {
    EXPECT_EQ(*eol_from_json("crlf"), Eol::crlf);
    EXPECT_EQ(*eol_from_json("lf"), Eol::lf);
    EXPECT_EQ(*eol_from_json("cr"), Eol::cr);
    // Wrong case, a trailing space and a number are refused rather than coerced.
    for (auto bad : {nlohmann::json("CRLF"), nlohmann::json("lf "), nlohmann::json(1)})
        EXPECT_FALSE(eol_from_json(bad)) << bad.dump();
    EXPECT_EQ(eol_name(Eol::crlf), "crlf");
    EXPECT_EQ(EolStats({1, 2, 3}).to_json(), (nlohmann::json{{"crlf", 1}, {"lf", 2}, {"cr", 3}}));
}

}  // namespace
}  // namespace eol_test
