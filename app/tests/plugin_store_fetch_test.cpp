// The plugin store's downloads and its signed registry index, with the real curl against the
// loopback HTTP and HTTPS test server (a CA of its own through CURL_CA_BUNDLE) and keys and
// signatures made by the real minisign.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/services/store_download.hpp"
#include "app/services/store_registry.hpp"
#include "app/tests/command_fixture.hpp"
#include "app/tests/http_test_support.hpp"
#include "core/hash.hpp"
#include "core/random_hex.hpp"
#include "core/tests/minisign_keys.hpp"
#include "core/tests/temp_tree.hpp"

namespace plugin_store_fetch_test {
namespace {

using namespace vl;
using namespace vl::app;
using namespace vl::app::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The text for a missing or unreadable key. It is the message of a refusal where unsigned indexes
// are not allowed and the warning beside the index where they are, so the tests for both share it.
constexpr std::string_view kNoKey =
    "signature: no valid registry public key is set (Settings → Preferences → Plugins → Plugin "
    "Store)";

// A cancel flag is shared between the download that polls it and whoever sets it. Each call makes
// a new one, so one test's cancel cannot reach another's download.
CancelFlag flag(bool set = false) {
    return std::make_shared<std::atomic<bool>>(set);
}

std::string sha256(std::string_view bytes) {
    return *hash::hash_bytes(hash::HashAlgorithm::sha256, bytes);
}

// What a suite here sets up once: certificates, a folder the server's /files routes serve, the
// server itself, and minisign keys.
struct World {
    // Comes before `servers` so that the folder is still there when the server is destroyed,
    // members being destroyed in reverse order.
    vl::testing::TempDir dir;
    std::unique_ptr<Servers> servers;
    vl::testing::MinisignKeys keys;

    World() {
        // The downloads run the real curl, which would follow these variables and could send
        // loopback requests to a proxy.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(proxy);
        // The folder has to exist before the certificates are written to it, and the certificates
        // before the server starts with them.
        fs::create_directories(dir / "certs");
        make_certificates(dir / "certs");
        servers = std::make_unique<Servers>(dir / "certs", dir.mkdir("files"));
    }
    // Writes a file the /files routes serve.
    void serve(const std::string& name, std::string_view content) const {
        (void)dir.write("files/" + name, content);
    }
    // The paths the server was asked for so far, queries included.
    std::vector<std::string> seen() const {
        // Reads the list with the http_get under test, over plain HTTP, with a flag that is not
        // set and no progress callback. A failed fetch gives an empty list.
        auto got = http_get(servers->http("/seen"), app::kPackageLimits, "UA", flag(), {});
        if (!got) return {};
        return nlohmann::json::parse(got->body()).get<std::vector<std::string>>();
    }
    bool was_asked_for(const std::string& path) const {
        // Kept in a variable because `find` and `end()` have to refer to the same vector; two
        // calls of `seen()` would give iterators into two different lists.
        const auto paths = seen();
        return std::ranges::find(paths, path) != paths.end();
    }
};

// Each suite that derives from StoreFetchCase builds its own world and deletes it at its end, so
// the list of seen paths starts anew with each suite.
World* g_world = nullptr;

// Base of the suites that talk to the server. It holds the world for the suite's length and,
// around each test, makes curl accept the test server's certificates.
class StoreFetchCase : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { g_world = new World(); }
    static void TearDownTestSuite() {
        delete g_world;
        g_world = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(g_world->servers->up());
        // Copied into a string because the pointer from `getenv` may no longer be valid once
        // `setenv` has changed the variable.
        if (const char* v = std::getenv("CURL_CA_BUNDLE")) saved_bundle_ = v;
        ::setenv("CURL_CA_BUNDLE", (g_world->dir / "certs/ca.pem").c_str(), 1);
    }
    // Tells a variable that was not set from one that was set to an empty text, and puts back
    // whichever it was, so later tests in the process find the environment unchanged.
    void TearDown() override {
        if (saved_bundle_)
            ::setenv("CURL_CA_BUNDLE", saved_bundle_->c_str(), 1);
        else
            ::unsetenv("CURL_CA_BUNDLE");
    }
    static const Servers& server() { return *g_world->servers; }

