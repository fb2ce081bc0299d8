// plugin_fetch and the fetch engine under it, with the real curl against loopback HTTP and HTTPS
// servers started here (a CA of their own through CURL_CA_BUNDLE), and with stand-in curls
// first on the PATH that record what they were given. After every case no child is left and
// the temporary folder holds nothing new.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/services/http_fetch.hpp"
#include "app/tests/command_fixture.hpp"
#include "app/tests/http_test_support.hpp"
#include "core/app_info.hpp"
#include "core/random_hex.hpp"
#include "core/tests/build_bin.hpp"
#include "platform/spawn.hpp"

namespace plugin_fetch_test {
namespace {

using namespace vl;
using namespace vl::app;
using namespace vl::app::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// In order: the largest body in bytes (64 MiB), the longest time for a request in milliseconds,
// and the stall limit, which is 0 here and 1 in the stalled transfer test. A request may ask for
// less; one that asks for 500 seconds gets 120.
constexpr plugins::FetchLimits kPluginLimits{67'108'864, 120'000, 0};

// This process's children other than `except`, with their names.
std::vector<std::string> children(pid_t except) {
    // Each entry reads like "123 (curl)", so a new process with the name of an older one still
    // counts as different. A child that has ended but was not waited for is still in /proc and is
    // listed too. An except of -1 matches no process.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(e.path() / "stat");
        // The name in a stat line is wrapped in parentheses and may hold spaces and parentheses
        // itself. In "12 (a) b) S 7" just the last one ends the name; skipping it and a space
        // leaves the state "S" and the parent 7.
        const auto close = stat.rfind(')');
        // Processes can end between the listing and the read, so a stat text without a name is
        // skipped rather than treated as an error.
        if (close == std::string::npos || std::stoi(name) == except) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) out.push_back(stat.substr(0, close + 1));
    }
    return out;
}

// The counterpart of get_env: no value removes the variable. Saving with one and restoring with
// the other brings back an unset variable as unset, not as an empty string.
void set_env(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

std::optional<std::string> get_env(const char* name) {
    // The text is copied because the pointer from getenv may not outlast a later setenv of the
    // same name.
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// A folder of its own as TMPDIR for the whole test program: every case checks it stays empty.
class PrivateTmp {
  public:
    PrivateTmp() {
        // mkdtemp writes the chosen name into this array, so it has to be a writable copy and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vl-fetch-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        fs::create_directories(tmp());
        saved_ = get_env("TMPDIR");
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    ~PrivateTmp() {
        // The variable is put back before the folder goes, so TMPDIR does not point at a removed
        // path.
        set_env("TMPDIR", saved_);
        fs::remove_all(root_);
    }
    fs::path root() const { return root_; }
    fs::path tmp() const { return root_ / "tmp"; }
    bool tmp_empty() const { return fs::is_empty(tmp()); }

  private:
    fs::path root_;
    std::optional<std::string> saved_;
};

PrivateTmp* g_tmp = nullptr;
Servers* g_servers = nullptr;
// Children the test program had before this suite (another suite's display server, say).
std::vector<std::string> g_earlier_children;

// What each suite here sets up once: a private TMPDIR and, when asked, a CA and the servers.
void set_up_world(bool with_servers) {
    // Taken before the servers start, so that their process is not among the earlier children.
    // check_clean() leaves it out by its pid instead.
    g_earlier_children = children(-1);
    g_tmp = new PrivateTmp();
    // Loopback requests go straight to the server.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(proxy);
    if (!with_servers) return;
    // The order matters: the certificates need their folder, and the servers are given that folder
    // when they are built.
    fs::create_directories(g_tmp->root() / "certs");
    make_certificates(g_tmp->root() / "certs");
    g_servers = new Servers(g_tmp->root() / "certs");
}

void tear_down_world() {
    // The servers go first because their certificates are in the folder that deleting g_tmp
    // removes. Setting both to null lets the next suite start from a clean state.
    delete g_servers;
    g_servers = nullptr;
    delete g_tmp;
    g_tmp = nullptr;
}

fs::path ca(const char* which) {
    // Valid only between set_up_world() and tear_down_world(), since it reads through g_tmp.
    return g_tmp->root() / "certs" / which;
}

// Checks after each case that nothing is left behind.
class FetchCase {
  protected:
    static void check_clean() {
        // The server process is a child of this program as well and has to outlive the single
        // case, so it is excluded. What remains after the earlier children are removed was started
        // by the case.
        auto left = children(g_servers ? g_servers->pid() : -1);
        std::erase_if(left, [](const std::string& child) {
            return std::find(g_earlier_children.begin(), g_earlier_children.end(), child) != g_earlier_children.end();
        });
        // Compared with an empty list, not tested with empty(), so a failure prints the pid and
        // name of what was left.
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_TRUE(g_tmp->tmp_empty());
    }
};

class PluginFetchCommand : public vl::app::testing::CommandFixture, protected FetchCase {
  protected:
    static void SetUpTestSuite() { set_up_world(true); }
    static void TearDownTestSuite() { tear_down_world(); }
    void SetUp() override {
        // The pointer is tested before up() is called on it. If the servers did not start, the
        // case ends here instead of failing later with misleading transfer errors.
        ASSERT_TRUE(g_servers && g_servers->up());
        // Saved and set for each case because FailsWithTransferErrors changes the variable in its
        // loop. The real curl reads its trusted certificates from there.
        saved_bundle_ = get_env("CURL_CA_BUNDLE");
        ::setenv("CURL_CA_BUNDLE", ca("ca.pem").c_str(), 1);
    }
    void TearDown() override {
        set_env("CURL_CA_BUNDLE", saved_bundle_);
        check_clean();
    }

    static nlohmann::json request(std::string url, nlohmann::json extra = {}) {
        nlohmann::json r = {{"url", std::move(url)}, {"method", "GET"}, {"timeoutMs", 60'000}};
        // Keys in extra replace the defaults, so a case can pass its own method. The default
        // argument is a null value, which has no items and changes nothing.
        for (auto& [k, v] : extra.items()) r[k] = v;
        return r;
    }
    // Takes the header's text as it is, so a test can send JSON that a json object could not hold,
    // such as a key given twice. Without a value no header is sent.
    Outcome fetch_meta(std::optional<std::string> meta, std::optional<std::string> body = {}) {
        Call c;
        c.name = "plugin_fetch";
        c.body = std::move(body);
        if (meta) c.headers["x-vl-meta"] = percent_encode(*meta);
        return call_and_wait(dispatcher_, std::move(c));
    }
    Outcome fetch(const nlohmann::json& req, std::optional<std::string> body = {}) {
        return fetch_meta(req.dump(), std::move(body));
    }
    // Splits a reply into head and body. On an error it records the message as a failure and
    // returns an empty frame, so the comparisons after it still run.
    static Frame ok(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) ADD_FAILURE() << e->message;
        if (!std::holds_alternative<Reply>(o)) return {};
        return unframe(std::get<Reply>(o).bytes_view());
    }
    // The reverse of ok(): a success is the failure here, and a default error is returned so that
    // the caller can go on.
    static VlError error(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) return *e;
        ADD_FAILURE() << "expected an error";
        return {};
    }

    std::optional<std::string> saved_bundle_;
};

std::string header(const nlohmann::json& head, std::string_view name) {
    // The first match wins and the case of the letters counts. A missing header gives "(none)",
    // which lets a table state that no Location is expected.
    for (const auto& h : head["headers"])
        if (h["name"] == name) return h["value"];
    return "(none)";
}

TEST_F(PluginFetchCommand, AnswersEachResponseAsItCame) {
    struct Case {
        std::string url;
        const char* method;
        int status;
        const char* status_text;
        std::string body;
        const char* location;
    } cases[] = {
        {g_servers->http("/hello"), "GET", 200, "OK", "hello", "(none)"},
        {g_servers->https("/hello"), "GET", 200, "OK", "hello", "(none)"},
        {g_servers->http("/status/204"), "GET", 204, "No Content", "", "(none)"},
        {g_servers->http("/status/404"), "GET", 404, "Not Found", "status 404", "(none)"},
        {g_servers->https("/status/503"), "GET", 503, "Service Unavailable", "status 503",
         "(none)"},
        // Not followed: the redirect itself is the answer.
        {g_servers->http("/moved"), "GET", 301, "Moved Permanently", "moved", "/hello"},
        // The interim head is skipped.
        {g_servers->http("/continue"), "GET", 200, "OK", "after continue", "(none)"},
        // curl echoes a HEAD's head as its output: that is no body.
        {g_servers->http("/hello"), "HEAD", 200, "OK", "", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method);
        auto f = ok(fetch(request(c.url, {{"method", c.method}})));
        EXPECT_EQ(f.head["status"], c.status);
        EXPECT_EQ(f.head["statusText"], c.status_text);
        EXPECT_EQ(f.head["url"], c.url);
        EXPECT_EQ(f.body, c.body);
        EXPECT_EQ(header(f.head, "Location"), c.location);
        EXPECT_TRUE(f.head_text.starts_with(R"({"status":)")) << f.head_text;
        // The positions are taken from the raw text of the head, because the order of its keys is
        // part of what is checked. Rising positions mean statusText, then headers, then url.
        const auto order = {f.head_text.find(R"("statusText")"), f.head_text.find(R"("headers")"),
                            f.head_text.find(R"("url")")};
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << f.head_text;
    }
    auto hello = ok(fetch(request(g_servers->http("/hello"))));
    EXPECT_EQ(header(hello.head, "X-Test"), "yes");
}

TEST_F(PluginFetchCommand, SendsTheRequestAsGiven) {
    // The length is given because the body holds a zero byte: six characters before it and three
    // after it make 10. Without the length the string would stop at the zero.
    const std::string body("a=1&b=\0two", 10);
    auto posted = ok(fetch(request(g_servers->http("/echo"),
                                   {{"method", "POST"},
                                    {"host", "127.0.0.1"},
                                    {"headers",
                                     {{{"name", "Authorization"}, {"value", "Bearer x\"y"}},
                                      {{"name", "X-Empty"}, {"value", ""}},
                                      {{"name", "Content-Type"}, {"value", "text/plain"}}}}}),
                           body));
    auto echo = nlohmann::json::parse(posted.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], body);
    // The quote inside the value has to survive the quoting of curl's configuration, through which
    // headers are handed over.
    EXPECT_EQ(echo["headers"]["Authorization"], "Bearer x\"y");
    // The header arrives with an empty value. It is neither dropped nor joined with the next one.
    EXPECT_EQ(echo["headers"]["X-Empty"], "");
    EXPECT_EQ(echo["headers"]["User-Agent"], "FennimarPlus/" + std::string(app_info::kVersion));

    // A GET's body is not sent; a User-Agent header replaces the program's own.
    auto got = ok(fetch(request(g_servers->http("/echo"),
                                {{"headers", {{{"name", "user-agent"}, {"value", "plugin/1"}}}}}),
                        "ignored"));
    auto echo_get = nlohmann::json::parse(got.body);
    EXPECT_EQ(echo_get["body"], "");
    // Looked up in the lower case the plugin used: the name reaches the server as it was given.
    EXPECT_EQ(echo_get["headers"]["user-agent"], "plugin/1");

    // Without a raw body the body is empty.
    auto bare = ok(fetch(request(g_servers->http("/echo"), {{"method", "PUT"}}), std::nullopt));
    EXPECT_EQ(nlohmann::json::parse(bare.body)["body"], "");
}

TEST_F(PluginFetchCommand, BoundsTheBody) {
    constexpr std::uint64_t kB = 1'048'577;  // just over 1 MiB: the message rounds up to 2 MB
    // Each size is tried with an announced length and in chunks, since those take different ways
    // to the same error. A limit of 0 still accepts an empty answer but refuses the five bytes of
    // /hello. With null the program's own limit of 64 MiB holds, so 3 MiB pass.
    struct Case {
        std::string route;
        nlohmann::json max_bytes;
        std::optional<std::size_t> answered;  // none: too large
        const char* too_large = "the response is larger than 2 MB";
    } cases[] = {
        {"/pattern?n=" + std::to_string(kB), kB, kB},
        {"/chunked?n=" + std::to_string(kB), kB, kB},
        // Announced: curl refuses it itself.
        {"/pattern?n=" + std::to_string(kB + 1), kB, std::nullopt},
        // Not announced: counted as it arrives.
        {"/chunked?n=" + std::to_string(kB + 1), kB, std::nullopt},
        {"/chunked?n=" + std::to_string(8 * kB), kB, std::nullopt},
        {"/status/204", 0, 0},
        {"/hello", 0, std::nullopt, "the response is larger than 0 MB"},
        {"/pattern?n=" + std::to_string(3 << 20), nullptr, std::size_t{3} << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        auto outcome = fetch(request(g_servers->http(c.route), {{"maxBytes", c.max_bytes}}));
        if (c.answered) {
            auto f = ok(outcome);
            EXPECT_EQ(f.body.size(), *c.answered);
            // The content is compared too, so a body of the right size with lost or repeated
            // pieces does not pass.
            EXPECT_TRUE(f.body == pattern(*c.answered) || c.route == "/status/204");
        } else {
            EXPECT_EQ(error(outcome), VlError(ErrorCode::tooLarge, c.too_large));
        }
    }
}

TEST_F(PluginFetchCommand, FailsWithTransferErrors) {
    // The bundle matters for the HTTPS row, where other.pem does not vouch for the server. Names
    // under .invalid are reserved and do not resolve, and nothing is expected to listen on port 1.
    struct Case {
        std::string url;
        const char* bundle;
        VlError expected;
    } cases[] = {
        {g_servers->https("/hello"),
         "other.pem",
         {ErrorCode::io, "the server's certificate is not trusted"}},
        {"http://nothing.invalid/", "ca.pem", {ErrorCode::notFound, "could not resolve the host"}},
        {"http://127.0.0.1:1/", "ca.pem", {ErrorCode::io, "could not connect to the server"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ::setenv("CURL_CA_BUNDLE", ca(c.bundle).c_str(), 1);
        EXPECT_EQ(error(fetch(request(c.url))), c.expected);
    }
    // Closed before the announced length: curl's own words, without its prefix.
    auto cut = error(fetch(request(g_servers->http("/short?n=10000"))));
    // The code is the general io, and the message is compared by its start because the rest holds
    // byte counts in curl's wording.
    EXPECT_EQ(cut.code, ErrorCode::io);
    EXPECT_TRUE(cut.message.starts_with("transfer closed")) << cut.message;
}

TEST_F(PluginFetchCommand, RefusesBadRequests) {
    EXPECT_EQ(error(fetch_meta(std::nullopt)), VlError::invalid_input("missing x-vl-meta header"));
    EXPECT_EQ(error(fetch_meta(std::nullopt, "body")),
              VlError::invalid_input("missing x-vl-meta header"));
    // Pairs of header text and a part of the expected message. The host row shows that an address
    // must lead to the host named beside it, and the last row that a zero byte in a header value
    // is refused.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"url":"http://a/","method":"GET","timeoutMs":1,"url":"http://b/"})",
         "key `url` is given twice"},
        {R"({"url":"http://a/","method":"GET"})",
         "plugin_fetch: argument meta: missing key `timeoutMs` at line 1 column 34"},
        {R"({"url":"ftp://a/","method":"GET","timeoutMs":1})",
         "only http and https addresses can be fetched"},
        {R"({"url":"http://a/","method":"get","timeoutMs":1})", "invalid method: get"},
        {R"({"url":"http://a/","host":"b","method":"GET","timeoutMs":1})",
         "the address does not lead to b"},
        {R"({"url":"http://a/","method":"GET","timeoutMs":1,"headers":[{"name":"X","value":"a\u0000b"}]})",
         "invalid header: X"},
    };
    for (const auto& [meta, message] : cases) {
        SCOPED_TRACE(meta);
        auto e = error(fetch_meta(meta));
        EXPECT_EQ(e.code, ErrorCode::invalidInput);
        // Searched for within the message, as some messages also carry a position in the JSON.
        EXPECT_NE(e.message.find(message), std::string::npos) << e.message;
    }
}

// The engine itself, as the plugin store calls it: progress, stall limit and cancel.
class HttpFetchEngine : public ::testing::Test, protected FetchCase {
  protected:
    static void SetUpTestSuite() { set_up_world(true); }
    static void TearDownTestSuite() { tear_down_world(); }
    void SetUp() override { ASSERT_TRUE(g_servers && g_servers->up()); }
    void TearDown() override { check_clean(); }

    static plugins::HttpRequest get(std::string url) {
        plugins::HttpRequest r;
        r.url = std::move(url);
        r.method = "GET";
        // Below the 120 seconds of kPluginLimits, so this value is the one that holds.
        r.timeout_ms = 60'000;
        return r;
    }
    // A new flag per call: one that has been set would cancel the next transfer before it starts.
    static CancelFlag flag() { return std::make_shared<std::atomic<bool>>(false); }
};

TEST_F(HttpFetchEngine, ReportsProgressAsTheBodyGrows) {
    // 5 MiB, sent once with an announced length and once in chunks. Both must give the same body
    // and differ just in whether a total is known.
    constexpr std::uint64_t kSize = 5 << 20;
    for (const char* route : {"/pattern", "/chunked"}) {
        SCOPED_TRACE(route);
        std::vector<plugins::FetchProgress> seen;
        auto reply = http_fetch_controlled(
            get(g_servers->http(std::string(route) + "?n=" + std::to_string(kSize))), "", "UA",
            kPluginLimits, flag(), [&](const plugins::FetchProgress& p) { seen.push_back(p); });
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_TRUE(reply->body_view() == pattern(kSize));
        ASSERT_FALSE(seen.empty());
        // Starts at the second report to compare it with the one before. The counts must strictly
        // rise, so the same count may not be reported twice.
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i].received, seen[i - 1].received);
        // The last report may fall short of the full size: the bytes that come after it are in the
        // reply without a report of their own.
        EXPECT_LE(seen.back().received, kSize);
        const bool announced = std::string_view(route) == "/pattern";
        for (const auto& p : seen)
            EXPECT_EQ(p.total, announced ? std::optional<std::uint64_t>(kSize) : std::nullopt);
    }
}

TEST_F(HttpFetchEngine, StopsAStalledTransfer) {
    auto reply = http_fetch_limited(get(g_servers->http("/slow")), "", "UA",
                                    {67'108'864, 120'000, 1}, flag());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), VlError(ErrorCode::cancelled, "the request timed out"));
}

TEST_F(HttpFetchEngine, KeepsTheTokenOffCommandLinesAndCancelsInFlight) {
    // Random for each run, so a match in some process's command line can come only from this
    // request. It is put in both the address and a header, the two places where a secret may
    // travel.
    const std::string token = "tok-" + random_hex(12);
    auto req = get(g_servers->http("/slow?key=" + token));
    req.headers = {{"Authorization", "Bearer " + token}};
    const auto cancel = flag();
    // The fetch blocks until it ends, so it runs on a thread of its own while this one looks at
    // the running curl and then cancels.
    auto done = std::async(std::launch::async, [&] {
        return http_fetch_limited(req, "", "UA", kPluginLimits, cancel);
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    pid_t curl = -1;
    while ((curl = running_curl()) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(curl, 0);
    for (const auto& e : fs::directory_iterator("/proc")) {
        // A process may vanish while /proc is being walked. With the error code exists() answers
        // false for it instead of throwing.
        std::error_code ec;
        if (!fs::exists(e.path() / "cmdline", ec)) continue;
        EXPECT_EQ(slurp(e.path() / "cmdline").find(token), std::string::npos) << e.path();
    }
    // The arguments are separated by zero bytes, so the literal needs its length of 27. The
    // address and the headers go through descriptor 3, which a process listing does not show. A
    // leading -q keeps curl from reading the user's own configuration.
    EXPECT_EQ(slurp("/proc/" + std::to_string(curl) + "/cmdline"),
              std::string("curl\0-q\0--config\0/dev/fd/3\0", 27));
    cancel->store(true);
    // Checked before get(), which would otherwise block for as long as a fetch that ignored the
    // cancel.
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    auto reply = done.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), VlError(ErrorCode::cancelled, "the download was cancelled"));
}

// Stand-in curls first on the PATH. Each records its arguments, its configuration and what its
// standard input is, then acts as its script says.
class PluginFetchFakeCurl : public ::testing::Test, protected FetchCase {
  protected:
    static void SetUpTestSuite() { set_up_world(false); }
    static void TearDownTestSuite() { tear_down_world(); }
    void SetUp() override {
        // A folder for each case, beside the watched TMPDIR and not in it, so records of one case
        // cannot be taken for those of another.
        dir_ = g_tmp->root() / ("fake-" + random_hex(6));
        fs::create_directories(dir_ / "bin");
        // The rest of the PATH stays behind the new folder, so other programs are still found and
        // just curl is replaced.
        saved_path_ = get_env("PATH");
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_.value_or("")).c_str(), 1);
    }
    void TearDown() override {
        set_env("PATH", saved_path_);
        fs::remove_all(dir_);
        check_clean();
    }
    // `act` runs after the recording, with the record folder as $R.
    void install(const std::string& act) {
        const fs::path script = dir_ / "bin" / "curl";
        // The stream is a temporary and closes at the end of this statement. That must happen
        // before the script is run, because Linux refuses to execute a file that is open for
        // writing.
        std::ofstream(script) << "#!/bin/sh\nR='" << dir_.string() << "'\n"
                              << R"(printf '%s\n' "$@" > "$R/args"
/bin/cat /dev/fd/3 > "$R/config"
/bin/readlink /proc/self/fd/0 > "$R/stdin"
)" << act;
        fs::permissions(script, fs::perms::owner_all);
    }
    // Answers 200 with the body "fake".
    void install_answering() {
        // Reads its input to the end before it answers, so a piped body is recorded whole. The
        // head goes to descriptor 4 and the body to standard output, as the real curl does with
        // the configuration it is given.
        install(R"(/bin/cat > "$R/body"
printf 'HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n' > /dev/fd/4
printf fake
)");
    }
    std::string recorded(const char* what) const { return slurp(dir_ / what); }
    bool started() const { return fs::exists(dir_ / "args"); }

    static plugins::HttpRequest request(std::string method, std::uint64_t timeout_ms) {
        plugins::HttpRequest r;
        r.url = "http://example.com/a?token=secret";
        r.method = std::move(method);
        r.timeout_ms = timeout_ms;
        return r;
    }
    static Result<FetchReply> run(const plugins::HttpRequest& r, std::string_view body = "",
                                  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false)) {
        return http_fetch_limited(r, body, "FennimarPlus/9.9.9", kPluginLimits, cancel);
    }

    fs::path dir_;
    std::optional<std::string> saved_path_;
};

TEST_F(PluginFetchFakeCurl, HandsEveryOptionOverInTheConfiguration) {
    install_answering();
    // 2500 ms become max-time 2.500, while the connect timeout is cut to whole seconds and gives
    // 2. The configuration is compared as a whole, order included, so a new or moved option has to
    // be entered here.
    auto r = request("GET", 2'500);
    r.headers = {{"Authorization", "Bearer secret"}, {"X-Empty", ""}};
    r.max_bytes = 1000;
    auto reply = run(r);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->body_view(), "fake");
    EXPECT_EQ(recorded("args"), "-q\n--config\n/dev/fd/3\n");
    EXPECT_EQ(recorded("config"),
              "silent\n"
              "show-error\n"
              "no-buffer\n"
              "globoff\n"
              "proto = \"=http,https\"\n"
              "max-redirs = \"0\"\n"
              "max-time = \"2.500\"\n"
              "connect-timeout = \"2\"\n"
              "max-filesize = \"1000\"\n"
              "dump-header = \"/dev/fd/4\"\n"
              "output = \"-\"\n"
              "request = \"GET\"\n"
              "header = \"Authorization: Bearer secret\"\n"
              "header = \"X-Empty;\"\n"
              "user-agent = \"FennimarPlus/9.9.9\"\n"
              "url = \"http://example.com/a?token=secret\"\n");

    // The time is raised to at least one second and lowered to at most 120; the connect timeout
    // follows it but stops at 30. So 0 gives 1.000 and 1, and 90500 gives 90.500 and 30.
    struct Case {
        std::uint64_t timeout_ms;
        const char* max_time;
        const char* connect;
    } cases[] = {{0, "1.000", "1"}, {90'500, "90.500", "30"}, {500'000, "120.000", "30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        ASSERT_TRUE(run(request("GET", c.timeout_ms)));
        const auto config = recorded("config");
        // The newline in front ties the match to the start of a line, so a longer option that ends
        // in the same words cannot match.
        EXPECT_NE(config.find(std::string("\nmax-time = \"") + c.max_time + "\"\n"),
                  std::string::npos)
            << config;
        EXPECT_NE(config.find(std::string("\nconnect-timeout = \"") + c.connect + "\"\n"),
                  std::string::npos)
            << config;
        EXPECT_NE(config.find("\nmax-filesize = \"67108864\"\n"), std::string::npos) << config;
    }
}

TEST_F(PluginFetchFakeCurl, SendsABodyOnlyWithAMethodThatCarriesOne) {
    install_answering();
    struct Case {
        const char* method;
        const char* body;
        bool piped;
    } cases[] = {
        {"HEAD", "x", false}, {"GET", "x", false}, {"POST", "", false}, {"POST", "payload", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " '" + c.body + "'");
        ASSERT_TRUE(run(request(c.method, 1000), c.body));
        const auto input = recorded("stdin");
        // The link behind standard input shows what curl was given: "pipe:[...]" when a body is
        // sent, /dev/null when there is none. Only a POST with a non-empty body gets a pipe.
        EXPECT_EQ(input.starts_with("pipe:"), c.piped) << input;
        if (!c.piped) {
            EXPECT_EQ(input, "/dev/null\n");
        }
        EXPECT_EQ(recorded("body"), c.piped ? c.body : "");
        EXPECT_EQ(recorded("config").find("data-binary") != std::string::npos, c.piped);
    }
}

TEST_F(PluginFetchFakeCurl, StopsACurlThatNeverEnds) {
    // Deaf to SIGPIPE and never exiting: only the exit wait ends it.
    install("trap '' PIPE\nexec /bin/sleep 1000\n");
    // A time of 0 is raised to one second, which keeps this test short. exec replaces the shell
    // with sleep, so no second process is left for check_clean() to find once it is stopped.
    auto reply = run(request("GET", 0));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), VlError(ErrorCode::cancelled, "the request timed out"));
}

TEST_F(PluginFetchFakeCurl, ACancelBeforeTheStartStartsNoCurl) {
    install_answering();
    // The flag is already true when the call begins.
    auto reply = run(request("GET", 1000), "", std::make_shared<std::atomic<bool>>(true));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), VlError(ErrorCode::cancelled, "the download was cancelled"));
    EXPECT_FALSE(started());
}

