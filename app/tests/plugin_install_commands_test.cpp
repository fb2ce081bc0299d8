// The plugin store's install commands end to end: packages made here, served by the loopback
// test server or handed over as bytes and files, staged, committed and cancelled in a real
// configuration folder.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/command_fixture.hpp"
#include "app/tests/http_test_support.hpp"
#include "core/hash.hpp"
#include "core/random_hex.hpp"
#include "core/tests/shared_cases.hpp"
#include "core/tests/store_packages.hpp"
#include "core/tests/temp_tree.hpp"

namespace plugin_install_commands_test {
namespace {

using namespace vl;
using namespace vl::app;
using namespace vl::app::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Dereferences the hash result unchecked, which suits the small in-memory packages hashed here;
// the returned text is what the commands take as `sha256`.
std::string sha256(std::string_view bytes) {
    return *hash::hash_bytes(hash::HashAlgorithm::sha256, bytes);
}

// The server and the packages it serves, made once for the suite.
struct World {
    // Declared before `servers` so that it outlives it: members are destroyed in reverse order,
    // and the server is gone before the folder it serves from.
    vl::testing::TempDir dir;
    std::unique_ptr<Servers> servers;
    std::string v1, v2;  // "my-plugin" 1.0.0, and 2.0.0 with two locales

    World() {
        // curl reads these variables from the environment its child process inherits. Left set,
        // they could send the loopback requests to a proxy, and the server would not see them.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(proxy);
        // The order matters from here on: the certificates need their folder, the server needs the
        // certificates, and `mkdir("files")` has to make the served folder before the two packages
        // are written into it.
        fs::create_directories(dir / "certs");
        make_certificates(dir / "certs");
        servers = std::make_unique<Servers>(dir / "certs", dir.mkdir("files"));
        // write_plugin_zip leaves the package on disk for the server and also returns its bytes,
        // so a test can hand over the very package it could download, or hash it for the checksum.
        v1 = vl::testing::write_plugin_zip(dir / "files/v1.zip",
                                           vl::testing::plugin_manifest("my-plugin", "1.0.0"));
        auto manifest = vl::testing::plugin_manifest("my-plugin", "2.0.0");
        // The nested braces become JSON objects because each inner list is a pair that starts with
        // a string: `{"fr", "l/fr.json"}` turns into the member `"fr":"l/fr.json"`. The paths have
        // to match the extra files written into the zip below.
        manifest["contributes"] = {{"locales", {{"fr", "l/fr.json"}, {"de", "l/de.json"}}}};
        v2 = vl::testing::write_plugin_zip(dir / "files/v2.zip", manifest,
                                           {{"l/fr.json", R"({"a":"b"})"}, {"l/de.json", "{}"}});
    }
    // Asks the server itself for the paths it was requested so far. The list is shared by the
    // whole suite, which is why tests that count a path put a random part in it.
    std::vector<std::string> seen() const {
        auto got = slurp_url(servers->http("/seen"));
        return nlohmann::json::parse(got).get<std::vector<std::string>>();
    }
    // The URL goes through a shell, where `?` and `&` have meanings of their own, so it has to be
    // quoted.
    static std::string slurp_url(const std::string& url) {
        return vl::testing::run_output("curl -s " + vl::testing::shell_quote(url));
    }
};

// Built and deleted by the suite's set-up and tear-down, so the certificates and the server are
// made once instead of per test. It is null outside that span.
World* g_world = nullptr;

// Counts the progress messages of a download. The counter is shared with the test, which can read
// it after the command has let go of the channel, and it is atomic because sends may come from
// another thread.
class CountingChannel : public Channel {
  public:
    explicit CountingChannel(std::shared_ptr<std::atomic<int>> n) : n_(std::move(n)) {}
    void send(const nlohmann::json&) override { ++*n_; }

  private:
    std::shared_ptr<std::atomic<int>> n_;
};

// Drives the install commands through the dispatcher against a configuration folder under `dir_`.
// Outcomes are unpacked by `reply` where success is expected and by `error` where a refusal is.
class PluginInstallCommands : public CommandFixture {
  protected:
    static void SetUpTestSuite() { g_world = new World(); }
    static void TearDownTestSuite() {
        delete g_world;
        g_world = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a server that did not start
        // is reported once here and not as a string of misleading download errors.
        ASSERT_TRUE(g_world->servers->up());
        // Has to come before the first command: the staging folder and the installed plugins both
        // lie under this configuration folder.
        ASSERT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
    }

