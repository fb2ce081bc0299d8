/*
 * Checks the log search language in two steps: a query text is parsed into groups of terms, and
 * the result is matched against a line number, the raw line and an optional parsed entry. One
 * group is enough for a match, but all its terms must hold. Passing null for the entry stands for
 * a line that could not be parsed. Most tests run tables of queries, and the result of parsing is
 * checked before it is used.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/loganalyze/filter.hpp"
#include "core/loganalyze/formats.hpp"

namespace loganalyze_filter_test {
namespace {

using namespace vl::loganalyze;

// A message is the kind of error, then the offending term just as typed, with its quotes and
// leading minus. Only that term is named: the last case reports "status=x" and not the valid terms
// before it. An escaped quote doesn't close a value, so the query ending in a backslash and a
// quote is still open. A list of nothing but commas counts as empty.
TEST(LogFilter, QueryErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(level=error path="/a b)", R"(unclosedQuote: path="/a b)"},
        {R"(status>=5xx x="open)", R"(unclosedQuote: x="open)"},  // before any other error
        {R"(msg="ends with \)", R"(unclosedQuote: msg="ends with \)"},
        {"status>=5xx", "badOperator: status>=5xx"},
        {"status=abc", "badNumber: status=abc"},
        {"-size>=abc", "badNumber: -size>=abc"},
        {"status~20", "badOperator: status~20"},
        {"bot~x", "badOperator: bot~x"},
        {"path>/a", "badOperator: path>/a"},
        {"bot=maybe", "badBool: bot=maybe"},
        {"dur>abc", "badDuration: dur>abc"},
        {"time>yesterday", "badTime: time>yesterday"},
        {"status=", "emptyValue: status="},
        {R"(path="")", R"(emptyValue: path="")"},
        {"status=,,", "emptyValue: status=,,"},
        {"ok status=1 status=x", "badNumber: status=x"},
    };
    for (const auto& [query, message] : cases) {
        auto got = filter::parse_query(query);
        // Stops here if the query was accepted, because there is no error to read then.
        ASSERT_FALSE(got) << query;
        EXPECT_EQ(got.error(), vl::VlError::invalid_input(message)) << query;
    }
}

// Shows what becomes a plain word: an unknown field such as "foo=bar", a field name without
// operator, an operator without field, and anything fully in quotes. Words are stored in lower
// case. Only upper-case OR and "||" split groups, while "or" is a word. Groups left empty are
// dropped, so "OR a OR OR b ||" has two, and the three bytes E3 80 80, the ideographic space,
// separate like a blank.
TEST(LogFilter, WordsAndGroups) {
    struct Case {
        std::string query;
        std::size_t groups;
        std::string first_word;  // the first term's word, empty when it is a condition
    };
    const Case cases[] = {
        {"foo=bar", 1, "foo=bar"},
        {"status", 1, "status"},
        {"=x", 1, "=x"},
        {"!=x", 1, "!=x"},
        {R"("status=200")", 1, "status=200"},
        {"path/x", 1, "path/x"},
        {R"("disk full")", 1, "disk full"},
        {"Error", 1, "error"},
        {"or", 1, "or"},
        {"status=200", 1, ""},
        {"OR a OR OR b ||", 2, "a"},
        {"", 0, ""},
        {" \t\xE3\x80\x80 OR ", 0, ""},
        {R"("" x)", 1, "x"},
    };
    for (const auto& c : cases) {
        auto q = filter::parse_query(c.query);
        ASSERT_TRUE(q) << c.query << ": " << q.error().message;
        ASSERT_EQ(q->groups.size(), c.groups) << c.query;
        // An empty query has no first group to look into.
        if (!c.groups) continue;
        // Null when the term is a condition, which the table writes as an empty word.
        const auto* word = std::get_if<std::string>(&q->groups[0][0].body);
        EXPECT_EQ(word ? *word : "", c.first_word) << c.query;
    }
    // A leading "!" negates only if no "=" follows, so "!=x" stays a word while "-a" and "!b" are
    // negated.
    auto negated = filter::parse_query("!=x -a !b");
    ASSERT_TRUE(negated);
    EXPECT_FALSE(negated->groups[0][0].negated);
    EXPECT_TRUE(negated->groups[0][1].negated);
    EXPECT_TRUE(negated->groups[0][2].negated);
}

// Words are found anywhere in the raw line, also inside longer words, so "errors" matches "error".
// No entry is passed because words don't need one.
TEST(LogFilter, WordsMatchIgnoringAsciiCase) {
    struct Case {
        std::string line, query;
        bool match;
    };
    const Case cases[] = {
        {"Disk ERROR on sda", "error", true},
        {"Disk ERROR on sda", "-error", false},
        {"errors", "error", true},
        {"erro", "error", false},
        {"eerror", "error", true},  // a failed start just before the match
        {"ERRor at end", "r at END", true},
        {"at the end: ERR", "err", true},
        {"\xC3\x89RROR", "\xC3\xA9rror", false},  // only ASCII letters fold
        {"", "x", false},
    };
    for (const auto& c : cases) {
        auto q = filter::parse_query(c.query);
        ASSERT_TRUE(q) << c.query;
        EXPECT_EQ(q->matches(1, c.line, nullptr), c.match) << c.line << " / " << c.query;
    }
}

// The values sit next to the limits the queries use: 1500 microseconds is above "dur>1" but below
// "dur>1s", and the status 404 lies between "status>=400" and "status<405".
Entry access_entry() {
    Entry e;
    e.client = "10.0.0.1";
    e.method = "GET";
    e.path = "/api/users?id=7";
    e.status = 404;
    e.bytes = 2326;
    e.user_agent = "curl/8.0";
    e.duration_us = 1500;
    e.time_ms = 1705314645000;  // 2024-01-15T10:30:45Z
    e.level = "WARN";
    e.message = "user 42 failed";
    return e;
}

// Runs each query twice on the same line, with and without its entry. A field condition fails
// without an entry, and negation is applied afterwards: "-status=200" therefore matches an
// unparsed line, while "status!=200" does not. Words, "any" and "text" look at the raw line and
// work in both runs.
TEST(LogFilter, Matching) {
    const Entry e = access_entry();
    // "Error" and "disk full" occur only in this text and not in the entry, whose level is WARN,
    // so a match on them must come from the raw line.
    const std::string line = R"(10.0.0.1 - - [x] "GET /api/users?id=7" 404 2326 Error "disk full")";
    struct Case {
        std::string query;
        bool on_entry;
        bool on_unparsed;
    };
    // "path" ignores the query string and "url" keeps it, so "url=/api/users" fails. A date with
    // "=" covers the whole day, but ">" and "<=" compare with its first moment: 10:30:45 is later
    // than "2024-01-15". "pattern" sees the message with its number replaced, "user <n> failed".
    const Case cases[] = {
        {"", true, true},
        {"OR", true, true},
        {"error", true, true},
        {"-error", false, false},
        {R"("disk full")", true, true},
        {"status=4xx", true, false},
        {"status=5xx", false, false},
        {"status=404,500", true, false},
        {"status!=404,500", false, false},
        {"-status=200", true, true},
        {"status!=200", true, false},
        {"status>=400 status<405", true, false},
        {"code:404", true, false},
        {"path=/api/*", true, false},
        {"path=/api/users", true, false},
        {"url=/api/users", false, false},
        {"url=*id=7", true, false},
        {"path=/a,/b", false, false},
        {"ua=*curl*", true, false},
        {"ua=curl", false, false},
        {"ua~curl", true, false},
        {"ua!~curl", false, false},  // "!~" is the operator, not a negation
        {"-ua~curl", false, true},
        {"bot=yes", true, false},
        {"bot=0", false, false},
        {"bot!=YES", false, false},
        {"dur>1", true, false},
        {"dur>1s", false, false},
        {"dur=1500us", true, false},
        {"size>=2326", true, false},
        {"time=2024-01-15", true, false},
        {"time=2024-01-15T10:30", true, false},
        {"time=2024-01-15T10:31", false, false},
        {"time>2024-01-15", true, false},
        {"time<=2024-01-15", false, false},
        {"time>=2024-01-16", false, false},
        {"level=warn", true, false},
        {"level=warning", false, false},
        {"level=error,warn", true, false},
        {"pattern=user*<n>*", true, false},
        {"msg~FAILED", true, false},
        {"any~disk", true, true},
        {"text=*disk*", true, true},
        {"ip=10.0.0.*", true, false},
        {"method=get", true, false},
        {"foo OR status=404", true, false},
        {"foo OR error disk", true, true},
        {"error foo OR nothing", false, false},
        {"path=*a*a*", false, false},  // the parts may not overlap
        {"path=/api/*/users", false, false},
        {"path=*", true, false},
    };
    for (const auto& c : cases) {
        auto q = filter::parse_query(c.query);
        ASSERT_TRUE(q) << c.query << ": " << q.error().message;
        EXPECT_EQ(q->matches(7, line, &e), c.on_entry) << c.query;
        EXPECT_EQ(q->matches(7, line, nullptr), c.on_unparsed) << c.query << " (unparsed)";
    }
}

