// Connecting and trusting through the dispatcher, against OpenSSH's sshd and the paramiko
// server on 127.0.0.1: the questions a connect stops with, trusting and forgetting server keys,
// the choice of the secret and when it is stored, and the known-hosts file itself. The keychain
// is an in-memory stand-in here; the real one is tested under a private session bus.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/command_fixture.hpp"
#include "app/tests/remote_trust_support.hpp"
#include "core/config_store.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::app {
namespace remote_trust_test {
namespace {

namespace fs = std::filesystem;
using remote::RemoteAuth;
using remote::RemoteProtocol;
using remote::RemoteSite;
using testing::RecordingKeychain;
using testing::reply_json;
using testing::reply_text;
using testing::site_json;

// These tests send remote commands through the dispatcher and compare the replies, the keychain's
// call counters and the known-hosts file on disk. A connect ends either connected or with a
// question such as hostKeyUnknown or needSecret, and the caller answers by trusting the key or by
// connecting again with a secret. The trust() helper plays that round once, because a site whose
// key is unknown can't get as far as logging in. The recording keychain is shared between the
// fixture and the app state, so a test can preset its content and count what a connect did with
// it.
class RemoteTrust : public testing::CommandFixture {
  protected:
    RemoteTrust() {
        // The known-hosts path used below lies inside this store's folder, so the store has to be
        // in place before a command trusts a key.
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
        states_.remote.secrets = keychain_;
    }

    // Without a secret the key is left out of the request altogether, while an empty string is
    // still sent. The secret table relies on that difference.
    Outcome connect(const RemoteSite& site, std::optional<std::string> secret = std::nullopt,
                    bool remember = false) {
        nlohmann::json request = {{"site", site_json(site)}, {"remember", remember}};
        if (secret) request["secret"] = *secret;
        return call("remote_connect", {{"request", request}});
    }
    // Connects once to learn the server's key, then trusts it.
    void trust(const RemoteSite& site, std::optional<std::string> secret = std::nullopt) {
        // The secret is needed even here when the site logs in with an encrypted key file, since
        // that file is opened before the server's key is seen.
        auto asked = reply_json(connect(site, std::move(secret)));
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's next
        // connect would then fail as well.
        ASSERT_EQ(asked["kind"], "hostKeyUnknown") << asked.dump();
        ASSERT_EQ(reply_text(call("remote_trust_host", {{"hostKey", asked["hostKey"]}})), "null");
    }
    // The remote folder in this path appears with the first trusted key, which is why tests check
    // for its absence after questions and refusals.
    std::string known_hosts() const { return dir_ + "/cfg/remote/known_hosts"; }

    std::shared_ptr<RecordingKeychain> keychain_ = std::make_shared<RecordingKeychain>();
};

TEST_F(RemoteTrust, UnknownKeyIsTrustedThenConnects) {
    remote::testing::PyServer server;
    ASSERT_TRUE(server.start());
    const RemoteSite site = server.site();

    auto asked = connect(site, "secret");
    // Taken from the server's own key file, so the reply is checked against something other than
    // what the connect reported.
    const std::string fingerprint = remote::testing::keygen_fingerprint(server.dir / "hostkey");
    EXPECT_EQ(reply_text(asked),
              R"({"kind":"hostKeyUnknown","hostKey":{"host":"127.0.0.1","port":)" +
                  std::to_string(site.port) + R"(,"keyType":"ssh-ed25519","fingerprint":")" +
                  fingerprint + R"("}})");
    EXPECT_FALSE(fs::exists(dir_ + "/cfg/remote"));  // a question leaves no trace

    ASSERT_EQ(reply_text(call("remote_trust_host", {{"hostKey", reply_json(asked)["hostKey"]}})),
              "null");
    // The whole file is compared: the header line, then one line per server made of host:port, key
    // type and fingerprint.
    EXPECT_EQ(remote::testing::read_file(known_hosts()),
              std::string(remote::kKnownHostsHeader) + "\n127.0.0.1:" + std::to_string(site.port) +
                  " ssh-ed25519 " + fingerprint + "\n");
    EXPECT_EQ(vl::testing::mode_of(known_hosts()), 0600u);

    auto connected = reply_json(connect(site, "secret"));
    EXPECT_EQ(connected,
              (nlohmann::json{{"kind", "connected"}, {"home", "/home/u"}, {"keychain", "none"}}));

    // A connect that stops with a question keeps the site's working connection.
    EXPECT_EQ(reply_text(connect(site, "wrong")),
              R"({"kind":"needSecret","secret":"password","rejected":true})");
    // With no secret sent there was nothing to turn down, so rejected is false, where the wrong
    // password just before gave true.
    EXPECT_EQ(reply_text(connect(site)),
              R"({"kind":"needSecret","secret":"password","rejected":false})");
    // Neither question dropped the connection made with the right password, so a stat by site id
    // still gets an answer.
    EXPECT_EQ(reply_text(call("remote_stat", {{"siteId", site.id}, {"path", "/"}}))
                      .find(R"("isDir":true)") != std::string::npos,
              true);
    // The sum is zero only if both counters are, so not even the connect without a secret looked
    // into the keychain.
    EXPECT_EQ(keychain_->gets + keychain_->sets, 0);
}