    std::optional<std::string> saved_bundle_;
};

// Puts the "download: " label in front, which the fetch code gives its own failures; those of the
// size limit and the checksum have other labels and are spelled out where they occur.
VlError download_error(ErrorCode code, const std::string& detail) {
    return {code, "download: " + detail};
}

class StoreHttpGet : public StoreFetchCase {
  protected:
    static Result<Download> get(const std::string& url,
                                const plugins::FetchLimits& limits = kPackageLimits) {
        return http_get(url, limits, "UA", flag(), {});
    }
};

TEST_F(StoreHttpGet, FollowsAtMostFiveRedirectsAndNeverLeavesHttps) {
    const std::string http_hello = server().http("/hello");
    const std::string https_hello = server().https("/hello");
    // Builds an address that redirects `n` times on the same origin, counting `n` down, and then
    // goes to `to`. The target is percent-encoded so that its own `?` and `&` do not end the
    // parameter.
    auto chain = [](const std::string& origin, int n, const std::string& to) {
        return origin + "/redirect?n=" + std::to_string(n) + "&to=" + percent_encode(to);
    };
    const std::string http = server().http(""), https = server().https("");

    auto five = get(chain(http, 5, http_hello));
    ASSERT_TRUE(five) << five.error().message;
    EXPECT_EQ(five->body(), "hello");
    // Five redirects visit six addresses: n=5, 4, 3, 2 and 1, then /hello. `urls` holds them in
    // order, from the one asked for to the one that answered.
    EXPECT_EQ(five->urls.size(), 6u);
    EXPECT_EQ(five->urls.front(), chain(http, 5, http_hello));
    EXPECT_EQ(five->urls.back(), http_hello);

    // Up to a secure address is fine.
    auto upgraded = get(chain(http, 1, https_hello));
    ASSERT_TRUE(upgraded) << upgraded.error().message;
    EXPECT_EQ(upgraded->urls, (std::vector<std::string>{chain(http, 1, https_hello), https_hello}));

    // The two errors name different addresses. Too many redirects is reported for the address
    // first asked for, n=6. An insecure hop is reported for the address that sent it: of the chain
    // from n=6 on HTTPS, that is n=1, reached after five allowed redirects. There the sixth breaks
    // both rules, and the insecure target is checked first. A 302 without a target is an error of
    // its own.
    struct Case {
        std::string url;
        VlError expected;
    } cases[] = {
        {chain(http, 6, http_hello),
         download_error(ErrorCode::io,
                        chain(http, 6, http_hello) + " redirected more than 5 times")},
        {chain(https, 1, http_hello),
         download_error(ErrorCode::io, chain(https, 1, http_hello) +
                                           " redirected to an address that is not secure (" +
                                           http_hello + ")")},
        // The sixth redirect is also the insecure one: that is what is said.
        {chain(https, 6, http_hello),
         download_error(ErrorCode::io, chain(https, 1, http_hello) +
                                           " redirected to an address that is not secure (" +
                                           http_hello + ")")},
        {server().http("/status/302"),
         download_error(ErrorCode::io, server().http("/status/302") + " redirected nowhere")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = get(c.url);
        ASSERT_FALSE(got);
        // The code and the message both have to match; the message is printed as well, to make a
        // mismatch readable.
        EXPECT_EQ(got.error(), c.expected) << got.error().message;
    }
}

TEST_F(StoreHttpGet, TakesOnly200) {
    // A 204 counts as success in HTTP but brings no file, so it is refused like the rest. A 404
    // has its own code, notFound, which lets a caller tell a missing file from a server in
    // trouble; 204 and 503 are both io.
    struct Case {
        std::string url;
        VlError expected;
    } cases[] = {
        {server().http("/status/204"),
         download_error(ErrorCode::io, server().http("/status/204") + " answered 204 No Content")},
        {server().https("/status/404"),
         download_error(ErrorCode::notFound,
                        server().https("/status/404") + " answered 404 Not Found")},
        {server().http("/status/503"),
         download_error(ErrorCode::io,
                        server().http("/status/503") + " answered 503 Service Unavailable")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = get(c.url);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.expected) << got.error().message;
    }
}

TEST_F(StoreHttpGet, LabelsTheEnginesFailures) {
    // The limits are the size in bytes, the time for the whole fetch, and a third that ends /slow
    // when set to 1 while the second still has 60'000 left. 1001 bytes against 1000 is the
    // smallest excess; the message says 1 MB because the size is not given below a whole megabyte.
    // That row is labelled "limit:", the others "download:". The ftp address is refused for its
    // scheme, as invalid input and not as a failed transfer.
    struct Case {
        std::string url;
        plugins::FetchLimits limits;
        VlError expected;
    } cases[] = {
        {server().http("/pattern?n=1001"),
         {1000, 60'000, 0},
         {ErrorCode::tooLarge, "limit: the response is larger than 1 MB"}},
        {server().http("/slow"),
         {1000, 60'000, 1},
         download_error(ErrorCode::cancelled, "the request timed out")},
        // No time left before the first hop.
        {server().http("/hello"),
         {1000, 0, 0},
         download_error(ErrorCode::cancelled, "the request timed out")},
        {"http://127.0.0.1:1/",
         {1000, 60'000, 0},
         download_error(ErrorCode::io, "could not connect to the server")},
        {"ftp://127.0.0.1/",
         {1000, 60'000, 0},
         {ErrorCode::invalidInput, "download: only http and https addresses can be fetched"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = get(c.url, c.limits);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.expected) << got.error().message;
    }
    // A flag that is set before the start stops the fetch too. The code is the same as for a
    // time-out, so the message is what tells the two apart.
    auto cancelled = http_get(server().http("/hello"), kPackageLimits, "UA", flag(true), {});
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(),
              download_error(ErrorCode::cancelled, "the download was cancelled"));
}

class StorePackageDownload : public StoreFetchCase {};

TEST_F(StorePackageDownload, TakesTheBytesOnlyWithTheirChecksum) {
    constexpr std::size_t kSize = 300'000;
    const std::string digest = sha256(pattern(kSize));
    // The digest in capitals, with blanks put around it below: a checksum pasted in that form has
    // to be accepted.
    std::string shouted = digest;
    // Goes through unsigned char because `toupper` is undefined for negative values, which a plain
    // char may hold.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string route = "/pattern?n=" + std::to_string(kSize) + "&t=";

    // The random `t` leaves the content alone but makes each request recognisable among the paths
    // the server has seen.
    const std::string good = route + random_hex(8);
    auto ok = download_package(server().https(good), "  " + shouted + "\t\n", "UA", flag(), {});
    ASSERT_TRUE(ok) << ok.error().message;
    // EXPECT_TRUE instead of EXPECT_EQ, since a mismatch would otherwise print two texts of
    // 300'000 bytes.
    EXPECT_TRUE(ok->body() == pattern(kSize));

    // A malformed checksum is found after the download.
    const std::string short_one = route + random_hex(8);
    // One character short, so 63 instead of 64. The message quotes the checksum as it was given.
    auto bad = download_package(server().http(short_one), digest.substr(1), "UA", flag(), {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), VlError(ErrorCode::invalidInput, "checksum: \"" + digest.substr(1) +
                                                                "\" is not a SHA-256 checksum"));
    EXPECT_TRUE(g_world->was_asked_for(short_one));

    // Sixty-four times 'a' is a well-formed checksum, just not this package's, so this gets as far
    // as the comparison. The error names both digests, the computed one in small letters.
    auto other = download_package(server().http(route + random_hex(8)), std::string(64, 'a'), "UA",
                                  flag(), {});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), VlError(ErrorCode::invalidInput,
                                     "checksum: the package's SHA-256 is " + digest + ", but " +
                                         std::string(64, 'a') + " was expected"));

    // Without a checksum nothing is asked for.
    const std::string unasked = route + random_hex(8);
    // Blanks are trimmed before the test for emptiness, so a checksum of nothing but white space
    // counts as none.
    for (const char* empty : {"", " \t\n"}) {
        auto none = download_package(server().http(unasked), empty, "UA", flag(), {});
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), VlError(ErrorCode::invalidInput,
                                        "checksum: a download needs the package's SHA-256"));
    }
    // One address serves both rounds of the loop, so this single look covers them: the missing
    // checksum is noticed before the network is used, unlike the malformed one above.
    EXPECT_FALSE(g_world->was_asked_for(unasked));
}

TEST_F(StorePackageDownload, TakesAtMost50MiB) {
    // 50 × 1024 × 1024 bytes. The limit is inclusive: exactly this many pass, and one more is
    // refused.
    constexpr std::size_t kLimit = 52'428'800;
    auto whole = download_package(server().http("/pattern?n=" + std::to_string(kLimit)),
                                  sha256(pattern(kLimit)), "UA", flag(), {});
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->body().size(), kLimit);
    // The checksum given here is the right one for the longer content, so the size is the one
    // reason left for the refusal.
    auto over = download_package(server().http("/chunked?n=" + std::to_string(kLimit + 1)),
                                 sha256(pattern(kLimit + 1)), "UA", flag(), {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              VlError(ErrorCode::tooLarge, "limit: the response is larger than 50 MB"));
}

// Keeps every message sent, as text.
class RecordingChannel : public Channel {
  public:
    // Both ways of sending end in `send_text`, so a message is recorded once and in the same form,
    // whichever the reporter uses.
    void send(const nlohmann::json& message) override { send_text(message.dump()); }
    void send_text(const std::string& json) override {
        std::lock_guard lock(mu_);
        messages_.push_back(json);
    }
    // Returns a copy made under the lock, so a test can go through it while further messages
    // arrive.
    std::vector<std::string> messages() const {
        std::lock_guard lock(mu_);
        return messages_;
    }

  private:
    // Mutable because `messages()` is const and still has to lock.
    mutable std::mutex mu_;
    std::vector<std::string> messages_;
};

TEST_F(StorePackageDownload, ReportsProgressEndingWithTheWholeLength) {
    constexpr std::size_t kSize = 240'000;
    auto channel = std::make_shared<RecordingChannel>();
    // The route sends the content in 12 parts, so there is something to report before the end. How
    // many reports come depends on timing; the test fixes the last one and the order.
    auto got = download_package(server().http("/drip?parts=12&n=" + std::to_string(kSize)),
                                sha256(pattern(kSize)), "UA", flag(), progress_reporter(channel));
    ASSERT_TRUE(got) << got.error().message;
    const auto messages = channel->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), R"({"received":240000,"total":240000})");
    std::uint64_t last = 0;
    for (const auto& m : messages) {
        auto j = nlohmann::json::parse(m);
        // Strictly greater, starting from 0: a report of nothing received would fail, and so would
        // one that repeats the count before it.
        EXPECT_GT(j["received"].get<std::uint64_t>(), last) << m;
        last = j["received"];
        EXPECT_EQ(j["total"], kSize) << m;
    }
}

