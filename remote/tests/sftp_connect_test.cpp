// The SFTP connect against real servers: OpenSSH for host keys, key files and the agent, the
// paramiko server for passwords, folders and a server that falls silent.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "remote/sftp.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace sftp_connect_test {
namespace {

using namespace vl;
using namespace vl::remote;
using namespace vl::remote::testing;

using Outcome = Result<std::variant<Opened, Refusal>>;

std::string describe(const Outcome& r) {
    if (!r) return r.error().to_json_text();
    if (auto* o = std::get_if<Opened>(&*r))
        return RemoteConnectOutcome{Connected{o->home, KeychainUse::none}}.to_json().dump();
    return outcome_of(std::get<Refusal>(*r)).to_json().dump();
}

std::string need_secret(const char* kind, bool rejected) {
    return std::string(R"({"kind":"needSecret","secret":")") + kind + R"(","rejected":)" +
           (rejected ? "true" : "false") + "}";
}

TEST(SftpConnect, OpenSshHostKeyTrustAndKeyFileLogin) {
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    RemoteSite site = sshd.site();

    KnownHosts known;
    auto first = connect(known, site, std::nullopt);
    ASSERT_TRUE(first && std::holds_alternative<Refusal>(*first)) << describe(first);
    auto* refusal = std::get_if<HostKeyRefusal>(&std::get<Refusal>(*first));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->check.verdict, HostKeyCheck::Verdict::unknown);
    EXPECT_EQ(refusal->key.host, "127.0.0.1");
    EXPECT_EQ(refusal->key.port, sshd.port);
    EXPECT_EQ(refusal->key.keyType, "ssh-ed25519");
    const std::string fingerprint = keygen_fingerprint(sshd.dir / "hostkey.pub");
    EXPECT_EQ(refusal->key.fingerprint, fingerprint);
    EXPECT_EQ(sshd.log().find("userauth-request"), std::string::npos) << sshd.log();

    known.trust(refusal->key);
    auto opened = open_or_fail(known, site, std::nullopt);
    ASSERT_TRUE(opened.conn);
    EXPECT_EQ(opened.home, user_home());
    EXPECT_TRUE(opened.conn->alive());
    opened.conn->close();
    EXPECT_FALSE(opened.conn->alive());

    // The same server with a new key.
    sshd.stop();
    keygen(sshd.dir / "hostkey");
    ASSERT_TRUE(sshd.start());
    site.port = sshd.port;
    RemoteHostKey moved = refusal->key;
    moved.port = sshd.port;
    known.trust(moved);
    auto changed = connect(known, site, std::nullopt);
    ASSERT_TRUE(changed && std::holds_alternative<Refusal>(*changed)) << describe(changed);
    auto* again = std::get_if<HostKeyRefusal>(&std::get<Refusal>(*changed));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->check.verdict, HostKeyCheck::Verdict::changed);
    EXPECT_EQ(again->check.known, fingerprint);
    EXPECT_EQ(again->key.fingerprint, keygen_fingerprint(sshd.dir / "hostkey.pub"));
}

TEST(SftpConnect, BracketedIpv6Host) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no ::1";
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    RemoteSite site = sshd.site();
    site.host = "[::1]";
    KnownHosts known;
    auto first = connect(known, site, std::nullopt);
    ASSERT_TRUE(first && std::holds_alternative<Refusal>(*first)) << describe(first);
    auto& key = std::get<HostKeyRefusal>(std::get<Refusal>(*first)).key;
    EXPECT_EQ(key.host, "[::1]");
    known.trust(key);
    auto opened = open_or_fail(known, site, std::nullopt);
    EXPECT_EQ(opened.home, user_home());
    EXPECT_NE(sshd.log().find("from ::1"), std::string::npos) << sshd.log();
}