// A line number is known even without an entry, so this condition works on unparsed lines, unlike
// "status". The lower bound is included and the upper one is not.
TEST(LogFilter, LineNumbersAndWildcardEdges) {
    auto q = filter::parse_query("line>=100 line<200");
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->matches(99, "", nullptr));
    EXPECT_TRUE(q->matches(100, "", nullptr));
    EXPECT_TRUE(q->matches(199, "", nullptr));
    EXPECT_FALSE(q->matches(200, "", nullptr));

    Entry e;
    e.path = "/aba";
    const std::pair<std::string, bool> cases[] = {
        {"url=/a*a", true}, {"url=/ab*ba", false}, {"url=*b*", true},   {"url=/*b*a", true},
        {"url=**", true},   {"url=/aba*", true},   {"url=*/aba", true}, {"url=/ab", false},
    };
    for (const auto& [query, want] : cases) {
        auto p = filter::parse_query(query);
        ASSERT_TRUE(p) << query;
        EXPECT_EQ(p->matches(1, "", &e), want) << query;
    }
    auto esc = filter::parse_query(R"(msg~"say \"hi\"")");
    ASSERT_TRUE(esc);
    Entry m;
    m.message = "They say hi";
    EXPECT_TRUE(esc->matches(1, "", &m));
}

}  // namespace
}  // namespace loganalyze_filter_test
