// Trust on first use for FTPS certificates through the dispatcher, against pyftpdlib with
// explicit TLS and a self-signed certificate on 127.0.0.1.

#include <gtest/gtest.h>

#include "app/tests/command_fixture.hpp"
#include "app/tests/remote_trust_support.hpp"
#include "core/config_store.hpp"
#include "remote/tests/ftp_fixture.hpp"

namespace vl::app {
namespace remote_trust_ftps_test {
namespace {

using remote::RemoteProtocol;
using remote::testing::FtpServer;
using remote::testing::run_program;
using testing::reply_json;
using testing::reply_text;
using testing::site_json;

// The fixture gives each test a config store under its own folder, and connect() sends the same
// request every time, so replies within a test differ only by what has been trusted or forgotten
// in between.
class RemoteTrustFtps : public testing::CommandFixture {
  protected:
    RemoteTrustFtps() {
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
        // Has to be in place before the first connect, so that no call reaches the system
        // keychain.
        states_.remote.secrets = std::make_shared<testing::RecordingKeychain>();
    }
    // The secret matches the password the server is started with for bob; a refusal in this test
    // is therefore about the certificate, not the login.
    Outcome connect(const remote::RemoteSite& site) {
        return call("remote_connect",
                    {{"request", {{"site", site_json(site)}, {"secret", "tls-pw"}}}});
    }
};

TEST_F(RemoteTrustFtps, SelfSignedCertificateIsTrustedChangedAndForgotten) {
    remote::testing::TempFolder certs;
    const std::string key = (certs.path() / "self.key").string();
    const std::string crt = (certs.path() / "self.crt").string();
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // alternative name is the address the server is reached at.
    auto [made, out] = run_program(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=self",
                    "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made, 0);
    remote::testing::TempFolder root;
    FtpServer server(root.path(), certs.path() / "ftp.log",
                     {"--tls=explicit", "--cert=" + crt, "--key=" + key, "--user=bob:tls-pw"});
    ASSERT_TRUE(server.up()) << server.errors();
    const remote::RemoteSite site = server.site(RemoteProtocol::ftpsExplicit);

    auto unknown = reply_json(connect(site));
    ASSERT_EQ(unknown["kind"], "hostKeyUnknown") << unknown.dump();
    // Kept exactly as received, because it is sent back later as the key to trust.
    const nlohmann::json presented = unknown["hostKey"];
    EXPECT_EQ(presented["keyType"], "x509");
    EXPECT_EQ(presented["port"], site.port);

    // A different certificate filed for the server: the one presented has changed.
    nlohmann::json other = presented;
    // A SHA-256 digest is 32 bytes, 256 bits, which unpadded base64 writes in 43 characters; the
    // made-up fingerprint is thus well formed and differs only in value.
    other["fingerprint"] = "SHA256:" + std::string(43, 'Q');
    ASSERT_EQ(reply_text(call("remote_trust_host", {{"hostKey", other}})), "null");
    // Compared as text, so the order of the keys counts too. hostKey carries the presented
    // fingerprint, knownFingerprint the filed one.
    EXPECT_EQ(reply_text(connect(site)),
              R"({"kind":"hostKeyChanged","hostKey":{"host":"127.0.0.1","port":)" +
                  std::to_string(site.port) + R"(,"keyType":"x509","fingerprint":)" +
                  presented["fingerprint"].dump() + R"(},"knownFingerprint":"SHA256:)" +
                  std::string(43, 'Q') + "\"}");

    // Trusting the presented one replaces that line, and the same request connects.
    ASSERT_EQ(reply_text(call("remote_trust_host", {{"hostKey", presented}})), "null");
    EXPECT_EQ(reply_text(connect(site)), R"({"kind":"connected","home":"/","keychain":"none"})");

    EXPECT_EQ(reply_text(call("remote_forget_host", {{"host", "127.0.0.1"}, {"port", site.port}})),
              "true");
    // A leftover line would show here: the made-up fingerprint would give hostKeyChanged, the
    // presented one connected.
    EXPECT_EQ(reply_json(connect(site))["kind"], "hostKeyUnknown");
}

}  // namespace
}  // namespace remote_trust_ftps_test
}  // namespace vl::app