TEST(StoreProgressReporter, SendsAtMostOneMessageEvery100MsButAlwaysTheLast) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::time_point{} + 1h;
    Clock::time_point now = t0;
    auto channel = std::make_shared<RecordingChannel>();
    // The reporter reads the time through this lambda, so the test sets it by assigning `now` and
    // does not sleep.
    auto report = progress_reporter(channel, [&] { return now; });
    // Reports 30 ms apart, the clock once stepping back.
    const std::pair<int, std::uint64_t> known[] = {{0, 10},   {30, 20},  {60, 30},  {99, 40},
                                                   {130, 50}, {90, 55},  {200, 60}, {231, 70},
                                                   {260, 80}, {290, 100}};
    // Traced: 10 goes out at 0 ms. The reports at 30, 60 and 99 ms are less than 100 ms later and
    // are dropped. 50 goes out at 130. At 90 the clock has stepped back, which counts as too
    // early, and 200 is 70 ms after the last message. 70 goes out at 231, 101 ms after it. 80 at
    // 260 is dropped, but 100 at 290 goes out after 59 ms because it equals the total.
    for (const auto& [ms, received] : known) {
        now = t0 + std::chrono::milliseconds(ms);
        report({received, 100});
    }
    EXPECT_EQ(channel->messages(),
              (std::vector<std::string>{
                  R"({"received":10,"total":100})", R"({"received":50,"total":100})",
                  R"({"received":70,"total":100})", R"({"received":100,"total":100})"}));

    // Without a length no report is final.
    auto unknown_channel = std::make_shared<RecordingChannel>();
    auto unknown = progress_reporter(unknown_channel, [&] { return now; });
    // The report at 0 ms goes out and the one at 110 ms does, being more than 100 ms later. Those
    // at 30 and 60 are dropped, since without a total nothing marks a report as the last. The
    // count is `ms + 1`, which gives the 1 and 111 expected below.
    for (int ms : {0, 30, 60, 110}) {
        now = t0 + std::chrono::milliseconds(ms);
        unknown({static_cast<std::uint64_t>(ms + 1), std::nullopt});
    }
    EXPECT_EQ(unknown_channel->messages(),
              (std::vector<std::string>{R"({"received":1,"total":null})",
                                        R"({"received":111,"total":null})"}));

    // Nobody listening is no failure.
    progress_reporter(nullptr)({1, 1});
}

