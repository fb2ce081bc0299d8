#pragma once
// SSH servers for the SFTP tests, started by the tests as the current user on 127.0.0.1 with
// their files in a temporary folder: OpenSSH's sshd (key logins, real SFTP) and the paramiko
// server of fixtures/ssh_server.py (passwords and faults). Every child is killed at the end.

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/remote/known_hosts.hpp"
#include "core/remote/types.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/test_support.hpp"
#include "platform/spawn.hpp"
#include "remote/sftp.hpp"
#include "remote/tests/process_tree.hpp"

namespace vl::remote::testing {

using vl::testing::read_file;
using vl::testing::TempDir;
using vl::testing::write_file;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with its standard output and error (which must stay small).
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
    platform::ChildIo io;
    io.pipe_stdout = true;
    io.pipe_stderr = true;
    io.env = std::move(env);
    auto child = platform::spawn_piped(program, args, "", io);
    ToolRun r;
    if (!child) return r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(child->out.get(), buf, sizeof buf)) > 0) r.out.append(buf, n);
    while ((n = ::read(child->err.get(), buf, sizeof buf)) > 0) r.err.append(buf, n);
    int st = 0;
    ::waitpid(child->pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Ports for the test servers, below the range the system hands out to connections: on a busy
// machine closing loopback connections can hold that whole range, and a bind to port 0 fails.
inline std::uint16_t quiet_port() {
    static std::mt19937 pick{std::random_device{}()};
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(pick));
}

// A socket listening on 127.0.0.1 at a quiet port, which goes to `port`.
inline UniqueFd quiet_listener(std::uint16_t& port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port = quiet_port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd.get(), 4) == 0)
            return fd;
    }
    return UniqueFd();
}

inline bool has_ipv6_loopback() {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline void kill_child(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

inline std::string keygen(const std::string& file, const std::string& passphrase = "") {
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".pub");
    auto r =
        run_tool("ssh-keygen", {"-q", "-t", "ed25519", "-N", passphrase, "-C", "test", "-f", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return file;
}

// The fingerprint ssh-keygen prints for a key: the second field of `ssh-keygen -l`.
inline std::string keygen_fingerprint(const std::string& file) {
    auto r = run_tool("ssh-keygen", {"-l", "-E", "sha256", "-f", file});
    auto a = r.out.find(' ');
    auto b = r.out.find(' ', a + 1);
    return r.out.substr(a + 1, b - a - 1);
}

inline std::string user_name() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}
// The current user's home from the password database.
inline std::string user_home() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_dir : "";
}

// OpenSSH as the current user: it can only log that user in, by key.
class Sshd {
  public:
    Sshd() {
        keygen(dir / "hostkey");
        keygen(dir / "userkey");
        write_file(dir / "authorized_keys", read_file(dir / "userkey.pub"));
        if (::geteuid() == 0) std::filesystem::create_directories("/run/sshd");
    }
    ~Sshd() { stop(); }

    // Starts sshd on a quiet port; a port some process holds (sshd then listens on some
    // addresses only, or not at all) is left for another. Fails the test with the log.
    ::testing::AssertionResult start() {
        std::string tries;
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto r = start_on(quiet_port());
            if (r) return r;
            tries += r.message();
            tries += "\n";
            stop();
        }
        return ::testing::AssertionFailure() << tries;
    }
    void stop() { kill_child(pid); }
    std::string log() const { return read_file(dir / "sshd.log"); }

    // Success once sshd's log shows it listening on every address of its configuration.
    ::testing::AssertionResult start_on(std::uint16_t chosen) {
        port = chosen;
        const bool ipv6 = has_ipv6_loopback();
        write_file(dir / "sshd_config",
                   "LogLevel DEBUG1\nListenAddress 127.0.0.1\n" +
                       std::string(ipv6 ? "ListenAddress ::1\n" : "") + "Port " +
                       std::to_string(port) + "\nHostKey " + (dir / "hostkey") +
                       "\nAuthorizedKeysFile " + (dir / "authorized_keys") +
                       "\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile " +
                       (dir / "sshd.pid") + "\nSubsystem sftp internal-sftp\n");
        // Only this run's lines count: the log keeps those of earlier starts. Measured before
        // sshd starts, which may write its lines at once.
        const std::size_t from = std::filesystem::exists(dir / "sshd.log") ? log().size() : 0;
        auto child = platform::spawn_piped(
            "/usr/sbin/sshd", {"-D", "-e", "-f", dir / "sshd_config", "-E", dir / "sshd.log"}, "",
            platform::ChildIo{});
        if (!child) return ::testing::AssertionFailure() << "sshd did not start";
        pid = child->pid;
        const std::string p = std::to_string(port);
        std::vector<std::string> listening = {"Server listening on 127.0.0.1 port " + p + "."};
        if (ipv6) listening.push_back("Server listening on ::1 port " + p + ".");
        const std::string taken = "Bind to port " + p + " on ";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return ::testing::AssertionFailure() << "sshd ended:\n" << log();
            }
            std::string text = std::filesystem::exists(dir / "sshd.log") ? log() : "";
            text.erase(0, std::min(from, text.size()));
            for (auto at = text.find(taken); at != std::string::npos; at = text.find(taken, at + 1))
                if (text.substr(at, text.find('\n', at) - at).find("failed") != std::string::npos)
                    return ::testing::AssertionFailure() << "port " << p << " taken:\n" << text;
            bool all = true;
            for (const auto& line : listening) all = all && text.find(line) != std::string::npos;
            if (all) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ::testing::AssertionFailure() << "sshd did not listen:\n" << log();
    }

    RemoteSite site(RemoteAuth auth = RemoteAuth::keyFile) const {
        RemoteSite s;
        s.id = "sshd";
        s.name = "sshd";
        s.host = "127.0.0.1";
        s.port = port;
        s.user = user_name();
        s.auth = auth;
        if (auth == RemoteAuth::keyFile) s.keyPath = dir / "userkey";
        return s;
    }

    TempDir dir;
    std::uint16_t port = 0;
    pid_t pid = -1;
};

