// The system keychain as connects use it: GNOME Keyring's Secret Service on a private session
// bus that the test starts in a temporary folder (HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point
// there, so no keyring or bus of the user is ever reached), with vlcall running the commands and
// secret-tool reading and planting items; the servers are the paramiko server and sshd on
// 127.0.0.1.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/remote_trust_support.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::app {
namespace remote_keychain_test {
namespace {

namespace fs = std::filesystem;
using remote::RemoteAuth;
using remote::RemoteSite;
using remote::testing::ToolRun;
using vl::testing::TempDir;

constexpr const char* kService = "Fennimar+ Remote Files";
constexpr const char* kOlderService = "Vantorel Remote Files";

// Runs a program to its end with `input` on its standard input.
ToolRun run_with_input(const std::vector<std::string>& argv, const std::string& input = "") {
    platform::ChildIo io;
    io.pipe_stdin = true;
    io.pipe_stdout = true;
    io.pipe_stderr = true;
    auto child = platform::spawn_piped(argv[0], {argv.begin() + 1, argv.end()}, "", io);
    ToolRun r;
    if (!child) return r;
    if (!input.empty() && ::write(child->in.get(), input.data(), input.size()) < 0) return r;
    child->in.reset();
    char buf[4096];
    for (ssize_t n; (n = ::read(child->out.get(), buf, sizeof buf)) > 0;) r.out.append(buf, n);
    for (ssize_t n; (n = ::read(child->err.get(), buf, sizeof buf)) > 0;) r.err.append(buf, n);
    int st = 0;
    ::waitpid(child->pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A folder for one test's configuration and session, and the programs run in it.
class Sandbox {
  public:
    Sandbox() {
        for (const char* sub : {"home", "data", "run", "cfg"}) fs::create_directory(dir / sub);
        ::chmod((dir / "run").c_str(), 0700);
    }

    // `env` with no display and no bus but the ones given, the folders here, and `extra`.
    std::vector<std::string> command(std::vector<std::string> argv,
                                     std::vector<std::string> extra = {}) const {
        std::vector<std::string> full = {"/usr/bin/env",
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY",
                                         "-u",
                                         "DBUS_SESSION_BUS_ADDRESS",
                                         "-u",
                                         "SSH_AUTH_SOCK",
                                         "HOME=" + dir / "home",
                                         "XDG_DATA_HOME=" + dir / "data",
                                         "XDG_RUNTIME_DIR=" + dir / "run"};
        full.insert(full.end(), bus.begin(), bus.end());
        full.insert(full.end(), extra.begin(), extra.end());
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }

    // vlcall with this folder's configuration; `args` are its commands and their arguments.
    ToolRun vlcall(std::vector<std::string> args, std::vector<std::string> extra = {}) const {
        args.insert(args.begin(), vl::testing::build_bin_dir() + "/vlcall");
        args.insert(args.end(), {"--config-dir", dir / "cfg"});
        return run_with_input(command(args, std::move(extra)));
    }

    ToolRun secret_tool(std::vector<std::string> args, const std::string& input = "") const {
        args.insert(args.begin(), "secret-tool");
        return run_with_input(command(args), input);
    }
    // The secret filed under the service and the site, or nothing.
    std::optional<std::string> lookup(const char* service, const std::string& site_id) const {
        auto r = secret_tool({"lookup", "service", service, "account", "site:" + site_id});
        if (r.status != 0) return std::nullopt;
        return r.out;
    }
    void plant(const char* service, const std::string& site_id, const std::string& secret) const {
        auto r = secret_tool(
            {"store", "--label=planted", "service", service, "account", "site:" + site_id}, secret);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(lookup(service, site_id), secret);
    }

    void trust(const RemoteSite& site) const {
        fs::create_directories(dir / "cfg/remote");
        vl::testing::write_file(dir / "cfg/remote/known_hosts",
                                remote::testing::trusting(site).to_text());
    }

    TempDir dir;
    std::vector<std::string> bus;  // "DBUS_SESSION_BUS_ADDRESS=..." once a bus runs
};

// GNOME Keyring's Secret Service alone on a private bus (dbus-run-session with a configuration
// of its own: nothing else can be activated on it), its login keyring created and unlocked in
// the sandbox with a test password. The bus ends with the keyring daemon.
class KeyringSession {
  public:
    explicit KeyringSession(Sandbox& box) : box_(box) {}
    ~KeyringSession() {
        if (pid_ <= 0) return;
        // The session leads its own process group: the keyring daemon and the bus go with it.
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::kill(-pid_, SIGKILL);
    }

    ::testing::AssertionResult start() {
        const std::string socket = box_.dir / "bus";
        vl::testing::write_file(
            box_.dir / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                socket +
                "</listen>\n  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                "  </policy>\n</busconfig>\n");
        platform::ChildIo io;
        io.pipe_stdin = true;
        io.pipe_stderr = true;
        auto argv = box_.command({"dbus-run-session", "--config-file=" + box_.dir / "bus.conf",
                                  "--", "gnome-keyring-daemon", "--foreground", "--unlock",
                                  "--components=secrets"});
        auto child = platform::spawn_piped(argv[0], {argv.begin() + 1, argv.end()}, "", io);
        if (!child) return ::testing::AssertionFailure() << "dbus-run-session did not start";
        pid_ = child->pid;
        const std::string password = "keyring test password";
        if (::write(child->in.get(), password.data(), password.size()) < 0)
            return ::testing::AssertionFailure() << "the keyring took no password";
        child->in.reset();
        err_ = std::move(child->err);
        box_.bus = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket};

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return ::testing::AssertionFailure() << "the session ended: " << errors();
            }
            auto owner = run_with_input(box_.command(
                {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"}));
            if (owner.out.find("boolean true") != std::string::npos)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure() << "no Secret Service on the bus: " << errors();
    }

  private:
    // What the session has written so far; it may still be running.
    std::string errors() const {
        std::string text;
        char buf[4096];
        pollfd p{err_.get(), POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            ssize_t n = ::read(err_.get(), buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    Sandbox& box_;
    pid_t pid_ = -1;
    UniqueFd err_;
};

std::string connect_args(const RemoteSite& site, std::optional<std::string> secret = {},
                         bool remember = false) {
    nlohmann::json request = {{"site", testing::site_json(site)}, {"remember", remember}};
    if (secret) request["secret"] = *secret;
    return nlohmann::json{{"request", request}}.dump();
}

// Everything a vlcall run wrote, for the checks that a secret never shows.
std::string all_output(const ToolRun& r) {
    return r.out + r.err;
}

class RemoteKeychain : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        site = server.site();
        site.savePassword = true;
        box.trust(site);
    }

    Sandbox box;
    remote::testing::PyServer server;
    RemoteSite site;
};

TEST_F(RemoteKeychain, OlderEditionsSecretIsUsedAndNotCopied) {
    KeyringSession session(box);
    ASSERT_TRUE(session.start());
    box.plant(kOlderService, site.id, "secret");
    auto r = box.vlcall({"remote_connect", connect_args(site)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"kind":"connected","home":"/home/u","keychain":"used"})"
                     "\n")
        << r.err;
    EXPECT_EQ(box.lookup(kService, site.id), std::nullopt);
    EXPECT_EQ(box.lookup(kOlderService, site.id), "secret");
}

TEST_F(RemoteKeychain, RememberedSecretIsSavedFoundAndForgotten) {
    KeyringSession session(box);
    ASSERT_TRUE(session.start());
    box.plant(kOlderService, site.id, "older");
    auto r = box.vlcall({"remote_connect", connect_args(site, "secret", true), "--",
                         "remote_connect", connect_args(site)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"kind":"connected","home":"/home/u","keychain":"saved"})"
                     "\n"
                     R"({"kind":"connected","home":"/home/u","keychain":"used"})"
                     "\n")
        << r.err;
    EXPECT_EQ(box.lookup(kService, site.id), "secret");
    EXPECT_EQ(box.lookup(kOlderService, site.id), "older");  // only the current one is written

    // A new start finds it; forgetting removes it under both services, and again is no error.
    r = box.vlcall({"remote_connect", connect_args(site), "--", "remote_forget_secret",
                    R"({"siteId":")" + site.id + R"("})", "--", "remote_forget_secret",
                    R"({"siteId":")" + site.id + R"("})"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"kind":"connected","home":"/home/u","keychain":"used"})"
                     "\nnull\nnull\n")
        << r.err;
    EXPECT_EQ(box.lookup(kService, site.id), std::nullopt);
    EXPECT_EQ(box.lookup(kOlderService, site.id), std::nullopt);
}

TEST_F(RemoteKeychain, RefusedOrFailedConnectStoresNothingAndNeverShowsTheSecret) {
    KeyringSession session(box);
    ASSERT_TRUE(session.start());
    const std::string wrong = "wrong-Xq7-password";
    auto r = box.vlcall({"remote_connect", connect_args(site, wrong, true)});
    EXPECT_EQ(r.out, R"({"kind":"needSecret","secret":"password","rejected":true})"
                     "\n")
        << r.err;
    EXPECT_EQ(all_output(r).find(wrong), std::string::npos);
    EXPECT_EQ(box.lookup(kService, site.id), std::nullopt);

    // A server that is gone: the connect fails with an error, which does not quote the secret.
    server.stop();
    r = box.vlcall({"remote_connect", connect_args(site, wrong, true)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(R"("code")"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(all_output(r).find(wrong), std::string::npos) << all_output(r);
    EXPECT_EQ(box.lookup(kService, site.id), std::nullopt);
}

TEST_F(RemoteKeychain, AgentLoginNeverAsksTheKeychain) {
    KeyringSession session(box);
    ASSERT_TRUE(session.start());
    remote::testing::Sshd sshd;
    ASSERT_TRUE(sshd.start());
    RemoteSite agent_site = sshd.site(RemoteAuth::agent);
    agent_site.savePassword = true;
    box.trust(agent_site);
    box.plant(kService, agent_site.id, "never used");

    const std::string socket = box.dir / "agent.sock";
    auto agent = platform::spawn_piped("ssh-agent", {"-D", "-a", socket}, "", {});
    ASSERT_TRUE(agent);
    pid_t agent_pid = agent->pid;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket)) << "ssh-agent made no socket";
    auto added = run_with_input(
        {"/usr/bin/env", "SSH_AUTH_SOCK=" + socket, "ssh-add", sshd.dir / "userkey"});
    EXPECT_EQ(added.status, 0) << added.err;

    auto r = box.vlcall({"remote_connect", connect_args(agent_site)}, {"SSH_AUTH_SOCK=" + socket});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"kind":"connected","home":")" + remote::testing::user_home() +
                         R"(","keychain":"none"})"
                         "\n")
        << r.err;
    remote::testing::kill_child(agent_pid);
}

// No session bus at all, and none that could be found or started: nothing is stored, and the
// connect says so instead of "saved".
TEST_F(RemoteKeychain, WithoutASessionBusNothingIsSaved) {
    auto r = box.vlcall({"remote_connect", connect_args(site, "secret", true), "--",
                         "remote_connect", connect_args(site), "--", "remote_forget_secret",
                         R"({"siteId":")" + site.id + R"("})"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"kind":"connected","home":"/home/u","keychain":"unavailable"})"
                     "\n"
                     R"({"kind":"needSecret","secret":"password","rejected":false})"
                     "\nnull\n")
        << r.err;
    EXPECT_TRUE(fs::is_empty(box.dir / "run"));
}

}  // namespace
}  // namespace remote_keychain_test
}  // namespace vl::app
