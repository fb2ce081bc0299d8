// http_request and http_cancel against a loopback HTTP server started by the test, with the
// real curl program.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "app/tests/command_fixture.hpp"
#include "app/tests/http_test_support.hpp"
#include "core/http/request.hpp"
#include "core/random_hex.hpp"
#include "core/tests/build_bin.hpp"
#include "platform/spawn.hpp"

namespace http_commands_test {
namespace {

using namespace vl;
using namespace vl::app;
using namespace vl::app::testing;
using namespace std::chrono_literals;

// What a process the reply's memory file is handed to reads from it: the file's whole size.
std::string read_memory_file(int fd) {
    // The descriptor may be shared with other holders, so the read goes through pread at explicit
    // offsets and leaves the file position where it was.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        // An error or an early end of file stops the loop. The resize below then cuts the string
        // to the bytes read, so a short read shows up as a length mismatch and not as trailing
        // zeros.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// The test server, on a port of its own choosing.
class LoopbackServer {
  public:
    // Blocks until the script prints its first line, which is taken as the port. If the spawn
    // fails or the script exits without printing, port_ stays empty and up() reports false.
    LoopbackServer() {
        platform::ChildIo io;
        io.pipe_stdout = true;
        auto child = platform::spawn_piped(
            "python3", {vl::testing::source_dir() + "/app/tests/fixtures/http_server.py"}, "/", io);
        if (!child) return;
        pid_ = child->pid;
        std::string line;
        // Reading one byte at a time stops exactly at the newline. The variable needs no initial
        // value because it is only looked at after read returned 1.
        char c;
        while (::read(child->out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
        port_ = line;
    }
    // The pid check matters: kill with -1 would signal every process this user may signal. The
    // waitpid after SIGKILL collects the child so that no zombie remains.
    ~LoopbackServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + port_ + std::string(path);
    }
    bool up() const { return !port_.empty(); }

  private:
    pid_t pid_ = -1;
    std::string port_;
};

// One server process serves the whole suite, and SetUp stops each test early when it did not
// start. Tests build a request with request(), run it with send(), and pass the outcome to ok() or
// error(), depending on which result they expect.
class HttpCommands : public vl::app::testing::CommandFixture {
  protected:
    static void SetUpTestSuite() { server_ = new LoopbackServer(); }
    static void TearDownTestSuite() { delete server_; }
    void SetUp() override { ASSERT_TRUE(server_->up()); }

    // Keys in `extra` are applied last, so they replace the defaults, even "url". A null `extra`,
    // the default, has no items and changes nothing.
    static nlohmann::json request(std::string path, nlohmann::json extra = {}) {
        nlohmann::json r = {{"url", server_->url(path)},
                            {"method", "GET"},
                            {"followRedirects", true},
                            {"timeoutMs", 60'000},
                            {"verifyTls", true}};
        for (auto& [k, v] : extra.items()) r[k] = v;
        return r;
    }
    // The id and the request travel as JSON in one header, percent-encoded so that quotes,
    // newlines and non-ASCII bytes survive there. The body is carried separately as raw bytes.
    static Call http_call(std::string id, const nlohmann::json& req, std::string body = {}) {
        Call c;
        c.name = "http_request";
        c.body = std::move(body);
        c.headers["x-vl-meta"] =
            percent_encode(nlohmann::json{{"id", id}, {"request", req}}.dump());
        return c;
    }
    Outcome send(const nlohmann::json& req, std::string body = {}, std::string id = "t") {
        return call_and_wait(dispatcher_, http_call(std::move(id), req, std::move(body)));
    }
    // An unexpected error is recorded as a test failure with its message, and an empty Frame comes
    // back. The caller's later checks then fail on null values without reading a reply that isn't
    // there.
    static Frame ok(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) ADD_FAILURE() << e->message;
        if (!std::holds_alternative<Reply>(o)) return {};
        return unframe(std::get<Reply>(o).bytes_view());
    }
    // The mirror of ok(): a reply where an error was expected records a failure and yields a
    // default VlError.
    static VlError error(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) return *e;
        ADD_FAILURE() << "expected an error";
        return {};
    }

    static LoopbackServer* server_;
};
LoopbackServer* HttpCommands::server_ = nullptr;

TEST_F(HttpCommands, AnswersStatusHeadersBodyAndTiming) {
    auto f = ok(send(request("/hello")));
    EXPECT_EQ(f.head["status"], 200);
    EXPECT_EQ(f.head["statusText"], "OK");
    EXPECT_EQ(f.head["httpVersion"], "HTTP/1.1");
    EXPECT_EQ(f.head["url"], server_->url("/hello"));
    EXPECT_EQ(f.head["remoteAddress"], "127.0.0.1");
    EXPECT_EQ(f.head["bodySize"], 5);
    EXPECT_EQ(f.head["truncated"], false);
    EXPECT_GT(f.head["timing"]["totalMs"].get<double>(), 0);
    // The request is plain http, so there is no TLS handshake to time and the field is null, not
    // zero.
    EXPECT_TRUE(f.head["timing"]["tlsMs"].is_null());
    bool saw = false;
    for (const auto& h : f.head["headers"]) saw |= h["name"] == "X-Test" && h["value"] == "yes";
    EXPECT_TRUE(saw);
    EXPECT_EQ(f.body, "hello");

    // A HEAD answer carries headers only, so the size is 0 even though the same path gives 5 bytes
    // to a GET.
    auto head = ok(send(request("/hello", {{"method", "HEAD"}}), "ignored"));
    EXPECT_EQ(head.head["bodySize"], 0);
    EXPECT_EQ(head.body, "");
}

TEST_F(HttpCommands, SendsTheBodyAndHeadersAsGiven) {
    // The quote inside the token checks that header values are escaped on their way to curl. The
    // empty value is a case of its own, since curl treats "Name:" with nothing after it as an
    // order to drop that header.
    auto req = request("/echo", {{"method", "POST"},
                                 {"headers",
                                  {{{"name", "Authorization"}, {"value", "Bearer x\"y"}},
                                   {{"name", "X-Empty"}, {"value", ""}}}}});
    // The explicit length of 10 is 6 bytes, the NUL and 3 more. Without it the string would end at
    // the NUL and the test would not cover binary bodies.
    auto f = ok(send(req, std::string("a=1&b=\0two", 10)));
    auto echo = nlohmann::json::parse(f.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], std::string("a=1&b=\0two", 10));
    EXPECT_EQ(echo["headers"]["Authorization"], "Bearer x\"y");
    EXPECT_EQ(echo["headers"]["X-Empty"], "");
    EXPECT_TRUE(echo["headers"]["User-Agent"].get<std::string>().starts_with("FennimarPlus/"));
    // curl labels posted data as form data by default and may add Expect for larger bodies.
    // Neither header was given in the request, so neither may reach the server.
    EXPECT_FALSE(echo["headers"].contains("Content-Type"));
    EXPECT_FALSE(echo["headers"].contains("Expect"));
}

TEST_F(HttpCommands, UndoesContentEncodingsWhenAsked) {
    std::string text;
    // Sixteen characters repeated 64 times give 1024 bytes.
    for (int i = 0; i < 64; ++i) text += "compressed body ";
    struct Case {
        const char* path;
        bool decompress;
        bool plain;
    } cases[] = {{"/gzip", true, true}, {"/br", true, true}, {"/gzip", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.decompress ? " decompressed" : " as sent"));
        auto f = ok(send(request(c.path, {{"decompress", c.decompress}})));
        // Comparing the equality with `plain` covers both directions: the third case, which does
        // not ask for decompression, must differ from the text.
        EXPECT_EQ(f.body == text, c.plain);
        // The size counts the bytes as delivered, so it is the decoded length when decompression
        // was asked for.
        EXPECT_EQ(f.head["bodySize"], f.body.size());
    }
}

TEST_F(HttpCommands, FollowsRedirectsOnlyWhenAsked) {
    auto followed = ok(send(request("/r1")));
    EXPECT_EQ(followed.head["status"], 200);
    EXPECT_EQ(followed.head["redirects"], 2);
    EXPECT_EQ(followed.head["redirectChain"],
              nlohmann::json::parse(R"([{"status":301,"location":"/r2"},
                                        {"status":302,"location":"/hello"}])"));
    EXPECT_EQ(followed.head["url"], server_->url("/hello"));

    // With following off, the 301 itself is the answer and its target is not recorded in the
    // chain.
    auto kept = ok(send(request("/r1", {{"followRedirects", false}})));
    EXPECT_EQ(kept.head["status"], 301);
    EXPECT_EQ(kept.head["redirects"], 0);
    EXPECT_EQ(kept.head["redirectChain"].size(), 0u);
}

TEST_F(HttpCommands, CutsBodiesAtTheLimit) {
    struct Case {
        std::uint64_t size;
        // Null leaves the limit at its default, which the 60 MiB case shows to be 52'428'800 bytes
        // (50 MiB). A limit of 0 behaves like 1: one byte of the ten is kept.
        nlohmann::json max_bytes;
        std::uint64_t kept;
        bool truncated;
    } cases[] = {
        {1000, 1000, 1000, false},
        {1001, 1000, 1000, true},
        {10, 0, 1, true},
        // Large bodies, whose reply head is padded in front of them, at the limit and one past.
        {3u << 20, 3u << 20, 3u << 20, false},
        {(3u << 20) + 1, 3u << 20, 3u << 20, true},
        // Far past the default limit: curl is stopped while the body still streams.
        {60ull << 20, nullptr, 52'428'800, true},
        // Far past a tiny limit: stopped, or refused at the end of its memory, mid-body.
        {60ull << 20, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto outcome =
            send(request("/big?n=" + std::to_string(c.size), {{"maxBytes", c.max_bytes}}));
        auto f = ok(outcome);
        if (auto* reply = std::get_if<Reply>(&outcome); reply && c.kept >= (1u << 20)) {
            // A large body stays in the memory curl wrote it to; handed on, that memory file
            // holds exactly the frame.
            ASSERT_TRUE(reply->shared);
            // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of body, which
            // EXPECT_EQ would do.
            EXPECT_TRUE(read_memory_file(reply->shared->fd()) == reply->bytes_view());
        }
        EXPECT_EQ(f.body.size(), c.kept);
        EXPECT_TRUE(f.body == std::string(c.kept, 'x'));
        EXPECT_EQ(f.head["truncated"], c.truncated);
        auto body_size = f.head["bodySize"].get<std::uint64_t>();
        // Up to 70'000 bytes past the limit the full size is still counted: 1001 bytes against a
        // limit of 1000 reports 1001. Beyond that the transfer may be cut anywhere, so only a
        // lower bound holds, as for 60 MiB against 1.
        if (c.size <= c.kept + 70'000)
            EXPECT_EQ(body_size, c.size);
        else
            EXPECT_GT(body_size, c.kept + 70'000);
    }
}

TEST_F(HttpCommands, KeepsEveryByteWhateverTheFramingAndWhereverTheLimitFalls) {
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        const char* route;
        std::uint64_t size;
        nlohmann::json max_bytes;
        std::uint64_t kept;
    } cases[] = {
        {"/pattern", 0, nullptr, 0},
        {"/chunked", 0, nullptr, 0},
        {"/chunked", 70'000, nullptr, 70'000},
        // Across the steps in which the body's memory is made ready ahead of curl.
        {"/pattern", 5 * kMiB + 123, nullptr, 5 * kMiB + 123},
        {"/chunked", 5 * kMiB + 123, nullptr, 5 * kMiB + 123},
        // Just past what is kept beyond the limit: curl finishes before it can be stopped.
        {"/pattern", 1000 + http::kTrailerAllowance + 10, 1000, 1000},
        // The limit inside a chunk.
        {"/chunked", 5 * kMiB, 2 * kMiB + 3, 2 * kMiB + 3},
        // Far past the limit: stopped, or refused at the end of its memory, mid-body.
        {"/pattern", 40 * kMiB, kMiB + 1, kMiB + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + std::to_string(c.size));
        auto f = ok(send(request(std::string(c.route) + "?n=" + std::to_string(c.size),
                                 {{"maxBytes", c.max_bytes}})));
        EXPECT_EQ(f.head["status"], 200);
        EXPECT_EQ(f.body.size(), c.kept);
        // The pattern repeats every 251 bytes, which does not divide the usual power-of-two block
        // sizes. A lost or doubled 4096-byte block shifts what follows by 80 and is noticed, where
        // a body of one repeated letter would hide it.
        EXPECT_TRUE(f.body == pattern(c.kept));
        const bool truncated = c.kept < c.size;
        EXPECT_EQ(f.head["truncated"], truncated);
        // What arrived, never counting what curl itself printed after the body.
        auto body_size = f.head["bodySize"].get<std::uint64_t>();
        if (truncated) {
            // curl may be stopped at any point after the limit, so the count is only known to lie
            // above what was kept and at or below what the server had to send.
            EXPECT_GT(body_size, c.kept);
            EXPECT_LE(body_size, c.size);
        } else {
            EXPECT_EQ(body_size, c.size);
        }
    }
}

TEST_F(HttpCommands, FailsWhenTheServerClosesBeforeTheWholeBody) {
    // One small body and one of 6 MiB, so that the failure is checked for both small and large
    // replies.
    for (std::uint64_t size : {std::uint64_t{10'000}, std::uint64_t{6} << 20}) {
        SCOPED_TRACE(size);
        auto broken = error(send(request("/short?n=" + std::to_string(size))));
        EXPECT_EQ(broken.code, ErrorCode::io);
        EXPECT_FALSE(broken.message.empty());
    }
}

TEST_F(HttpCommands, FailsWithShortPlainErrors) {
    // A cancel that comes first stops the request that follows under its id.
    call("http_cancel", {{"id", "early"}});
    EXPECT_EQ(error(send(request("/hello"), {}, "early")),
              VlError(ErrorCode::cancelled, "the request was cancelled"));

    // A timeout shares the cancelled code with http_cancel, so only the message tells the two
    // apart.
    auto timed_out = error(send(request("/slow", {{"timeoutMs", 300}})));
    EXPECT_EQ(timed_out.code, ErrorCode::cancelled);
    EXPECT_TRUE(timed_out.message.starts_with("the request timed out")) << timed_out.message;

    auto refused = error(send(nlohmann::json{{"url", "http://127.0.0.1:1/"},
                                             {"method", "GET"},
                                             {"followRedirects", false},
                                             {"timeoutMs", 60'000},
                                             {"verifyTls", true}}));
    EXPECT_EQ(refused.code, ErrorCode::io);
    EXPECT_TRUE(refused.message.starts_with("could not connect to the server")) << refused.message;

    // The "url" in `extra` replaces the one built from "/x", so the server is never addressed.
    EXPECT_EQ(error(send(request("/x", {{"url", "ftp://127.0.0.1/"}}))),
              VlError::invalid_input("only http:// and https:// addresses can be requested"));
    Call no_meta;
    no_meta.name = "http_request";
    EXPECT_EQ(error(call_and_wait(dispatcher_, std::move(no_meta))),
              VlError::invalid_input("missing x-vl-meta header"));
    Call bad_meta = http_call("x", request("/hello"));
    // Valid JSON with an id but no request, so the failure comes from reading the arguments and
    // not from parsing.
    bad_meta.headers["x-vl-meta"] = percent_encode(R"({"id":"x"})");
    EXPECT_EQ(error(call_and_wait(dispatcher_, std::move(bad_meta))),
              VlError::invalid_input("http_request: argument meta: missing key `request`"));
}

TEST_F(HttpCommands, KeepsTheTokenOffDiskAndCommandLinesAndCancelsInFlight) {
    // A fresh random token each run means that a match can only come from this request, not from
    // leftovers of an earlier one.
    const std::string token = "tok-" + random_hex(12);
    auto req = request("/slow",
                       {{"headers", {{{"name", "Authorization"}, {"value", "Bearer " + token}}}}});
    // A temporary folder of this test's own, for this process and curl: scanning the machine's
    // shared one could outlast the request on a busy machine.
    const std::filesystem::path tmp = std::filesystem::path(dir_) / "tmp";
    std::filesystem::create_directories(tmp);
    const char* old_tmpdir = std::getenv("TMPDIR");
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    const std::optional<std::string> saved_tmpdir =
        old_tmpdir ? std::optional<std::string>(old_tmpdir) : std::nullopt;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The callback holds a reference to this promise, so it must outlive the request. That is why
    // the test waits for the outcome before it returns.
    std::promise<Outcome> done;
    ASSERT_TRUE(dispatcher_.dispatch(http_call("inflight", req),
                                     [&](Outcome o) { done.set_value(std::move(o)); }));
    auto deadline = std::chrono::steady_clock::now() + 60s;
    pid_t curl = -1;
    // Dispatch returns before curl is necessarily running, so the process is polled for every 10
    // ms until it shows up or the deadline passes.
    while ((curl = running_curl()) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(curl, 0);

    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        // Processes can vanish while /proc is being walked. The error_code overload turns that
        // into a skip where the other would throw.
        if (!std::filesystem::exists(e.path() / "cmdline", ec)) continue;
        EXPECT_EQ(slurp(e.path() / "cmdline").find(token), std::string::npos) << e.path();
    }
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             tmp, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        // Files over 1 MiB are skipped. So is a file that disappeared, because file_size reports
        // an error as the largest possible value.
        if (!it->is_regular_file(fec) || it->file_size(fec) > (1u << 20)) continue;
        EXPECT_EQ(slurp(it->path()).find(token), std::string::npos) << it->path();
    }

    // The cancel comes after both scans, which prove something only while curl is alive and
    // holding the token.
    call("http_cancel", {{"id", "inflight"}});
    // Taking the future this late is fine: the promise keeps a value that was set earlier, and the
    // future is then ready at once.
    auto fut = done.get_future();
    ASSERT_EQ(fut.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(error(fut.get()), VlError(ErrorCode::cancelled, "the request was cancelled"));
    // Signal 0 only tests whether the pid exists. A zombie would still count as existing, so a
    // failure here shows that the process was also waited for.
    EXPECT_NE(::kill(curl, 0), 0);  // reaped, not left running
    if (saved_tmpdir)
        ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// vlcall http_request with PATH set to `path`.
std::string vlcall_with_path(const std::string& path) {
    std::string vlcall = vl::testing::build_bin_dir() + "/vlcall";
    std::string meta =
        R"('{"id":"v","request":{"url":"http://127.0.0.1:1/","method":"GET","followRedirects":false,"timeoutMs":1000,"verifyTls":true}}')";
    // The PATH assignment affects this one command only, and vlcall is named by its full path so
    // it starts whatever PATH holds. Joining stderr to stdout lets callers search errors and
    // replies in one string.
    std::string cmd = "PATH=" + path + " " + vlcall + " http_request --meta " + meta + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A stand-in curl that cannot undo content encodings (exit 4) while "compressed" is asked for,
// and otherwise answers "plain" with the header dump and trailer its configuration names.
// With `always_fail` it fails both times, the second time with another sentence.
std::string fake_curl_dir(const std::string& dir, bool always_fail) {
    std::filesystem::create_directories(dir);
    // The script calls cat, grep and sed by full path because PATH will hold nothing but this
    // folder. It takes the marker from the write-out setting, the text before %{http_version}, and
    // prints it between the body and the trailer. The temporary stream closes at the end of the
    // statement, so the file is complete before it is run.
    std::ofstream(dir + "/curl")
        << R"(#!/bin/sh
cfg=$(/bin/cat "$3")
if echo "$cfg" | /bin/grep -qx compressed; then
  echo "curl: (4) first run" >&2; exit 4
fi
)" << (always_fail ? "echo 'curl: (4) second run' >&2; exit 4\n" : "")
        << R"(marker=$(echo "$cfg" | /bin/sed -n 's/^write-out = "\(.*\)%{http_version}.*/\1/p')
printf 'HTTP/1.1 200 OK\r\nA: b\r\n\r\n' > /dev/fd/4
printf 'plain%sHTTP/1.1|0|0|0|0|0.5|0||http://x/' "$marker"
)";
    std::filesystem::permissions(dir + "/curl", std::filesystem::perms::owner_all);
    return dir;
}

TEST(HttpVlcall, RetriesOnceWithoutDecompression) {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vl-fake-curl-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    auto retried = vlcall_with_path(fake_curl_dir(dir + "/ok", false));
    EXPECT_NE(retried.find(R"("status":200)"), std::string::npos) << retried;
    // The body comes last, after a newline, and without the marker or the trailer that the script
    // printed behind it.
    EXPECT_TRUE(retried.ends_with("\nplain")) << retried;
    auto failed = vlcall_with_path(fake_curl_dir(dir + "/fail", true));
    // The message must be that of the second run, with curl's "curl: (4) " prefix removed. "first
    // run" here would mean the retry's error was lost.
    EXPECT_NE(failed.find(R"({"code":"io","message":"second run"})"), std::string::npos) << failed;
    std::filesystem::remove_all(dir);
}

TEST(HttpVlcall, PrintsTheFrameAndReportsAMissingCurl) {
    // With a PATH that leads nowhere, curl cannot be found, and the error has to say so in words a
    // user understands.
    std::string out = vlcall_with_path("/nonexistent");
    EXPECT_NE(
        out.find(
            R"({"code":"notFound","message":"curl is not installed: the HTTP client needs it"})"),
        std::string::npos)
        << out;
}

}  // namespace
}  // namespace http_commands_test