TEST_F(RemoteTrust, ChangedKeyIsReportedUntilForgotten) {
    remote::testing::Sshd sshd;
    ASSERT_TRUE(sshd.start());
    const RemoteSite site = sshd.site();
    // Read before the restart below, because the new key is written to the same path.
    const std::string old_fingerprint = remote::testing::keygen_fingerprint(sshd.dir / "hostkey");
    trust(site);
    ASSERT_EQ(reply_json(connect(site))["kind"], "connected");

    // The server comes back on the same port with a new key.
    sshd.stop();
    remote::testing::keygen(sshd.dir / "hostkey");
    // The port must stay the same: trust is kept per host and port, so on another port the server
    // would count as unknown, not changed.
    ASSERT_TRUE(sshd.start_on(sshd.port));
    auto changed = reply_json(connect(site));
    EXPECT_EQ(changed["kind"], "hostKeyChanged") << changed.dump();
    EXPECT_EQ(changed["knownFingerprint"], old_fingerprint);
    EXPECT_EQ(changed["hostKey"]["fingerprint"],
              remote::testing::keygen_fingerprint(sshd.dir / "hostkey"));

    // The old connection is still the site's: a question changes nothing.
    EXPECT_NE(reply_text(call("remote_stat", {{"siteId", site.id}, {"path", "/"}})).find("size"),
              std::string::npos);

    // Blanks around the host are ignored when matching, and true tells that an entry was removed.
    EXPECT_EQ(
        reply_text(call("remote_forget_host", {{"host", " 127.0.0.1 "}, {"port", site.port}})),
        "true");
    // With the entry gone the new key is merely unknown. The question records nothing, so the
    // second forget finds no entry and replies false.
    EXPECT_EQ(reply_json(connect(site))["kind"], "hostKeyUnknown");
    EXPECT_EQ(reply_text(call("remote_forget_host", {{"host", "127.0.0.1"}, {"port", site.port}})),
              "false");
    EXPECT_EQ(reply_text(call("remote_disconnect", {{"siteId", site.id}})), "null");
}

TEST_F(RemoteTrust, SiteRecordsRefusedBeforeAnyConnect) {
    RemoteSite base;
    base.id = "s";
    base.name = "s";
    base.host = "127.0.0.1";
    base.port = 1;  // nothing listens: a site that passes would fail with an I/O error
    base.user = "u";
    // Together with the remember flag passed below, this permits storing the password, so the
    // untouched keychain at the end is not just due to the settings.
    base.savePassword = true;
    struct Case {
        RemoteProtocol protocol;
        RemoteAuth auth;
        std::string id;
        std::string host;
        std::uint16_t port;
        std::string message;
    };
    // The rows also fix the order of the checks. The first has a blank id and port 0 and gets the
    // host message, so id and host come before the port; the third has port 0 and agent login and
    // gets the port message, so the port comes before the login method. The second host is a lone
    // no-break space in UTF-8, which counts as blank.
    const Case cases[] = {
        {RemoteProtocol::sftp, RemoteAuth::password, " \t", "127.0.0.1", 0, "the site has no host"},
        {RemoteProtocol::sftp, RemoteAuth::password, "s", "\xC2\xA0", 22, "the site has no host"},
        {RemoteProtocol::ftp, RemoteAuth::agent, "s", "127.0.0.1", 0, "invalid port"},
        {RemoteProtocol::ftp, RemoteAuth::agent, "s", "127.0.0.1", 21,
         "FTP logs in with a password"},
        {RemoteProtocol::ftpsExplicit, RemoteAuth::keyFile, "s", "127.0.0.1", 21,
         "FTP logs in with a password"},
        {RemoteProtocol::ftpsImplicit, RemoteAuth::agent, "s", "127.0.0.1", 990,
         "FTP logs in with a password"},
    };
    for (const auto& c : cases) {
        RemoteSite site = base;
        site.protocol = c.protocol;
        site.auth = c.auth;
        site.id = c.id;
        site.host = c.host;
        site.port = c.port;
        EXPECT_EQ(reply_text(connect(site, "pw", true)),
                  R"({"code":"invalidInput","message":")" + c.message + "\"}")
            << c.message;
    }
    EXPECT_EQ(keychain_->gets + keychain_->sets, 0);
}

