// The search dialect and matcher, checked against the shared table of cases and against
// grep -P on generated text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "core/search/pattern.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::search {
namespace search_pattern_test {
namespace {

// The file is parsed once, on the first call, and the tests that use the table share that const
// document. A file that is absent or malformed makes the parse throw, which fails the calling test
// and leaves the static unset, so the next call tries again.
const nlohmann::json& cases() {
    static const nlohmann::json j = [] {
        auto p = std::filesystem::path(vl::testing::source_dir()) / "core/tests/data" /
                 "search_dialect.json";
        std::ifstream in(p);
        return nlohmann::json::parse(in);
    }();
    return j;
}

// An absent mode and an unrecognised one both come out as normal, so a case in the table has to
// spell "regex" or "extended" exactly.
FindInFilesMode mode_of(const nlohmann::json& c) {
    std::string m = c.value("mode", "normal");
    return m == "regex"      ? FindInFilesMode::regex
           : m == "extended" ? FindInFilesMode::extended
                             : FindInFilesMode::normal;
}

// Only "text" is required, as at() throws without it. Each flag left out of a case counts as
// false, so a bare case is a caseless, plain search.
Result<Matcher> compile(const nlohmann::json& c) {
    return Matcher::compile(c.at("text").get<std::string>(), mode_of(c),
                            c.value("matchCase", false), c.value("wholeWord", false),
                            c.value("dotMatchesNewline", false));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", C3 A9, the first
// byte is counted and the second is not, giving 1.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Every match from the start, with the rule that an empty match touching the previous match's
// end is passed over.
nlohmann::json all_matches(const Matcher& m, std::string_view h) {
    auto out = nlohmann::json::array();
    std::size_t p = 0;
    bool have_last = false;
    std::size_t last_end = 0;
    // The bound is inclusive so that an empty match at the very end is still found, as with "$".
    while (p <= h.size()) {
        auto r = m.find_at(h, p);
        EXPECT_TRUE(r.has_value());
        if (!r || !*r) break;
        auto [s, e] = **r;
        // Stepping by a whole character keeps p off the middle of a multi-byte sequence. At the
        // end of the haystack the step is 1, which takes p past the size and ends the loop.
        std::size_t step = s < h.size() ? utf8::seq_len(static_cast<unsigned char>(h[s])) : 1;
        // With "a*" on "baac", the matches are the empty one at 0, "aa" at 1 to 3 and the empty
        // one at 4. The empty match at 3 touches the end of "aa" and is dropped here.
        if (s == e && have_last && s == last_end) {
            p = s + step;
            continue;
        }
        // The table gives starts in code points while the matcher works in bytes, so the prefix
        // before the match is counted again for each one.
        out.push_back({code_points(h.substr(0, s)), std::string(h.substr(s, e - s))});
        have_last = true;
        last_end = e;
        p = s == e ? s + step : e;
    }
    return out;
}

TEST(SearchDialect, FindCases) {
    for (const auto& c : cases().at("find")) {
        SCOPED_TRACE(c.dump());
        auto m = compile(c);
        ASSERT_TRUE(m.has_value()) << m.error().message;
        EXPECT_EQ(all_matches(*m, c.at("haystack").get<std::string>()), c.at("matches"))
            << "pattern " << m->pattern_text();
        // may_match() may say yes to text without a match, so it is only held to the cases that do
        // match, where a no would lose results.
        if (!c.at("matches").empty()) {
            EXPECT_TRUE(m->may_match(c.at("haystack").get<std::string>()));
        }
    }
}

TEST(SearchDialect, ErrorCases) {
    for (const auto& c : cases().at("errors")) {
        SCOPED_TRACE(c.dump());
        auto m = compile(c);
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(error_code_name(m.error().code), c.at("code").get<std::string>());
        EXPECT_FALSE(m.error().path.has_value());
        // The wording is compared only where a case gives it, either in full or by its ending.
        if (c.contains("message")) {
            EXPECT_EQ(m.error().message, c.at("message").get<std::string>());
        }
        if (c.contains("messageEndsWith")) {
            EXPECT_TRUE(m.error().message.ends_with(c.at("messageEndsWith").get<std::string>()))
                << m.error().message;
        }
    }
}

TEST(SearchDialect, UnescapeExtended) {
    // Each case is a pair: the escaped text, then the text expected from it.
    for (const auto& c : cases().at("unescape")) {
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(unescape_extended(c[0].get<std::string>()), c[1].get<std::string>());
    }
}

TEST(SearchDialect, LineLocality) {
    for (const auto& c : cases().at("lineLocal")) {
        SCOPED_TRACE(c.dump());
        // The dot flag is part of the question because a dot that takes line breaks can carry a
        // match over into the next line.
        EXPECT_EQ(regex_is_line_local(c.at("text").get<std::string>(),
                                      c.value("dotMatchesNewline", false)),
                  c.at("expected").get<bool>());
    }
}

TEST(SearchDialect, Pcre2Translation) {
    for (const auto& c : cases().at("pcre2")) {
        SCOPED_TRACE(c.dump());
        // The translated pattern is compared as text and never compiled here. Case folding is
        // expected as a separate flag next to the pattern.
        auto t = translate_regex(c.at("text").get<std::string>(), c.value("matchCase", false),
                                 c.value("dotMatchesNewline", false));
        EXPECT_EQ(t.pattern, c.at("pattern").get<std::string>());
        EXPECT_EQ(t.caseless, c.at("caseless").get<bool>());
    }
}

TEST(SearchPattern, LiteralVariantOnlyForCaseSensitivePlainText) {
    struct Case {
        FindInFilesMode mode;
        // The literal form is expected only with case matching on, whole word off and a mode other
        // than regex. Even "abc", which has no special characters, is not literal in regex mode.
        bool match_case, whole_word, literal;
    } table[] = {
        {FindInFilesMode::normal, true, false, true},
        {FindInFilesMode::extended, true, false, true},
        {FindInFilesMode::normal, false, false, false},
        {FindInFilesMode::normal, true, true, false},
        {FindInFilesMode::regex, true, false, false},
    };
    for (const auto& c : table) {
        auto m = Matcher::compile("abc", c.mode, c.match_case, c.whole_word, false);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->is_literal(), c.literal);
    }
}

TEST(SearchPattern, FindAtSeesTheTextBeforeTheStart) {
    auto m = Matcher::compile("^b", FindInFilesMode::regex, true, false, false);
    ASSERT_TRUE(m.has_value());
    // Offset 1 is not a line start, so the match is the b after the LF.
    auto r = m->find_at("ab\nb", 1);
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ((**r).start, 3u);
    // The "foo" at offset 1 follows an "x", so it is no whole word and the one at 5 is found. A
    // matcher handed only the text from the offset on would wrongly accept the first.
    auto ww = Matcher::compile("foo", FindInFilesMode::normal, false, true, false);
    auto r2 = ww->find_at("xfoo foo", 1);
    ASSERT_TRUE(r2 && *r2);
    EXPECT_EQ((**r2).start, 5u);
}

TEST(SearchPattern, InvalidUtf8InTheHaystackIsSearchedAround) {
    auto m = Matcher::compile("b.", FindInFilesMode::regex, false, false, false);
    // The first "b" is followed by the invalid byte FF and the second by C3, a lead byte with
    // nothing after it, so the dot has no character to take in either place. The space also ends
    // the hex escape, which would otherwise swallow the "b".
    std::string h = "b\xff b\xc3";
    auto r = m->find_at(h, 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());  // no match takes an invalid byte
}

TEST(SearchPattern, RunawayBacktrackingIsAnInternalError) {
    // The nested repeats can split a run of "a" in exponentially many ways, and each is tried
    // before the match fails. The text has no line break and ends in "b", so "$" never holds after
    // an "a".
    auto m = Matcher::compile("(a+)+$", FindInFilesMode::regex, true, false, false);
    ASSERT_TRUE(m.has_value());
    std::string h(5000, 'a');
    h += "b";
    std::string big;
    for (int i = 0; i < 20; ++i) big += h;
    auto r = m->find_at(big, 0);
    // Whether the limits are hit depends on the PCRE2 in use, so a normal result skips the test
    // instead of failing it.
    if (r) GTEST_SKIP() << "PCRE2 finished this backtracking within its limits";
    EXPECT_EQ(r.error().code, ErrorCode::internal);
    EXPECT_TRUE(r.error().message.starts_with("PCRE2: error matching: ")) << r.error().message;
}

TEST(SearchPattern, WordClassOfCharacters) {
    // The expected classes are 0 for letters, digits, the underscore and a combining accent, 2 for
    // white space including the no-break space, and 1 for the rest.
    struct {
        char32_t c;
        int cls;
    } table[] = {{U'a', 0},      {U'é', 0},  {U'_', 0}, {U'7', 0}, {U'\u0301', 0}, {U' ', 2},
                 {U'\u00A0', 2}, {U'\t', 2}, {U'-', 1}, {U'+', 1}, {U'€', 1}};
    for (auto [c, cls] : table) EXPECT_EQ(word_class(c), cls) << static_cast<unsigned>(c);
}

TEST(SearchPattern, WindowEnd) {
    std::string t = "aaaa\nbbbb\ncccc";
    struct {
        // The end is an offset into the text and, for a cut at a line break, that of the LF
        // itself: the LFs sit at 4 and 9. From 0 with size 2, the further 2 bytes cover offsets 2
        // and 3, so the LF at 4 is just out of reach and the cut is not clean.
        std::size_t pos, size, end;
        bool clean;
    } table[] = {
        {0, 20, 14, true},                    // past the end
        {0, 3, 4, true},                      // next LF within another size
        {0, 7, 9, true},   {0, 1, 1, false},  // no LF within reach: cut at a character boundary
        {0, 2, 2, false},
    };
    for (auto c : table) {
        auto w = window_end(t, c.pos, c.size);
        EXPECT_EQ(w.end, c.end) << c.pos << "," << c.size;
        EXPECT_EQ(w.clean, c.clean) << c.pos << "," << c.size;
    }
    // Moving the cut back from 1 would give an empty window at 0, and a caller going from window
    // to window would not advance, so it goes forward to 2.
    std::string u = "é" + std::string(10, 'x');  // a cut inside é moves to a boundary after pos
    EXPECT_EQ(window_end(u, 0, 1).end, 2u);
}

// Plain PCRE patterns that stay within a line (ASCII text) find the same lines as grep -P.
// (\s and negated classes also match line breaks here, which grep never sees.)
TEST(SearchPattern, SameLinesAsGrepP) {
    vl::testing::TempDir dir;
    // The fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* words[] = {"alpha",    "Beta", "gamma42", "delta_x", "  indent",  "#include",
                           "foo(bar)", "x=1;", "ERROR",   "error:",  "tab\there", "12-34"};
    std::string text;
    for (int line = 0; line < 3000; ++line) {
        // A count of 0 gives an empty line, which "^$" needs. Other lines end in a space, since
        // one follows each word.
        int n = static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k) text += std::string(words[rng() % std::size(words)]) + " ";
        text += "\n";
    }
    text.pop_back();  // so "^$" has no empty line after the last line break
    std::string file = dir.write("t.txt", text);
    const char* patterns[] = {"gamma\\d+",    "^[ \\t]*#include", "(alpha|Beta) ERROR",
                              "[A-Z][a-z]+",  "foo\\(bar\\)",     "\\d{2}-\\d{2}",
                              "error:?\\s*$", "x=\\d;",           "^$",
                              "delta_\\w\\b", "[A-Z0-9_#]{3,}",   "(?i)beta"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        auto m = Matcher::compile(p, FindInFilesMode::regex, true, false, false);
        ASSERT_TRUE(m.has_value()) << m.error().message;
        std::set<std::string> ours;
        // line is the 1-based number of the line that begins at line_start, and the two must move
        // together.
        std::size_t line = 1, line_start = 0, pos = 0;
        while (pos <= text.size()) {
            auto r = m->find_at(text, pos);
            ASSERT_TRUE(r.has_value());
            if (!*r) break;
            for (; line_start <= (**r).start;) {
                auto lf = text.find('\n', line_start);
                if (lf == std::string::npos || lf >= (**r).start) break;
                line_start = lf + 1;
                ++line;
            }
            ours.insert(std::to_string(line));
            // The search resumes after the line where the match starts, not after the match's end.
            // A line is thus counted once, as grep prints it, and lines that "\s*" ran into are
            // still searched themselves.
            auto lf = text.find('\n', (**r).start);
            if (lf == std::string::npos) break;
            pos = lf + 1;
            line_start = pos;
            ++line;
        }
        // cut keeps what precedes the first colon, the line number from -n, so colons in the text
        // itself do no harm.
        auto grep = vl::testing::lines_of(
            vl::testing::run_output("grep -nP " + vl::testing::shell_quote(p) + " " +
                                    vl::testing::shell_quote(file) + " | cut -d: -f1"));
        EXPECT_EQ(ours, grep);
    }
}

