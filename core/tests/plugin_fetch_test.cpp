// The plugin fetch's pure rules: the request checks, the host of a URL, the limits and the curl
// configuration, the response head out of curl's header dump, and the transfer errors.

#include "core/store/plugin_fetch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plugin_fetch_test {
namespace {

using namespace vl;
using namespace vl::plugins;

// Feeds fixed requests, URLs, JSON texts, header dumps and curl exit codes to the fetch rules and
// compares what comes back, in many places down to the exact message. Requests start from get(), a
// GET with a ten-second timeout, and a case then changes just the fields it is about. Where a
// table of cases shares one loop body, SCOPED_TRACE puts the row into the failure output. The
// tests share no state, so they can run alone or in any order.
HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    r.method = "GET";
    r.timeout_ms = 10'000;
    return r;
}

// Folds a Status into one string, "ok" or the error's message, so that a table can hold accepted
// and refused requests in the same column.
std::string message(const Status& s) {
    return s ? std::string("ok") : s.error().message;
}

// Limits are tested in pairs, the last accepted size next to the first refused one: 8192 and 8193
// address bytes, 16 and 17 method letters, 100 and 101 headers. A changed limit therefore fails on
// one side or the other.
TEST(PluginFetchRules, RefusesAddressesMethodsAndHeadersWithTheirMessages) {
    const std::string base = "http://example.com/";
    struct Case {
        const char* what;
        HttpRequest request;
        std::string expected;
    };
    // Takes the request by value and returns the changed copy, which lets a table row build its
    // request inside the initializer without named variables.
    auto with = [](HttpRequest r, auto change) {
        change(r);
        return r;
    };
    auto headers = [&](std::vector<HttpHeader> h) {
        return with(get(base), [&](HttpRequest& r) { r.headers = std::move(h); });
    };
    auto method = [&](std::string m) {
        return with(get(base), [&](HttpRequest& r) { r.method = std::move(m); });
    };
    // The base is 19 bytes long, so 8173 letters are added and the address has exactly 8192 bytes.
    // The next row appends one more letter to cross the limit.
    const std::string fill8192 = base + std::string(8192 - base.size(), 'a');
    // The NUL row passes its length, 2, because a string built from the plain literal would stop
    // at the NUL and hold the valid value "1". Lower-case "get" is expected to be refused, not
    // turned into GET, while sixteen times X passes: a method is judged by its form and by the
    // forbidden names, not by a list of known ones.
    const Case cases[] = {
        {"capital scheme", get("HTTPS://Example.com/x"), "ok"},
        {"ftp", get("ftp://example.com/"), "only http and https addresses can be fetched"},
        {"empty", get(""), "only http and https addresses can be fetched"},
        {"8192 bytes", get(fill8192), "ok"},
        {"8193 bytes", get(fill8192 + "a"), "invalid address"},
        {"space", get("http://example.com/a b"), "invalid address"},
        {"tab", get("http://example.com/a\tb"), "invalid address"},
        {"U+00A0", get("http://example.com/a\u00A0b"), "invalid address"},
        {"DEL", get("http://example.com/a\x7F"), "invalid address"},
        {"user", get("http://user@example.com/"), "invalid address"},
        {"user and password", get("http://u:p@example.com/"), "invalid address"},
        {"underscore", get("http://a_b.example.com/"), "invalid address"},
        {"percent", get("http://a%41.example.com/"), "invalid address"},
        {"empty label", get("http://a..example.com/"), "invalid address"},
        {"six-digit port", get("http://example.com:123456/"), "invalid address"},
        {"colon without port", get("http://example.com:/"), "invalid address"},
        {"backslash", get("http://example.com\\@evil.com/"), "invalid address"},
        {"IPv6 with port", get("http://[::1]:8080/"), "ok"},
        {"host differing in case",
         with(get("http://Example.COM/"), [](HttpRequest& r) { r.host = "EXAMPLE.com"; }), "ok"},
        {"other host", with(get(base), [](HttpRequest& r) { r.host = "Other.com"; }),
         "the address does not lead to Other.com"},
        {"get", method("get"), "invalid method: get"},
        {"GET1", method("GET1"), "invalid method: GET1"},
        {"empty method", method(""), "invalid method: "},
        {"16 letters", method(std::string(16, 'X')), "ok"},
        {"17 letters", method(std::string(17, 'X')), "invalid method: " + std::string(17, 'X')},
        {"TRACE", method("TRACE"), "method TRACE is not allowed"},
        {"CONNECT", method("CONNECT"), "method CONNECT is not allowed"},
        {"100 headers", headers(std::vector<HttpHeader>(100, {"X-A", "1"})), "ok"},
        {"101 headers", headers(std::vector<HttpHeader>(101, {"X-A", "1"})), "too many headers"},
        {"Cookie", headers({{"Cookie", "a=1"}}), "header Cookie cannot be set"},
        {"Sec-Fetch-Mode", headers({{"Sec-Fetch-Mode", "cors"}}),
         "header Sec-Fetch-Mode cannot be set"},
        {"Proxy-Authorization", headers({{"Proxy-Authorization", "x"}}),
         "header Proxy-Authorization cannot be set"},
        {"TE", headers({{"TE", "trailers"}}), "header TE cannot be set"},
        {"Keep-Alive", headers({{"Keep-Alive", "1"}}), "header Keep-Alive cannot be set"},
        {"name with space", headers({{"X A", "1"}}), "invalid header: X A"},
        {"value with LF", headers({{"X-A", "1\n2"}}), "invalid header: X-A"},
        {"value with NUL", headers({{"X-A", std::string("1\0", 2)}}), "invalid header: X-A"},
        {"value too long", headers({{"X-A", std::string(8193, 'v')}}), "invalid header: X-A"},
        // A bad header before a forbidden one decides.
        {"first fault wins", headers({{"X A", "1"}, {"Cookie", "1"}}), "invalid header: X A"},
        {"allowed names",
         headers({{"User-Agent", "me"}, {"Authorization", "Bearer t"}, {"Range", "bytes=0-1"}}),
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = validate_request(c.request);
        EXPECT_EQ(message(s), c.expected);
        // An accepted Status holds no error to look at, so code and path are checked for refusals
        // alone. A refused request concerns no file, hence the empty path.
        if (!s) {
            EXPECT_EQ(s.error().code, ErrorCode::invalidInput);
            EXPECT_FALSE(s.error().path);
        }
    }
}

TEST(PluginFetchRules, FindsTheHostOfAUrl) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"HTTP://WWW.Example.COM:8080/Path?q=1#frag", "www.example.com"},
        {"http://[::1]:8080/", "[::1]"},
        {"https://[2001:DB8::1]/", "[2001:db8::1]"},
        {"http://example.com./", "example.com."},
        {"http://example.com?x", "example.com"},
        {"http://example.com#x", "example.com"},
        {"http://127.0.0.1:65535", "127.0.0.1"},
        {"http://[]/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http://[::g]/", std::nullopt},
        {"http://[::1]x/", std::nullopt},
        {"http://./", std::nullopt},
        {"http:///path", std::nullopt},
        {"http://exa mple.com/", std::nullopt},
        {"http://bücher.de/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& [url, host] : cases) {
        SCOPED_TRACE(url);
        // Both sides are optionals, so a row with nullopt passes only if no host at all was found;
        // an empty string would fail.
        EXPECT_EQ(url_host(url), host);
    }
}