TEST(SftpConnect, PasswordsAndHomeFolders) {
    PyServer server;
    ASSERT_TRUE(server.start());
    std::filesystem::create_directories(server.root() + "/home/u/docs");
    KnownHosts known = trusting(server.site());

    struct Case {
        const char* name;
        std::optional<std::string> secret;
        std::optional<std::string> initial;
        std::string outcome;
        const char* logged;  // what the server's log must hold, or not hold when prefixed '!'
    };
    const Case cases[] = {
        {"no password", std::nullopt, std::nullopt, need_secret("password", false),
         "!password offered"},
        {"wrong password", "nope", std::nullopt, need_secret("password", true), "password offered"},
        {"empty password", "", std::nullopt, need_secret("password", true),
         "password offered (empty)"},
        {"right password", "secret", std::nullopt,
         R"({"kind":"connected","home":"/home/u","keychain":"none"})", "sftp started"},
        {"initial folder", "secret", "  docs  ",
         R"({"kind":"connected","home":"/home/u/docs","keychain":"none"})", nullptr},
        {"missing initial folder", "secret", "nope",
         R"({"code":"notFound","message":"No such file","path":"nope"})", nullptr},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(server.dir / "server.log");
        RemoteSite site = server.site();
        site.initialDir = c.initial;
        auto r = connect(known, site, c.secret);
        std::string got = describe(r);
        // paramiko words a missing path its own way; the code and path are what matter.
        if (!r && r.error().code == ErrorCode::notFound)
            got = VlError(ErrorCode::notFound, "No such file", r.error().path).to_json_text();
        EXPECT_EQ(got, c.outcome) << c.name;
        if (c.logged) {
            std::string log = server.log();
            if (c.logged[0] == '!')
                EXPECT_EQ(log.find(c.logged + 1), std::string::npos) << c.name << "\n" << log;
            else
                EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        }
    }
}

TEST(SftpConnect, ServerFaults) {
    struct Case {
        std::vector<std::string> switches;
        std::string outcome;  // a prefix
    };
    const Case cases[] = {
        // Password logins only: a server that offers keyboard-interactive alone refuses it.
        {{"--kbd-only"}, need_secret("password", true)},
        {{"--refuse-passwords"}, need_secret("password", true)},
        {{"--close-after-auth"}, R"({"code":"io","message":"notConnected: )"},
    };
    for (const auto& c : cases) {
        PyServer server(c.switches);
        ASSERT_TRUE(server.start());
        auto r = connect(trusting(server.site()), server.site(), "secret");
        EXPECT_TRUE(describe(r).starts_with(c.outcome)) << c.switches[0] << ": " << describe(r);
    }
}

TEST(SftpConnect, KeyFiles) {
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    keygen(sshd.dir / "locked", "right horse");
    write_file(sshd.dir / "authorized_keys", read_file(sshd.dir / "locked.pub"));
    write_file(sshd.dir / "junk", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n");

    // A port that listens but must see no connection: keys are read before any network use.
    std::uint16_t listening_port = 0;
    UniqueFd listener = quiet_listener(listening_port);
    ASSERT_TRUE(listener);

    struct Case {
        const char* name;
        std::optional<std::string> key_path;
        std::optional<std::string> secret;
        std::string outcome;
    };
    const std::string missing = sshd.dir / "missing";
    const std::string folder = sshd.dir / "keys.d";
    std::filesystem::create_directories(folder);
    const Case cases[] = {
        {"no key path", std::nullopt, std::nullopt,
         R"({"code":"invalidInput","message":"key: no private key file is set for this site"})"},
        {"blank key path", "   ", std::nullopt,
         R"({"code":"invalidInput","message":"key: no private key file is set for this site"})"},
        // The file's own path and the system's reason, never a file missing on the server.
        {"missing file", " " + missing + " ", std::nullopt,
         R"({"code":"invalidInput","message":"keyFile: )" + missing +
             R"x(: No such file or directory (os error 2)"})x"},
        {"a folder", folder, std::nullopt,
         R"({"code":"invalidInput","message":"keyFile: )" + folder +
             R"x(: Is a directory (os error 21)"})x"},
        {"encrypted, no passphrase", sshd.dir / "locked", std::nullopt,
         need_secret("passphrase", false)},
        {"encrypted, wrong passphrase", sshd.dir / "locked", "wrong",
         need_secret("passphrase", true)},
        {"encrypted, empty passphrase", sshd.dir / "locked", "", need_secret("passphrase", true)},
        {"not a key", sshd.dir / "junk", std::nullopt,
         R"({"code":"invalidInput","message":"key: )"},
    };
    for (const auto& c : cases) {
        RemoteSite site = sshd.site();
        site.port = listening_port;
        site.keyPath = c.key_path;
        auto r = connect(KnownHosts{}, site, c.secret);
        EXPECT_TRUE(describe(r).starts_with(c.outcome)) << c.name << ": " << describe(r);
    }
    pollfd p{listener.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection reached the listening port";

    RemoteSite site = sshd.site();
    KnownHosts known = trusting(site);
    site.keyPath = sshd.dir / "locked";
    auto opened = open_or_fail(known, site, "right horse");
    EXPECT_EQ(opened.home, user_home());
}