// The registry index and its signature, through the command and through the fetch itself.
class PluginRegistryFetch : public StoreFetchCase {
  protected:
    // Hides the base's function of the same name, and gtest calls this one alone. So the base has
    // to be called by hand, and first, because the files below are written into the world it
    // makes.
    static void SetUpTestSuite() {
        StoreFetchCase::SetUpTestSuite();
        auto& w = *g_world;
        right_ = w.keys.make_key("right");
        other_ = w.keys.make_key("other");
        // One signature over `kIndex`, served again beside other contents: right for "signed" and
        // wrong for "tampered", whose text differs.
        const std::string signature = w.keys.sign(right_, kIndex, "registry v1");
        w.serve("signed/index.json", kIndex);
        w.serve("signed/index.json.minisig", signature);
        w.serve("tampered/index.json", R"({"plugins":[{"id":"json-tooIs"}]})");
        w.serve("tampered/index.json.minisig", signature);
        // The index is unchanged and its signature is valid, but made with a key other than the
        // one the tests trust.
        w.serve("other/index.json", kIndex);
        w.serve("other/index.json.minisig", w.keys.sign(other_, kIndex, "registry v1"));
        w.serve("unsigned/index.json", kIndex);
        // The server takes the query as part of the file name, so both files carry it. The
        // signature's name puts ".minisig" after the query and not after ".json".
        w.serve("query/index.json?v=2", kIndex);
        w.serve("query/index.json?v=2.minisig", signature);
        // minisign signs the trusted comment as well, so it cannot just be cut out of the text:
        // the helper takes the key in order to produce a signature that is valid with an empty
        // comment.
        w.serve("empty-comment/index.json", kIndex);
        w.serve("empty-comment/index.json.minisig",
                vl::testing::MinisignKeys::with_trusted_comment(signature, right_, ""));
        // The byte 0xFC is "ü" in Latin-1, but no valid UTF-8. The escape ends before the "l"
        // because that is not a hexadecimal digit.
        w.serve("latin1/index.json", "{\"name\":\"M\xfcller\"}");
        w.serve("latin1/index.json.minisig", signature);
    }

