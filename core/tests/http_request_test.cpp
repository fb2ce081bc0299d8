// Reading and checking HTTP client requests, and the curl configuration they become.

#include <gtest/gtest.h>

#include "core/http/request.hpp"

namespace http_request_test {
namespace {

using namespace vl;
using namespace vl::http;

// Fields not set here keep their defaults, and the golden texts below rely on them: redirects are
// not followed, certificates are checked and decompression is on. The 30'000 ms timeout is what
// shows up there as "30.000".
Request base(std::string url = "http://127.0.0.1:8080/x", std::string method = "GET") {
    Request r;
    r.url = std::move(url);
    r.method = std::move(method);
    r.timeout_ms = 30'000;
    return r;
}

// Order matters as much as the verdict: the ftp address of over 70'000 bytes breaks both the
// scheme and the length rule and must report the scheme. The "too long" address is 9 + 65'528 =
// 65'537 bytes. For header values both sides of the edge are pinned: 65'536 bytes pass and 65'537
// fail. The NUL case gives its length explicitly, because a plain literal would end at the NUL.
TEST(HttpRequestCheck, FirstFailingCheckWins) {
    auto with_header = [](std::string name, std::string value) {
        Request r = base();
        r.headers.push_back({std::move(name), std::move(value)});
        return r;
    };
    Request many = base();
    many.headers.assign(501, {"A", "b"});
    struct Case {
        const char* name;
        Request request;
        std::string message;  // empty: passes
    } cases[] = {
        {"capital scheme", base("HTTPS://example.com/"), ""},
        {"ftp", base("ftp://x"), "only http:// and https:// addresses can be requested"},
        {"no host", base("http://"), "the address has no host"},
        {"third slash", base("http:///x"), "the address has no host"},
        {"space", base("http://a b/"), "invalid address"},
        {"tab", base("http://a\tb/"), "invalid address"},
        {"no-break space",
         base("http://a\xC2\xA0"
              "b/"),
         "invalid address"},
        {"too long", base("http://a/" + std::string(65'528, 'x')), "invalid address"},
        {"scheme before length", base("ftp://" + std::string(70'000, 'x')),
         "only http:// and https:// addresses can be requested"},
        {"trailing blank method", base("http://a/", "GET "), "invalid method: GET "},
        {"33 byte method", base("http://a/", std::string(33, 'A')),
         "invalid method: " + std::string(33, 'A')},
        {"lower-case get", base("http://a/", "get"), ""},
        {"many headers", many, "too many headers"},
        {"bad header name", with_header("X Y", "v"), "invalid header name: X Y"},
        {"newline in value", with_header("X", "a\nb"), "invalid value of header X"},
        {"NUL in value", with_header("X", std::string("a\0b", 3)), "invalid value of header X"},
        {"largest value", with_header("X", std::string(65'536, 'v')), ""},
        {"value too long", with_header("X", std::string(65'537, 'v')), "invalid value of header X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = validate(c.request);
        if (c.message.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // touched for a request that passed.
            EXPECT_TRUE(r.has_value()) << r.error().message;
        } else {
            // ASSERT rather than EXPECT, because the next line reads error(), which exists only
            // when there is no value.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), VlError::invalid_input(c.message));
        }
    }
    // These are the punctuation characters HTTP permits in a token, next to letters and digits. A
    // colon would end a header name early, and bytes outside ASCII are refused.
    EXPECT_TRUE(is_token("X-Custom_1!#$%&'*+.^`|~"));
    EXPECT_FALSE(is_token(""));
    EXPECT_FALSE(is_token("a:b"));
    EXPECT_FALSE(is_token("\xC3\xA9"));
}

// Strict about required keys and number ranges, but lenient elsewhere: the unknown key `extra` is
// ignored, and a null `maxRedirects` reads the same as a missing one.
TEST(HttpRequestCheck, ReadsTheJsonRecordStrictly) {
    auto ok = read_request(nlohmann::json::parse(
        R"({"url":"http://a/","method":"GET","followRedirects":true,"timeoutMs":5,"verifyTls":false,
            "headers":[{"name":"A","value":"b"}],"maxRedirects":null,"extra":1})"));
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    // The record has no `decompress` key, so this is the default.
    EXPECT_TRUE(ok->decompress);
    EXPECT_FALSE(ok->max_redirects.has_value());
    EXPECT_EQ(ok->headers.size(), 1u);
    struct Case {
        const char* json;
        std::string message;
    } cases[] = {
        {R"({"method":"GET","followRedirects":true,"timeoutMs":5,"verifyTls":true})",
         "missing key `url`"},
        {R"({"url":"u","method":"GET","followRedirects":true,"verifyTls":true})",
         "missing key `timeoutMs`"},
        {R"({"url":"u","method":"GET","followRedirects":true,"timeoutMs":-1,"verifyTls":true})",
         "expected a whole number 0 or more, got the number -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The texts are well-formed JSON, so the errors come from read_request. The -1 must be
        // refused and not wrap round to a huge unsigned timeout.
        auto r = read_request(nlohmann::json::parse(c.json));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// The transfer limit is the timeout held between 100 and 3'600'000 ms, with 0 giving the full
// hour. The connect limit is that result capped at 60'000 ms, so a timeout of 4'000'000 gives
// 3'600'000 and 60'000.
TEST(HttpRequestLimits, FollowTheRequest) {
    struct Case {
        std::uint64_t timeout;
        std::uint64_t transfer, connect, exit_wait;
    } cases[] = {
        {0, 3'600'000, 60'000, 3'605'000},
        {50, 100, 100, 6'000},
        {1'000, 1'000, 1'000, 6'000},
        {30'000, 30'000, 30'000, 35'000},
        {4'000'000, 3'600'000, 60'000, 3'605'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        Request r = base();
        r.timeout_ms = c.timeout;
        EXPECT_EQ(transfer_limit_ms(r), c.transfer);
        EXPECT_EQ(connect_limit_ms(r), c.connect);
        // The wait is 5'000 ms more than the transfer limit, except that a very short limit does
        // not shrink it further: 100 and 1'000 both give 6'000.
        EXPECT_EQ(exit_wait_ms(r), c.exit_wait);
    }
    Request r = base();
    // With no max_bytes the limit is 50 MiB (50 * 1024 * 1024). Given values are held between 1
    // byte and 256 MiB, so 0 does not mean unlimited.
    EXPECT_EQ(body_limit(r), 52'428'800u);
    r.max_bytes = 0;
    EXPECT_EQ(body_limit(r), 1u);
    r.max_bytes = 1'000'000'000'000ull;
    EXPECT_EQ(body_limit(r), 268'435'456u);
    EXPECT_EQ(redirect_limit(r), 10u);
    r.max_redirects = 500;
    EXPECT_EQ(redirect_limit(r), 50u);
    // An explicit 0 stays 0 and is not taken for "not set", which would give 10.
    r.max_redirects = 0;
    EXPECT_EQ(redirect_limit(r), 0u);
}

// The whole text is compared, so the order of the options is fixed too. A change to curl_config
// that only moves a line fails here.
TEST(HttpCurlConfig, WritesTheGoldenText) {
    const RunContext ctx{"/dev/fd/4", "\x1EVLWOm|", "FennimarPlus/1.2.3"};
    // The part shared by the cases. Headers go to their own descriptor, while the body and then
    // the write-out text both go to standard output; the marker in front of the write-out is what
    // lets the reader tell them apart. globoff keeps curl from expanding brackets and braces in
    // the address.
    const std::string head =
        "silent\nshow-error\ngloboff\nno-buffer\nproto = \"=http,https\"\n"
        "dump-header = \"/dev/fd/4\"\noutput = \"-\"\n"
        "write-out = \"\x1EVLWOm|%{http_version}|%{time_namelookup}|%{time_connect}|"
        "%{time_appconnect}|%{time_starttransfer}|%{time_total}|%{num_redirects}|%{remote_ip}|"
        "%{url_effective}\"\n";

    // 50 ms is raised to the 100 ms minimum and written in seconds as "0.100". Without decompress
    // the `compressed` line is left out.
    Request get = base();
    get.timeout_ms = 50;
    get.decompress = false;

    // Values that could upset the config syntax. Quote, backslash and tab are escaped, and the @
    // stays behind the header name, so curl does not take it for a file to read. An empty value is
    // written as "X-Empty;" because curl treats "X-Empty:" as a request to drop the header. The
    // caller's USER-AGENT and content-TYPE suppress the default lines whatever their letter case.
    Request hostile = base("http://h/p", "POST");
    hostile.follow_redirects = true;
    hostile.verify_tls = false;
    hostile.headers = {{"Authorization", "Bearer a\"b\\c\td"},
                       {"X-At", "@/etc/passwd"},
                       {"X-Empty", ""},
                       {"USER-AGENT", "mine"},
                       {"content-TYPE", "text/plain"}};

    Request head_req = base("http://h/", "HEAD");
    // Methods are matched by exact case: "get" is not the plain GET curl sends by itself, so it is
    // written out as a request line.
    Request odd = base("http://h/", "get");
    struct Case {
        const char* name;
        Request request;
        bool body;
        std::string tail;
    } cases[] = {
        {"get, timeout 50", get, false,
         "max-time = \"0.100\"\nconnect-timeout = \"0.100\"\n"
         "user-agent = \"FennimarPlus/1.2.3\"\nurl = \"http://127.0.0.1:8080/x\"\n"},
        {"hostile headers with a body", hostile, true,
         "max-time = \"30.000\"\nconnect-timeout = \"30.000\"\nlocation\nmax-redirs = \"10\"\n"
         "proto-redir = \"=http,https\"\ninsecure\ncompressed\n"
         "header = \"Authorization: Bearer a\\\"b\\\\c\\td\"\n"
         "header = \"X-At: @/etc/passwd\"\nheader = \"X-Empty;\"\n"
         "header = \"USER-AGENT: mine\"\nheader = \"content-TYPE: text/plain\"\n"
         "header = \"Expect:\"\ndata-binary = \"@-\"\nurl = \"http://h/p\"\n"},
        {"head", head_req, true,
         "max-time = \"30.000\"\nconnect-timeout = \"30.000\"\ncompressed\nhead\n"
         "user-agent = \"FennimarPlus/1.2.3\"\nheader = \"Content-Type:\"\nheader = \"Expect:\"\n"
         "data-binary = \"@-\"\nurl = \"http://h/\"\n"},
        {"lower-case get", odd, false,
         "max-time = \"30.000\"\nconnect-timeout = \"30.000\"\ncompressed\nrequest = \"get\"\n"
         "user-agent = \"FennimarPlus/1.2.3\"\nurl = \"http://h/\"\n"},
        {"get with a body", base("http://h/"), true,
         "max-time = \"30.000\"\nconnect-timeout = \"30.000\"\ncompressed\nrequest = \"GET\"\n"
         "user-agent = \"FennimarPlus/1.2.3\"\nheader = \"Content-Type:\"\nheader = \"Expect:\"\n"
         "data-binary = \"@-\"\nurl = \"http://h/\"\n"},
        {"post without a body", base("http://h/", "POST"), false,
         "max-time = \"30.000\"\nconnect-timeout = \"30.000\"\ncompressed\nrequest = \"POST\"\n"
         "user-agent = \"FennimarPlus/1.2.3\"\nurl = \"http://h/\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A request line appears where curl would otherwise pick another method: data-binary turns
        // a GET into a POST, and a POST without data would go out as GET. A POST with a body needs
        // none. With a body, the empty "Content-Type:" and "Expect:" headers remove the ones curl
        // would add.
        EXPECT_EQ(curl_config(c.request, c.body, ctx), head + c.tail);
    }
    // Line breaks become escapes, so a value cannot end its line and start another option.
    EXPECT_EQ(quote_config("a\r\n\v"), "\"a\\r\\n\\v\"");
    // curl honours -q only as the first argument; it skips the user's default config file.
    EXPECT_EQ(curl_args("/dev/fd/3"), (std::vector<std::string>{"-q", "--config", "/dev/fd/3"}));
    auto marker = make_marker();
    // One control byte, four letters, 32 further characters and the closing bar: 1 + 4 + 32 + 1 =
    // 38.
    EXPECT_EQ(marker.size(), 38u);
    EXPECT_TRUE(marker.starts_with("\x1EVLWO") && marker.ends_with("|"));
    EXPECT_NE(marker, make_marker());
}

}  // namespace
}  // namespace http_request_test
