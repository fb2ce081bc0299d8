// Analysis and filter runs over texts and files: results independent of the worker count,
// the row limit, batches and the text budget, the options readers, and report counts checked
// against mawk.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/loganalyze/filter.hpp"
#include "core/loganalyze/run.hpp"
#include "core/tests/log_lines.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::loganalyze::run {
namespace loganalyze_run_test {
namespace {

using vl::testing::CombinedLogWriter;
using vl::testing::TempDir;

// Checks whole analysis and filter runs by comparing them with a second way to the same answer:
// another worker count, the text in place of the file, a full parse of the lines, or mawk. A
// filter run reports through an event sink that receives batches of rows and progress, and returns
// a summary; filter_all gives rows and summary in one result. Collected stores the events with
// their order, so that tests can compare rows regardless of how they were split into batches.
// Generated logs come from writers with fixed seeds and the options pin the year, which keeps the
// inputs the same from run to run.
struct Collected {
    std::vector<std::vector<LogRow>> batches;
    std::vector<FilterProgress> progress;
    std::vector<std::string> order;  // "rows" / "progress"
    // The sink refers to this object, which must neither move nor go away while a run may still
    // send events. It takes the rows out of the event without copying them.
    EventSink sink() {
        return [this](FilterEvent&& e) {
            if (auto* rows = std::get_if<std::vector<LogRow>>(&e)) {
                batches.push_back(std::move(*rows));
                order.push_back("rows");
            } else {
                // std::get throws if the event holds another type, so a new kind of event would
                // make itself noticed here.
                progress.push_back(std::get<FilterProgress>(e));
                order.push_back("progress");
            }
        };
    }
    // Joins the batches into one list. Block size and worker count change where batches are cut,
    // so comparing the batches themselves would fail on equal results.
    std::vector<nlohmann::ordered_json> rows_json() const {
        std::vector<nlohmann::ordered_json> out;
        for (auto& b : batches)
            for (auto& r : b) out.push_back(r.to_json());
        return out;
    }
};

// An empty limit means that no row limit is set, which differs from 0, where no row is returned.
FilterOptions filter_options(std::string query, std::optional<std::uint32_t> limit = {},
                             bool with_text = false) {
    FilterOptions o;
    o.query = std::move(query);
    o.limit = limit;
    o.with_text = with_text;
    o.default_year = 2023;
    return o;
}

TEST(LogRun, ResultsDoNotDependOnTheWorkerCount) {
    TempDir dir;
    CombinedLogWriter writer(7);
    const std::string path = dir.write("access.log", writer.text(50 * 1024 * 1024));
    AnalyzeOptions analyze_options;
    analyze_options.default_year = 2023;
    std::atomic<bool> cancel{false};
    // The same file with one worker and with eight. The log is far longer than a chunk, so the
    // eight have results to merge.
    auto one = analyze_with(FileSource{path}, analyze_options, cancel, {}, 1);
    auto eight = analyze_with(FileSource{path}, analyze_options, cancel, {}, 8);
    ASSERT_TRUE(one && eight);
    EXPECT_EQ((*one)["format"], "combined");
    // Makes sure the generated log also holds lines the format rejects, so that counting those is
    // compared too.
    EXPECT_GT((*one)["unparsedLines"].get<std::uint64_t>(), 0u);
    // Comparing the written JSON takes in the order of keys and of list entries, so ties between
    // equal counts must also fall the same way.
    EXPECT_EQ(one->dump(), eight->dump());

    for (const char* query : {"status>=500", "error"}) {
        SCOPED_TRACE(query);
        Collected a, b;
        auto sa = filter_with(FileSource{path}, filter_options(query), cancel, a.sink(), 1);
        auto sb = filter_with(FileSource{path}, filter_options(query), cancel, b.sink(), 8);
        ASSERT_TRUE(sa && sb);
        EXPECT_EQ(sa->to_json(), sb->to_json());
        // Guards against a comparison of two nearly empty results.
        EXPECT_GT(sa->matched, 1000u);
        auto ra = a.rows_json(), rb = b.rows_json();
        EXPECT_EQ(ra.size(), sa->returned);
        EXPECT_TRUE(ra == rb);
        // Strictly rising line numbers rule out both a wrong order and a line sent twice.
        for (std::size_t i = 1; i < ra.size(); ++i)
            ASSERT_LT(ra[i - 1]["line"].get<std::uint64_t>(), ra[i]["line"].get<std::uint64_t>());
    }
}

// Workers reading small blocks of the file give the report, the rows (in file order, cut at
// the limit across blocks) and the summary of one reader over the same text.
TEST(LogRun, FileBlocksGiveTheResultsOfTheText) {
    TempDir dir;
    CombinedLogWriter writer(11);
    std::string text = writer.text(150 * 1024);
    // Some CRLF lines, so that borders also fall between a CR and its line feed.
    for (std::size_t at = text.find('\n', 5000); at != std::string::npos;
         at = text.find('\n', at + 7000))
        text.insert(at++, "\r");
    // Written after the carriage returns went in, so the file and the text handed to the single
    // reader hold the same bytes.
    const std::string path = dir.write("access.log", text);
    AnalyzeOptions analyze_options;
    analyze_options.default_year = 2023;
    std::atomic<bool> cancel{false};
    // The reference: one worker over the text in memory, for which the block size plays no part in
    // the expected result.
    auto want_report = analyze_with(TextSource{text}, analyze_options, cancel, {}, 1);
    ASSERT_TRUE(want_report);
    // The limits of 37 and 5 are reached after the rows of several blocks have been joined, so the
    // cut must depend on file order and not on which worker finishes first.
    struct Query {
        const char* query;
        std::optional<std::uint32_t> limit;
    } queries[] = {{"status>=500", std::nullopt}, {"status>=500", 37}, {"error", 5}};
    // Over 150 KiB these sizes give more than 150 blocks and some 38, so many lines run across a
    // border.
    for (std::size_t block : {997, 4096}) {
        vl::testing::SmallBlocks small(block);
        for (unsigned workers : {3u, 8u}) {
            SCOPED_TRACE(fmt::format("block {}, {} workers", block, workers));
            auto report = analyze_with(FileSource{path}, analyze_options, cancel, {}, workers);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->dump(), want_report->dump());
            for (const auto& q : queries) {
                SCOPED_TRACE(q.query);
                Collected want, got;
                auto sw = filter_with(TextSource{text}, filter_options(q.query, q.limit, true),
                                      cancel, want.sink(), 1);
                auto sg = filter_with(FileSource{path}, filter_options(q.query, q.limit, true),
                                      cancel, got.sink(), workers);
                ASSERT_TRUE(sw && sg);
                EXPECT_EQ(sg->to_json(), sw->to_json());
                // More matches than the smallest limit, so the query limited to 5 rows really is
                // cut.
                EXPECT_GT(sw->matched, 10u);
                EXPECT_EQ(got.rows_json(), want.rows_json());
                // The last progress covers the whole file even when a row limit was reached long
                // before: reading goes on because the summary counts all matches and lines.
                EXPECT_EQ(got.progress.back().bytes, text.size());
            }
        }
    }
}

TEST(LogRun, AnEmptySourceReportsNothingAfterAFinalProgress) {
    TempDir dir;
    // The second text is a byte order mark alone. It has 3 bytes and no line, so progress must end
    // at 3 while the report counts 0 lines.
    for (std::string text : {std::string(), std::string("\xEF\xBB\xBF")}) {
        const std::string path = dir.write("empty.log", text);
        for (const LogSource& source : {LogSource{TextSource{text}}, LogSource{FileSource{path}}}) {
            SCOPED_TRACE(::testing::PrintToString(text) + std::to_string(source.index()));
            std::atomic<bool> cancel{false};
            std::vector<Progress> seen;
            auto report =
                analyze(source, {}, cancel, [&](const Progress& p) { seen.push_back(p); });
            ASSERT_TRUE(report);
            EXPECT_EQ((*report)["totalLines"], 0);
            // A final progress is sent although there was no chunk to report. Without it a caller
            // that waits for the bytes to reach the total would not see the end.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().bytes, text.size());
            EXPECT_EQ(seen.back().total, text.size());

            Collected c;
            auto summary = filter(source, filter_options(""), cancel, c.sink());
            ASSERT_TRUE(summary);
            // Compares the written text, which also fixes the names and the order of the summary's
            // keys.
            EXPECT_EQ(summary->to_json().dump(),
                      R"({"matched":0,"returned":0,"truncated":false,"lines":0})");
            EXPECT_TRUE(c.batches.empty());
            ASSERT_FALSE(c.progress.empty());
            EXPECT_EQ(c.progress.back().bytes, text.size());
        }
    }
}

TEST(LogRun, FilesThatReportNoSizeAreReadToTheirEnd) {
    // These say 0 bytes and still hold lines; an ordinary file is read as before.
    TempDir dir;
    const std::string plain = dir.write("plain.log", "one\ntwo\nthree\n");
    // c_str() gives the list one element type, as the two literals beside it are character
    // pointers.
    for (const std::string path : {"/proc/cpuinfo", "/proc/self/status", plain.c_str()}) {
        SCOPED_TRACE(path);
        std::size_t expected = 0;
        {
            std::ifstream in(path);
            ASSERT_TRUE(in) << "cannot read the file here";
            // Counts with getline, which also takes a last line without a line feed and opens none
            // after a final one. These are the pipeline's rules too, so the numbers can be
            // compared directly.
            for (std::string line; std::getline(in, line);) ++expected;
        }
        // Rules out an empty or nearly empty file, for which a run that trusted the size of 0
        // could pass.
        ASSERT_GT(expected, 2u);
        std::atomic<bool> cancel{false};
        auto report = analyze(FileSource{path}, {}, cancel, {});
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ((*report)["totalLines"], expected);

        Collected c;
        auto summary = filter(FileSource{path}, filter_options(""), cancel, c.sink());
        ASSERT_TRUE(summary) << summary.error().message;
        EXPECT_EQ(summary->lines, expected);
        // An empty query matches each line, so matches, rows and lines must be the same number.
        EXPECT_EQ(summary->matched, expected);
        EXPECT_EQ(c.rows_json().size(), expected);

        // The variant that gathers rows is checked as well, here with the row texts included.
        auto all = filter_all(FileSource{path}, filter_options("", {}, true), cancel);
        ASSERT_TRUE(all) << all.error().message;
        EXPECT_EQ(all->summary.lines, expected);
    }
}

// Odd lines match, which makes ten matches in 20 lines. The limit bounds the rows returned and not
// the search: matched stays 10 and lines stays 20 in all three cases. A limit of 0 counts as
// truncated, since matches were left out.
TEST(LogRun, TheRowLimitKeepsTheFirstMatchesInFileOrder) {
    std::string text;
    for (int i = 1; i <= 20; ++i)
        text += (i % 2 ? "boom number " : "calm ") + std::to_string(i) + "\n";
    struct Case {
        std::optional<std::uint32_t> limit;
        std::vector<std::uint64_t> lines;
        bool truncated;
    } cases[] = {
        {3, {1, 3, 5}, true},
        {0, {}, true},
        {std::nullopt, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit ? *c.limit : -1);
        std::atomic<bool> cancel{false};
        Collected events;
        auto summary =
            filter(TextSource{text}, filter_options("boom", c.limit), cancel, events.sink());
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->matched, 10u);
        EXPECT_EQ(summary->returned, c.lines.size());
        EXPECT_EQ(summary->truncated, c.truncated);
        EXPECT_EQ(summary->lines, 20u);
        std::vector<std::uint64_t> got;
        for (auto& r : events.rows_json()) got.push_back(r["line"]);
        EXPECT_EQ(got, c.lines);
        // Without rows no batch is sent, not an empty one.
        EXPECT_EQ(events.batches.size(), c.lines.empty() ? 0u : 1u);
        // Rows come before the final progress, which carries the whole count.
        EXPECT_EQ(events.order.back(), "progress");
        EXPECT_EQ(events.progress.back().matched, 10u);
    }
}