// The paramiko server: user "u", password "secret", files under `root`.
class PyServer {
  public:
    explicit PyServer(std::vector<std::string> switches = {}) : switches_(std::move(switches)) {
        keygen(dir / "hostkey");
        std::filesystem::create_directories(root());
    }
    ~PyServer() { stop(); }

    ::testing::AssertionResult start() {
        std::vector<std::string> a = {
            vl::testing::source_dir() + "/remote/tests/fixtures/ssh_server.py",
            "--host-key",
            dir / "hostkey",
            "--root",
            root(),
            "--log",
            dir / "server.log"};
        a.insert(a.end(), switches_.begin(), switches_.end());
        platform::ChildIo io;
        io.pipe_stdout = true;
        auto child =
            platform::spawn_piped("/usr/bin/python3", a, "", io);  // with Debian's paramiko
        if (!child) return ::testing::AssertionFailure() << "/usr/bin/python3 did not start";
        pid = child->pid;
        out_ = std::move(child->out);
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(out_.get(), &c, 1) != 1) break;
            if (c == '\n') {
                port = static_cast<std::uint16_t>(std::stoi(line));
                return ::testing::AssertionSuccess();
            }
            line.push_back(c);
        }
        return ::testing::AssertionFailure() << "ssh_server.py printed no port:\n" << log();
    }
    void stop() { kill_child(pid); }
    std::string log() const {
        return std::filesystem::exists(dir / "server.log") ? read_file(dir / "server.log") : "";
    }
    std::string root() const { return dir / "root"; }

    RemoteSite site() const {
        RemoteSite s;
        s.id = "py";
        s.name = "py";
        s.host = "127.0.0.1";
        s.port = port;
        s.user = "u";
        s.auth = RemoteAuth::password;
        return s;
    }

    TempDir dir;
    std::uint16_t port = 0;
    pid_t pid = -1;

  private:
    std::vector<std::string> switches_;
    UniqueFd out_;
};

// Trusts whatever key the server presents.
inline KnownHosts trusting(const RemoteSite& site) {
    KnownHosts known;
    auto r = connect(known, site, std::nullopt);
    if (r)
        if (auto* refusal = std::get_if<Refusal>(&*r))
            if (auto* h = std::get_if<HostKeyRefusal>(refusal)) known.trust(h->key);
    return known;
}

// Connects and expects an open connection.
inline Opened open_or_fail(const KnownHosts& known, const RemoteSite& site,
                           const std::optional<std::string>& secret, const SshTiming& timing = {}) {
    auto r = connect(known, site, secret, timing);
    if (!r) {
        ADD_FAILURE() << r.error().to_json_text();
        return {};
    }
    if (!std::holds_alternative<Opened>(*r)) {
        ADD_FAILURE() << outcome_of(std::get<Refusal>(*r)).to_json().dump();
        return {};
    }
    return std::get<Opened>(std::move(*r));
}

}  // namespace vl::remote::testing
