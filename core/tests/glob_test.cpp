// Glob compiling and matching: repeated "**" components, hostile patterns, and the matcher
// checked against a regular-expression translation on random patterns and paths.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <regex>
#include <thread>

#include "core/glob.hpp"

namespace vl::glob {
namespace glob_test {
namespace {

struct Case {
    std::string pattern;
    std::string text;
    bool expected;
};

void expect_cases(const std::vector<Case>& cases, const Options& options = {}) {
    for (const auto& c : cases) {
        auto g = Glob::compile(c.pattern, options);
        ASSERT_TRUE(g) << c.pattern << ": " << g.error().message;
        EXPECT_EQ(g->matches(c.text), c.expected) << c.pattern << " vs " << c.text;
    }
}

TEST(Glob, RepeatedDoubleStarComponents) {
    Options loose;
    loose.strict_recursive = false;
    loose.backslash_escape = true;
    loose.braces = false;
    const std::vector<Case> cases = {
        {"**/**", "a", true},
        {"**/**", "a/b/c", true},
        {"**/**/**", "a/b", true},
        {"a/**/**", "a/b", true},
        {"a/**/**", "a/b/c", true},
        {"a/**/**", "b/c", false},
        {"a/**/**", "a", false},
        {"**/**/x", "x", true},
        {"**/**/x", "a/b/x", true},
        {"**/**/x", "a/b/y", false},
        {"src/**/**", "src/a/b.c", true},
        {"src/**/**", "lib/a", false},
        {"a/**/**/b", "a/b", true},
        {"a/**/**/b", "a/x/y/b", true},
        {"a/**/**/b", "a/x/y/c", false},
    };
    expect_cases(cases);
    expect_cases(cases, loose);
}

TEST(Glob, MatchingStaysFastOnHostilePatterns) {
    // Backtracking over every way to split the stars would take longer than the age of the
    // universe on these; the answers must come while the test waits.
    const std::string many_a(200, 'a');
    const std::vector<Case> cases = {
        {"*a*a*a*a*a*a*a*a*a*a*a*a*b", many_a, false},
        {"*a*a*a*a*a*a*a*a*a*a*a*a*a", many_a, true},
        {"**/*a*a*a*a*a*a*a*a*a*a*b", "x/" + many_a + "/" + many_a, false},
        {"**/a*/**/*a*a*a*a*a*a*a*a*b", many_a + "/" + many_a + "/" + many_a, false},
        {"**/?*?*?*?*?*?*?*?*?*?*b", many_a, false},
    };
    // A detached thread, so a matcher that never ends fails the test instead of hanging it.
    auto results = std::make_shared<std::promise<std::vector<bool>>>();
    auto done = results->get_future();
    std::thread([cases, results] {
        std::vector<bool> got;
        for (const auto& c : cases) got.push_back(Glob::compile(c.pattern)->matches(c.text));
        results->set_value(got);
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "matching did not finish";
    auto got = done.get();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << cases[i].pattern << " vs " << cases[i].text;
}

// The reference: the pattern as an ECMAScript regular expression, component by component.
// A run of "**" components means the same as one.
std::string to_regex(const std::string& p) {
    std::vector<std::string> comps;
    std::size_t start = 0;
    while (true) {
        auto slash = p.find('/', start);
        std::string c =
            p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!(c == "**" && !comps.empty() && comps.back() == "**")) comps.push_back(c);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (comps.size() == 1 && comps[0] == "**") return ".*";
    std::string out;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        if (comps[i] == "**") {
            out += i == 0 ? "(?:.*/)?" : i + 1 == comps.size() ? "/.+" : "/(?:.*/)?";
            continue;
        }
        if (i > 0 && comps[i - 1] != "**") out += '/';
        for (char ch : comps[i])
            out += ch == '*' ? "[^/]*" : ch == '?' ? "[^/]" : std::string(1, ch);
    }
    return out;
}

TEST(Glob, AgreesWithRegularExpressionsOnRandomInput) {
    std::mt19937 rng(1234);
    const std::vector<std::string> pieces = {"a", "b", "*", "?", "/"};
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        // Components of single pieces, or "**", joined by "/".
        std::string pattern;
        std::size_t comps = 1 + pick(4);
        for (std::size_t c = 0; c < comps; ++c) {
            if (c) pattern += '/';
            if (pick(4) == 0) {
                pattern += "**";
                continue;
            }
            std::size_t len = 1 + pick(4);
            std::string comp;
            for (std::size_t k = 0; k < len; ++k) {
                std::string piece = pieces[pick(4)];  // no "/" inside a component
                if (piece == "*" && !comp.empty() && comp.back() == '*') piece = "a";
                comp += piece;
            }
            pattern += comp;
        }
        auto g = Glob::compile(pattern);
        ASSERT_TRUE(g) << pattern;
        std::regex re(to_regex(pattern));
        for (int k = 0; k < 20; ++k) {
            std::string text;
            std::size_t len = pick(9);
            for (std::size_t j = 0; j < len; ++j) text += "ab/"[pick(3)];
            EXPECT_EQ(g->matches(text), std::regex_match(text, re))
                << pattern << " vs " << text << " (regex " << to_regex(pattern) << ")";
            ++compared;
        }
    }
    EXPECT_EQ(compared, 60000);
}

}  // namespace
}  // namespace glob_test
}  // namespace vl::glob