// The 4500 short lines come to well under 100 KiB and so fit one chunk. Its rows arrive together
// and are not split by number.
TEST(LogRun, RowsOfOneChunkAreSentAsOneBatch) {
    std::string text;
    for (int i = 0; i < 4500; ++i) text += "match " + std::to_string(i) + "\n";
    std::atomic<bool> cancel{false};
    Collected events;
    auto summary = filter(TextSource{text}, filter_options("match"), cancel, events.sink());
    ASSERT_TRUE(summary);
    ASSERT_EQ(events.batches.size(), 1u);
    EXPECT_EQ(events.batches[0].size(), 4500u);
    // A line that is no log line gives only its number and its text as the message.
    EXPECT_EQ(events.batches[0][0].to_json().dump(), R"({"line":1,"message":"match 0"})");
}

TEST(LogRun, TheTextBudgetAllowsExactly64Mebibytes) {
    const std::size_t mib = 1024 * 1024;
    // The line feed comes on top of n. Budgets count the text without it, so a line of 1 MiB takes
    // exactly 1 MiB.
    auto line = [](std::size_t n) { return std::string(n, 'x') + "\n"; };
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t matched;
        std::vector<std::uint64_t> last_rows;  // line numbers of the last rows returned
        std::uint64_t returned;
    } cases[] = {
        // 64 rows of 1 MiB fill the budget exactly; the 65th does not fit.
        {"exact",
         [&] {
             std::string t;
             for (int i = 0; i < 65; ++i) t += line(mib);
             return t;
         }(),
         65,
         {63, 64},
         64},
        // One 2 MiB line to a chunk; line 32 leaves 100 bytes. Line 33 is too long, and line
        // 34, which would fit, shares its chunk and goes with it; line 35 opens the next chunk
        // and fits.
        {"later chunk",
         [&] {
             std::string t;
             for (int i = 0; i < 31; ++i) t += line(2 * mib);
             t += line(2 * mib - 100) + line(4 * mib - 150) + line(50) + line(98);
             return t;
         }(),
         35,
         {32, 35},
         33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{false};
        auto result = filter_all(TextSource{c.text}, filter_options("", {}, true), cancel);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->summary.matched, c.matched);
        EXPECT_EQ(result->summary.returned, c.returned);
        EXPECT_TRUE(result->summary.truncated);
        ASSERT_EQ(result->rows.size(), c.returned);
        EXPECT_EQ(result->rows[c.returned - 2].line, c.last_rows[0]);
        EXPECT_EQ(result->rows[c.returned - 1].line, c.last_rows[1]);
        std::uint64_t bytes = 0;
        // The texts are present because the options ask for them.
        for (auto& r : result->rows) bytes += r.text->size();
        EXPECT_LE(bytes, 64 * mib);
        // The message is a shortened copy: 300 letters of a line that the text field keeps whole.
        EXPECT_EQ(result->rows[0].message->size(), 300u);
    }
}

