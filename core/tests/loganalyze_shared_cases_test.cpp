// The log engine cases shared with the front end's own engine (web/tests/base/loganalyze): both
// engines must give the same answers.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "core/loganalyze/filter.hpp"
#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/time.hpp"
#include "core/tests/build_bin.hpp"

namespace loganalyze_shared_cases_test {
namespace {

using namespace vl::loganalyze;
using nlohmann::json;

// The document is read and parsed once, on the first call, and every test then shares the same
// static copy. If the file can't be opened the text stays empty and json::parse throws, failing
// the calling test. The reference is const, so operator[] can't add a missing key: each key looked
// up here without contains() must exist in the JSON, even when its value is null.
const json& cases() {
    static const json doc = [] {
        std::ifstream in(vl::testing::source_dir() + "/core/tests/data" + "/log_cases.json");
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }();
    return doc;
}

std::string precision_name(time::Precision p) {
    switch (p) {
        case time::Precision::day:
            return "day";
        case time::Precision::minute:
            return "minute";
        case time::Precision::second:
            return "second";
        case time::Precision::millisecond:
            return "millisecond";
    }
    // Reached only by a value outside the four cases. It matches none of the names above, so the
    // comparison with the table fails visibly.
    return "?";
}

// An entry in the tables' form: every present field, the time under "time".
json table_entry(const Entry& e) {
    // Absent fields are left out rather than set to null, so the comparison with the table is
    // exact: one extra or missing key fails the case.
    json out = json::object();
    auto text = [&](const char* key, const std::optional<std::string_view>& v) {
        // The copy lets the JSON own its text, while the entry's fields are only views.
        if (v) out[key] = std::string(*v);
    };
    if (e.time_ms) out["time"] = *e.time_ms;
    if (e.bytes) out["bytes"] = *e.bytes;
    if (e.duration_us) out["durationUs"] = *e.duration_us;
    text("client", e.client);
    text("method", e.method);
    text("path", e.path);
    text("referrer", e.referrer);
    text("userAgent", e.user_agent);
    text("router", e.router);
    text("backend", e.backend);
    text("level", e.level);
    text("message", e.message);
    if (e.status) out["status"] = *e.status;
    return out;
}

TEST(LogSharedCases, Times) {
    // With an empty array the loop below would pass without checking anything.
    ASSERT_FALSE(cases()["times"].empty());
    for (const auto& c : cases()["times"]) {
        const std::string text = c["text"];
        auto got = time::parse_any(text);
        // A null "ms" marks text that must be refused. Such a case has no precision to compare,
        // hence the continue.
        if (c["ms"].is_null()) {
            EXPECT_FALSE(got) << text;
            continue;
        }
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(got->ms, c["ms"].get<std::int64_t>()) << text;
        EXPECT_EQ(precision_name(got->precision), c["precision"].get<std::string>()) << text;
    }
    for (const auto& c : cases()["syslogTimes"]) {
        const std::string text = c["text"];
        // Syslog times carry no year, so each case supplies the one to assume.
        auto got = time::parse_syslog(text, c["year"].get<std::int32_t>());
        if (c["ms"].is_null()) {
            EXPECT_FALSE(got) << text;
            continue;
        }
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(got->ms, c["ms"].get<std::int64_t>()) << text;
        // The consumed length is compared only for cases that state it.
        if (c.contains("consumed")) {
            EXPECT_EQ(got->consumed, c["consumed"].get<std::size_t>()) << text;
        }
    }
}

TEST(LogSharedCases, LevelsDurationsPathsBotsTemplates) {
    for (const auto& c : cases()["durations"]) {
        const std::string text = c["text"];
        // The factor gives the scale for a number written without a unit.
        auto got = normalize::parse_duration_us(text, c["factor"].get<double>());
        if (c["us"].is_null())
            EXPECT_FALSE(got) << text;
        else
            EXPECT_EQ(got, std::optional<std::uint64_t>(c["us"].get<std::uint64_t>())) << text;
    }
    for (const auto& c : cases()["levels"]) {
        const std::string text = c["text"];
        auto got = normalize::canonical_level(text);
        // The expected string is a temporary behind a string_view. That holds only because the
        // comparison ends within the same full expression, so don't move the view into a variable
        // of its own.
        if (c["level"].is_null())
            EXPECT_FALSE(got) << text;
        else
            EXPECT_EQ(got, std::optional<std::string_view>(c["level"].get<std::string>())) << text;
    }
    for (const auto& c : cases()["stripQuery"])
        EXPECT_EQ(normalize::strip_query(c["path"].get<std::string>()),
                  c["stripped"].get<std::string>());
    for (const auto& c : cases()["bots"])
        EXPECT_EQ(normalize::is_bot(c["userAgent"].get<std::string>()), c["bot"].get<bool>())
            << c["userAgent"];
    for (const auto& c : cases()["templates"])
        EXPECT_EQ(normalize::normalize_message(c["message"].get<std::string>()),
                  c["template"].get<std::string>());
}

TEST(LogSharedCases, LineFormats) {
    for (const auto& c : cases()["lines"]) {
        // Kept as a named string that outlives the parse, because the entry's string_view fields
        // may point into it.
        const std::string line = c["line"];
        auto format = log_format_from_name(c["format"].get<std::string>());
        ASSERT_TRUE(format) << c["format"];
        std::optional<std::string> pattern;
        if (c.contains("pattern")) pattern = c["pattern"].get<std::string>();
        // Without a "year" key the parser assumes 2024, which keeps results independent of the
        // clock.
        auto parser = Parser::make(*format, pattern, c.value("year", 2024));
        ASSERT_TRUE(parser) << parser.error().message;
        auto entry = parser->parse(line);
        // A refused line becomes JSON null, so the table writes "entry": null for lines that must
        // not parse.
        EXPECT_EQ(entry ? table_entry(*entry) : json(nullptr), c["entry"]) << line;
        if (c.contains("layout")) {
            auto clf = parse_clf_line(line);
            ASSERT_TRUE(clf) << line;
            // Indexed by the numeric value of the layout, so the order must follow the
            // enumerators, and a new layout needs a name here.
            const char* names[] = {"common", "combined", "traefik"};
            EXPECT_EQ(names[static_cast<int>(clf->layout)], c["layout"].get<std::string>()) << line;
        }
    }
}

TEST(LogSharedCases, Detection) {
    for (const auto& c : cases()["detection"]) {
        std::string text;
        const auto lines = c["lines"].get<std::vector<std::string>>();
        // Newlines go between lines only: "a" and "b" become "a\nb", with no newline at the end.
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        auto got = resolve_format(LogFormat::auto_, TextSource{text}, 2024);
        ASSERT_TRUE(got);
        EXPECT_EQ(log_format_name(*got), c["format"].get<std::string>()) << c["lines"].dump();
    }
}

TEST(LogSharedCases, QueryErrors) {
    for (const auto& c : cases()["queryErrors"]) {
        const std::string query = c["query"];
        auto got = filter::parse_query(query);
        ASSERT_FALSE(got) << query;
        // Messages are compared word for word, so rewording an error in the filter means changing
        // the shared table too.
        EXPECT_EQ(got.error().message, c["error"].get<std::string>()) << query;
    }
}

TEST(LogSharedCases, QueryMatches) {
    for (const auto& set : cases()["filters"]) {
        auto format = log_format_from_name(set["format"].get<std::string>());
        ASSERT_TRUE(format);
        // One parser serves every query of the set.
        auto parser = Parser::make(*format, std::nullopt, 2024);
        ASSERT_TRUE(parser);
        const auto lines = set["lines"].get<std::vector<std::string>>();
        for (const auto& c : set["cases"]) {
            const std::string query = c["query"];
            auto q = filter::parse_query(query);
            ASSERT_TRUE(q) << query;
            std::vector<std::uint64_t> hits;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Lines that are empty or hold only spaces and tabs never reach the parser, but
                // they still count towards the line numbers.
                bool blank = lines[i].find_first_not_of(" \t") == std::string::npos;
                auto entry = blank ? std::nullopt : parser->parse(lines[i]);
                // Line numbers start at 1. A blank or unparsable line is still offered to the
                // query, with a null entry beside its raw text.
                if (q->matches(i + 1, lines[i], entry ? &*entry : nullptr)) hits.push_back(i + 1);
            }
            // Hits are collected in rising order and compared as a list, so the table must list
            // its line numbers in that order.
            EXPECT_EQ(hits, c["matches"].get<std::vector<std::uint64_t>>()) << query;
        }
    }
}

}  // namespace
}  // namespace loganalyze_shared_cases_test