    // Runs the fetch as the command, with its argument parsing and job handling. Tests that need
    // limits or a cancel flag of their own call fetch_registry_with instead.
    Outcome fetch(const std::string& url, const std::string& key, bool allow_unsigned,
                  const std::string& job = "registry") {
        return fixture_.call(
            "plugin_registry_fetch",
            {{"job", job}, {"url", url}, {"publicKey", key}, {"allowUnsigned", allow_unsigned}});
    }
    // Gives the answer unparsed, because the tests compare its exact text, including key order and
    // escaping.
    static std::string reply_text(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) ADD_FAILURE() << e->message;
        if (auto* r = std::get_if<Reply>(&o)) return r->data;
        return {};
    }
    static std::string error_text(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) return e->to_json_text();
        ADD_FAILURE() << "expected an error";
        return {};
    }

    // A dispatcher with every command, as the page reaches them.
    struct Fixture : CommandFixture {
        // A gtest fixture cannot be created without a TestBody, so an empty one lets this object
        // serve as a plain member. gtest does not run its SetUp or TearDown, as it is not the test
        // being run. The using lines open members that are protected in CommandFixture.
        void TestBody() override {}
        using CommandFixture::call;
        using CommandFixture::states_;
    } fixture_;

    static constexpr std::string_view kIndex = R"({"plugins":[{"id":"json-tools"}]})";
    // Static because the keys are made once in SetUpTestSuite, while gtest creates a new fixture
    // object for each test.
    static inline vl::testing::MinisignKeys::Key right_, other_;
};