TEST(LogRun, JsonTextSizeIsWhatTheWriterWrites) {
    // The string with a NUL is built with its length of 22, since a constructor without it would
    // stop at that byte. Control characters without a short escape take six bytes, quotes,
    // backslashes and the short escapes two. DEL and characters beyond ASCII are written as they
    // are.
    const std::string texts[] = {
        "",
        "plain text",
        "say \"hi\" \\ back",
        "tab\there\rcr \b\f",
        std::string("nul \0 soh \x01 us \x1F del \x7F", 22),
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        // Writes without forcing ASCII, so characters outside it keep their UTF-8 size in the
        // expected length.
        auto written = nlohmann::ordered_json(t).dump(-1, ' ', false,
                                                      nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(json_text_size(t), written.size() - 2);  // less the two quotes
    }
}

// Row texts are bounded by what they take in the rows' JSON too: control characters take six
// bytes each there, so a long line of them is left out like any row over the budget, while
// quotes and tabs (two bytes each) never reach this bound before the byte budget.
TEST(LogRun, TheTextBudgetBoundsTheRowsJson) {
    const std::size_t mib = 1024 * 1024;
    auto line = [](std::size_t n, std::string_view unit) {
        // Repeats the unit until the length is reached and then cuts, so the line has exactly n
        // bytes even when n is no multiple of the unit.
        std::string l;
        while (l.size() < n) l += unit;
        l.resize(n);
        return l + "\n";
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint64_t> lines;  // of the rows returned
    } cases[] = {
        // 144 MiB in JSON: left out; the next chunk's short line is taken.
        {"controls", line(24 * mib, "\x01") + "after\n", {2}},
        // 48 MiB in JSON: kept whole.
        {"quotes and tabs", line(24 * mib, "\"\t") + "after\n", {1, 2}},
        // One line to a chunk, 24 MiB each in JSON: five fit, the sixth does not, the short
        // line after it does.
        {"adds up",
         [&] {
             std::string t;
             // With its line feed the line is exactly 4 MiB and fills a chunk. Each of its bytes
             // takes six in JSON, so five lines come to about 120 MiB and a sixth would make 144.
             // The plain text of all six is under 24 MiB, so the byte budget plays no part here.
             for (int i = 0; i < 6; ++i) t += line(4 * mib - 1, "\x02");
             return t + "after\n";
         }(),
         {1, 2, 3, 4, 5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{false};
        Collected events;
        auto summary =
            filter(TextSource{c.text}, filter_options("", {}, true), cancel, events.sink());
        ASSERT_TRUE(summary);
        std::vector<std::uint64_t> lines;
        std::uint64_t written = 0;
        for (auto& batch : events.batches) {
            // Measures the JSON a receiver would get, by writing a copy of the batch as an event.
            written += event_json(FilterEvent{batch}).dump().size();
            for (auto& r : batch) lines.push_back(r.line);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(summary->returned, c.lines.size());
        // Truncated must be set exactly when a match was left out, whether by a limit or by a
        // budget.
        EXPECT_EQ(summary->truncated, summary->returned < summary->matched);
        // The 64 KiB are room for what surrounds the texts: keys, line numbers and the shortened
        // messages.
        EXPECT_LE(written, pipeline::kRowTextJsonBudget + 64 * 1024);
    }
}

TEST(LogRun, RowsCarryTheEntryValues) {
    // The first line is a full log entry followed by extra fields that end in a duration. The
    // second is no entry and holds an invalid byte and a carriage return.
    const std::string text =
        "10.1.2.3 - - [10/Oct/2023:13:55:36 +0000] \"GET /a?b=1 HTTP/1.1\" 503 12 \"-\" \"ua\" 7 "
        "\"web\" \"svc\" 1500ms\n"
        "bad \xFF line\r\n";
    std::atomic<bool> cancel{false};
    auto result = filter_all(TextSource{text}, filter_options("", {}, true), cancel);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->rows.size(), 2u);
    // The stamp 10 October 2023 13:55:36 UTC is 1,696,946,136 seconds, given in milliseconds. The
    // path keeps its query, "1500ms" becomes a number, and a parsed entry has no message. The text
    // is the line without its line feed.
    EXPECT_EQ(result->rows[0].to_json().dump(),
              R"({"line":1,"time":1696946136000,"ip":"10.1.2.3","method":"GET","path":"/a?b=1",)"
              R"("status":503,"durationMs":1500.0,"text":)" +
                  nlohmann::json(text.substr(0, text.find('\n'))).dump() + "}");
    // A line that does not parse gives its message and text without empty fields for the rest. The
    // invalid byte is replaced in both, and the carriage return is gone.
    EXPECT_EQ(
        result->rows[1].to_json().dump(),
        "{\"line\":2,\"message\":\"bad \xEF\xBF\xBD line\",\"text\":\"bad \xEF\xBF\xBD line\"}");
}

// Status queries look at the status word first and parse only the lines it lets through: a
// line with a fitting status word that the full parse rejects (a broken stamp, a bad size)
// still has no status, and lines without one still match a negated condition.
TEST(LogRun, StatusQueriesAgreeWithTheFullParse) {
    const std::string text =
        "10.1.2.3 - - [10/Oct/2023:13:55:36 +0000] \"GET /a HTTP/1.1\" 503 12 \"-\" \"ua\"\n"
        "10.1.2.3 - - [10/Oct/2023:13:55:37 +0000] \"GET /b HTTP/1.1\" 200 12 \"-\" \"ua\"\n"
        "10.1.2.3 - - [not a stamp] \"GET /c HTTP/1.1\" 500 12 \"-\" \"ua\"\n"
        "10.1.2.3 - - [10/Oct/2023:13:55:38 +0000] \"GET /d HTTP/1.1\" 502 x1 \"-\" \"ua\"\n"
        "\n"
        "a b c [x] \"y\" 504\n"
        "10.1.2.3 - - [10/Oct/2023:13:55:39 +0000] \"GET /e HTTP/1.1\" 404 12\n";
    struct Case {
        const char* query;
        std::vector<std::uint64_t> lines;
    };
    const Case cases[] = {
        {"status>=500", {1}},
        {"status=5xx", {1}},
        {"status>=500 OR status=200", {1, 2}},
        {"status!=200", {1, 7}},
        {"-status<500", {1, 3, 4, 5, 6}},
    };
    std::atomic<bool> cancel{false};
    for (const auto& c : cases) {
        auto options = filter_options(c.query);
        // Names the format outright, so the outcome does not depend on what detection makes of so
        // few and partly broken lines.
        options.format = LogFormat::combined;
        auto result = filter_all(TextSource{text}, options, cancel);
        ASSERT_TRUE(result) << c.query;
        std::vector<std::uint64_t> lines;
        for (const auto& row : result->rows) lines.push_back(row.line);
        EXPECT_EQ(lines, c.lines) << c.query;
        EXPECT_EQ(result->summary.matched, c.lines.size()) << c.query;
    }
}

// The same shortcut on JSON lines: each line's status read from its raw bytes, the full parse
// only for the lines that may match. The rows must be exactly those the parse alone picks.
TEST(LogRun, JsonStatusQueriesAgreeWithTheFullParse) {
    vl::testing::JsonStatusLineWriter writer(7);
    const std::string text = writer.text(3000);
    std::vector<std::string_view> lines;
    // The views point into text, which must stay unchanged. The text has to end with a line feed:
    // without one, find returns npos, lf + 1 wraps round to 0 and rest no longer shrinks.
    for (std::string_view rest = text; !rest.empty();) {
        auto lf = rest.find('\n');
        lines.push_back(rest.substr(0, lf));
        rest.remove_prefix(lf + 1);
    }
    std::atomic<bool> cancel{false};
    for (const char* q : {"status>=500", "status=5xx", "status>=500 OR status=200", "status!=200",
                          "status<100", "status=404,503", "-status<500"}) {
        auto query = filter::parse_query(q);
        ASSERT_TRUE(query) << q;
        std::vector<std::uint64_t> want;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The reference parses each line in full and hands the query a null entry where that
            // fails, so that negated conditions can still match. Line numbers start at 1.
            auto entry = parse_json(lines[i]);
            if (query->matches(i + 1, lines[i], entry ? &*entry : nullptr)) want.push_back(i + 1);
        }
        auto options = filter_options(q);
        options.format = LogFormat::json;
        auto result = filter_all(TextSource{text}, options, cancel);
        ASSERT_TRUE(result) << q;
        std::vector<std::uint64_t> got;
        for (const auto& row : result->rows) got.push_back(row.line);
        EXPECT_EQ(got, want) << q;
        EXPECT_EQ(result->summary.matched, want.size()) << q;
    }
}

TEST(LogRun, QueryAndFormatErrorsComeBeforeAnyThread) {
    // The empty sinks below can be passed because these calls return before there is anything to
    // report.
    std::atomic<bool> cancel{true};  // a started run would answer "cancelled"
    auto bad_query = filter(TextSource{"a\n"}, filter_options("status>=abc"), cancel, {});
    ASSERT_FALSE(bad_query);
    EXPECT_EQ(bad_query.error().code, ErrorCode::invalidInput);
    EXPECT_TRUE(bad_query.error().message.starts_with("badNumber: ")) << bad_query.error().message;
    // The custom format is chosen without a pattern, which has to be refused as such.
    AnalyzeOptions custom;
    custom.format = LogFormat::custom;
    auto bad_format = analyze(TextSource{"a\n"}, custom, cancel, {});
    ASSERT_FALSE(bad_format);
    EXPECT_NE(bad_format.error().code, ErrorCode::cancelled);
}

// Counts characters and not bytes: 301 euro signs of three bytes each become 300 signs in 900
// bytes, with none split. Exactly 300 characters are returned whole.
TEST(LogRun, CutKeeps300ScalarValues) {
    std::string e(400, 'e');
    std::string euro;
    for (int i = 0; i < 301; ++i) euro += "\xE2\x82\xAC";
    EXPECT_EQ(cut(e).size(), 300u);
    EXPECT_EQ(cut(euro).size(), 900u);
    EXPECT_EQ(cut("short"), "short");
    EXPECT_EQ(cut(std::string(300, 'a')).size(), 300u);
}

TEST(LogRunOptions, ReadsObjectsAndArraysInTheReadersWords) {
    struct Case {
        nlohmann::json json;
        std::string error;  // empty: accepted
    } analyze_cases[] = {
        {{{"topN", 5}, {"unknown", {1, 2}}, {"customPattern", nullptr}}, ""},
        {nlohmann::json::array({"combined", nullptr, 5, true, 0, 2020}), ""},
        {nlohmann::json::array({"json"}), ""},
        {nlohmann::json::array({"auto", nullptr, 1, false, 1, 2020, 7}),
         "expected an object with keys format, customPattern, topN, pathWithQuery, slowest, "
         "defaultYear or an array of up to 6 values, got an array of 7 values"},
        {{{"topN", "x"}}, "expected a whole number from 0 to 4294967295, got the string \"x\""},
        {{{"topN", -1}}, "expected a whole number from 0 to 4294967295, got the number -1"},
        {{{"slowest", 4294967296}},
         "expected a whole number from 0 to 4294967295, got the number 4294967296"},
        {{{"defaultYear", 2147483648}},
         "expected a whole number from -2147483648 to 2147483647, got the number 2147483648"},
        {{{"pathWithQuery", 1}}, "expected a boolean, got the number 1"},
        {{{"format", "bogus"}},
         "unknown value `bogus`, expected one of `auto`, `traefik`, `combined`, `common`, "
         "`apacheError`, `nginxError`, `json`, `syslog`, `app`, `custom`, `unknown`"},
        {"x",
         "expected an object with keys format, customPattern, topN, pathWithQuery, slowest, "
         "defaultYear or an array of up to 6 values, got the string \"x\""},
    };
    for (const auto& c : analyze_cases) {
        SCOPED_TRACE(c.json.dump());
        auto o = AnalyzeOptions::from_json(c.json);
        if (c.error.empty())
            EXPECT_TRUE(o) << o.error().message;
        else
            EXPECT_EQ(o ? "" : o.error().message, c.error);
    }
    // Gives each position a value that can be told apart, so that two swapped fields would show.
    auto array =
        AnalyzeOptions::from_json(nlohmann::json::array({"combined", nullptr, 5, true, 0, 2020}));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->format, LogFormat::combined);
    EXPECT_EQ(array->top_n, 5u);
    EXPECT_EQ(array->path_with_query, true);
    EXPECT_EQ(array->slowest, 0u);
    EXPECT_EQ(array->default_year, 2020);

    // Query, limit and text flag follow the three positions for format, pattern and year.
    auto f = FilterOptions::from_json(
        nlohmann::json::array({"auto", nullptr, 2020, "status>=500", 0, true}));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->query, "status>=500");
    // An absent limit does not compare equal to 0, so this also shows that the 0 was kept as a set
    // limit.
    EXPECT_EQ(f->limit, 0u);
    EXPECT_EQ(f->with_text, true);
    auto bad = FilterOptions::from_json({{"query", 5}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "expected a string, got the number 5");
}

// Counts of the report against mawk's on the same generated log.
TEST(LogRun, ReportCountsMatchMawk) {
    TempDir dir;
    CombinedLogWriter writer(11);
    const std::string path = dir.write("access.log", writer.text(12 * 1024 * 1024));
    AnalyzeOptions options;
    options.default_year = 2023;
    // Asks for enough paths that the comparison reaches far beyond the most frequent ones. The
    // check below expects the list to be filled to exactly this length.
    options.top_n = 1000;
    std::atomic<bool> cancel{false};
    auto report = analyze(FileSource{path}, options, cancel, {});
    ASSERT_TRUE(report);

    // Runs a mawk program over the log and reads its output as pairs of key and count. Keys must
    // not contain spaces, which holds for fields that mawk itself has split at spaces.
    auto counts = [&](const std::string& program) {
        std::map<std::string, std::uint64_t> out;
        std::istringstream in(vl::testing::run_output("mawk " + vl::testing::shell_quote(program) +
                                                      " " + vl::testing::shell_quote(path)));
        std::string key;
        std::uint64_t n = 0;
        while (in >> key >> n) out[key] = n;
        return out;
    };
    // Split at spaces, a log line has the path in field 7 and the status in field 9. Lines of
    // fewer than ten fields are left out, as they are no complete entries.
    auto statuses = counts("NF > 9 { c[$9]++ } END { for (k in c) print k, c[k] }");
    // Cuts the path at the question mark, because the report groups paths without their query
    // under these options.
    auto paths =
        counts("NF > 9 { split($7, p, \"?\"); c[p[1]]++ } END { for (k in c) print k, c[k] }");
    auto lines = counts("END { print \"lines\", NR }");
    // Ends the test here when mawk gave no output, before the many comparisons that would follow.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ((*report)["totalLines"], lines["lines"]);
    std::map<std::string, std::uint64_t> got_status;
    for (auto& s : (*report)["statusCodes"]) got_status[s["key"]] = s["count"];
    EXPECT_EQ(got_status, statuses);
    ASSERT_EQ((*report)["paths"].size(), 1000u);
    // A path that mawk did not count is created with 0 by the map and so differs from the report's
    // count.
    for (auto& p : (*report)["paths"]) EXPECT_EQ(p["count"], paths[p["key"]]) << p["key"];
    std::uint64_t most = 0;
    for (auto& [k, n] : paths) most = std::max(most, n);
    // Compares the highest count and not the path, since several paths may share it and their
    // order is not mawk's to decide.
    EXPECT_EQ((*report)["paths"][0]["count"], most);
}

}  // namespace
}  // namespace loganalyze_run_test
}  // namespace vl::loganalyze::run