// Which secret a connect offers, whether it asks the keychain, and when it stores one.
TEST_F(RemoteTrust, SecretChoiceAndStoring) {
    remote::testing::PyServer server;
    ASSERT_TRUE(server.start());
    RemoteSite site = server.site();
    // Trusting once up front takes the host key question out of the way, so every row below is
    // decided by the secret alone.
    trust(site);
    struct Case {
        std::string name;
        bool save_password;
        std::optional<std::string> stored;  // in the keychain before the connect
        std::optional<std::string> secret;  // in the request
        bool remember;
        bool keychain_stores;
        std::string reply;
        int gets;
        int sets;
        std::optional<std::string> stored_after;
    };
    const std::string used = R"({"kind":"connected","home":"/home/u","keychain":"used"})";
    const std::string none = R"({"kind":"connected","home":"/home/u","keychain":"none"})";
    const std::string saved = R"({"kind":"connected","home":"/home/u","keychain":"saved"})";
    const std::string unavailable =
        R"({"kind":"connected","home":"/home/u","keychain":"unavailable"})";
    const std::string rejected = R"({"kind":"needSecret","secret":"password","rejected":true})";
    const std::string asked = R"({"kind":"needSecret","secret":"password","rejected":false})";
    // In these rows {} means no value, while "" is a secret that is present but empty. So "empty
    // typed wins" offers the empty password, is rejected and never asks the keychain (0 gets),
    // although the right one is stored. "remember a wrong one" has 0 sets because storing waits
    // for a successful login, and "stored wrong" reads once, is rejected and leaves the entry
    // alone.
    const Case cases[] = {
        {"stored secret", true, "secret", {}, false, true, used, 1, 0, "secret"},
        {"nothing stored", true, {}, {}, false, true, asked, 1, 0, {}},
        {"stored but not kept", false, "secret", {}, false, true, asked, 0, 0, "secret"},
        {"typed wins", true, "wrong", "secret", false, true, none, 0, 0, "wrong"},
        {"empty typed wins", true, "secret", "", false, true, rejected, 0, 0, "secret"},
        {"remember", true, {}, "secret", true, true, saved, 0, 1, "secret"},
        {"remember replaces", true, "old", "secret", true, true, saved, 0, 1, "secret"},
        {"remember, no keychain", true, {}, "secret", true, false, unavailable, 0, 1, {}},
        {"remember, not kept", false, {}, "secret", true, true, none, 0, 0, {}},
        {"remember a wrong one", true, {}, "wrong", true, true, rejected, 0, 0, {}},
        {"kept, not remembered", true, "secret", "secret", false, true, none, 0, 0, "secret"},
        {"stored wrong", true, "wrong", {}, false, true, rejected, 1, 0, "wrong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One keychain serves all rows, so its content and counters are reset before each connect.
        keychain_->items.clear();
        if (c.stored) keychain_->items[site.id] = *c.stored;
        keychain_->stores = c.keychain_stores;
        keychain_->gets = keychain_->sets = 0;
        site.savePassword = c.save_password;
        EXPECT_EQ(reply_text(connect(site, c.secret, c.remember)), c.reply);
        EXPECT_EQ(keychain_->gets, c.gets);
        EXPECT_EQ(keychain_->sets, c.sets);
        auto it = keychain_->items.find(site.id);
        // A missing entry maps to nullopt, which keeps it apart from an entry that holds an empty
        // string.
        EXPECT_EQ(it == keychain_->items.end() ? std::nullopt : std::optional(it->second),
                  c.stored_after);
    }
    // A connect never deletes a stored secret; forgetting does, for a site never stored too.
    EXPECT_EQ(keychain_->removes, 0);
    EXPECT_EQ(reply_text(call("remote_forget_secret", {{"siteId", site.id}})), "null");
    EXPECT_EQ(reply_text(call("remote_forget_secret", {{"siteId", "never"}})), "null");
    // Both calls reached the keychain, the one for the unknown site too, and both replied null.
    EXPECT_EQ(keychain_->removes, 2);
    EXPECT_TRUE(keychain_->items.empty());
}

TEST_F(RemoteTrust, KeyFilePassphraseComesFromTheKeychain) {
    remote::testing::Sshd sshd;
    remote::testing::keygen(sshd.dir / "userkey", "right horse");
    // The server compares an offered key with this public half, so only the passphrase of the
    // private half stands between the site and a login.
    remote::testing::write_file(sshd.dir / "authorized_keys",
                                remote::testing::read_file(sshd.dir / "userkey.pub"));
    ASSERT_TRUE(sshd.start());
    RemoteSite site = sshd.site();
    site.savePassword = true;
    // The key is read before the server is reached.
    EXPECT_EQ(reply_text(connect(site)),
              R"({"kind":"needSecret","secret":"passphrase","rejected":false})");
    // Without the passphrase this connect would stop at needSecret and never learn the server's
    // key.
    trust(site, "right horse");
    EXPECT_EQ(reply_text(connect(site, "wrong horse", true)),
              R"({"kind":"needSecret","secret":"passphrase","rejected":true})");
    EXPECT_EQ(reply_text(connect(site, "right horse", true)), R"({"kind":"connected","home":")" +
                                                                  remote::testing::user_home() +
                                                                  R"(","keychain":"saved"})");
    // No secret is sent, so the passphrase can only be the one the previous connect saved.
    EXPECT_EQ(reply_text(connect(site)), R"({"kind":"connected","home":")" +
                                             remote::testing::user_home() +
                                             R"(","keychain":"used"})");
}

