/*
 * Checks the log parsers, the raw JSON status scan, custom patterns and format detection against
 * tables of sample lines. The line tables turn a parsed entry into one text through show and
 * compare it with the expected text, where an absent expectation means that the parser must refuse
 * the line. The JSON status scan is compared with the full parse, first on fixed lines and then on
 * generated ones. The last tests build text and files whose line counts, order and size decide
 * which format detection must choose.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/loganalyze/formats.hpp"
#include "core/tests/log_lines.hpp"
#include "core/tests/temp_tree.hpp"

namespace loganalyze_formats_test {
namespace {

using namespace vl::loganalyze;

// The fields an entry holds, in a fixed order, for comparing against tables.
std::string show(const Entry& e) {
    std::string out;
    auto add = [&](const char* name, const auto& v) {
        // The test is on the optional, not on the text inside it, so a field that is present but
        // empty still prints. That lets the tables tell "msg=" (an empty message) from no msg at
        // all. The space goes in front of each field but the first, so expected strings have no
        // trailing space.
        if (v) out += fmt::format("{}{}={}", out.empty() ? "" : " ", name, *v);
    };
    add("time", e.time_ms);
    add("client", e.client);
    add("method", e.method);
    add("path", e.path);
    add("status", e.status);
    add("bytes", e.bytes);
    add("ref", e.referrer);
    add("ua", e.user_agent);
    add("router", e.router);
    add("backend", e.backend);
    add("dur", e.duration_us);
    add("level", e.level);
    add("msg", e.message);
    return out;
}

struct LineCase {
    std::string line;
    // An empty string here is not the same as an absent one: it expects a line that is accepted
    // but yields no fields, as with {"level": 35} in the JSON table.
    std::optional<std::string> want;  // absent: the line is refused
};

template <class F>
void check_table(const std::vector<LineCase>& cases, F parse) {
    for (const auto& c : cases) {
        std::optional<Entry> got = parse(c.line);
        // The presence check has to be fatal, because the comparison below dereferences want on
        // the strength of got alone. A fatal assertion returns from this helper only, so the first
        // mismatch ends the table and the failure shows the line and, if one was parsed, the
        // entry.
        ASSERT_EQ(got.has_value(), c.want.has_value())
            << c.line << (got ? " gave " + show(*got) : "");
        if (got) {
            EXPECT_EQ(show(*got), *c.want) << c.line;
        }
    }
}

// Pins the edge cases of the small helpers on their own, so that a failure here points at a helper
// rather than at a whole line format.
TEST(LogFormats, SharedRoutines) {
    using namespace formats;
    EXPECT_EQ(token("a   b c").first, "a");
    // The run of spaces after the token is consumed, so rest starts at the next word. A leading
    // space is not skipped: it ends an empty first token. A tab does not separate.
    EXPECT_EQ(token("a   b c").rest, "b c");
    EXPECT_EQ(token(" a").first, "");
    EXPECT_EQ(token("a\tb").first, "a\tb");
    auto q = quoted(R"("a\"b" rest)");
    ASSERT_TRUE(q);
    // The content comes back raw, with the backslash of the escaped quote still in it, and rest
    // begins right after the closing quote, so the space before "rest" is kept.
    EXPECT_EQ(q->first, R"(a\"b)");
    EXPECT_EQ(q->rest, " rest");
    // The last quote is escaped and therefore closes nothing, which leaves the string
    // unterminated.
    EXPECT_FALSE(quoted(R"("abc\")"));
    EXPECT_FALSE(quoted("abc"));
    auto r = split_request("  GET   /x  HTTP/1.1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, "GET");
    EXPECT_EQ(r->rest, "/x");
    EXPECT_FALSE(split_request("get /x"));
    EXPECT_FALSE(split_request("GET"));
    // The two cases with a run of A's fix the limit on the method's length: 16 letters pass and 17
    // are refused.
    EXPECT_FALSE(split_request(std::string(17, 'A') + " /x"));
    EXPECT_TRUE(split_request(std::string(16, 'A') + " /x"));
    const std::pair<std::string, std::string> ports[] = {
        {"[::1]:8080", "::1"}, {"[::1", "::1"},          {"10.0.0.5:443", "10.0.0.5"},
        {"a.b.c:80", "a.b.c"}, {"::1", "::1"},           {"host:80", "host:80"},
        {":80", ":80"},        {"10.0.0.5", "10.0.0.5"},
    };
    for (const auto& [in, want] : ports) EXPECT_EQ(strip_port(in), want) << in;
}

// Covers one parser that reads three layouts: the common fields come first, and what follows them
// decides whether the result is reported as common, combined or traefik. The layout is checked
// beside the fields, because a wrong layout can go with correct fields.
TEST(LogFormats, AccessLogLines) {
    const std::string common =
        R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a?b=1 HTTP/1.0" 200 2326)";
    // The stamp is 13:55:36 at seven hours behind UTC, so the expected time is 20:55:36 UTC. The
    // rows further down with +0000 give 971186136000, which is 25,200 seconds less.
    const std::string common_want =
        "time=971211336000 client=10.0.0.1 method=GET path=/a?b=1 status=200 bytes=2326";
    struct Case {
        std::string line;
        std::optional<std::string> want;
        // The default lets rows for common and refused lines leave the layout out; for a refused
        // line it is not looked at.
        ClfLayout layout = ClfLayout::common;
    };
    // Rows with extra text show how far a line is read. A bare duration of 12 counts as
    // milliseconds and becomes 12000 microseconds, and 0.5s becomes 500000. If the duration or the
    // request counter is malformed, the line drops back to combined and loses router and backend
    // rather than being refused. A "-" is absent for referrer, agent and backend but kept for the
    // client. A size of "-" or one too large to hold gives 0. A request without a usable method
    // goes whole into the path, as with the 17 letters.
    const Case cases[] = {
        {common, common_want, ClfLayout::common},
        {common + R"( "-" "curl/8.0")", common_want + " ua=curl/8.0", ClfLayout::combined},
        {common + R"( "-")", common_want, ClfLayout::common},
        {common + R"( "http://r/" "-" 12 "web" "backend-1" 3ms)",
         common_want + " ref=http://r/ router=web backend=backend-1 dur=3000", ClfLayout::traefik},
        {common + R"( "-" "ua" 12 "web" "-" 12)", common_want + " ua=ua router=web dur=12000",
         ClfLayout::traefik},
        {common + R"( "-" "ua" 12 "web" "b" 0.5s trailing)",
         common_want + " ua=ua router=web backend=b dur=500000", ClfLayout::traefik},
        {common + R"( "-" "ua" 12 "web" "b" abc)", common_want + " ua=ua", ClfLayout::combined},
        {common + R"( "-" "ua" x1 "web" "b" 3ms)", common_want + " ua=ua", ClfLayout::combined},
        {R"(::1 - frank [10/Oct/2000:13:55:36 +0000] "-" 404 -)",
         "time=971186136000 client=::1 status=404 bytes=0"},
        {R"(- - - [10/Oct/2000:13:55:36 +0000] "garbage" 500 1)",
         "time=971186136000 client=- path=garbage status=500 bytes=1"},
        {R"(h [10/Oct/2000:13:55:36 +0000] "AAAAAAAAAAAAAAAAA /x" 200 99999999999999999999999)",
         "time=971186136000 client=h path=AAAAAAAAAAAAAAAAA /x status=200 bytes=0"},
        // Refused lines.
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 2000 1)", std::nullopt},
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 20x 1)", std::nullopt},
        {R"(10.0.0.1 a b c [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)", std::nullopt},
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 +1500] "GET / HTTP/1.0" 200 1)", std::nullopt},
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0 200 1)", std::nullopt},
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 x)", std::nullopt},
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1x)", std::nullopt},
        {R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200)", std::nullopt},
        {R"( 10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_clf_line(c.line);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
        // A refused line has no entry or layout to compare; the assertion above has already shown
        // that refusal was expected.
        if (!got) continue;
        EXPECT_EQ(show(got->entry), *c.want) << c.line;
        EXPECT_EQ(got->layout, c.layout) << c.line;
    }
}

// The text between the level and ", client:" becomes the message once the process numbers and a
// connection number such as *99 are removed. *1x is not a number, so it stays. A client of "-" and
// a request without a method yield no fields, and an empty message is still present. The stamp has
// no zone and is read as UTC. An unlisted level such as [loud] refuses the line.
TEST(LogFormats, NginxErrorLines) {
    check_table(
        {
            {R"(2024/01/15 10:00:00 [error] 1234#5678: *99 open() failed, client: 10.0.0.1, server: x, request: "GET /a HTTP/1.1")",
             "time=1705312800000 client=10.0.0.1 method=GET path=/a level=ERROR msg=open() failed"},
            {"2024/01/15 10:00:00 [warn] 1#1: no client here",
             "time=1705312800000 level=WARN msg=no client here"},
            {"2024/01/15 10:00:00 [crit] *12 text, client: -, request: \"bad\"",
             "time=1705312800000 level=CRITICAL msg=text"},
            {"2024/01/15 10:00:00 [info] *1x kept", "time=1705312800000 level=INFO msg=*1x kept"},
            {"2024/01/15 10:00:00 [error] , client:  10.0.0.2 ",
             "time=1705312800000 client=10.0.0.2 level=ERROR msg="},
            {"2024/01/15 10:00:00 [loud] x", std::nullopt},
            {"2024/01/15 10:00:00 error x", std::nullopt},
            {"2024/01/15 [error] x", std::nullopt},
            {"2024-01-15 10:00:00 [error] x", std::nullopt},
            {"2024/", std::nullopt},
        },
        [](std::string_view l) { return parse_nginx_error(l); });
}

TEST(LogFormats, SyslogLines) {
    // 5 January 09:07:03 of 2024.
    const std::string jan5 = "time=1704445623000";
    // The severity is the remainder of the priority divided by 8: 13 and 165 leave 5, which is
    // NOTICE, and 191 leaves 7, which is DEBUG. A priority outranks a level word in the message,
    // so "<13>... ERROR boom" is NOTICE, while the same line without it is ERROR. 191 is the
    // highest value accepted; 192 is refused.
    check_table(
        {
            {"<13>Jan  5 09:07:03 host app[12]: ERROR boom", jan5 + " level=NOTICE msg=ERROR boom"},
            {"Jan  5 09:07:03 host app[12]: ERROR boom", jan5 + " level=ERROR msg=ERROR boom"},
            {"Jan  5 09:07:03 host app: [ERROR] disk full",
             jan5 + " level=ERROR msg=[ERROR] disk full"},
            {"Jan  5 09:07:03 host user admin: login", jan5 + " msg=user admin: login"},
            {"Jan  5 09:07:03 host : warning: low", jan5 + " level=WARN msg=warning: low"},
            {"Jan  5 09:07:03 host", jan5 + " msg="},
            {"<+13>Jan  5 09:07:03 host x", jan5 + " level=NOTICE msg=x"},
            {"<191>Jan  5 09:07:03 host x", jan5 + " level=DEBUG msg=x"},
            {R"(<165>1 2003-10-11T22:14:15.003Z host app 1 ID47 [meta k="a]b"] message)",
             "time=1065910455003 level=NOTICE msg=message"},
            {R"(<165>1 2003-10-11T22:14:15.003Z host app 1 ID47 [a x="\"]"][b] msg)",
             "time=1065910455003 level=NOTICE msg=msg"},
            {"<165>1 2003-10-11T22:14:15Z host app 1 ID47 - \xEF\xBB\xBFhello",
             "time=1065910455000 level=NOTICE msg=hello"},
            {"<165>1 2003-10-11T22:14:15Z host app 1 ID47 [open k=\"v",
             "time=1065910455000 level=NOTICE msg="},
            {"1 2003-10-11T22:14:15Z host app 1 ID47 - error here",
             "time=1065910455000 msg=error here"},
            {"<192>Jan  5 09:07:03 host x", std::nullopt},
            {"<>Jan  5 09:07:03 host x", std::nullopt},
            {"<13 Jan  5 09:07:03 host x", std::nullopt},
            {"<165>1 - host app 1 ID47 - m", std::nullopt},
            {"Jan 5 09:07:03 host x", std::nullopt},
            {"plain text", std::nullopt},
        },
        [](std::string_view l) { return parse_syslog_line(l, 2024); });
}

TEST(LogFormats, ApacheErrorLines) {
    // The stamp's fraction is cut to whole milliseconds, so .123456 contributes 123.
    const std::string t = "time=971274772123";
    // The level is the part after the colon when the block names a module, as in [core:error], or
    // the whole block when it does not. Blocks such as [pid 1] are dropped from the front of the
    // message, but one that is not closed stays in it. A line that ends right after the level is
    // accepted with an empty message, while one without a closed, known level block is refused.
    check_table(
        {
            {"[Wed Oct 11 14:32:52.123456 2000] [core:error] [pid 35708:tid 4328636416] [client "
             "10.0.0.7:5000] File does not exist: /x",
             t + " client=10.0.0.7 level=ERROR msg=File does not exist: /x"},
            {"[Wed Oct 11 14:32:52.123456 2000] [mpm_event:notice] [pid 1] ready",
             t + " level=NOTICE msg=ready"},
            {"[Wed Oct 11 14:32:52.123456 2000] [error]", t + " level=ERROR msg="},
            {"[Wed Oct 11 14:32:52.123456 2000] [warn] [client [::1]:80] [x] rest",
             t + " client=::1 level=WARN msg=:80] [x] rest"},
            {"[Wed Oct 11 14:32:52.123456 2000] [warn] [client 10.0.0.7] [unclosed rest",
             t + " client=10.0.0.7 level=WARN msg=[unclosed rest"},
            {"[Wed Oct 11 14:32:52.123456 2000] [core:foo] x", std::nullopt},
            {"[Wed Oct 11 14:32:52.123456 2000] error x", std::nullopt},
            {"[Wed Oct 11 14:32:52.123456 2000]", std::nullopt},
            {"[Wed Oct 11 14:32:52.123456 2000] [error x", std::nullopt},
            {"[Wed Oct 11 14:32:52 2000 extra] [error] x", std::nullopt},
        },
        [](std::string_view l) { return parse_apache_error(l); });
}

TEST(LogFormats, AppLines) {
    const std::string t = "time=1705312800123";
    // The level need not come straight after the stamp: it is found as the fourth word in "a b c
    // DEBUG" and no longer as the fifth in "a b c d DEBUG". A logger name before " - " is removed
    // when it is a single word, so "my logger - x" stays whole. A date without a time of day is
    // refused, and so is an opening bracket that is not closed after the stamp.
    check_table(
        {
            {"2024-01-15T10:00:00.123Z INFO [main] app.core.Service - started",
             t + " level=INFO msg=started"},
            {"[2024-01-15 10:00:00] ERROR: failed", "time=1705312800000 level=ERROR msg=failed"},
            {"2024-01-15 10:00:00.123 | 4411 | org.log.Warning | - text - more",
             t + " level=WARN msg=more"},
            {"2024-01-15T10:00:00.123Z a b c DEBUG x", t + " level=DEBUG msg=x"},
            {"2024-01-15T10:00:00.123Z INFO [has space] x", t + " level=INFO msg=[has space] x"},
            {"2024-01-15T10:00:00.123Z INFO my logger - x", t + " level=INFO msg=my logger - x"},
            {"2024-01-15T10:00:00.123Z a b c d DEBUG x", std::nullopt},
            {"2024-01-15T10:00:00.123Z ...", std::nullopt},
            {"[2024-01-15 10:00:00 ERROR x", std::nullopt},
            {"2024-01-15 ERROR x", std::nullopt},
        },
        [](std::string_view l) { return parse_app(l); });
}

TEST(LogFormats, JsonLines) {
    // Keys match in any letter case, and of two spellings the one that sorts first in byte order
    // is used, so "Time" hides "time". Units depend on the key: 1500000 under "Duration" is
    // nanoseconds and gives 1500 microseconds, 5 under "latency" is milliseconds and gives 5000,
    // and 0.25 under "request_time" is seconds and gives 250000. A value that cannot be used drops
    // its field but not the line; the line is refused when it is not exactly one JSON object.
    check_table(
        {
            {R"({"Time": "2024-01-15T10:00:00Z", "time": "bad", "msg": "m"})",
             "time=1705312800000 msg=m"},
            {R"({"level": 30})", "level=INFO"},
            {R"({"level": 35})", ""},
            {R"({"level": 60.9})", "level=FATAL"},
            {R"({"level": "verbose"})", "level=VERBOSE"},
            {R"({"level": "w"})", "level=W"},
            {R"({"severity": "Warning", "lvl": "x"})", "level=X"},
            {R"({"status": "404"})", "status=404"},
            {R"({"status": 99})", ""},
            {R"({"status": 404.9, "bytes": "12.7"})", "status=404 bytes=12"},
            {R"({"Duration": 1500000})", "dur=1500"},
            // "Duration" sorts before "duration", so the key "duration" finds the text "abc".
            {R"({"Duration": "abc", "duration": 5})", ""},
            {R"({"Duration": "abc", "latency": 5})", "dur=5000"},
            {R"({"latency": "2s"})", "dur=2000000"},
            {R"({"latency_ms": -1, "duration": 5})", "dur=5000"},
            {R"({"request_time": 0.25})", "dur=250000"},
            {R"({"msg": 1.0, "message": "x"})", "msg=1.0"},
            {R"({"msg": 1e21})", "msg=1e21"},
            {R"({"msg": 100000000000000000000})", "msg=1e20"},
            {R"({"msg": -0})", "msg=-0.0"},
            {R"({"msg": true, "path": null, "method": [1], "url": "/u"})", "msg=true"},
            {R"({"msg": "a", "msg": "b"})", "msg=b"},
            {R"({"remote_addr": "10.0.0.9:443", "ts": 1700000000})",
             "time=1700000000000 client=10.0.0.9"},
            {R"({"ClientHost": "-", "ip": "1.2.3.4"})", ""},
            {R"( {"method": "GET", "nested": {"a": [1, {"b": null}]}}  )", "method=GET"},
            {R"({"msg": "caf\u00e9 \"q\""})", "msg=caf\xC3\xA9 \"q\""},
            {R"({"a": 1} x)", std::nullopt},
            {R"({"a": 1}{})", std::nullopt},
            {R"({"a": [1, 2 x]})", std::nullopt},
            {R"({"a": )", std::nullopt},
            {R"([1, 2])", std::nullopt},
            {"not json", std::nullopt},
            {"", std::nullopt},
        },
        [](std::string_view l) { return parse_json(l); });
}

// What json_status promises: on a line parse_json accepts, a status read from the raw bytes
// is the parse's status. Lines parse_json refuses have no status, whatever the scan says.
void expect_scan_agrees(std::string_view line) {
    // The scan's result has two levels: an empty outer optional means that the scan could not
    // decide, while an empty inner status means that it decided there is none. Only the second is
    // a claim that can be compared with the parse.
    auto scanned = json_status(line);
    if (!scanned) return;
    auto parsed = parse_json(line);
    if (!parsed) return;
    EXPECT_EQ(scanned->status, parsed->status) << line;
}

// "refused" / "none" / a number; for the scan "unsure" when it leaves the line to the parse.
std::string parsed_status(std::string_view line) {
    auto e = parse_json(line);
    // Refusal needs its own word, since a line that is accepted without a status gives "none" and
    // the two must not look alike in the table.
    if (!e) return "refused";
    return e->status ? std::to_string(*e->status) : "none";
}
std::string scanned_status(std::string_view line) {
    auto s = json_status(line);
    // "unsure" is a permitted answer, not an error: it costs a full parse but cannot give a wrong
    // status.
    if (!s) return "unsure";
    return s->status ? std::to_string(*s->status) : "none";
}

TEST(LogFormats, JsonStatusScanAgreesWithTheParse) {
    struct Case {
        std::string line;
        const char* parsed;
        const char* scanned;
    };
    // Both columns are written out because they may differ in two ways. The scan may be "unsure"
    // where the parse has an answer, as for 503.5 or a key spelled with an escape. It may also say
    // "none" for text that the parse refuses, such as "not json". What must not occur is a number
    // or "none" that contradicts an accepted parse. For 99.99999999999999999 the nearest double is
    // 100, so the parse reports 100 although the digits start with 99.
    const Case cases[] = {
        // The seven keys in any letter case.
        {R"({"status": 503})", "503", "503"},
        {R"({"DownstreamStatus": 502, "msg": "x"})", "502", "502"},
        {R"({"STATUS_CODE": 500})", "500", "500"},
        {R"({"StatusCode": 404})", "404", "404"},
        {R"({"Response_Status": 201})", "201", "201"},
        {R"({"HTTP_STATUS": 301})", "301", "301"},
        {R"({"Http.Status_Code": 504})", "504", "504"},
        // The earlier candidate wins wherever it stands, whatever its value.
        {R"({"http_status": 500, "status": 200})", "200", "200"},
        {R"({"status_code": 500, "downstreamstatus": 200})", "200", "200"},
        {R"({"status": null, "status_code": 500})", "none", "none"},
        {R"({"status": "abc", "status_code": 500})", "none", "none"},
        {R"({"status": {"code": 500}, "http_status": 503})", "none", "none"},
        {R"({"status": [500]})", "none", "none"},
        {R"({"status": true})", "none", "none"},
        // Of one candidate in several letter cases, the least key in byte order.
        {R"({"status": 200, "Status": 500})", "500", "500"},
        {R"({"Status": 500, "STATUS": 404})", "404", "404"},
        // One key repeated keeps its last value.
        {R"({"status": 500, "status": 200})", "200", "200"},
        {R"({"status": 200, "msg": "a", "status": 500})", "500", "500"},
        // Only top-level keys count; a dotted key is a key, not a path.
        {R"({"response": {"status": 500}})", "none", "none"},
        {R"({"a": [{"status": 500}, "status"], "b": {"c": {"status": 1}}})", "none", "none"},
        {R"({"http": {"status_code": 500}, "http.status_code": 404})", "404", "404"},
        {R"({"http.status": 500})", "none", "none"},
        // Numeric strings, read as the parse reads them.
        {R"({"status": "500"})", "500", "500"},
        {R"({"status": " 503 "})", "503", "503"},
        {R"({"status": "5e2"})", "500", "500"},
        {R"({"status": "500.9"})", "500", "500"},
        {R"({"status": "99"})", "none", "none"},
        {R"({"status": ""})", "none", "none"},
        {R"({"status": "nan"})", "none", "none"},
        {R"({"status": "\u0035\u0030\u0030"})", "500", "unsure"},
        {R"({"status": "\t503"})", "503", "unsure"},
        // Numbers: plain integers are read, other forms left to the parse.
        {R"({"status": 100})", "100", "100"},
        {R"({"status": 999})", "999", "999"},
        {R"({"status": 1000})", "none", "none"},
        {R"({"status": 12345678901234567890123})", "none", "none"},
        {R"({"status": 0})", "none", "none"},
        {R"({"status": -500})", "none", "none"},
        {R"({"status": -0})", "none", "none"},
        {R"({"status": 503.5})", "503", "unsure"},
        {R"({"status": 5.03e2})", "503", "unsure"},
        {R"({"status": 99.99999999999999999})", "100", "unsure"},
        // A status inside another value or key.
        {R"({"msg": "\"status\": 500", "status": 200})", "200", "200"},
        {R"({"msg": "say \"hi\", \"status\": 503", "status": 201})", "201", "201"},
        {R"({"msg": "C:\\", "status": 500})", "500", "500"},
        {R"({"msg": "status 500"})", "none", "none"},
        {R"({"status500": 1, "xstatus": 500})", "none", "none"},
        {R"({"path": "/status", "code": 500})", "none", "none"},
        // Keys with escapes are left to the parse.
        {R"({"st\u0061tus": 500})", "500", "unsure"},
        {R"({"status\"": 500, "status": 200})", "200", "unsure"},
        // White space, inside and around; non-ASCII text.
        {"  {\t\"status\" :  503 ,\"a\":1}  ", "503", "503"},
        {"\xC2\xA0{\"status\": 503}\xE3\x80\x80", "503", "503"},
        {R"({"st\u00e4tus": 500, "stätus": 500, "msg": "café", "status": 302})", "302", "unsure"},
        {R"({"stätus": 500, "msg": "café"})", "none", "none"},
        {R"({})", "none", "none"},
        // Not JSON objects.
        {"not json", "refused", "none"},
        {"", "refused", "none"},
        {R"([{"status": 500}])", "refused", "none"},
        {R"({"status": 500)", "refused", "unsure"},
        {R"({"status": 500} x)", "refused", "unsure"},
        {R"({"status": 500,})", "refused", "unsure"},
        {R"({"status": 500 "a": 1})", "refused", "unsure"},
        {R"({"a": [1}, "status": 500})", "refused", "unsure"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed_status(c.line), c.parsed) << c.line;
        EXPECT_EQ(scanned_status(c.line), c.scanned) << c.line;
        // This holds trivially for rows that are unsure or refused, which is why the two columns
        // are checked as well.
        expect_scan_agrees(c.line);
    }
}

TEST(LogFormats, JsonStatusScanAgreesOnGeneratedLines) {
    vl::testing::JsonStatusLineWriter writer(20261216);
    // expect_scan_agrees returns early when the scan is unsure or the parse refuses, so a batch of
    // such lines would pass without comparing anything. These counters guard against that: of 4000
    // lines more than 2000 must be decided and more than 1000 parsed.
    int decided = 0, parsed = 0;
    constexpr int kLines = 4000;
    for (int i = 0; i < kLines; ++i) {
        auto line = writer.line();
        expect_scan_agrees(line);
        // A line counts as decided even when the scan's answer is that it has no status.
        if (json_status(line)) ++decided;
        if (parse_json(line)) ++parsed;
    }
    // The mix must exercise both sides: lines the scan decides and lines the parse accepts.
    EXPECT_GT(decided, kLines / 2);
    EXPECT_GT(parsed, kLines / 4);
}

TEST(LogFormats, CustomPatterns) {
    struct Case {
        std::string pattern, line;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {R"((?P<ip>\S+) (?P<code>\d+))", "1.2.3.4:80 200", "client=1.2.3.4 status=200"},
        {R"((?<ip>\S+) (?<code>\d+))", "x 1.2.3.4:80 200", "client=x status=1"},
        {R"((?<ip>\S+) (?<code>\d+))", "1.2.3.4:80 200", "client=1.2.3.4 status=200"},
        {R"(^(?P<status>\S+)|(?P<code>\d+))", "- 200", ""},  // first group that took part wins
        {R"((?P<request>[^"]*) (?P<path>/p))", "GET /a /p", "method=GET path=/p"},
        {R"~("(?P<request>[^"]*)")~", R"("garbage")", ""},
        {R"((?P<level>\w+): (?P<msg>.*))", "warning: x", "level=WARN msg=x"},
        {R"((?P<level>\w+): (?P<msg>.*))", "verbose: -", "level=VERBOSE"},
        {R"((?P<latency>\S+) (?P<size>\S+) (?P<time>\S+))", "12 +5 2024-01-15",
         "time=1705276800000 bytes=5 dur=12000"},
        {R"((?P<status>\d+))", "99999", ""},
        {R"([(?<a>]x(?P<msg>.))", "<x!", "msg=!"},
        {R"((?P<msg>a))", "bbb", std::nullopt},
    };
    for (const auto& c : cases) {
        auto compiled = compile_custom(c.pattern);
        ASSERT_TRUE(compiled) << c.pattern << ": " << compiled.error().message;
        // The first star takes the value out of the compile result and the second reaches the
        // pattern object it points to, so the result must outlive the call.
        auto got = parse_custom(**compiled, c.line);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.pattern;
        if (got) {
            EXPECT_EQ(show(*got), *c.want) << c.pattern;
        }
    }

    // A pattern is refused when it is blank and also when its groups have no names, since names
    // are what tie a group to a field.
    EXPECT_EQ(compile_custom("  ").error(),
              vl::VlError::invalid_input("the custom format has no pattern"));
    EXPECT_EQ(compile_custom(R"((\S+))").error().message, "the custom format has no named groups");
    auto bad = compile_custom("(?P<x>a");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, vl::ErrorCode::invalidInput);
    EXPECT_EQ(bad.error().message, "invalid pattern: missing ): (?P<x>a");
    EXPECT_FALSE(bad.error().path);
    // A look-behind opens with the same (?< as a named group in the short form, so it must not be
    // mistaken for one; it ends as an invalid pattern.
    auto behind = compile_custom("(?<=a)(?P<x>b)");
    ASSERT_FALSE(behind);
    EXPECT_TRUE(behind.error().message.starts_with("invalid pattern: ")) << behind.error().message;
    // The nested repeats multiply to 100 * 100 * 100 = 1,000,000 copies of "a". Such a pattern
    // must fail when compiled and come back as an error.
    auto huge = compile_custom("(?P<x>((a{100}){100}){100})");
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().message.starts_with("invalid pattern: ")) << huge.error().message;
}

// A format may be given as a plain string or as an object with the name as its key and null as its
// value. Names are case-sensitive, so "Json" is unknown, and an object with another value, an
// unknown name or no key is refused.
TEST(LogFormats, FormatNamesFromJson) {
    using nlohmann::json;
    EXPECT_EQ(log_format_from_json(json("apacheError")), LogFormat::apacheError);
    EXPECT_EQ(log_format_from_json(json::parse(R"({"json": null})")), LogFormat::json);
    EXPECT_EQ(log_format_from_json(json("auto")), LogFormat::auto_);
    EXPECT_EQ(log_format_from_json(json("Json")).error().message,
              "unknown value `Json`, expected one of `auto`, `traefik`, `combined`, `common`, "
              "`apacheError`, `nginxError`, `json`, `syslog`, `app`, `custom`, `unknown`");
    EXPECT_EQ(log_format_from_json(json(5)).error().message,
              "expected a format name, got the number 5");
    EXPECT_EQ(log_format_from_json(json::parse("[\"json\"]")).error().message,
              "expected a format name, got an array of 1 value");
    EXPECT_FALSE(log_format_from_json(json::parse(R"({"json": 1})")));
    EXPECT_FALSE(log_format_from_json(json::parse(R"({"nope": null})")));
    EXPECT_FALSE(log_format_from_json(json::parse(R"({})")));
    // The round trip walks the enumerators by number, so it relies on their values running without
    // gaps from 0 and on unknown being the last. A format added after unknown would not be
    // visited.
    for (int i = 0; i <= static_cast<int>(LogFormat::unknown); ++i) {
        auto f = static_cast<LogFormat>(i);
        EXPECT_EQ(log_format_from_name(log_format_name(f)), f);
    }
}

TEST(LogFormats, ParserPerFormat) {
    const std::string clf =
        R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1 "-" "ua" 1 "r" "b" 2)";
    auto common = Parser::make(LogFormat::common, std::nullopt, 2024);
    ASSERT_TRUE(common);
    auto e = common->parse(clf);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->router, "r");  // the richer fields are kept whatever the format's name
    auto none = Parser::make(LogFormat::unknown, std::nullopt, 2024);
    // A parser can be made for unknown, but it accepts nothing, not even a line that the access
    // log parser reads.
    EXPECT_FALSE(none->parse(clf));
    auto sys = Parser::make(LogFormat::syslog, std::nullopt, 2023);
    // 2023 has no 29 February, and the expected time is 1 March 2023, 12:00 UTC: the day runs over
    // into the next month instead of refusing the line. The case also shows that the year given to
    // make reaches the syslog parser.
    EXPECT_EQ(sys->parse("Feb 29 12:00:00 h m")->time_ms, 1677672000000);
    auto custom = Parser::make(LogFormat::custom, std::nullopt, 2024);
    ASSERT_FALSE(custom);
    EXPECT_EQ(custom.error().message, "the custom format has no pattern");
    auto ok = Parser::make(LogFormat::custom, std::string("(?P<msg>.+)"), 2024);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->parse("hello")->message, "hello");
}

// Each copy ends in a newline, so results can be joined directly and a text built this way has no
// unfinished last line.
std::string lines(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line + "\n";
    return out;
}

TEST(LogDetect, FromTexts) {
    const std::string nginx = "2024/01/15 10:00:00 [error] 1#1: boom";
    const std::string apache = "[Wed Oct 11 14:32:52 2000] [core:error] boom";
    const std::string json = R"({"msg": "x"})";
    const std::string sys = "Jan  5 09:07:03 host app: x";
    const std::string common = R"(h - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)";
    const std::string traefik = common + R"( "-" "ua" 1 "r" "b" 2ms)";
    const std::string app = "2024-01-15T10:00:00Z INFO x";
    struct Case {
        std::string text;
        LogFormat want;
    };
    // The votes of the lines decide, with exceptions. On a 5 to 5 tie the order of the lines does
    // not matter: Apache wins although nginx comes first in the text. One traefik line outweighs
    // nine common ones, as its layout is the richer form of the same line. Otherwise the larger
    // count wins, as with 4 app lines against 3 common ones. In the last row 60 syslog lines
    // follow 50 app lines and would win if they were counted.
    const Case cases[] = {
        {"", LogFormat::unknown},
        {"  \n\t\r\n\n", LogFormat::unknown},
        {"nothing here\n", LogFormat::unknown},
        {lines(nginx, 5) + lines(apache, 5), LogFormat::apacheError},
        {lines(json, 5) + lines(sys, 5), LogFormat::json},
        {traefik + "\n" + lines(common, 9), LogFormat::traefik},
        {lines(common, 3) + "\r\n" + lines(app, 4), LogFormat::app},
        {"\xEF\xBB\xBF" + lines(json, 1), LogFormat::json},
        // Only 50 non-blank lines are looked at.
        {lines("\n" + app, 50) + lines(sys, 60), LogFormat::app},
    };
    for (const auto& c : cases) {
        auto got = resolve_format(LogFormat::auto_, TextSource{c.text}, 2024);
        ASSERT_TRUE(got);
        // Names are compared instead of enum values so that a failure prints readable formats; the
        // text is cut to 200 characters for the same reason.
        EXPECT_EQ(log_format_name(*got), log_format_name(c.want)) << c.text.substr(0, 200);
    }
    // A chosen format is kept.
    EXPECT_EQ(resolve_format(LogFormat::custom, TextSource{json}, 2024), LogFormat::custom);
}

TEST(LogDetect, FromFiles) {
    vl::testing::TempDir dir;
    const std::string app = "2024-01-15T10:00:00Z INFO x";
    // A fatal assertion inside the lambda leaves only the lambda, so the checks after a failed one
    // still run.
    auto check = [&](const std::string& name, const std::string& content, LogFormat want) {
        auto path = dir.write(name, content);
        auto got = resolve_format(LogFormat::auto_, FileSource{path}, 2024);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(log_format_name(*got), log_format_name(want)) << name;
    };
    check("empty.log", "", LogFormat::unknown);
    check("blank.log", "\n\n   \n", LogFormat::unknown);
    check("mixed.log",
          lines("2024/01/15 10:00:00 [error] 1#1: boom", 5) +
              lines("[Wed Oct 11 14:32:52 2000] [core:error] boom", 5),
          LogFormat::apacheError);

    // Exactly 65,536 bytes: the last line counts as cut off and is not examined, so a single
    // app line at the end decides nothing. One byte less and it is read whole.
    std::string filler(65'536 - app.size() - 1, '#');
    std::string exact = filler + "\n" + app;
    // Both checks below depend on this exact size, so a change to the sample line that broke the
    // sum must stop the test here.
    ASSERT_EQ(exact.size(), 65'536u);
    check("exact.log", exact, LogFormat::unknown);
    // Dropping the first filler character leaves 65,535 bytes and does not touch the app line, so
    // the size is the one thing that differs between the two files.
    check("short.log", exact.substr(1), LogFormat::app);
    // The same rule for a text source.
    EXPECT_EQ(resolve_format(LogFormat::auto_, TextSource{exact}, 2024), LogFormat::unknown);

    auto missing = resolve_format(LogFormat::auto_, FileSource{dir / "missing.log"}, 2024);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, vl::ErrorCode::notFound);
    EXPECT_EQ(missing.error().path, dir / "missing.log");
    // A directory must also fail with its own path in the error; unlike for the missing file, the
    // error code is left open here.
    auto folder = resolve_format(LogFormat::auto_, FileSource{dir.path()}, 2024);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().path, dir.path());
    // Nothing is read for a chosen format.
    EXPECT_EQ(resolve_format(LogFormat::json, FileSource{dir / "missing.log"}, 2024),
              LogFormat::json);
}

}  // namespace
}  // namespace loganalyze_formats_test