    // Sends the metadata in a header and the package as the raw body, unlike the other commands,
    // which take JSON arguments. A nullopt leaves the part out altogether, which is how the tests
    // reach the missing-header and missing-bytes refusals.
    Outcome prepare(std::optional<std::string> meta, std::optional<std::string> body) {
        Call c;
        c.name = "plugin_install_prepare";
        // Percent-encoded because a header value cannot carry arbitrary text, such as the
        // characters a file path may hold.
        if (meta) c.headers["x-vl-meta"] = percent_encode(*meta);
        c.body = std::move(body);
        return call_and_wait(dispatcher_, std::move(c));
    }
    Outcome prepare_bytes(const std::string& bytes) {
        return prepare(R"({"source":{"kind":"bytes"},"expectedId":null})", bytes);
    }
    // Runs a download as job `job`. The checksum and the expected id are fixed to those of `v1`,
    // so `url` has to serve a copy of that package. With a counter the progress channel is a
    // CountingChannel; without one the factory yields no channel at all.
    Outcome download(const std::string& url, const std::string& job,
                     std::shared_ptr<std::atomic<int>> messages = {}) {
        return call(
            "plugin_install_download",
            {{"job", job},
             {"url", url},
             {"sha256", sha256(g_world->v1)},
             {"expectedId", "my-plugin"},
             {"onProgress", {{"__vlChannel", 1}}}},
            [messages](std::string_view, const nlohmann::json&) -> std::shared_ptr<Channel> {
                if (!messages) return nullptr;
                return std::make_shared<CountingChannel>(messages);
            });
    }
    // Parses a successful answer. An error or rejection is recorded with its text but does not
    // stop the test; the result is then a JSON null, so the caller's own comparison fails too.
    // Parsing sorts the keys, so tests about key order read the raw data.
    static nlohmann::json reply(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) ADD_FAILURE() << e->to_json_text();
        if (auto* r = std::get_if<Rejection>(&o)) ADD_FAILURE() << r->text;
        if (auto* r = std::get_if<Reply>(&o)) return nlohmann::json::parse(r->data);
        return {};
    }
    // The counterpart of `reply`: an outcome that is not a VlError, a Rejection included, is
    // recorded as a failure and gives an empty text.
    static std::string error(const Outcome& o) {
        if (auto* e = std::get_if<VlError>(&o)) return e->to_json_text();
        ADD_FAILURE() << "expected an error";
        return {};
    }
    std::string token_of(const Outcome& o) { return reply(o).value("token", ""); }
    std::string staging() const { return dir_ + "/cfg/plugins/.staging"; }
};

// The answer to a commit or a cancel whose token has already been settled, whichever of the two
// settled it.
const std::string kNotPending =
    R"({"code":"notFound","message":"this install is no longer pending"})";

TEST_F(PluginInstallCommands, SixteenWaitingRefuseADownloadBeforeItsRequest) {
    std::vector<std::string> tokens;
    // Sixteen stagings of the same package are sixteen separate installs with a token each;
    // sharing an id does not merge them. They fill the limit exactly, so the next one is refused.
    for (int i = 0; i < 16; ++i) tokens.push_back(token_of(prepare_bytes(g_world->v1)));
    // The random query makes the path countable in the server's list. The server looks up files
    // with the query as part of the name, so the package is copied to such a name: "/files/v1.zip"
    // has 13 characters, and `substr(13)` is the "?t=..." after it.
    const std::string path = "/files/v1.zip?t=" + random_hex(6);
    (void)fs::copy_file(g_world->dir / "files/v1.zip",
                        g_world->dir / ("files/v1.zip" + path.substr(13)));
    const std::string url = g_world->servers->http(path);
    EXPECT_EQ(error(download(url, "full")),
              R"({"code":"io","message":"too many plugin installs are waiting"})");
    EXPECT_EQ(error(prepare_bytes(g_world->v1)),
              R"({"code":"io","message":"too many plugin installs are waiting"})");
    // Proves the order of the checks: the limit is applied before the request goes out, so a
    // download that could not be staged costs no traffic.
    EXPECT_EQ(std::ranges::count(g_world->seen(), path), 0);
    // The refused job has to be deregistered as well, or it would go on counting as running.
    EXPECT_EQ(states_.plugin_downloads.running_count(), 0u);

    // Committing one install frees its place: 16 waiting become 15, and the download below brings
    // them back to 16.
    EXPECT_EQ(reply(call("plugin_install_commit", {{"token", tokens[0]}}))["version"], "1.0.0");
    auto messages = std::make_shared<std::atomic<int>>(0);
    // The same URL is accepted now, so the earlier refusal was about the limit and not about the
    // address or the package.
    auto accepted = reply(download(url, "room", messages));
    EXPECT_EQ(accepted["id"], "my-plugin");
    // How many messages arrive depends on timing, so the test asks for at least one and not for a
    // number.
    EXPECT_GT(messages->load(), 0);
    EXPECT_EQ(std::ranges::count(g_world->seen(), path), 1);
    EXPECT_EQ(states_.plugin_installs.size(), 16u);
}

TEST_F(PluginInstallCommands, ATokenIsAnsweredOnce) {
    // The token is also the name of the install's folder under staging, which lets the test look
    // at the files behind it.
    const std::string committed = token_of(prepare_bytes(g_world->v1));
    EXPECT_TRUE(fs::is_directory(staging() + "/" + committed));
    EXPECT_EQ(
        reply(call("plugin_install_commit", {{"token", committed}})),
        nlohmann::json::parse(R"({"id":"my-plugin","version":"1.0.0","previousVersion":null})"));
    // The first commit used the token up, so a second commit and a later cancel get the same
    // answer, and neither touches the installed plugin.
    EXPECT_EQ(error(call("plugin_install_commit", {{"token", committed}})), kNotPending);
    EXPECT_EQ(error(call("plugin_install_cancel", {{"token", committed}})), kNotPending);

    const std::string cancelled = token_of(prepare_bytes(g_world->v2));
    // "i-" and six more characters make 8. Asserted because the token is joined to the staging
    // path below; an empty one would make those checks look at the staging folder itself.
    ASSERT_TRUE(cancelled.starts_with("i-") && cancelled.size() == 8) << cancelled;
    ASSERT_TRUE(fs::is_directory(staging() + "/" + cancelled));
    // A successful cancel answers null and removes the staged files at once.
    EXPECT_TRUE(reply(call("plugin_install_cancel", {{"token", cancelled}})).is_null());
    EXPECT_FALSE(fs::exists(staging() + "/" + cancelled));
    EXPECT_EQ(error(call("plugin_install_commit", {{"token", cancelled}})), kNotPending);
    // The cancel left the installed version alone.
    EXPECT_TRUE(fs::exists(dir_ + "/cfg/plugins/my-plugin/plugin.json"));
}

TEST_F(PluginInstallCommands, AnAbortBeforeTheDownloadStartsCancelsIt) {
    auto now = std::chrono::steady_clock::now();
    // The downloads read this clock through a reference to `now`, so the test can let ten seconds
    // pass without waiting.
    states_.plugin_downloads.set_clock_for_testing([&] { return now; });
    // As above, the copy carries the query in its file name, and `substr(13)` cuts "/files/v1.zip"
    // off.
    const std::string path = "/files/v1.zip?early=" + random_hex(6);
    (void)fs::copy_file(g_world->dir / "files/v1.zip",
                        g_world->dir / ("files/v1.zip" + path.substr(13)));
    // The job is not known yet, but the abort is accepted and remembered under its name.
    EXPECT_TRUE(reply(call("plugin_install_abort", {{"job", "early"}})).is_null());
    // An abort ten seconds old still applies to the download that follows it.
    now += 10s;
    // This download uses the remembered abort up, which is why the same job name works in the last
    // call of the test.
    const std::string got = error(download(g_world->servers->http(path), "early"));
    EXPECT_NE(got.find(R"("code":"cancelled")"), std::string::npos) << got;
    EXPECT_EQ(states_.plugin_installs.size(), 0u);
    EXPECT_EQ(states_.plugin_downloads.running_count(), 0u);
    // Without the abort the same download is staged.
    EXPECT_EQ(reply(download(g_world->servers->http(path), "early"))["version"], "1.0.0");
}

TEST_F(PluginInstallCommands, PrepareRefusesUnusableMetadata) {
    // The columns in the messages are those of the metadata's last character:
    // `{"source":{"kind":"path"}}` is 26 characters long, the `ftp` text 25 and the `url` one 43.
    // Changing a metadata text shifts its column. The last row also shows that an unknown key such
    // as "other" is passed over: what is refused there is the missing body.
    struct Case {
        const char* what;
        std::optional<std::string> meta;
        std::optional<std::string> body;
        std::string expected;
    } cases[] = {
        {"no header", std::nullopt, "x", "missing x-vl-meta header"},
        {"a path source without its path", R"({"source":{"kind":"path"}})", std::nullopt,
         "plugin_install_prepare: argument meta: missing key `path` at line 1 column 26"},
        {"an unknown kind", R"({"source":{"kind":"ftp"}})", "x",
         "plugin_install_prepare: argument meta: unknown value `ftp`, expected one of `bytes`, "
         "`path`, `url` at line 1 column 25"},
        {"a URL source without its checksum", R"({"source":{"kind":"url","url":"http://x/"}})",
         std::nullopt,
         "plugin_install_prepare: argument meta: missing key `sha256` at line 1 column 43"},
        {"bytes sent as JSON", R"({"source":{"kind":"bytes"},"other":1})", std::nullopt,
         "the package bytes are missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is on text. `dump()` writes the keys in sorted order, "code" before
        // "message", which is also how the error writes them.
        EXPECT_EQ(error(prepare(c.meta, c.body)),
                  nlohmann::json({{"code", "invalidInput"}, {"message", c.expected}}).dump());
    }
    // None of the refused calls may leave an install waiting, since it would take up one of the
    // places.
    EXPECT_EQ(states_.plugin_installs.size(), 0u);
}

TEST_F(PluginInstallCommands, PreparedDescribesThePackageAndWhatItReplaces) {
    const Outcome prepared = prepare_bytes(g_world->v1);
    const std::string token = token_of(prepared);
    // Asserted before `std::get` below, which would throw on another kind of outcome.
    ASSERT_TRUE(std::holds_alternative<Reply>(prepared));
    // Every key, in order; the manifest exactly as stored.
    const std::string manifest = vl::testing::plugin_manifest("my-plugin", "1.0.0").dump();
    // Compared as raw text because parsing would lose the key order. The manifest is a JSON string
    // holding JSON text, so it is dumped a second time to escape its quotes. The package holds
    // nothing but plugin.json: one file, whose length is the whole size.
    EXPECT_EQ(std::get<Reply>(prepared).data,
              R"({"token":")" + token + R"(","id":"my-plugin","version":"1.0.0","manifest":)" +
                  nlohmann::json(manifest).dump() + R"(,"files":1,"size":)" +
                  std::to_string(manifest.size()) + R"(,"previousVersion":null,"locales":{}})");
    (void)reply(call("plugin_install_commit", {{"token", token}}));

    // An update from a local file, and one from the server without a job.
    for (const std::string& meta :
         {nlohmann::json{{"source", {{"kind", "path"}, {"path", g_world->dir / "files/v2.zip"}}}}
              .dump(),
          nlohmann::json{{"source",
                          {{"kind", "url"},
                           {"url", g_world->servers->http("/files/v2.zip")},
                           {"sha256", sha256(g_world->v2)}}},
                         {"expectedId", "my-plugin"}}
              .dump()}) {
        SCOPED_TRACE(meta);
        // No body goes along: the package comes from the path or the URL named in the metadata.
        // The first round also leaves `expectedId` out, the second gives it.
        auto update = reply(prepare(meta, std::nullopt));
        EXPECT_EQ(update["previousVersion"], "1.0.0");
        // Each locale maps to the text of its file and not to its path. "de" comes before "fr"
        // because the keys are sorted, although the manifest was written with "fr" first.
        EXPECT_EQ(update["locales"].dump(), R"({"de":"{}","fr":"{\"a\":\"b\"}"})");
        // Here `previousVersion` stands before `version` because the answer was parsed and dumped
        // again, which sorts the keys.
        EXPECT_EQ(reply(call("plugin_install_commit", {{"token", update["token"]}})).dump(),
                  R"({"id":"my-plugin","previousVersion":"1.0.0","version":"2.0.0"})");
        EXPECT_TRUE(fs::is_empty(staging()));
        // Back to the first version for the next round.
        (void)reply(
            call("plugin_install_commit", {{"token", token_of(prepare_bytes(g_world->v1))}}));
    }
    // The URL source ran without a job name, and still nothing is left registered as running.
    EXPECT_EQ(states_.plugin_downloads.running_count(), 0u);
}

// The rule both back ends keep, from the table the preview's tests read too.
TEST_F(PluginInstallCommands, WhatTheUserUninstalledStaysUninstalled) {
    const auto table = vl::testing::shared_cases("store_uninstall_cases.json");
    // Dumped to text so that it can be compared with what `error` returns.
    const std::string refusal = table["refusal"].dump();
    const fs::path plugins = dir_ + "/cfg/plugins";
    int made = 0;
    // Stages the step's plugin and version and returns the token without committing. The number in
    // the file name gives each package a file of its own, even where a case repeats an id and
    // version.
    auto begin = [&](const nlohmann::json& step) {
        const std::string zip = g_world->dir / ("case-" + std::to_string(++made) + ".zip");
        vl::testing::write_plugin_zip(zip, vl::testing::plugin_manifest(step["id"].get<std::string>(),
                                                                        step["version"].get<std::string>()));
        return token_of(prepare_bytes(vl::testing::file_bytes(zip)));
    };
    for (const auto& c : table["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // A clean plugins folder, emptied behind the commands' back so that no uninstall is noted.
        fs::remove_all(plugins);
        // Maps a step's "as" label to its token, so that a remove can fall between the begin and
        // the commit of one install, which is the order the rule is about.
        std::map<std::string, std::string> waiting;
        for (const auto& step : c["steps"]) {
            SCOPED_TRACE(step.dump());
            // A step is one of install, begin, remove and commit. Another word in the table would
            // match no branch, so adding one means adding its branch here.
            const std::string what = step["do"];
            if (what == "install") {
                (void)reply(call("plugin_install_commit", {{"token", begin(step)}}));
            } else if (what == "begin") {
                waiting[step["as"]] = begin(step);
            } else if (what == "remove") {
                EXPECT_TRUE(reply(call("plugin_remove", {{"id", step["id"]}})).is_null());
            } else if (what == "commit") {
                const auto outcome = call("plugin_install_commit", {{"token", waiting[step["as"]]}});
                // Steps without "refused" expect success; the table marks the refusals alone.
                if (step.value("refused", false))
                    EXPECT_EQ(error(outcome), refusal);
                else
                    (void)reply(outcome);
            }
        }
        // The versions are read from the manifests on disk, so the table is checked against what
        // is really installed and not against what the commits answered.
        std::map<std::string, std::string> installed;
        for (const auto& id : reply(call("plugins_list", nlohmann::json::object()))) {
            std::ifstream manifest(plugins / id.get<std::string>() / "plugin.json");
            installed[id] = nlohmann::json::parse(manifest)["version"];
        }
        // An empty map becomes `{}` and not null, so a case that ends with nothing installed has
        // to say `{}`.
        EXPECT_EQ(nlohmann::json(installed), c["installed"]);
        // A refused commit leaves no staging folder behind.
        EXPECT_TRUE(!fs::exists(staging()) || fs::is_empty(staging()));
    }
}

// The moment that counts is the start of the download: an uninstall while the package is still
// on its way keeps it out as well.
TEST_F(PluginInstallCommands, AnUninstallDuringTheDownloadKeepsTheUpdateOut) {
    (void)reply(call("plugin_install_commit", {{"token", token_of(prepare_bytes(g_world->v1))}}));
    // The random part keeps the path apart from other requests in the server's list, and the copy
    // gives the /held route a file of its own.
    const std::string name = "v1.zip.held-" + random_hex(6);
    (void)fs::copy_file(g_world->dir / "files/v1.zip", g_world->dir / ("files/" + name));
    const std::string path = "/held/" + name;
    // Needs `std::launch::async`: a deferred call would not start until `get()`, and the loop
    // below would wait for a request that nobody sends.
    auto running = std::async(std::launch::async, [&] {
        return download(g_world->servers->http(path), "held");
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls until the server has the request. From then on the download has certainly begun, so
    // the uninstall below falls in the middle of it. The deadline turns a request that does not
    // come into a failed assertion instead of an endless wait.
    while (std::ranges::count(g_world->seen(), path) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(std::ranges::count(g_world->seen(), path), 1);
    EXPECT_TRUE(reply(call("plugin_remove", {{"id", "my-plugin"}})).is_null());
    // This file's appearance lets the held answer go. The temporary stream is closed at the end of
    // the statement, so the file is complete before `get()` waits for the download.
    std::ofstream(g_world->dir / ("files/" + name + ".go")).put('\n');
    // The download itself succeeds and is staged; the uninstall takes effect at the commit.
    const std::string token = token_of(running.get());
    EXPECT_EQ(error(call("plugin_install_commit", {{"token", token}})),
              R"({"code":"cancelled","message":"the plugin was uninstalled after this install began, so it is not installed again"})");
    EXPECT_FALSE(fs::exists(dir_ + "/cfg/plugins/my-plugin"));
    EXPECT_TRUE(fs::is_empty(staging()));
}

}  // namespace
}  // namespace plugin_install_commands_test