// Strict applies to required keys and to types. An unknown key such as "extra" is ignored, a null
// host counts as none given, and absent headers become an empty list.
TEST(PluginFetchRules, ReadsTheRequestStrictly) {
    auto ok = read_request(nlohmann::json::parse(
        R"({"url":"http://a/","method":"GET","timeoutMs":5,"host":null,"extra":1})"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->headers.empty());
    EXPECT_FALSE(ok->host);
    EXPECT_FALSE(ok->max_bytes);
    auto full = read_request(nlohmann::json::parse(
        R"({"url":"http://a/","host":"a","method":"POST","headers":[{"name":"X","value":""}],
            "timeoutMs":5,"maxBytes":0})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->host, "a");
    ASSERT_EQ(full->headers.size(), 1u);
    // A limit of 0 has to arrive as a present 0. Were it read as "not given", the optional would
    // be empty and this comparison would fail.
    EXPECT_EQ(full->max_bytes, 0u);

    // The row with -1 makes sure that a negative timeout is refused and not wrapped into a huge
    // unsigned number.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"url":"http://a/","method":"GET"})", "missing key `timeoutMs`"},
        {R"({"method":"GET","timeoutMs":1})", "missing key `url`"},
        {R"({"url":"http://a/","method":"GET","timeoutMs":-1})", "expected a whole number"},
        {R"({"url":"http://a/","method":"GET","timeoutMs":1,"headers":{}})",
         "expected an array, got an object"},
        {R"({"url":"http://a/","method":"GET","timeoutMs":1,"headers":[{"name":"X"}]})",
         "missing key `value`"},
    };
    for (const auto& [text, expected] : bad) {
        SCOPED_TRACE(text);
        auto r = read_request(nlohmann::json::parse(text));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput);
        // Only a part of the message is compared, so the text around it is free to change; the
        // whole message is printed on failure.
        EXPECT_NE(r.error().message.find(expected), std::string::npos) << r.error().message;
    }
}