class AgentEnv {
  public:
    AgentEnv() {
        if (const char* s = std::getenv("SSH_AUTH_SOCK")) saved_ = s;
    }
    ~AgentEnv() {
        kill_child(agent_);
        if (saved_)
            ::setenv("SSH_AUTH_SOCK", saved_->c_str(), 1);
        else
            ::unsetenv("SSH_AUTH_SOCK");
    }
    // ssh-agent in the foreground on a socket of its own.
    ::testing::AssertionResult start(const std::string& socket) {
        auto child = platform::spawn_piped("ssh-agent", {"-D", "-a", socket}, "", {});
        if (!child) return ::testing::AssertionFailure() << "ssh-agent did not start";
        agent_ = child->pid;
        for (int i = 0; i < 250 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(socket) ? ::testing::AssertionSuccess()
                                               : ::testing::AssertionFailure() << "no socket";
    }

  private:
    std::optional<std::string> saved_;
    pid_t agent_ = -1;
};

TEST(SftpConnect, Agent) {
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    RemoteSite site = sshd.site(RemoteAuth::agent);
    KnownHosts known = trusting(site);
    AgentEnv env;
    const std::string sock = sshd.dir / "agent.sock";
    auto add = [&](std::vector<std::string> a) {
        auto r = run_tool("ssh-add", a, {{"SSH_AUTH_SOCK", sock}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    };
    const std::string refused =
        R"({"code":"permissionDenied","message":"auth: the server refused the key of )" +
        site.user + "\"}";

    ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_EQ(describe(connect(known, site, std::nullopt)),
              R"({"code":"permissionDenied","message":"auth: no SSH agent is running )"
              R"x((Environment variable `SSH_AUTH_SOCK` not found)"})x");
    ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    EXPECT_EQ(describe(connect(known, site, std::nullopt)),
              R"({"code":"permissionDenied","message":"auth: no SSH agent is running )"
              R"x((Unable to connect to ssh-agent. The environment variable `SSH_AUTH_SOCK` was )x"
              R"x(set, but it points to a nonexistent file or directory.)"})x");

    ASSERT_TRUE(env.start(sock));
    EXPECT_EQ(describe(connect(known, site, std::nullopt)),
              R"({"code":"permissionDenied","message":"auth: the SSH agent holds no keys"})");

    // Only a certificate: its key is authorised, but a certificate is never offered.
    keygen(sshd.dir / "ca");
    ASSERT_EQ(run_tool("ssh-keygen", {"-q", "-s", sshd.dir / "ca", "-I", "test", "-n", site.user,
                                      sshd.dir / "userkey.pub"})
                  .status,
              0);
    add({sshd.dir / "userkey"});  // adds the key and its certificate
    add({"-d", sshd.dir / "userkey.pub"});
    auto listed = run_tool("ssh-add", {"-L"}, {{"SSH_AUTH_SOCK", sock}});
    if (listed.out.find("-cert-v01@openssh.com") != std::string::npos &&
        listed.out.find("ssh-ed25519 ") == std::string::npos) {
        EXPECT_EQ(describe(connect(known, site, std::nullopt)), refused);
    } else {
        ADD_FAILURE() << "the agent should hold only the certificate:\n" << listed.out;
    }

    std::filesystem::remove(sshd.dir / "userkey-cert.pub");
    add({sshd.dir / "userkey"});
    auto opened = open_or_fail(known, site, std::nullopt);
    EXPECT_EQ(opened.home, user_home());
}

// A server that stops answering is dropped after the keepalive limit; one that answers stays.
TEST(SftpConnect, Keepalive) {
    PyServer server;
    ASSERT_TRUE(server.start());
    SshTiming timing;
    timing.keepalive_interval = std::chrono::milliseconds(100);
    auto opened = open_or_fail(trusting(server.site()), server.site(), "secret", timing);
    ASSERT_TRUE(opened.conn);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto keepalives = [&] {
        std::string log = server.log();
        std::size_t n = 0;
        for (auto p = log.find("keepalive@openssh.com"); p != std::string::npos;
             p = log.find("keepalive@openssh.com", p + 1))
            ++n;
        return n;
    };
    while (keepalives() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(keepalives(), 5u) << server.log();
    EXPECT_TRUE(opened.conn->alive());

    ::kill(server.pid, SIGSTOP);
    while (opened.conn->alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(server.pid, SIGCONT);
    EXPECT_FALSE(opened.conn->alive());
    auto after = opened.conn->stat("/");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message, "notConnected: the connection dropped");
}

}  // namespace
}  // namespace sftp_connect_test
