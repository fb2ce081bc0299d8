// The host's rules that do not need a window: who may call commands, the opener's checks,
// the page's policy, the embedded files and the window-state file.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app/host/context.hpp"
#include "app/host/embedded.hpp"
#include "app/host/host_ops.hpp"
#include "app/host/page_crash.hpp"
#include "app/host/transport.hpp"
#include "app/host/window_state.hpp"

namespace vl::app::host {
namespace host_test {
namespace {

// Checks the host's decisions as answers to plain inputs: caller facts, addresses, paths, embedded
// files, saved window state and the times at which a page process ended. Tables list inputs with
// their verdicts, and a failing row names itself in the message. Tests that need files on disk
// build a folder named after the process id and remove it at the end. The crash watch remembers
// earlier calls, so its steps must run in the order listed.
TEST(CommandAccess, OnlyTheTopPageWithTheTokenIsAllowed) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    // The accepted caller. Every refused row below differs from it in one fact, so a row that
    // passes points at the check that is not working.
    const CallerFacts good{"POST", token, "vl-app://localhost", true,
                           "vl-app://localhost/index.html"};
    EXPECT_TRUE(caller_allowed(good, token));

    struct Case {
        const char* what;
        CallerFacts facts;
    };
    // The wrong token differs only in the case of its last letter, and the prefix is the first 16
    // of 32 characters, so the comparison must be exact in both case and length.
    const Case refused[] = {
        {"no token", {"POST", "", "vl-app://localhost", true, "vl-app://localhost/index.html"}},
        {"wrong token",
         {"POST", "0123456789abcdef0123456789abcdeF", "vl-app://localhost", true,
          "vl-app://localhost/index.html"}},
        {"token prefix",
         {"POST", "0123456789abcdef", "vl-app://localhost", true, "vl-app://localhost/index.html"}},
        {"other origin",
         {"POST", token, "https://example.com", true, "vl-app://localhost/index.html"}},
        {"no origin", {"POST", token, "", true, "vl-app://localhost/index.html"}},
        {"other view",
         {"POST", token, "vl-app://localhost", false, "vl-app://localhost/index.html"}},
        {"page navigated away",
         {"POST", token, "vl-app://localhost", true, "https://example.com/"}},
        {"GET", {"GET", token, "vl-app://localhost", true, "vl-app://localhost/index.html"}},
    };
    for (const auto& c : refused) EXPECT_FALSE(caller_allowed(c.facts, token)) << c.what;
    // An empty token on both sides is equal but must not count as a match, or a host without a
    // token would admit callers that send none.
    EXPECT_FALSE(caller_allowed(
        CallerFacts{"POST", "", "vl-app://localhost", true, "vl-app://localhost/"}, ""));
}

TEST(Opener, OnlyHttpsAddressesOpen) {
    EXPECT_EQ(checked_https_url("https://example.com/a?b=1").value(), "https://example.com/a?b=1");
    // Schemes are case-insensitive, so capitals are no ground for refusal.
    EXPECT_TRUE(checked_https_url("HTTPS://example.com/"));
    for (const char* url : {"http://example.com/", "mailto:a@b.c", "tel:123", "file:///etc/passwd",
                            "javascript:alert(1)", "https:///nohost", "not a url", ""})
        EXPECT_FALSE(checked_https_url(url)) << url;
}

TEST(Opener, TheBrowserIsGivenOnlyAnExistingFileAsItsFileAddress) {
    auto dir =
        std::filesystem::temp_directory_path() / ("vl-browser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "my site");
    const auto page = dir / "my site" / "a#b ü.html";
    std::ofstream(page) << "<p>hi</p>";
    // A bare # would start a fragment and cut the file name short, so it becomes %23; the space
    // becomes %20 and the ü its two UTF-8 bytes, C3 BC. The folder is inserted as it stands, which
    // expects a temporary path that needs no escaping.
    EXPECT_EQ(browser_file_uri(page.string()).value(),
              "file://" + dir.string() + "/my%20site/a%23b%20%C3%BC.html");

    struct Case {
        std::string path;
        ErrorCode code;
    };
    // A folder exists but is not a file, so it gives invalidInput, while a missing file gives
    // notFound. A relative path is refused for its form.
    const Case refused[] = {
        {(dir / "my site").string(), ErrorCode::invalidInput},
        {(dir / "missing.html").string(), ErrorCode::notFound},
        {"my site/a.html", ErrorCode::invalidInput},
        {"", ErrorCode::invalidInput},
    };
    for (const auto& c : refused) {
        auto result = browser_file_uri(c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().code, c.code) << c.path;
    }
    std::filesystem::remove_all(dir);
}

TEST(Opener, RevealOpensTheParentFolderNeverTheItem) {
    auto dir = std::filesystem::temp_directory_path() / ("vl-reveal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    // A .desktop file can start a program when a desktop opens it, which is why the answer must be
    // its folder.
    std::ofstream(dir / "run-me.desktop") << "[Desktop Entry]\n";
    EXPECT_EQ(reveal_folder((dir / "run-me.desktop").string()).value(), dir.string());
    // A folder is treated like any other item: its parent is given, not the folder itself.
    EXPECT_EQ(reveal_folder((dir / "sub").string()).value(), dir.string());
    EXPECT_EQ(reveal_folder((dir / "missing").string()).error().code, ErrorCode::notFound);
    EXPECT_EQ(reveal_folder("relative/path").error().code, ErrorCode::invalidInput);
    std::filesystem::remove_all(dir);
}

TEST(PagePolicy, EightDirectivesInOrder) {
    // The whole text is compared, so the order of directives and sources is fixed here. An empty
    // digest adds no hash source.
    EXPECT_EQ(
        content_security_policy(""),
        "default-src 'self'; script-src 'self' blob:; worker-src 'self' blob:; "
        "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
        "frame-src 'self' blob: vl-preview:; connect-src 'self' vl-ipc:");
    // A digest is wrapped as 'sha256-...' and put last in script-src; the search text runs on into
    // worker-src to pin that place.
    EXPECT_NE(
        content_security_policy("abc=").find("script-src 'self' blob: 'sha256-abc='; worker-src"),
        std::string::npos);
}

// The panel pages admit their bridge by its digest; the window's policy must list the same one,
// taken from the file the front-end build ships, or the bridge cannot run in any panel.
TEST(PagePolicy, ListsTheDigestOfTheShippedPanelBridge) {
    auto index = load(web_assets, "/index.html");
    ASSERT_TRUE(index);
    // A built index page refers to ./assets/; without that text there is no bridge to compare, and
    // the skip leaves the test here.
    if (index->find("./assets/") == std::string::npos)
        GTEST_SKIP() << "built without the front end";
    auto bridge = load(web_assets, "/plugin-panel-bridge.js");
    ASSERT_TRUE(bridge) << "the front-end build ships no plugin-panel-bridge.js";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is worked out here from the raw bytes of the shipped file, apart from the host's
    // own calculation, so that the two can be compared.
    ASSERT_EQ(EVP_Digest(bridge->data(), bridge->size(), digest, &length, EVP_sha256(), nullptr),
              1);
    // SHA-256 gives 32 bytes, which become 44 Base64 characters and a terminator, 45 in all. The
    // returned length leaves the terminator out.
    unsigned char b64[64] = {};
    const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
    const std::string expected(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
    auto context = build_app_context();
    ASSERT_TRUE(context);
    // The closing quote and semicolon are part of the search, so the digest must match to its end
    // and be the last script source.
    EXPECT_NE(context->content_security_policy.find("script-src 'self' blob: 'sha256-" + expected +
                                                    "'; "),
              std::string::npos)
        << context->content_security_policy;
}

TEST(PagePolicy, NavigationStaysOnOurPagesAndEmptyFrames) {
    const std::pair<const char*, bool> cases[] = {
        {"vl-app://localhost/index.html", true},
        {"blob:vl-app://localhost/5d0c-11", true},
        {"about:srcdoc", true},
        {"about:blank", true},
        {"http://127.0.0.1:8080/?leak=secret", false},
        {"https://example.com/", false},
        {"about:blank?leak=secret", false},
        {"about:srcdoc#part-2", true},
        {"about:srcdocx", false},
        {"about:config", false},
        {"data:text/html,<p>x</p>", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"vl-app://localhost.evil.test/", false},
        {"blob:null/5d0c-11", false},
        {"vl-ipc://localhost/bootstrap", false},
        {"", false},
    };
    for (const auto& [uri, allowed] : cases) EXPECT_EQ(navigation_allowed(uri), allowed) << uri;
}

// A scripted preview frame may load only the document served last, and never leaves it.
TEST(PagePolicy, PreviewFrameStaysOnTheDocumentServedLast) {
    const std::string served = "vl-preview://0123456789abcdef0123456789abcdef/";
    // Apart from about:blank, only the served address itself passes, with or without a fragment.
    // The earlier document differs in its last digit alone, and even a missing final slash is
    // refused.
    const std::pair<std::string, bool> cases[] = {
        {served, true},
        {served + "#section", true},
        {"vl-preview://0123456789abcdef0123456789abcdee/", false},  // an earlier document
        {served + "other.html", false},
        {served + "?leak=secret", false},
        {"vl-preview://0123456789abcdef0123456789abcdef", false},
        {"vl-preview://evil.test/", false},
        {"http://127.0.0.1:8080/?leak=secret", false},
        {"blob:null/5d0c-11", false},
        {"data:text/html,<p>x</p>", false},
        {"about:blank", true},
    };
    for (const auto& [uri, allowed] : cases)
        EXPECT_EQ(navigation_allowed(uri, served), allowed) << uri;
    // With nothing served, no preview address passes.
    EXPECT_FALSE(navigation_allowed(served, ""));
    // With an empty served address, a preview address without a host must not count as equal to
    // it.
    EXPECT_FALSE(navigation_allowed("vl-preview://", ""));
}

TEST(PagePolicy, PreviewDocumentPolicyRunsInlineScriptsWithoutNetwork) {
    const std::string policy = preview_frame_policy();
    // default-src 'none' also covers the kinds of loading that are not listed, such as connections
    // made by scripts. form-action and base-uri do not fall back to it and have to be named.
    EXPECT_EQ(policy,
              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline' data:; "
              "img-src data:; media-src data:; font-src data:; form-action 'none'; "
              "base-uri 'none'; sandbox allow-scripts");
    // Never same-origin with anything: the sandbox keeps it away from our page and commands.
    EXPECT_EQ(policy.find("allow-same-origin"), std::string::npos);
}

TEST(Embedded, EntryPageAndHostScriptAreBuiltIn) {
    auto index = load(web_assets, "/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(index->find("<title>Fennimar+</title>"), std::string::npos);
    auto script = load(host_resources, "/host.js");
    ASSERT_TRUE(script);
    // The embedded script is expected to carry this placeholder as it stands, so renaming it in
    // the script fails here.
    EXPECT_NE(script->find("__VL_TOKEN__"), std::string::npos);
    EXPECT_FALSE(load(web_assets, "/missing.js"));
    // Paths are looked up with their leading slash; without it even a file that is built in is not
    // found.
    EXPECT_FALSE(load(web_assets, "index.html"));
    EXPECT_EQ(content_type("/assets/index-abc.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type("/assets/x.woff2"), "font/woff2");
    // With no known extension, the type falls back to plain bytes.
    EXPECT_EQ(content_type("/blob"), "application/octet-stream");
}

TEST(WindowStateFile, RoundTripsAndRefusesNonsense) {
    WindowState s;
    s.width = 900;
    s.height = 700;
    s.x = 10;
    // Negative coordinates are valid, as a screen can lie above or to the left of the main one,
    // and must survive the trip through JSON.
    s.y = -20;
    s.maximized = true;
    auto back = parse_window_state(window_state_json(s));
    EXPECT_EQ(back.width, 900);
    EXPECT_EQ(back.height, 700);
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, -20);
    EXPECT_TRUE(back.maximized);
    // Never set above, so it must come back as false and not be mixed up with maximized.
    EXPECT_FALSE(back.fullscreen);

    // 100 by 50 is raised to 480 by 320, not thrown away, while the lone x is dropped.
    auto tiny = parse_window_state(R"({"main":{"width":100,"height":50,"x":5}})");
    EXPECT_EQ(tiny.width, 480);  // never below the minimum size
    EXPECT_EQ(tiny.height, 320);
    EXPECT_FALSE(tiny.x);  // a position needs both coordinates
    // Text that does not parse gives the default size instead of an error.
    auto junk = parse_window_state("{not json");
    EXPECT_EQ(junk.width, 1280);
    EXPECT_EQ(junk.height, 820);
}

}  // namespace
}  // namespace host_test
}  // namespace vl::app::host

namespace vl::app::host {
namespace host_test {
namespace {

// A crashed or killed page is loaded again, up to three times a minute; an ending the host
// asked for is left alone.
TEST(PageCrashWatch, ReloadsAfterACrashAndGivesUpOnAPageThatKeepsDying) {
    using namespace std::chrono_literals;
    // Any fixed start will do: the watch is told the time of each ending, so the minutes pass
    // without waiting.
    const PageCrashWatch::Clock::time_point t0{};
    using enum PageCrashWatch::Action;
    struct Step {
        WebKitWebProcessTerminationReason reason;
        std::chrono::seconds at;
        PageCrashWatch::Action action;
    };
    // Reloads at 1, 2 and 3 s use up the three, so the crash at 4 s gives up. At 61 s the first
    // reload is exactly 60 s old and no longer counts, which leaves two and allows one more; the
    // second crash at 61 s finds three again. Neither the give-up at 4 s nor the endings by API
    // count, or these verdicts would differ. By 200 s all have expired.
    const Step steps[] = {
        {WEBKIT_WEB_PROCESS_TERMINATED_BY_API, 0s, ignore},
        {WEBKIT_WEB_PROCESS_CRASHED, 1s, reload},
        {WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, 2s, reload},
        {WEBKIT_WEB_PROCESS_CRASHED, 3s, reload},
        {WEBKIT_WEB_PROCESS_CRASHED, 4s, give_up},
        {WEBKIT_WEB_PROCESS_TERMINATED_BY_API, 5s, ignore},
        // A minute after the first reload, one of the three has left the window.
        {WEBKIT_WEB_PROCESS_CRASHED, 61s, reload},
        {WEBKIT_WEB_PROCESS_CRASHED, 61s, give_up},
        {WEBKIT_WEB_PROCESS_CRASHED, 200s, reload},
    };
    // One watch serves all the steps, as each verdict depends on the reloads before it.
    PageCrashWatch watch;
    for (const auto& step : steps)
        EXPECT_EQ(watch.on_terminated(step.reason, t0 + step.at), step.action)
            << termination_reason_text(step.reason) << " at " << step.at.count() << " s";
    EXPECT_EQ(termination_reason_text(WEBKIT_WEB_PROCESS_CRASHED), "crashed");
    EXPECT_EQ(termination_reason_text(WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT),
              "exceeded the memory limit");
}

}  // namespace
}  // namespace host_test
}  // namespace vl::app::host