TEST(PluginFetchRules, DerivesLimitsAndWritesTheConfiguration) {
    // In order: the largest response in bytes (64 MiB), the longest time budget in milliseconds,
    // and the stall limit in seconds, where 0 means none.
    const FetchLimits plugin{67'108'864, 120'000, 0};
    // The budget is the timeout held between 1000 ms and the plugin's 120'000 ms. The exit wait
    // adds 5000 ms to the timeout with the upper bound applied but not the lower one: 999 gives
    // 5999, not 6000, and 500'000 gives 125'000. For curl the budget is written in seconds with
    // three decimals, and the connect timeout in whole seconds from 1 to 30, so 1500 ms becomes
    // "1.500" and "1".
    struct Case {
        std::uint64_t timeout_ms;
        std::uint64_t budget;
        std::uint64_t exit_wait;
        const char* max_time;
        const char* connect;
    } cases[] = {
        {0, 1000, 5000, "1.000", "1"},
        {999, 1000, 5999, "1.000", "1"},
        {1500, 1500, 6500, "1.500", "1"},
        {90'500, 90'500, 95'500, "90.500", "30"},
        {500'000, 120'000, 125'000, "120.000", "30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        auto r = get("http://a/");
        r.timeout_ms = c.timeout_ms;
        EXPECT_EQ(time_budget_ms(r, plugin), c.budget);
        EXPECT_EQ(exit_wait_ms(r, plugin), c.exit_wait);
        const auto config = curl_config(r, false, "UA", plugin, "/dev/fd/4");
        // The search text includes the closing quote and the line break, so a longer value that
        // merely starts with the same digits does not match.
        EXPECT_NE(config.find(std::string("max-time = \"") + c.max_time + "\"\n"),
                  std::string::npos);
        EXPECT_NE(config.find(std::string("connect-timeout = \"") + c.connect + "\"\n"),
                  std::string::npos);
    }
    // The smaller of the two limits counts. Without max_bytes the plugin's 64 MiB hold, 10 lowers
    // them, and 2^40 cannot raise them.
    auto r = get("http://a/");
    EXPECT_EQ(byte_limit(r, plugin), 67'108'864u);
    r.max_bytes = 10;
    EXPECT_EQ(byte_limit(r, plugin), 10u);
    r.max_bytes = std::uint64_t{1} << 40;
    EXPECT_EQ(byte_limit(r, plugin), 67'108'864u);

    // A body goes out only if the method takes one and there is something to send: GET and HEAD
    // drop the "x", and POST with empty content sends nothing.
    EXPECT_FALSE(sends_body(get("http://a/"), "x"));
    auto head = get("http://a/");
    head.method = "HEAD";
    EXPECT_FALSE(sends_body(head, "x"));
    auto post = get("http://a/");
    post.method = "POST";
    EXPECT_FALSE(sends_body(post, ""));
    EXPECT_TRUE(sends_body(post, "x"));
}

// Compares the whole text, so an added, lost or moved option fails here. A deliberate change to
// the configuration has to be repeated in this string.
TEST(PluginFetchRules, ConfigurationHoldsEveryOptionInItsOrder) {
    auto r = get("http://Example.com/a?token=\"s\"");
    r.method = "PUT";
    r.headers = {{"Authorization", "Bearer t"}, {"X-Empty", ""}};
    // The timeout of 10'000 ms appears as "10.000" and "10", and the three limits passed below
    // supply 1000 bytes and 30 seconds. An empty header is written as "X-Empty;" because curl
    // takes a name with a colon and no value as an order to leave that header out. Quotes inside
    // the URL are escaped, or the value would end at the first of them. The request body is read
    // from standard input and the response body goes to standard output.
    const std::string expected =
        "silent\n"
        "show-error\n"
        "no-buffer\n"
        "globoff\n"
        "proto = \"=http,https\"\n"
        "max-redirs = \"0\"\n"
        "max-time = \"10.000\"\n"
        "connect-timeout = \"10\"\n"
        "max-filesize = \"1000\"\n"
        "dump-header = \"/dev/fd/4\"\n"
        "output = \"-\"\n"
        "speed-limit = \"1\"\n"
        "speed-time = \"30\"\n"
        "request = \"PUT\"\n"
        "header = \"Authorization: Bearer t\"\n"
        "header = \"X-Empty;\"\n"
        "user-agent = \"FennimarPlus/1\"\n"
        "data-binary = \"@-\"\n"
        "url = \"http://Example.com/a?token=\\\"s\\\"\"\n";
    EXPECT_EQ(curl_config(r, true, "FennimarPlus/1", {1000, 60'000, 30}, "/dev/fd/4"), expected);

    // HEAD, a given User-Agent and no stall limit; no body line without a body.
    auto h = get("http://a/");
    h.method = "HEAD";
    h.headers = {{"user-agent", "mine"}};
    const auto config = curl_config(h, false, "FennimarPlus/1", {1000, 60'000, 0}, "/dev/fd/4");
    // The three lines are searched as one piece, which also proves that nothing stands between
    // them. The given header is spelled in lower case, so finding it must not depend on case, or
    // the default User-Agent would be added as well.
    EXPECT_NE(config.find("\nhead\nheader = \"user-agent: mine\"\nurl = "), std::string::npos)
        << config;
    // The text "user-agent = " includes the equals sign because the name alone does occur, inside
    // the header line. No request line is expected either: the head option already sets the
    // method, and it tells curl not to wait for a body.
    for (const char* absent : {"speed-", "user-agent = ", "data-binary", "request"})
        EXPECT_EQ(config.find(absent), std::string::npos) << absent;
}

// With interim responses the dump holds several heads one after another, and the last block that
// starts as an HTTP head gives the result. Line ends may be CRLF or a bare LF, and the blank line
// after the last head may be absent.
TEST(PluginFetchRules, ReadsTheFinalResponseHead) {
    struct Case {
        const char* what;
        std::string dump;
        std::optional<int> status;
        // The reason phrase if status is set, otherwise the expected error message, which quotes
        // the status line without its line end.
        std::string text_or_error;
    } cases[] = {
        {"after 100 Continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\n", 200,
         "OK"},
        {"HTTP/2 without reason", "HTTP/2 204\r\n\r\n", 204, ""},
        {"plus sign", "HTTP/1.1 +200 OK\r\n\r\n", 200, "OK"},
        {"two words", "HTTP/1.1 404 Not Found\n\n", 404, "Not Found"},
        {"letters O", "HTTP/1.1 2OO OK\r\n\r\n", std::nullopt,
         "invalid status line: HTTP/1.1 2OO OK"},
        {"negative", "HTTP/1.1 -1 Bad\r\n", std::nullopt, "invalid status line: HTTP/1.1 -1 Bad"},
        {"too big", "HTTP/1.1 70000 Big\r\n", std::nullopt,
         "invalid status line: HTTP/1.1 70000 Big"},
        {"two spaces", "HTTP/1.1  200\r\n", std::nullopt, "invalid status line: HTTP/1.1  200"},
        {"no space", "HTTP/1.1\r\n", std::nullopt, "invalid status line: HTTP/1.1"},
        {"empty", "", std::nullopt, "no response from the server"},
        {"no HTTP block", "garbage\r\n\r\nmore\r\n", std::nullopt, "no response from the server"},
        // Only the final head decides, even when an earlier one is unreadable.
        {"bad interim head", "HTTP/1.1 1x0 Huh\r\n\r\nHTTP/1.1 201 Created\r\n\r\n", 201,
         "Created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto head = parse_header_dump(c.dump, "http://u/");
        // Stops the test on a mismatch, because the branches below read either the head or the
        // error, and only one of them exists.
        ASSERT_EQ(head.has_value(), c.status.has_value());
        if (head) {
            EXPECT_EQ(head->status, *c.status);
            EXPECT_EQ(head->status_text, c.text_or_error);
            EXPECT_EQ(head->url, "http://u/");
        } else {
            EXPECT_EQ(head.error(), VlError(ErrorCode::io, c.text_or_error));
        }
    }

    // X-Interim belongs to the 100 head and must not show up. The line without a colon and the one
    // with an empty name are dropped without failing the rest. A repeated name stays twice and in
    // order, spaces around a value are cut, and a line is split at its first colon, so "<a:b>"
    // stays whole.
    const std::string crlf =
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: a=1\r\n"
        "no colon here\r\n"
        ": empty name\r\n"
        "Set-Cookie: b=2\r\n"
        "X-Pad:   spaced value  \r\n"
        "Link: <a:b>\r\n\r\n";
    std::string lf = crlf;
    // Erasing one character at the match removes the CR and leaves the LF. Each round shortens the
    // text by one pair, so the loop ends when none is left.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    for (const auto& dump : {crlf, lf}) {
        auto head = parse_header_dump(dump, "http://u/");
        ASSERT_TRUE(head);
        const std::vector<HttpHeader> expected = {{"Set-Cookie", "a=1"},
                                                  {"Set-Cookie", "b=2"},
                                                  {"X-Pad", "spaced value"},
                                                  {"Link", "<a:b>"}};
        // Has to stop the test on a difference, since the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(head->headers.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(head->headers[i].name, expected[i].name);
            EXPECT_EQ(head->headers[i].value, expected[i].value);
        }
        // The order of the keys is part of the check. A plain nlohmann::json sorts its keys and
        // would put "headers" before "status", so head_json needs a type that keeps insertion
        // order.
        EXPECT_EQ(
            head_json(*head).dump(),
            R"({"status":200,"statusText":"OK","headers":[{"name":"Set-Cookie","value":"a=1"},{"name":"Set-Cookie","value":"b=2"},{"name":"X-Pad","value":"spaced value"},{"name":"Link","value":"<a:b>"}],"url":"http://u/"})");
    }
}

// A known exit code gives a fixed message whatever curl printed, as the row for code 7 shows. For
// other codes curl's own text is used, trimmed and without its "curl: (18) " prefix. If the
// brackets hold no number, only "curl: " is cut, which leaves "(x) y". Blank text falls back to a
// general message.
TEST(PluginFetchRules, TurnsCurlFailuresIntoErrors) {
    constexpr std::uint64_t k64MiB = 67'108'864;
    struct Case {
        bool exited;
        int code;
        const char* text;
        // Needed only for the size error, whose message names the limit in MB, rounded up:
        // 1'048'577 bytes are one more than 1 MB and read as 2 MB.
        std::uint64_t limit;
        VlError expected;
    } cases[] = {
        {true, 5, "", k64MiB, {ErrorCode::notFound, "could not resolve the proxy"}},
        {true, 6, "curl: (6) x", k64MiB, {ErrorCode::notFound, "could not resolve the host"}},
        {true, 7, "curl: (7) anything", k64MiB, {ErrorCode::io, "could not connect to the server"}},
        {true, 28, "", k64MiB, {ErrorCode::cancelled, "the request timed out"}},
        {true,
         35,
         "",
         k64MiB,
         {ErrorCode::io, "a secure connection to the server could not be made"}},
        {true, 52, "", k64MiB, {ErrorCode::io, "the server sent no answer"}},
        {true, 56, "", k64MiB, {ErrorCode::io, "the connection to the server broke off"}},
        {true, 60, "", k64MiB, {ErrorCode::io, "the server's certificate is not trusted"}},
        {true, 63, "", k64MiB, {ErrorCode::tooLarge, "the response is larger than 64 MB"}},
        {true, 63, "", 1'048'577, {ErrorCode::tooLarge, "the response is larger than 2 MB"}},
        {true, 18, "curl: (18) transfer closed\n", k64MiB, {ErrorCode::io, "transfer closed"}},
        {true, 3, "curl: (x) y", k64MiB, {ErrorCode::io, "(x) y"}},
        {true, 3, " \n\t ", k64MiB, {ErrorCode::io, "the request failed"}},
        // Ended by a signal: no table entry applies, whatever the number.
        {false, 7, "", k64MiB, {ErrorCode::io, "the request failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(curl_error(c.exited, c.code, c.text, c.limit), c.expected);
    }
    // The two ends of rounding up: nothing stays 0, and a single byte already counts as 1 MB.
    EXPECT_EQ(too_large(0).message, "the response is larger than 0 MB");
    EXPECT_EQ(too_large(1).message, "the response is larger than 1 MB");
    // Shares its code with the timeout above, so only the message tells the two apart.
    EXPECT_EQ(fetch_cancelled(), VlError(ErrorCode::cancelled, "the download was cancelled"));
}

}  // namespace
}  // namespace plugin_fetch_test
