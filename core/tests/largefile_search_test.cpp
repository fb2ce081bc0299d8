/*
 * Tests counting and searching in large files, on files written to a temporary folder and opened
 * through LargeFile. open_done waits for the index to be complete, then the count and find helpers
 * run a Query and turn an error into a test failure. Expected values come from hand-made cases or,
 * for a large generated text, from the rg program, so rg and iconv must be installed. The last
 * test leaves files aside and checks how cancel flags are handed out by scan id.
 */
#include "core/largefile/search.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <random>

#include "core/tests/temp_tree.hpp"

namespace vl::largefile {
namespace largefile_search_test {
namespace {

using testing::run_output;
using testing::shell_quote;
using testing::TempDir;

// Opens a file and waits (generously) until its index is complete.
std::shared_ptr<LargeFile> open_done(const std::string& path, OpenOptions options = {}) {
    // The callback holds its own references to the mutex and the flag, so they stay alive even if
    // a progress message comes after this function has returned.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    auto f = LargeFile::open(path, options, [state, done](const Progress& p) {
        std::lock_guard lock(state->first);
        // The flag is set under the lock that the waiter holds while testing it, so the final
        // message cannot slip in between test and sleep.
        if (p.done) *done = true;
        state->second.notify_all();
    });
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns one.
    EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message);
    if (!f) return nullptr;
    std::unique_lock lock(state->first);
    // The predicate is tested before sleeping, so an index that finished earlier does not cause a
    // wait.
    EXPECT_TRUE(state->second.wait_for(lock, std::chrono::seconds(120), [&] { return *done; }));
    return *f;
}

// The defaults matter to the tests: plain text, case ignored, and a forward search from the start
// of the file.
Query normal(std::string text) {
    Query q;
    q.query = std::move(text);
    return q;
}

Query regex(std::string text) {
    Query q = normal(std::move(text));
    q.regex = true;
    return q;
}

std::uint64_t count(const LargeFile& f, const Query& q) {
    std::atomic<bool> cancel{false};
    auto n = count_matches(f, q, cancel, {});
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().message);
    // An error gives UINT64_MAX, which no expected count equals, so the caller's comparison fails
    // as well.
    return n.value_or(UINT64_MAX);
}

std::optional<Match> find(const LargeFile& f, Query q) {
    std::atomic<bool> cancel{false};
    auto m = search(f, q, cancel, {});
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message);
    // Both an error and "no match" come back as nullopt. The EXPECT above tells them apart by
    // failing the test on an error.
    return m ? *m : std::nullopt;
}

TEST(LargeFileCount, Rules) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        Query query;
        std::uint64_t expected;
    };
    auto word = [](std::string t) {
        Query q = normal(std::move(t));
        q.wholeWord = true;
        return q;
    };
    auto exact = [](std::string t) {
        Query q = normal(std::move(t));
        q.matchCase = true;
        return q;
    };
    // Matches do not overlap, so "aa" is found in "aaaa" at 0 and 2. An empty match counts at each
    // position, the end included: x* in "ab" gives 0, 1 and 2. No match crosses a line break, even
    // if the pattern names one. For whole words "_" belongs to the word and "-" does not, so cat-1
    // counts and cat_1 does not. The Kelvin sign takes three bytes and k one, so folding cannot
    // compare byte by byte.
    const Case cases[] = {
        {"no overlap", "aaaa", normal("aa"), 2},
        {"empty matches", "ab", regex("x*"), 3},
        {"query with a break", "a\nb", normal("a\nb"), 0},
        {"regex needing a break", "a\nb", regex("a\\nb"), 0},
        {"regex class crossing", "a\nb", regex("a[^x]b"), 0},
        {"whole word", "cat concatenate cat_1 cat-1\ncat", word("cat"), 3},
        {"whole word after a rejected candidate", "ccat cat", word("cat"), 1},
        {"whole word ignored in regex mode", "concatenate",
         [] {
             Query q = regex("cat");
             q.wholeWord = true;
             return q;
         }(),
         1},
        {"caseless by folding", "\xC3\x89t\xC3\xA9 \xC3\xA9T\xC3\x89", normal("\xC3\xA9t\xC3\xA9"),
         2},
        {"case kept", "Abc abc", exact("abc"), 1},
        {"kelvin sign folds to k",
         "\xE2\x84\xAA"
         "EY",
         normal("key"), 1},
        {"long s folds to s", "\xC5\xBFun", normal("SUN"), 1},
        {"caseless regex literal", "ab ERROR x", regex("err(or)?"), 1},
        {"empty last line", "a\n", regex("^$"), 1},
        {"empty file", "", regex("^$"), 1},
        {"line starts", "x\r\nx\rx\nx", regex("^x"), 4},
        {"named group", "ab ab", regex("(?<w>a)b"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = open_done(dir.write("c.txt", c.text));
        ASSERT_TRUE(f);
        EXPECT_EQ(count(*f, c.query), c.expected);
    }
}

TEST(LargeFileCount, ErrorsAndCancel) {
    TempDir dir;
    auto f = open_done(dir.write("e.txt", "abc"));
    ASSERT_TRUE(f);
    std::atomic<bool> cancel{false};
    auto empty = count_matches(*f, normal(""), cancel, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "empty search");
    auto bad = count_matches(*f, regex("("), cancel, {});
    ASSERT_FALSE(bad);
    // Just the prefix is compared; what follows it is printed if the check fails.
    EXPECT_TRUE(bad.error().message.starts_with("invalid regular expression: "))
        << bad.error().message;
    EXPECT_EQ(bad.error().code, ErrorCode::invalidInput);

    // The flag is set before the search starts, so even a three-byte file must not be searched to
    // a result.
    cancel = true;
    auto stopped = search(*f, normal("b"), cancel, {});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, ErrorCode::cancelled);
    EXPECT_EQ(stopped.error().message, "search cancelled");

    cancel = false;
    // The cancel flag is false again, so the error below comes from closing the file, although it
    // reads the same.
    f->close();
    auto closed = count_matches(*f, normal("b"), cancel, {});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "search cancelled");
}