// The vectorised finder against a plain search, on random text with many near misses, at every
// alignment and near the haystack's end.
TEST(LiteralFinder, AgreesWithAPlainSearch) {
    std::mt19937 rng(3);
    const std::string alphabet = "abAB_x\n";
    for (int round = 0; round < 300; ++round) {
        std::string hay;
        std::size_t len = rng() % 300;
        for (std::size_t i = 0; i < len; ++i) hay.push_back(alphabet[rng() % alphabet.size()]);
        std::string needle;
        std::size_t nlen = 1 + rng() % 5;
        // The needle uses only "abAB", the first four characters, while the haystack draws on all
        // seven. This makes partial hits and hits in the wrong case frequent.
        for (std::size_t i = 0; i < nlen; ++i) needle.push_back(alphabet[rng() % 4]);
        for (bool fold : {false, true}) {
            // The finder gets the needle and haystack unfolded and must fold by itself. Only the
            // reference search works on lowered copies.
            LiteralFinder f(needle, fold);
            auto lower = [](std::string s) {
                for (auto& c : s)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return s;
            };
            std::string h = fold ? lower(hay) : hay, n = fold ? lower(needle) : needle;
            // Random steps of 1 to 40 vary the alignment of the start. A miss has to come back as
            // npos, since that is what the plain search returns.
            for (std::size_t start = 0; start <= hay.size(); start += 1 + rng() % 40)
                ASSERT_EQ(f.find(hay, start), h.find(n, start))
                    << hay << " / " << needle << " from " << start << (fold ? " folded" : "");
        }
    }
}