TEST_F(PluginRegistryFetch, DeliversASignedIndexWithItsTrustedComment) {
    // The index as it looks inside the reply, where it is a JSON string, so its quotes are
    // escaped. The text has to arrive unchanged, since the signature covers its exact bytes.
    const std::string index_json = R"({\"plugins\":[{\"id\":\"json-tools\"}]})";
    struct Case {
        std::string url;
        std::string trusted_comment;
    } cases[] = {
        {server().https("/files/signed/index.json"), "registry v1"},
        {server().http("/files/signed/index.json"), "registry v1"},
        // The signature's URL is the index URL, query and all, with ".minisig".
        {server().https("/files/query/index.json?v=2"), "registry v1"},
        {server().https("/files/empty-comment/index.json"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Allowing unsigned indexes must not change anything for one that is properly signed: no
        // warning, and `signed` stays true. An empty trusted comment is delivered as "" and not as
        // null, which stands for an unsigned index.
        for (bool allow_unsigned : {false, true})
            EXPECT_EQ(reply_text(fetch(c.url, right_.public_file, allow_unsigned)),
                      R"({"text":")" + index_json + R"(","signed":true,"warning":null,)" +
                          R"("trustedComment":")" + c.trusted_comment + R"("})");
    }
}

TEST_F(PluginRegistryFetch, RefusesAnIndexTheKeyDidNotSign) {
    // The second and third rows are the same mismatch seen from both sides: a foreign signature
    // against the right key, and the right signature against a foreign key. Both are told apart
    // from altered content. The last row's key cannot be read as one, which is treated like having
    // no key.
    struct Case {
        std::string folder;
        std::string key;
        std::string message;
    } cases[] = {
        {"tampered", right_.public_file, "signature: the signature does not match index.json"},
        {"other", right_.public_file, "signature: index.json was signed with another key"},
        {"signed", other_.public_file, "signature: index.json was signed with another key"},
        {"signed", "RWQ placeholder: set your registry's key", std::string(kNoKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.key);
        // With unsigned indexes not allowed, each of these is permissionDenied, and the index text
        // is not delivered along with the error.
        EXPECT_EQ(
            error_text(fetch(server().https("/files/" + c.folder + "/index.json"), c.key, false)),
            nlohmann::json({{"code", "permissionDenied"}, {"message", c.message}}).dump());
    }
}

TEST_F(PluginRegistryFetch, DeliversAnUnsignedIndexWithTheReasonWhereAllowed) {
    // The warning repeats the download's own error, which names the address of the signature and
    // not that of the index.
    const std::string missing = server().https("/files/unsigned/index.json.minisig");
    // Three ways to have no valid signature: no key to check with, a signature by another key, and
    // no signature file. The index is delivered in each case, and the warning carries the words
    // that would otherwise be the error.
    struct Case {
        std::string folder;
        std::string key;
        std::string warning;
    } cases[] = {
        {"signed", "", std::string(kNoKey)},
        {"other", right_.public_file, "signature: index.json was signed with another key"},
        {"unsigned", right_.public_file,
         "signature: index.json.minisig could not be downloaded: download: " + missing +
             " answered 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string url = server().https("/files/" + c.folder + "/index.json");
        EXPECT_EQ(reply_text(fetch(url, c.key, true)),
                  R"({"text":"{\"plugins\":[{\"id\":\"json-tools\"}]}","signed":false,"warning":)" +
                      nlohmann::json(c.warning).dump() + R"(,"trustedComment":null})");
    }
    // Plain HTTP to an address the rule does not take as this machine's (127.1 reaches it,
    // standing in here for a registry elsewhere), also after a hop that was: refused.
    std::string elsewhere = server().http("/files/signed/index.json");
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "127.1");
    // The second address starts on this machine and is redirected to the first, so looking at the
    // requested address alone would not be enough: the hops count as well.
    for (const std::string& url :
         {elsewhere, server().http("/redirect?n=1&to=" + percent_encode(elsewhere))}) {
        SCOPED_TRACE(url);
        // Unsigned indexes are allowed in this call, and it is refused all the same: over plain
        // HTTP from elsewhere, the permission does not help.
        EXPECT_EQ(error_text(fetch(url, "", true)),
                  nlohmann::json({{"code", "permissionDenied"}, {"message", kNoKey}}).dump());
        // A signed index is taken from anywhere.
        EXPECT_NE(reply_text(fetch(url, right_.public_file, true)).find(R"("signed":true,)"),
                  std::string::npos);
    }
    // Without a key the signature is still asked for.
    EXPECT_TRUE(g_world->was_asked_for("/files/signed/index.json.minisig"));
    // Not UTF-8: refused all the same.
    EXPECT_EQ(error_text(fetch(server().https("/files/latin1/index.json"), "", true)),
              R"({"code":"invalidInput","message":"package: index.json is not UTF-8 text"})");
}

TEST_F(PluginRegistryFetch, AStalledSignatureIsATimeOutUnlessUnsignedIsAllowed) {
    const std::string url = server().http("/stall-signature/signed/index.json");
    // The index's usual size limit with a third limit of 1, so the stall ends quickly, as with
    // /slow above. The command has no argument for limits, hence the direct calls below.
    const plugins::FetchLimits limits{store::kIndexLimits.max_bytes, 60'000, 1};
    auto refused = fetch_registry_with(url, right_.public_file, false, "UA", limits, flag());
    ASSERT_FALSE(refused);
    // The error is the download's own and not one about the signature: a stalled server says
    // nothing about whether the index is properly signed.
    EXPECT_EQ(refused.error(), download_error(ErrorCode::cancelled, "the request timed out"));

    // The same stall with unsigned allowed: the index had already arrived, so it is delivered and
    // the time-out becomes the warning.
    auto unsigned_index = fetch_registry_with(url, right_.public_file, true, "UA", limits, flag());
    ASSERT_TRUE(unsigned_index) << unsigned_index.error().message;
    EXPECT_FALSE(unsigned_index->is_signed);
    EXPECT_EQ(unsigned_index->warning,
              "signature: index.json.minisig could not be downloaded: download: the request "
              "timed out");
}

TEST_F(PluginRegistryFetch, ACancelSentBeforeTheFetchIsHonoured) {
    const std::string job = "early-" + random_hex(6);
    // The abort comes before a job of this name exists and is answered with success, not with an
    // error about an unknown job.
    ASSERT_TRUE(
        std::holds_alternative<Reply>(fixture_.call("plugin_install_abort", {{"job", job}})));
    // No file is served under this query, which does not matter: the request must not be sent at
    // all.
    const std::string url = server().https("/files/signed/index.json?t=" + random_hex(6));
    // Unsigned indexes are allowed here, yet the cancel is an error and not a warning beside an
    // index.
    EXPECT_EQ(error_text(fetch(url, right_.public_file, true, job)),
              R"({"code":"cancelled","message":"download: the download was cancelled"})");
    // The server lists paths without scheme and host, so the address is cut at "/files/" to
    // compare.
    EXPECT_FALSE(g_world->was_asked_for(url.substr(url.find("/files/"))));
    EXPECT_EQ(fixture_.states_.plugin_downloads.running_count(), 0u);

    // A cancel in flight, set while the signature stalls.
    const std::string token = random_hex(6);
    // The server needs a file whose name includes the query, or the index itself would be missing
    // and the signature would not be asked for.
    g_world->serve("signed/index.json?t=" + token, kIndex);
    const auto cancel = flag();
    // The fetch below blocks this thread until it ends, so a second one has to watch the server
    // and set the flag. It waits for the request for the signature, at which point the index has
    // been fetched. After 60 seconds it sets the flag regardless, so the join cannot wait for
    // ever.
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (
            !g_world->was_asked_for("/stall-signature/signed/index.json?t=" + token + ".minisig") &&
            std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        cancel->store(true);
    });
    // The key is empty and unsigned is allowed, so another failure of the signature would end in a
    // delivered index with a warning, as the time-out above does. A cancel must not: the user
    // wants no result at all.
    auto in_flight =
        fetch_registry_with(server().http("/stall-signature/signed/index.json?t=" + token), "",
                            true, "UA", store::kIndexLimits, cancel);
    // Joined before the assertion, because ASSERT_FALSE returns from the function on failure, and
    // destroying a thread that is still joinable ends the process.
    canceller.join();
    ASSERT_FALSE(in_flight);
    EXPECT_EQ(in_flight.error(),
              download_error(ErrorCode::cancelled, "the download was cancelled"));
}

}  // namespace
}  // namespace plugin_store_fetch_test