TEST(LargeFileCount, ProgressEndsWithDone) {
    TempDir dir;
    auto f = open_done(dir.write("p.txt", "ab\nab\n"));
    ASSERT_TRUE(f);
    // There is no lock around this vector, so the test relies on progress calls coming one at a
    // time and ending before the scan returns.
    std::vector<ScanProgress> seen;
    std::atomic<bool> cancel{false};
    auto n =
        count_matches(*f, normal("b"), cancel, [&](const ScanProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(n);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().done);
    EXPECT_EQ(seen.back().bytes, seen.back().total);
    EXPECT_EQ(seen.back().count, 2u);
    seen.clear();
    ASSERT_TRUE(search(*f, normal("b"), cancel, [&](const ScanProgress& p) { seen.push_back(p); }));
    // search leaves out the closing done message that count_matches sends. Having no messages at
    // all would pass too.
    for (const auto& p : seen) EXPECT_FALSE(p.done);
}

TEST(LargeFileSearch, DirectionsAndColumnsInEveryLineStyle) {
    TempDir dir;
    // Line 2 (a character outside the BMP counts 2) holds "yz" at 4 and "z" at 5 and 6.
    const std::string lines[] = {"abc", "x", "\xF0\x9F\x98\x80xxyzz", ""};
    struct Style {
        const char* name;
        const char* eol;
        const char* iconv;
    };
    for (Style s : {Style{"lf", "\n", nullptr}, Style{"crlf", "\r\n", nullptr},
                    Style{"cr", "\r", nullptr}, Style{"utf16le bom", "\n", "UTF-16LE"}}) {
        SCOPED_TRACE(s.name);
        std::string text;
        for (std::size_t i = 0; i < std::size(lines); ++i)
            text += lines[i] + (i + 1 < std::size(lines) ? s.eol : "");
        std::string path = dir.write("d.txt", text);
        if (s.iconv) {
            // iconv writes no byte order mark when the byte order is named, so it is put in front
            // by hand. The argument is evaluated first, so iconv has read the UTF-8 file before
            // dir.write replaces it.
            std::string bom = "\xFF\xFE";
            dir.write("d.txt", bom + run_output("iconv -f UTF-8 -t " + std::string(s.iconv) + " " +
                                                shell_quote(path)));
        }
        auto f = open_done(path);
        ASSERT_TRUE(f);
        Query q = regex("yz|z");
        // A Match is line, column and length. Forward from column 5 the "y" at 4 is out of reach,
        // leaving the "z" at 5. Backward, the match has to start before column 5 but may reach
        // past it, so "yz" at 4 with length 2 is taken.
        q.fromLine = 2;
        q.fromColumn = 5;
        EXPECT_EQ(find(*f, q), (Match{2, 5, 1})) << "forward from (2,5)";
        q.backwards = true;
        EXPECT_EQ(find(*f, q), (Match{2, 4, 2})) << "backward from (2,5)";
        Query end = regex("$");
        // An empty match right after "abc", before the break. With CR LF the CR must not count as
        // a character of the line.
        EXPECT_EQ(find(*f, end), (Match{0, 3, 0}));
        Query back_all = normal("ab");
        back_all.backwards = true;
        // A start line past the end is accepted and means the end of the file.
        back_all.fromLine = 99;
        EXPECT_EQ(find(*f, back_all), (Match{0, 0, 2}));
        Query at_col = normal("z");
        at_col.fromLine = 2;
        at_col.fromColumn = 6;
        EXPECT_EQ(find(*f, at_col), (Match{2, 6, 1})) << "a match at the from column itself";
        at_col.fromColumn = 99;
        // The search does not wrap round to the "z" it skipped at columns 5 and 6.
        EXPECT_EQ(find(*f, at_col), std::nullopt);
    }
}

TEST(LargeFileSearch, LineLongerThanTheChunks) {
    TempDir dir;
    std::string text(40 * 1024 * 1024, 'x');
    // The needle starts 31.5 MiB into a 40 MiB line. The text is ASCII, so this byte offset is
    // also the column expected below.
    const std::size_t at = 31 * 1024 * 1024 + 512 * 1024;
    text.replace(at, 6, "needle");
    text += "\nneedle";
    auto f = open_done(dir.write("long.txt", text));
    ASSERT_TRUE(f);
    EXPECT_EQ(count(*f, normal("needle")), 2u);
    EXPECT_EQ(find(*f, normal("needle")), (Match{0, at, 6}));
    EXPECT_EQ(count(*f, regex("^x")), 1u) << "a line start only where the line starts";
    Query back = normal("needle");
    back.backwards = true;
    back.fromLine = 1;
    EXPECT_EQ(find(*f, back), (Match{0, at, 6}));
}

// Lines with words, some non-ASCII, joined by `eol`.
std::string generated(std::size_t lines, std::string_view eol) {
    // A fixed seed with plain remainders gives the same text on every run and library, which the
    // standard distributions do not promise.
    std::mt19937 rng(11);
    const char* words[] = {"worker", "Worker", "ERROR", "r\xC3\xA9sum\xC3\xA9", "cat", "x", "42"};
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        out += "line " + std::to_string(i);
        // From 0 to 11 words. The 7 is the size of the words array and has to follow it.
        for (unsigned k = rng() % 12; k > 0; --k) out += std::string(" ") + words[rng() % 7];
        out += eol;
    }
    return out;
}