TEST(LiteralFinder, RequiredLiteralOfARegex) {
    struct {
        const char* regex;
        bool match_case;
        // The text that each match must contain, or empty where none is extracted. In "abcd?" the
        // "d" is optional, leaving "abc"; in "foo|barbaz" neither branch is certain.
        // "(?i)mask_value" gives "_value" because "s" and "k" also match characters outside ASCII.
        const char* part;
    } table[] = {
        {"[A-Z][a-z]+Error", true, "Error"},
        {"\\bassert\\w*\\(", true, "assert"},
        {"worker-1[0-9] .*failed", true, "worker-1"},
        {"foo|barbaz", true, ""},
        {"(?x)a b c d", true, ""},
        {"abcd?", true, "abc"},
        {"abc{0}de", true, "ab"},
        {"(optional)?xy", true, "xy"},
        {"\\x41BCDE", true, ""},
        {"\\Qa.b\\E", true, ""},
        {"(?i)mask_value", true, "_value"},
        {"mask_value", false, "_value"},
        {"[abc]+defgh", true, "defgh"},
        {"caf\u00e9 au lait", true, " au lait"},
    };
    for (auto c : table)
        EXPECT_EQ(required_regex_literal(c.regex, c.match_case), c.part) << c.regex;
}

// Skipping to the lines of a pattern's required text finds what a plain scan finds; the
// group hides the text from the extraction, so the second matcher scans plainly.
TEST(LiteralFinder, SkippingToTheRequiredTextFindsTheSameMatches) {
    std::mt19937 rng(4);
    std::string hay;
    // Occurrences far apart, beyond the stretch that is scanned plainly.
    while (hay.size() < 4000000) {
        // About 8 lines in 30000 are special. "Error alone" holds the required text but normally
        // no match, so skipping has to carry on past it. "ParseError" has no line break and runs
        // into the next line, which usually denies the second pattern its "\b".
        int k = static_cast<int>(rng() % 30000);
        hay += k < 3   ? "x IoError y\n"
               : k < 6 ? "Error alone\n"
               : k < 8 ? "ParseError"
                       : "plain text line\n";
    }
    for (auto [fast, plain] : {std::pair{"[A-Z][a-z]+Error", "(?:[A-Z][a-z]+Error)"},
                               std::pair{"(?i)[a-z]+error\\b", "(?i)(?:[a-z]+error\\b)"}}) {
        auto a = Matcher::compile(fast, FindInFilesMode::regex, true, false, false);
        auto b = Matcher::compile(plain, FindInFilesMode::regex, true, false, false);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(all_matches(*a, hay), all_matches(*b, hay)) << fast;
        // Equal lists would prove little if both were almost empty.
        EXPECT_GT(all_matches(*a, hay).size(), 5u);
    }
}

TEST(LiteralFinder, RequiredPartOfACaselessLiteral) {
    struct {
        const char* literal;
        bool caseless;
        const char* part;
    } table[] = {{"pthread_mutex_lock", true, "pthread_mutex_loc"},
                 {"mask", true, "ma"},
                 {"mask", false, "mask"},
                 {"naïve", true, "na"},
                 {"Straße", true, ""}};
    for (auto c : table) EXPECT_EQ(required_ascii_part(c.literal, c.caseless), c.part) << c.literal;
    // Caselessly, "ks" also matches the Kelvin sign and the long s, so no part is required.
    auto m = Matcher::compile("ks", FindInFilesMode::normal, false, false, false);
    EXPECT_TRUE(m->may_match("\u212A\u017F"));
    // The match covers five bytes, three for the Kelvin sign and two for the long s, although the
    // pattern has two. A match's length therefore cannot be taken from the pattern's.
    auto r = m->find_at("\u212A\u017F", 0);
    ASSERT_TRUE(r && *r);
}

}  // namespace
}  // namespace search_pattern_test
}  // namespace vl::search
