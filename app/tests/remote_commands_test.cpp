// The remote commands through the dispatcher against OpenSSH's sshd on 127.0.0.1: connect,
// list in byte order, status, disconnect, and the errors of a site that is not connected.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/tests/command_fixture.hpp"
#include "core/config_store.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::app {
namespace remote_commands_test {
namespace {

namespace fs = std::filesystem;

// Unpacks the outcome of a command for the tests: reply() expects success and error_json() expects
// a VlError. On any other outcome each records a failure and returns a placeholder, so the test
// goes on to its next check.
class RemoteCommands : public testing::CommandFixture {
  protected:
    RemoteCommands() {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor. The connecting test writes known_hosts below this same "/cfg"
        // folder, so the two paths must change together.
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
    }
    // A null result is also what a successful command without a value gives. Only the recorded
    // failure tells the two apart.
    nlohmann::json reply(const Outcome& out) {
        auto* r = std::get_if<Reply>(&out);
        if (!r) {
            // Whatever is neither Reply nor VlError is read as a Rejection; std::get would throw
            // if the variant held anything else.
            ADD_FAILURE() << (std::holds_alternative<VlError>(out)
                                  ? std::get<VlError>(out).to_json_text()
                                  : std::get<Rejection>(out).text);
            return nullptr;
        }
        return nlohmann::json::parse(r->data);
    }
    std::string error_json(const Outcome& out) {
        auto* e = std::get_if<VlError>(&out);
        if (!e) {
            ADD_FAILURE() << "no error";
            return "";
        }
        return e->to_json_text();
    }
};

TEST_F(RemoteCommands, SiteThatIsNotConnected) {
    const std::string expected =
        R"({"code":"io","message":"notConnected: the site is not connected"})";
    EXPECT_EQ(error_json(call("remote_stat", {{"siteId", "nobody"}, {"path", "/"}})), expected);
    EXPECT_EQ(error_json(call("remote_list", {{"siteId", "nobody"}, {"path", "/"}})), expected);
    // Disconnecting an unknown site and cancelling an unknown id both succeed with null, unlike
    // the two reads above.
    EXPECT_EQ(reply(call("remote_disconnect", {{"siteId", "nobody"}})), nullptr);
    EXPECT_EQ(reply(call("remote_cancel", {{"id", "xfer-1"}})), nullptr);
    // The host is a single space, which must count as no host at all.
    auto bad = call("remote_connect", {{"request",
                                        {{"site",
                                          {{"id", "s"},
                                           {"name", "s"},
                                           {"protocol", "sftp"},
                                           {"host", " "},
                                           {"port", 22},
                                           {"user", "u"},
                                           {"auth", "agent"}}}}}});
    EXPECT_EQ(error_json(bad), R"({"code":"invalidInput","message":"the site has no host"})");
}

TEST_F(RemoteCommands, ConnectListStatDisconnect) {
    remote::testing::Sshd sshd;
    ASSERT_TRUE(sshd.start());
    const auto site = sshd.site();
    // The host key has to be on record before remote_connect runs, since the test expects
    // "connected" on the first try.
    fs::create_directories(dir_ + "/cfg/remote");
    remote::testing::write_file(dir_ + "/cfg/remote/known_hosts",
                                remote::testing::trusting(site).to_text());
    const std::string folder = dir_ + "/tree";
    fs::create_directories(folder + "/sub");
    for (const char* name : {"b", "B", "a", "_", "ab"})
        remote::testing::write_file(folder + "/" + name, "x");

    nlohmann::json site_json = {
        {"id", site.id},     {"name", site.name}, {"protocol", "sftp"}, {"host", site.host},
        {"port", site.port}, {"user", site.user}, {"auth", "keyFile"},  {"keyPath", *site.keyPath}};
    auto connected = reply(call("remote_connect", {{"request", {{"site", site_json}}}}));
    ASSERT_EQ(connected["kind"], "connected") << connected.dump();
    EXPECT_EQ(connected["keychain"], "none");

    // A relative path counts from the server's root.
    auto rows =
        reply(call("remote_list", {{"siteId", site.id}, {"path", folder.substr(1) + "/./"}}));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row["name"]);
    // Byte values decide: B is 0x42, _ is 0x5F and a is 0x61. A name sorts before a longer one
    // that it begins, so "a" precedes "ab", and the folder "sub" gets no special place.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "ab", "b", "sub"}));
    ASSERT_EQ(rows.size(), 6u);
    // The row carries the absolute, resolved path, although the request had no leading slash and
    // ended in "/./".
    EXPECT_EQ(rows[0]["path"], folder + "/B");
    EXPECT_EQ(rows[0].size(), 9u);  // every key, null where there is no value

    // The path resolves to the file "a", which holds the one byte "x".
    auto stat = reply(call("remote_stat", {{"siteId", site.id}, {"path", folder + "/sub/../a"}}));
    EXPECT_EQ(stat["size"], 1);
    // For a file the key is left out, not set to false.
    EXPECT_FALSE(stat.contains("isDir"));
    EXPECT_EQ(reply(call("remote_stat", {{"siteId", site.id}, {"path", folder + "/none"}})),
              nullptr);

    EXPECT_EQ(reply(call("remote_disconnect", {{"siteId", site.id}})), nullptr);
    // After the disconnect the site gives the same error as one that was never connected.
    EXPECT_EQ(error_json(call("remote_stat", {{"siteId", site.id}, {"path", "/"}})),
              R"({"code":"io","message":"notConnected: the site is not connected"})");
}

}  // namespace
}  // namespace remote_commands_test
}  // namespace vl::app
