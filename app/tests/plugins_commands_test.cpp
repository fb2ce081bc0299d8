// The plugin commands through the dispatcher and through vlcall: argument reading, the reply
// forms (text, JSON, raw bytes, null) and the error replies.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/tests/command_fixture.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/temp_tree.hpp"

namespace plugins_commands_test {
namespace {

using namespace vl;
using namespace vl::app;
namespace fs = std::filesystem;

// Runs the plugin commands against a config folder inside a temporary directory and compares their
// replies exactly, first in process through call and then by running the vlcall binary. Each
// fixture test gets its own config store, installed by the constructor before any command runs, so
// the folders a test builds by hand are the ones the commands read. Calls expected to succeed go
// through ok, which turns an error or a rejection into a test failure, while the refusal test
// inspects the variant itself. The vlcall test has no fixture; its runs share state only through
// the files under --config-dir.
class PluginCommands : public vl::app::testing::CommandFixture {
  protected:
    PluginCommands() {
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
    }
    std::string plugins() const { return dir_ + "/cfg/plugins"; }
    // The reply of a call that must succeed.
    Reply ok(std::string name, nlohmann::json args = nlohmann::json::object()) {
        auto out = call(name, std::move(args));
        if (auto* e = std::get_if<VlError>(&out)) ADD_FAILURE() << name << ": " << e->message;
        if (auto* r = std::get_if<Rejection>(&out)) ADD_FAILURE() << name << ": " << r->text;
        // get_if gives null for an error or a rejection. The empty Reply then lets the caller's
        // checks carry on instead of dereferencing null.
        auto* reply = std::get_if<Reply>(&out);
        return reply ? *reply : Reply{};
    }
};

TEST_F(PluginCommands, EachCommandAnswersInItsForm) {
    EXPECT_EQ(ok("plugins_list").data, "[]");  // no plugins folder yet

    auto folder = ok("plugins_folder");
    EXPECT_EQ(folder.kind, Reply::Kind::text);
    EXPECT_EQ(folder.data, plugins());
    // Asking for the folder also creates it, and the symlink below needs that parent to exist.
    EXPECT_TRUE(fs::is_directory(plugins()));

    vl::testing::TempDir elsewhere;
    const std::string target = elsewhere.write("dev/dist/main.js", "main();");
    fs::create_symlink(elsewhere / "dev", plugins() + "/dev-plugin");
    fs::create_directories(plugins() + "/a-b/locales");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // command lists them: 2 here and 5 for the README.
    std::ofstream(plugins() + "/a-b/locales/en.json") << "{}";
    std::ofstream(plugins() + "/a-b/README.md") << "# a-b";

    // A linked folder counts as a plugin just like a real one, and the names come back sorted.
    EXPECT_EQ(ok("plugins_list").data, R"(["a-b","dev-plugin"])");
    EXPECT_EQ(ok("plugin_files", {{"id", "a-b"}}).data,
              R"([{"path":"README.md","size":5},{"path":"locales/en.json","size":2}])");
    auto bytes = ok("plugin_read", {{"id", "dev-plugin"}, {"path", "dist/main.js"}});
    EXPECT_EQ(bytes.kind, Reply::Kind::bytes);
    EXPECT_EQ(bytes.bytes_view(), "main();");

    EXPECT_EQ(ok("plugin_remove", {{"id", "dev-plugin"}}).data, "null");
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from a dangling one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins() + "/dev-plugin")));
    EXPECT_TRUE(fs::is_regular_file(target));  // the link went, not its target
    // Removing a plugin that is already gone still answers null, so the command can be repeated.
    EXPECT_EQ(ok("plugin_remove", {{"id", "dev-plugin"}}).data, "null");
}

TEST_F(PluginCommands, RefusalsAreErrorReplies) {
    fs::create_directories(plugins() + "/ab/dist");
    struct Case {
        const char* command;
        nlohmann::json args;
        // The whole JSON text is compared, so key order matters. The folder case expects the
        // canonical path because the reply names the resolved location. In the backslash case the
        // argument holds one backslash, which JSON writes as two.
        std::string reply;
    } cases[] = {
        {"plugin_files",
         {{"id", "zz"}},
         R"({"code":"notFound","message":"plugin zz is not installed","path":")" + plugins() +
             R"(/zz"})"},
        {"plugin_files",
         {{"id", "Zz"}},
         R"({"code":"invalidInput","message":"invalid plugin id: Zz"})"},
        {"plugin_read",
         {{"id", "ab"}, {"path", "dist"}},
         R"({"code":"isDirectory","message":"is a folder","path":")" +
             fs::canonical(plugins() + "/ab/dist").string() + R"("})"},
        {"plugin_read",
         {{"id", "ab"}, {"path", "a\\b"}},
         R"({"code":"invalidInput","message":"invalid plugin file path: a\\b"})"},
        {"plugin_remove",
         {{"id", "a"}},
         R"({"code":"invalidInput","message":"invalid plugin id: a"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto out = call(c.command, c.args);
        // Stops here on any other outcome, because std::get below would throw.
        ASSERT_TRUE(std::holds_alternative<VlError>(out));
        EXPECT_EQ(std::get<VlError>(out).to_json_text(), c.reply);
    }
    // A missing argument is the command layer's rejection; the body never runs.
    EXPECT_TRUE(std::holds_alternative<Rejection>(call("plugin_read", {{"id", "ab"}})));
}

// vlcall end to end, once per command.
TEST(PluginVlcall, RunsEveryPluginCommand) {
    vl::testing::TempDir t;
    const std::string cfg = t / "cfg";
    auto run = [&](const std::string& command, const std::string& args) {
        // Standard error is merged in, so an unexpected diagnostic also breaks the exact
        // comparisons below.
        return vl::testing::run_output(vl::testing::build_bin_dir() + "/vlcall " + command + " " +
                                       vl::testing::shell_quote(args) + " --config-dir " +
                                       vl::testing::shell_quote(cfg) + " 2>&1");
    };
    EXPECT_EQ(run("plugins_folder", "{}"), nlohmann::json(cfg + "/plugins").dump() + "\n");
    t.write("cfg/plugins/ab/dist/main.js", "main();");
    t.write("elsewhere/real.txt", "real");
    fs::create_symlink(t / "elsewhere/real.txt", t / "via-link.txt");
    EXPECT_EQ(run("plugins_list", "{}"), "[\"ab\"]\n");
    EXPECT_EQ(run("plugin_files", R"({"id":"ab"})"), "[{\"path\":\"dist/main.js\",\"size\":7}]\n");
    // Raw bytes are printed as they are, without the newline that follows the JSON replies.
    EXPECT_EQ(run("plugin_read", R"({"id":"ab","path":"dist/main.js"})"), "main();");
    EXPECT_EQ(run("plugin_real_path", nlohmann::json{{"path", t / "via-link.txt"}}.dump()),
              nlohmann::json(fs::canonical(t / "elsewhere/real.txt").string()).dump() + "\n");
    EXPECT_EQ(run("plugin_remove", R"({"id":"ab"})"), "null\n");
    EXPECT_FALSE(fs::exists(t / "cfg/plugins/ab"));
}

}  // namespace
}  // namespace plugins_commands_test
