// remote_upload, remote_download and remote_cancel through the dispatcher against OpenSSH's
// sshd on 127.0.0.1: the replies, the progress events on "onEvent" and the argument forms.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/tests/command_fixture.hpp"
#include "core/config_store.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::app {
namespace remote_transfer_commands_test {
namespace {

namespace fs = std::filesystem;

// Every message sent on a call's channels, as sent.
struct Messages {
    std::mutex mu;
    std::vector<std::string> texts;
    std::vector<std::string> all() {
        std::lock_guard lock(mu);
        return texts;
    }
};

struct RecordingChannel : Channel {
    explicit RecordingChannel(std::shared_ptr<Messages> m) : messages(std::move(m)) {}
    void send(const nlohmann::json& message) override { send_text(message.dump()); }
    void send_text(const std::string& json) override {
        std::lock_guard lock(messages->mu);
        messages->texts.push_back(json);
    }
    std::shared_ptr<Messages> messages;
};

const nlohmann::json kChannel = {{"__vlChannel", 1}};

class RemoteTransferCommands : public testing::CommandFixture {
  protected:
    RemoteTransferCommands() {
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
    }
    void connect() {
        ASSERT_TRUE(sshd.start());
        const auto site = sshd.site();
        fs::create_directories(dir_ + "/cfg/remote");
        remote::testing::write_file(dir_ + "/cfg/remote/known_hosts",
                                    remote::testing::trusting(site).to_text());
        nlohmann::json site_json = {{"id", site.id},      {"name", site.name},
                                    {"protocol", "sftp"}, {"host", site.host},
                                    {"port", site.port},  {"user", site.user},
                                    {"auth", "keyFile"},  {"keyPath", *site.keyPath}};
        auto out = call("remote_connect", {{"request", {{"site", site_json}}}});
        ASSERT_TRUE(std::holds_alternative<Reply>(out));
    }
    // Runs a transfer command; its reply or error as JSON text, and its channel's messages.
    std::pair<std::string, std::vector<std::string>> transfer(const std::string& name,
                                                              nlohmann::json args) {
        auto messages = std::make_shared<Messages>();
        args["onEvent"] = kChannel;
        auto out = call(name, std::move(args), [messages](std::string_view, const nlohmann::json&) {
            return std::make_shared<RecordingChannel>(messages);
        });
        std::string text;
        if (auto* r = std::get_if<Reply>(&out)) text = r->data;
        if (auto* e = std::get_if<VlError>(&out)) text = e->to_json_text();
        if (auto* j = std::get_if<Rejection>(&out)) text = j->text;
        return {text, messages->all()};
    }

    remote::testing::Sshd sshd;
};

TEST_F(RemoteTransferCommands, UploadOfAFolder) {
    const std::string folder = dir_ + "/folder";
    fs::create_directories(folder);
    auto [reply, events] = transfer(
        "remote_upload",
        {{"id", "xfer-1"}, {"siteId", "any"}, {"localPath", folder}, {"remotePath", "/x"}});
    EXPECT_EQ(reply, nlohmann::json({{"code", "isDirectory"},
                                     {"message", "folders cannot be uploaded"},
                                     {"path", folder}})
                         .dump());
    EXPECT_TRUE(events.empty());
}

// A NUL would cut the remote path short in the SFTP client, so another file would be written or
// read: both directions refuse it before the site is reached.
TEST_F(RemoteTransferCommands, RemotePathWithANulIsRefused) {
    remote::testing::write_file(dir_ + "/local.txt", "x");
    const std::string cut("/a.txt\0/../b.txt", 16);
    for (const char* name : {"remote_upload", "remote_download"}) {
        auto [reply, events] = transfer(name, {{"id", "xfer-nul"},
                                               {"siteId", "never-connected"},
                                               {"localPath", dir_ + "/local.txt"},
                                               {"remotePath", cut}});
        EXPECT_EQ(reply, nlohmann::json({{"code", "invalidInput"},
                                         {"message", "path contains a NUL character"}})
                             .dump())
            << name;
        EXPECT_TRUE(events.empty()) << name;
    }
}

// A cancel for an id that is not running is dropped, not kept for a transfer that starts later
// under it; the remote path counts from the server's root; an empty download sends exactly one
// event, an empty upload none.
TEST_F(RemoteTransferCommands, TransfersWithTheirEvents) {
    connect();
    const std::string local = sshd.dir / "local.txt";
    const std::string remote_rel = (sshd.dir / "remote.txt").substr(1);
    remote::testing::write_file(local, "hello over sftp");
    call("remote_cancel", {{"id", "xfer-2"}});
    auto [stat, up_events] =
        transfer("remote_upload", {{"id", "xfer-2"},
                                   {"siteId", "sshd"},
                                   {"localPath", local},
                                   {"remotePath", remote_rel + "/../remote.txt"}});
    auto st = nlohmann::json::parse(stat);
    EXPECT_EQ(st["size"], 15) << stat;
    EXPECT_EQ(remote::testing::read_file(sshd.dir / "remote.txt"), "hello over sftp");
    ASSERT_FALSE(up_events.empty());
    EXPECT_EQ(up_events.back(), R"({"type":"progress","done":15,"total":15})");

    remote::testing::write_file(sshd.dir / "empty.txt", "");
    const std::string back = sshd.dir / "back.txt";
    auto [done, down_events] = transfer("remote_download", {{"id", "xfer-3"},
                                                            {"siteId", "sshd"},
                                                            {"remotePath", sshd.dir / "empty.txt"},
                                                            {"localPath", back}});
    EXPECT_EQ(done, "null");
    EXPECT_EQ(remote::testing::read_file(back), "");
    EXPECT_EQ(down_events, std::vector<std::string>{R"({"type":"progress","done":0,"total":0})"});

    auto [empty_up, empty_events] = transfer("remote_upload", {{"id", "xfer-4"},
                                                               {"siteId", "sshd"},
                                                               {"localPath", back},
                                                               {"remotePath", sshd.dir / "e2"}});
    EXPECT_EQ(nlohmann::json::parse(empty_up)["size"], 0) << empty_up;
    EXPECT_TRUE(empty_events.empty());
}

}  // namespace
}  // namespace remote_transfer_commands_test
}  // namespace vl::app