TEST_F(PluginFetchFakeCurl, AnswersFailuresByExitCode) {
    // Each script ends with another result. Text on standard error loses its "curl: (18) " prefix,
    // and exit 63 is answered with the limit in force, 64 MB from kPluginLimits. The status "2OO"
    // is written with two letters O, so it is no number.
    struct Case {
        const char* act;
        VlError expected;
    } cases[] = {
        {"echo 'curl: (18) transfer closed with 5 bytes remaining' >&2; exit 18\n",
         {ErrorCode::io, "transfer closed with 5 bytes remaining"}},
        {"exit 63\n", {ErrorCode::tooLarge, "the response is larger than 64 MB"}},
        // Exit 0 without a head.
        {"exit 0\n", {ErrorCode::io, "no response from the server"}},
        {"printf 'HTTP/1.1 2OO OK\\r\\n\\r\\n' > /dev/fd/4\n",
         {ErrorCode::io, "invalid status line: HTTP/1.1 2OO OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.act);
        // Overwrites the script of the row before; the folder and the PATH stay the same.
        install(c.act);
        EXPECT_EQ(run(request("GET", 1000)).error(), c.expected);
    }
}

// vlcall plugin_fetch with the meta header given and PATH set to `path`.
std::string vlcall_fetch(const std::string& path, const std::string& meta) {
    const std::string vlcall = vl::testing::build_bin_dir() + "/vlcall";
    const std::string cmd =
        "PATH='" + path + "' " + vlcall + " plugin_fetch --meta '" + meta + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

class PluginFetchVlcall : public ::testing::Test, protected FetchCase {
  protected:
    static void SetUpTestSuite() { set_up_world(true); }
    static void TearDownTestSuite() { tear_down_world(); }
    void SetUp() override { ASSERT_TRUE(g_servers && g_servers->up()); }
    void TearDown() override { check_clean(); }
};

TEST_F(PluginFetchVlcall, PrintsTheFrameAndReportsAMissingCurl) {
    const std::string meta =
        R"({"url":")" + g_servers->http("/hello") + R"(","method":"GET","timeoutMs":10000})";
    const std::string out = vlcall_fetch(get_env("PATH").value_or(""), meta);
    // Searched for rather than compared, since the headers that follow depend on the server. The
    // body comes last, so the output must end with "hello".
    EXPECT_NE(out.find(R"({"status":200,"statusText":"OK","headers":[)"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("hello")) << out;
    // The same request with a PATH that holds no curl: the server is up, so the error can come
    // only from the missing program.
    EXPECT_NE(vlcall_fetch("/nonexistent", meta)
                  .find(R"({"code":"notFound","message":"curl is not installed: plugins cannot )"
                        R"(use the network"})"),
              std::string::npos);
}

}  // namespace
}  // namespace plugin_fetch_test
