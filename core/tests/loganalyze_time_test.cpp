/*
 * Checks the time parsers and the text normalizers against fixed results, mostly through tables in
 * which an empty optional marks input that must be refused. The loops compare presence first and
 * read the value only afterwards, printing the input when a case fails. The time tests go from
 * parse_any, which accepts many forms, down to the ISO parser with its consumed length and then to
 * the small readers for fractions, zones and months. The normalizer tests cover levels, durations,
 * paths, user agents and message templates. No test changes state that another one uses, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/time.hpp"

namespace loganalyze_time_test {
namespace {

using namespace vl::loganalyze;
using time::Precision;

struct AnyCase {
    std::string text;
    // Milliseconds since the Unix epoch in UTC; empty when parse_any must refuse the text.
    std::optional<std::int64_t> ms;
    // Not read for refused rows, so the default lets them leave it out.
    Precision precision = Precision::second;
};

TEST(LogTime, ParseAnyForms) {
    // Times without a zone count as UTC, and an offset is subtracted: 10:30:45+02:00 is 08:30:45
    // UTC, so 1705314645000 - 7200000 = 1705307445000. Bare numbers get their unit from their
    // size, which is why the four integer forms of 1700000000 give the same moment. The lower
    // limit applies to the date as written, not to the shifted moment: 1969-12-31 is refused, yet
    // midnight on 1970-01-01 at +01:00 gives -3600000.
    const AnyCase cases[] = {
        {"2024-01-15", 1705276800000, Precision::day},
        {"  2024/01/15 \t", 1705276800000, Precision::day},
        {"2024-01-15T10:30", 1705314600000, Precision::minute},
        {"2024-01-15 10:30:45", 1705314645000, Precision::second},
        {"2024-01-15t10:30:45", 1705314645000, Precision::second},
        {"2024-01-15T10:30:45.5Z", 1705314645500, Precision::millisecond},
        {"2024-01-15T10:30:45,123456z", 1705314645123, Precision::millisecond},
        {"2024-01-15T10:30:45.12", 1705314645120, Precision::millisecond},
        {"2024-01-15T10:30:45+02:00", 1705307445000, Precision::second},
        {"2024-01-15T10:30:45+0200", 1705307445000, Precision::second},
        {"2024-01-15T10:30:45-02", 1705321845000, Precision::second},
        {"2024-02-31", 1709337600000, Precision::day},               // rolls over to 2 March
        {"2016-12-31T23:59:60Z", 1483228800000, Precision::second},  // leap second
        {"1970-01-01T00:00:00+01:00", -3600000, Precision::second},
        {"10/Oct/2000:13:55:36 -0700", 971211336000, Precision::second},
        {"10/Oct/2000:13:55:36.250", 971186136250, Precision::second},
        {"Wed Oct 11 14:32:52.123456 2000", 971274772123, Precision::second},
        {"Wed Oct  1 14:32:52 2000", 970410772000, Precision::second},
        {"1700000000", 1700000000000, Precision::millisecond},
        {"1700000000000", 1700000000000, Precision::millisecond},
        {"1700000000000000", 1700000000000, Precision::millisecond},
        {"1700000000000000000", 1700000000000, Precision::millisecond},
        {"1700000000.5", 1700000000500, Precision::millisecond},
        // Refused forms.
        {"2024-01-15T10:30:45 +02:00", std::nullopt},
        {"2024-01/15", std::nullopt},
        {"2024-1-5", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2200-01-01", std::nullopt},
        {"2024-01-15T", std::nullopt},
        {"2024-01-15x", std::nullopt},
        {"2024-01-15T25:00", std::nullopt},
        {"2024-01-15 10:3x", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"10/Oct/2000:13:55:36 +1500", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"7258118400", std::nullopt},  // 2200-01-01 in seconds
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = time::parse_any(c.text);
        if (!c.ms) {
            EXPECT_FALSE(got) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(got->ms, *c.ms) << c.text;
        EXPECT_EQ(got->precision, c.precision) << c.text;
    }
}

TEST(LogTime, IsoDateOnlyAndConsumedLength) {
    struct Case {
        std::string text;
        // Whether a date with no time after it is acceptable.
        bool date_only;
        // Characters used from the start of the text, which tells a caller where the rest of the
        // line begins.
        std::optional<std::size_t> consumed;
    };
    // Date, separator and time take 10 + 1 + 8 = 19 characters; ".123" and "+01:00" add 4 and 6 to
    // make 29. A zone after a space is not taken, so that row stays at 19. After the date, a space
    // followed by a letter ends it at 10, while a space followed by a digit commits the parser to
    // a time.
    const Case cases[] = {
        {"2024-01-15", true, 10},
        {"2024-01-15", false, std::nullopt},
        {"2024-01-15,rest", true, 10},
        {"2024-01-15 rest of line", true, 10},
        {"2024-01-15 10:00:00 [error]", false, 19},
        {"2024-01-15T10:00:00.123+01:00 x", false, 29},
        {"2024-01-15T10:00:00 +01:00", false, 19},
        // A time that starts but is bad spoils the date as well.
        {"2024-01-15 1x:00", true, std::nullopt},
        {"2024-01-15 10:00:6", true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = time::parse_iso(c.text, c.date_only);
        ASSERT_EQ(got.has_value(), c.consumed.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->consumed, *c.consumed) << c.text;
        }
    }
}

TEST(LogTime, BuildingBlocks) {
    EXPECT_EQ(time::fraction(".5", 0).value, 500);
    EXPECT_EQ(time::fraction(".12", 0).value, 120);
    EXPECT_EQ(time::fraction(",9999", 0).value, 999);  // cut, not rounded
    // The separator and the digits that were cut all count, so parsing resumes after the whole
    // fraction.
    EXPECT_EQ(time::fraction(",9999", 0).consumed, 5u);
    // Zero consumed means there is no fraction, which is not an error.
    EXPECT_EQ(time::fraction(".x", 0).consumed, 0u);
    // Offsets are in minutes: 14 * 60 = 840.
    EXPECT_EQ(time::zone("+14:00", 0)->value, 840);
    EXPECT_FALSE(time::zone("+15:00", 0));
    EXPECT_FALSE(time::zone("+02:60", 0));
    // The sign covers the minutes too: -(5 * 60 + 30) = -330.
    EXPECT_EQ(time::zone("-0530", 0)->value, -330);
    EXPECT_EQ(time::zone("+02x", 0)->consumed, 3u);
    EXPECT_FALSE(time::zone(" +02", 0));
    // The second argument is the position to start at, and letter case is ignored.
    EXPECT_EQ(time::month_abbr("xDEC", 1), 12);
    EXPECT_FALSE(time::month_abbr("Dex", 0));
    EXPECT_EQ(time::civil_ms(2199, 12, 31, 23, 59, 59, 999), 7258118399999);
    // Day 32 is refused outright, whereas 31 February rolls over: the day is held to 31, not to
    // the length of its month.
    EXPECT_FALSE(time::civil_ms(2024, 1, 32, 0, 0, 0, 0));
    // Second 60 is allowed for leap seconds, 61 is not.
    EXPECT_FALSE(time::civil_ms(2024, 1, 1, 0, 0, 61, 0));
    // 29 February of a common year is 1 March.
    EXPECT_EQ(time::parse_syslog("Feb 29 12:00:00", 2023)->ms, 1677672000000);
    // The stamp takes 15 characters and ".5" two more.
    EXPECT_EQ(time::parse_syslog("Jan  5 09:07:03.5 host", 2024)->consumed, 17u);
    // A one-digit day must be padded to two columns.
    EXPECT_FALSE(time::parse_syslog("Jan 5 09:07:03", 2024));
    EXPECT_FALSE(time::parse_syslog("Jan  5 09:07:03", 1969));
    EXPECT_FALSE(time::parse_ctime("Wed Oct 11 14:32:52 200"));
    // From 1e11 upwards a number counts as milliseconds; just below, it counts as seconds and
    // lands past 2200.
    EXPECT_EQ(time::epoch_ms(1e11), 100000000000);
    EXPECT_FALSE(time::epoch_ms(99999999999.0));  // seconds: past 2200
    // 1e14 is read as microseconds, so it is divided by 1000.
    EXPECT_EQ(time::epoch_ms(1e14), 100000000000);
    EXPECT_FALSE(time::epoch_ms(0));
    EXPECT_FALSE(time::epoch_ms(std::numeric_limits<double>::infinity()));
    // The first millisecond of 2200 is already out of range; the next check takes the last one
    // before it.
    EXPECT_FALSE(time::epoch_ms(7258118400000.0));
    EXPECT_EQ(time::epoch_ms(7258118399999.0), 7258118399999);
    EXPECT_GE(this_year(), 2024);
}

TEST(LogNormalize, CanonicalLevels) {
    // The whole text must equal a known spelling, in any letter case. "eror" is such a spelling
    // but "erro" is not, so neither prefixes nor near misses count, and surrounding spaces are not
    // trimmed.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Warning", "WARN"},        {"eror", "ERROR"},       {"ERR", "ERROR"},
        {"severe", "ERROR"},        {"FINEST", "TRACE"},     {"finer", "DEBUG"},
        {"informational", "INFO"},  {"emerg", "EMERGENCY"},  {"panic", "FATAL"},
        {"crit", "CRITICAL"},       {"notice", "NOTICE"},    {"alert", "ALERT"},
        {"WARN ", std::nullopt},    {"", std::nullopt},      {"erro", std::nullopt},
        {"warnings", std::nullopt}, {"info:", std::nullopt}, {"informationalx", std::nullopt},
    };
    for (const auto& [in, want] : cases) {
        auto got = normalize::canonical_level(in);
        ASSERT_EQ(got.has_value(), want.has_value()) << in;
        if (got) {
            EXPECT_EQ(*got, *want) << in;
        }
    }
}

TEST(LogNormalize, Durations) {
    struct Case {
        std::string text;
        // Microseconds per unit for a number without a suffix: "250" gives 250000 with 1000 and
        // 250 with 1. A suffix overrides it.
        double factor;
        std::optional<std::uint64_t> us;
    };
    // Suffixes are case-sensitive, and both Unicode forms of the micro sign are accepted. The
    // limit applies after scaling: 1000000000s is 1e15 microseconds and is refused just like the
    // bare 1000000000000000.
    const Case cases[] = {
        {"1.5s", 1000, 1500000},
        {"250", 1000, 250000},
        {"250", 1, 250},
        {"2m", 1000, 120000000},
        {"1min", 1000, 60000000},
        {"3 ms", 1000, 3000},
        {" 7sec ", 1000, 7000000},
        {"10ns", 1000, 0},
        {"1500ns", 1000, 2},  // 1.5 rounds away from zero
        {"5us", 1000, 5},
        {"5\xC2\xB5s", 1000, 5},
        {"5\xCE\xBCs", 1000, 5},
        {"0.5", 1000, 500},
        {"5.", 1000, 5000},
        {".5s", 1000, 500000},
        {"5h", 1000, std::nullopt},
        {"5 hours", 1000, std::nullopt},
        {"1.5 S", 1000, std::nullopt},
        {"5MS", 1000, std::nullopt},
        {"-5ms", 1000, std::nullopt},
        {"1.2.3", 1000, std::nullopt},
        {".", 1000, std::nullopt},
        {"", 1000, std::nullopt},
        {"999999999999999", 1, 999999999999999},
        {"1000000000000000", 1, std::nullopt},
        {"1000000000s", 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = normalize::parse_duration_us(c.text, c.factor);
        ASSERT_EQ(got.has_value(), c.us.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.us) << c.text;
        }
    }
}

TEST(LogNormalize, QueryAndBots) {
    EXPECT_EQ(normalize::strip_query("/a/b?x=1#f"), "/a/b");
    // The cut falls at whichever of "?" and "#" comes first.
    EXPECT_EQ(normalize::strip_query("/a#f?x"), "/a");
    EXPECT_EQ(normalize::strip_query("?x"), "");
    EXPECT_EQ(normalize::strip_query("/plain"), "/plain");
    // Letter case is ignored, but a bare "curl" without its version is not enough. The two
    // 600-character rows show that a marker is found far into the text and that length alone marks
    // nothing.
    const std::pair<std::string, bool> bots[] = {
        {"Mozilla/5.0 (compatible; SomeBot/2.1)", true},
        {"-", false},
        {"", false},
        {"uptime-check/1.0", true},
        {"Mozilla/5.0 (X11; Linux)", false},
        {"CURL/8.0", true},
        {"curl", false},
        {"Go-http-client/1.1", true},
        {std::string(600, 'a') + "HeadlessChrome", true},
        {std::string(600, 'a'), false},
    };
    for (const auto& [ua, want] : bots) EXPECT_EQ(normalize::is_bot(ua), want) << ua;
}

TEST(LogNormalize, MessageTemplates) {
    // An address needs exactly four groups. With five, the digits pair up as decimals: 1.2, 3.4
    // and 5 give three numbers. A port joins the address only if no letter follows it. A bare hex
    // word needs a digit, so "deadbeef" stays as it is. Each broken UTF-8 sequence here becomes
    // one replacement character.
    const std::pair<std::string, std::string> cases[] = {
        {"user 42 logged in from 10.0.0.1:5500 after 1.25s",
         "user <n> logged in from <ip> after <n>s"},
        {"id=550e8400-e29b-41d4-a716-446655440000", "id=<uuid>"},
        {"ptr 0xdeadBEEF", "ptr <hex>"},
        {"deadbeef", "deadbeef"},
        {"  a \t b  ", "a b"},
        {"user42 x", "user<n> x"},
        {"commit 3f2a9c1b4d done", "commit <hex> done"},
        {"v1.2.3.4.5", "v<n>.<n>.<n>"},
        {"at 1.2.3.4.5", "at <n>.<n>.<n>"},
        {"host 10.0.0.1:x", "host <ip>:x"},
        {"host 10.0.0.1:80x", "host <ip>:<n>x"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"trunc \xE2\x82", "trunc \xEF\xBF\xBD"},
        {"caf\xC3\xA9 1", "caf\xC3\xA9 <n>"},
        {"", ""},
        {"0x", "<n>x"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(normalize::normalize_message(in), want) << in;

    // A run of "a" has no digit, so no placeholder changes its length before the cut.
    auto long_text = normalize::normalize_message(std::string(300, 'a'));
    EXPECT_EQ(long_text.size(), 200u);
    // 200 scalar values, not bytes.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    // Each accented letter takes two bytes, so 200 of them make 400.
    EXPECT_EQ(normalize::normalize_message(accents).size(), 400u);
}

}  // namespace
}  // namespace loganalyze_time_test
