// Reading curl's trailer and header dump into the response record, and curl's failures.

#include <gtest/gtest.h>

#include "core/http/response.hpp"

namespace http_response_test {
namespace {

using namespace vl;
using namespace vl::http;

// Same shape as the result of make_marker: 38 bytes. The hex escape ends at the V, which is not a
// hex digit.
const std::string kMarker = "\x1EVLWO0123456789abcdef0123456789abcdef|";

// The address is the ninth and last part, so a bar inside it, as in "?q=a|b", stays in the
// address. Parts that are missing or cannot be read become zero or empty without spoiling the
// others: a redirect count of 99999999999 does not fit 32 bits and gives 0, while the address
// after it is still read.
TEST(HttpWriteOut, SplitsAtTheLastMarkerIntoAtMostNineParts) {
    struct Case {
        const char* name;
        std::string output;
        std::string body;
        bool has_trailer;
        std::string url;
        std::uint32_t redirects;
        double total;
    } cases[] = {
        {"plain", "hello" + kMarker + "HTTP/1.1|0.1|0.2|0|0.3|0.4|2|127.0.0.1|http://x/a", "hello",
         true, "http://x/a", 2, 0.4},
        // The body may carry the marker itself; curl's trailer comes last.
        {"marker in body", "a" + kMarker + "b" + kMarker + "1.1|0|0|0|0|0,25|0|::1|http://x/?q=a|b",
         "a" + kMarker + "b", true, "http://x/?q=a|b", 0, 0.25},
        {"short trailer", "x" + kMarker + "1.1|0.5", "x", true, "", 0, 0},
        {"bad count", "x" + kMarker + "1.1|0|0|0|0|1|99999999999|ip|u", "x", true, "u", 0, 1},
        {"no marker", "only body", "only body", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto split = split_write_out(c.output, kMarker);
        EXPECT_EQ(split.body, c.body);
        ASSERT_EQ(split.trailer.has_value(), c.has_trailer);
        // The checks below dereference the trailer, which is absent when the output holds no
        // marker.
        if (!c.has_trailer) continue;
        EXPECT_EQ(split.trailer->url_effective, c.url);
        EXPECT_EQ(split.trailer->redirects, c.redirects);
        EXPECT_DOUBLE_EQ(split.trailer->total, c.total);
    }
}

// The comma counts as a decimal point, since a number may be printed in the form of the user's
// locale. Text that is no number gives 0 and no error.
TEST(HttpWriteOut, ReadsSecondsWithACommaAndRoundsMilliseconds) {
    EXPECT_DOUBLE_EQ(seconds(" 0,123 "), 0.123);
    EXPECT_DOUBLE_EQ(seconds("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(seconds("abc"), 0);
    EXPECT_DOUBLE_EQ(seconds(""), 0);
    // Takes seconds and gives milliseconds with three decimals: 0.0123456 s is 12.3456 ms, which
    // becomes 12.346.
    EXPECT_DOUBLE_EQ(round_ms(0.0123456), 12.346);
    EXPECT_DOUBLE_EQ(round_ms(0.0000005), 0.001);  // a half goes away from zero
}

// A status line opens a new block even without a blank line before it, as after "A: b". Lines with
// no colon or with an empty name are dropped.
TEST(HttpHeaderDump, ParsesBlocksFoldsAndSkipsNoise) {
    auto blocks = parse_header_blocks(
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 200 OK\r\nX-Folded: a\r\n  b\r\nno colon here\r\n: empty name\r\n"
        "Set-Cookie: 1\r\nSet-Cookie: 2\r\n\r\n"
        "HTTP/2 204\r\n  folded right after the status\r\nA: b\r\n"
        "HTTP/1.1 abc Bad\r\nIgnored: yes\r\n");
    // The "abc" status line opens no block, and the header after it is not added to the block
    // before.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].status, 100);
    EXPECT_EQ(blocks[1].reason, "OK");
    ASSERT_EQ(blocks[1].headers.size(), 3u);
    // The fold's line break and indent shrink to a single space.
    EXPECT_EQ(blocks[1].headers[0].second, "a b");
    EXPECT_EQ(blocks[1].headers[2].second, "2");
    EXPECT_EQ(blocks[2].version, "HTTP/2");
    EXPECT_EQ(blocks[2].reason, "");
    // The folded line directly after the status had no header to continue, so only "A: b" is left.
    ASSERT_EQ(blocks[2].headers.size(), 1u);
}

// The last answer becomes the record, the 301 and 302 become the redirect chain, and the 100 and
// the proxy's "Connection established" are left out. The first location header wins whatever its
// letter case; a redirect without one gets an empty string.
TEST(HttpResponse, BuildsTheRecordFromDumpAndTrailer) {
    WriteOut w;
    // Times count from the start of the request, so phases are differences: connectMs is 3 - 1 =
    // 2.0 and downloadMs is 12.3456 - 10 = 2.346 after rounding. The TLS time is not set, which
    // gives null.
    w.name_lookup = 0.001;
    w.connect = 0.003;
    w.start_transfer = 0.010;
    w.total = 0.0123456;
    w.redirects = 2;
    w.remote_ip = " 127.0.0.1 ";
    w.url_effective = " http://h/final ";
    struct Case {
        const char* name;
        std::string dump;
        std::optional<WriteOut> trailer;
        std::string json;
    } cases[] = {
        {"continue then ok", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\n",
         std::nullopt,
         R"({"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[{"name":"A","value":"1"}],"url":"http://h/","redirects":0,"redirectChain":[],"bodySize":5,"truncated":false,"timing":{"totalMs":1500.0,"dnsMs":null,"connectMs":null,"tlsMs":null,"ttfbMs":null,"downloadMs":null}})"},
        {"redirects",
         "HTTP/1.1 301 Moved\r\nlocation: /b\r\nLocation: /ignored\r\n\r\n"
         "HTTP/1.1 302 Found\r\n\r\nHTTP/1.1 200 Connection established\r\n\r\n"
         "HTTP/2 200\r\n\r\n",
         w,
         R"({"status":200,"statusText":"","httpVersion":"HTTP/2","headers":[],"url":"http://h/final","redirects":2,"redirectChain":[{"status":301,"location":"/b"},{"status":302,"location":""}],"bodySize":5,"truncated":false,"timing":{"totalMs":12.346,"dnsMs":1.0,"connectMs":2.0,"tlsMs":null,"ttfbMs":10.0,"downloadMs":2.346},"remoteAddress":"127.0.0.1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a trailer the address passed in is reported, the 1.5 seconds become a totalMs of
        // 1500.0, the other times are null and remoteAddress is left out.
        auto r = build_response(c.dump, c.trailer, "http://h/", 5, false, 1.5);
        ASSERT_TRUE(r.has_value());
        // Comparing the text makes the order of the keys part of the check.
        EXPECT_EQ(r->dump(), c.json);
    }
    // An empty dump and one with nothing but 1xx answers are both errors, because neither holds a
    // final status.
    for (std::string dump : {"", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\n"}) {
        auto r = build_response(dump, std::nullopt, "http://h/", 0, false, 0);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), VlError(ErrorCode::io, "the server sent no answer"));
    }
}

// A known exit code gives a fixed message with curl's own text in brackets, when there is some.
// For code 22 curl's text stands alone, or "the request failed" if it is empty. When `normal` is
// false the result rests on the error text and not on the code.
TEST(HttpCurlError, MapsExitCodesToPlainMessages) {
    struct Case {
        bool normal;
        int code;
        std::string stderr_text;
        VlError expected;
    } cases[] = {
        {true,
         6,
         "curl: (6) Could not resolve host: x\n",
         {ErrorCode::notFound, "could not resolve the host (Could not resolve host: x)"}},
        {true, 6, "", {ErrorCode::notFound, "could not resolve the host"}},
        {true,
         28,
         "progress\ncurl: (28) Operation timed out",
         {ErrorCode::cancelled, "the request timed out (Operation timed out)"}},
        {true, 60, "", {ErrorCode::io, "the server's certificate is not trusted"}},
        {true,
         22,
         "curl: (22) The requested URL returned error: 404",
         {ErrorCode::io, "The requested URL returned error: 404"}},
        {true, 22, "", {ErrorCode::io, "the request failed"}},
        {false, 9, "", {ErrorCode::io, "the request failed"}},
        {false, 7, "killed", {ErrorCode::io, "killed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(curl_error(c.normal, c.code, c.stderr_text), c.expected);
    }
    // The prefix and the blanks after it go. In the next case the brackets hold no number, so the
    // text is kept whole.
    EXPECT_EQ(curl_message("curl: (35)   spaced"), "spaced");
    EXPECT_EQ(curl_message("(x) not a code"), "(x) not a code");
}

}  // namespace
}  // namespace http_response_test