TEST_F(RemoteTrust, ForgettingAnUnknownServerCreatesNothing) {
    EXPECT_EQ(reply_text(call("remote_forget_host", {{"host", "nohost"}, {"port", 22}})), "false");
    EXPECT_FALSE(fs::exists(dir_ + "/cfg/remote"));
    // The values just past either end of the range; the message repeats the number as it was
    // given.
    for (const nlohmann::json& port : {nlohmann::json(65536), nlohmann::json(-1)})
        EXPECT_EQ(reply_text(call("remote_forget_host", {{"host", "h"}, {"port", port}})),
                  "remote_forget_host: argument port: expected a whole number from 0 to 65535, "
                  "got the number " +
                      port.dump());
    EXPECT_EQ(
        reply_text(call("remote_trust_host",
                        {{"hostKey", {{"host", "h"}, {"port", 22}, {"keyType", "x"}}}})),
        R"({"code":"invalidInput","message":"remote_trust_host: argument hostKey: missing key `fingerprint`"})");
    // The incomplete host key was refused before anything was written, so the folder still doesn't
    // exist.
    EXPECT_FALSE(fs::exists(dir_ + "/cfg/remote"));
}

TEST_F(RemoteTrust, KnownHostsFileIsPrivateAndKeepsEveryTrust) {
    // An empty mask removes no permission bits, so the 0600 checked below has to come from the
    // code that writes the file. The mask belongs to the whole process and is put back once the
    // threads are done.
    const mode_t old_mask = ::umask(0);
    constexpr int kTrusts = 10;
    std::vector<std::thread> callers;
    // Sized in advance so that each thread assigns its own element and the vector never
    // reallocates under them.
    std::vector<std::string> replies(kTrusts);
    for (int i = 0; i < kTrusts; ++i)
        callers.emplace_back([&, i] {
            // The index is captured by value because the loop goes on changing it. Thread 0 trusts
            // port 2200 with a fingerprint of 43 letters A, thread 9 port 2209 with 43 letters J.
            replies[i] = reply_text(call(
                "remote_trust_host",
                {{"hostKey",
                  {{"host", "box"},
                   {"port", 2200 + i},
                   {"keyType", "ssh-ed25519"},
                   {"fingerprint", "SHA256:" + std::string(43, static_cast<char>('A' + i))}}}}));
        });
    for (auto& t : callers) t.join();
    ::umask(old_mask);
    EXPECT_EQ(replies, std::vector<std::string>(kTrusts, "null"));
    EXPECT_EQ(vl::testing::mode_of(known_hosts()), 0600u);
    auto list = remote::read_known_hosts(known_hosts());
    ASSERT_TRUE(list);
    // The header plus ten entries makes 11 lines. If two callers had read the same old file and
    // each written it back, an entry would be lost and the count lower.
    ASSERT_EQ(list->lines.size(), 1u + kTrusts);
    EXPECT_EQ(list->lines[0].raw, remote::kKnownHostsHeader);
    for (int i = 0; i < kTrusts; ++i)
        EXPECT_EQ(list->check({"box", static_cast<std::uint16_t>(2200 + i), "ssh-ed25519",
                               "SHA256:" + std::string(43, static_cast<char>('A' + i))})
                      .verdict,
                  remote::HostKeyCheck::Verdict::trusted);
}

}  // namespace
}  // namespace remote_trust_test
}  // namespace vl::app