TEST(LargeFileCount, MatchesRipgrep) {
    TempDir dir;
    struct Style {
        const char* name;
        const char* eol;
        bool utf16;
    };
    struct Q {
        Query query;
        const char* rg_args;
    };
    auto caseless = normal("worker");
    auto exact = normal("worker");
    exact.matchCase = true;
    auto re = regex("line [0-9]+7 ");
    re.matchCase = true;
    auto word = normal("cat");
    word.wholeWord = true;
    word.matchCase = true;
    // Each query stands beside the rg arguments that mean the same, so the two have to be changed
    // together.
    const Q queries[] = {{exact, "-F worker"},
                         {caseless, "-i -F worker"},
                         {re, "'line [0-9]+7 '"},
                         {word, "-w -F cat"},
                         {normal("R\xC3\x89SUM\xC3\x89"), "-i -F 'r\xC3\xA9sum\xC3\xA9'"}};
    for (Style s : {Style{"lf", "\n", false}, Style{"crlf", "\r\n", false},
                    Style{"cr", "\r", false}, Style{"utf16", "\n", true}}) {
        SCOPED_TRACE(s.name);
        std::string path = dir.write("g.txt", generated(120000, s.eol));  // several windows
        // The text goes through a second file because redirecting onto the input would empty it
        // before iconv could read it.
        if (s.utf16)
            run_output("iconv -f UTF-8 -t UTF-16 " + shell_quote(path) + " > " +
                       shell_quote(path + ".16") + " && mv " + shell_quote(path + ".16") + " " +
                       shell_quote(path));
        auto f = open_done(path);
        ASSERT_TRUE(f);
        for (const auto& q : queries) {
            SCOPED_TRACE(q.rg_args);
            // --count-matches counts matches where --count would count lines. With lone CRs rg
            // sees one long line, but none of these patterns depends on line ends.
            std::string out = run_output("rg --no-mmap --count-matches " + std::string(q.rg_args) +
                                         " " + shell_quote(path));
            // rg prints nothing when there is no match, and stoull would throw on an empty string.
            EXPECT_EQ(count(*f, q.query), out.empty() ? 0 : std::stoull(out));
        }
    }
}

TEST(LargeFileScans, EarlyCancelIsKeptThirtySeconds) {
    LargeFiles files;
    auto now = JobTable::Clock::now();
    // The clock reads the local variable by reference, so adding to it below moves time on without
    // sleeping.
    files.scans().set_clock_for_testing([&] { return now; });
    files.scans().cancel("s");
    // The cancel came before the start, so the new scan gets a flag that is already set.
    EXPECT_TRUE(files.scans().start("s")->load());
    files.scans().cancel("t");
    // 31 seconds is just past the limit, so the early cancel of "t" has lapsed.
    now += std::chrono::seconds(31);
    EXPECT_FALSE(files.scans().start("t")->load());
    // A second scan under a running id does not cancel the first.
    auto first = files.scans().start("u");
    auto second = files.scans().start("u");
    EXPECT_FALSE(first->load());
    files.scans().cancel("u");
    EXPECT_TRUE(second->load());
}

}  // namespace
}  // namespace largefile_search_test
}  // namespace vl::largefile
