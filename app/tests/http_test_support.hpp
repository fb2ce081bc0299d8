#pragma once
// What the tests of the curl users share: the test server over HTTP and HTTPS with a CA of its
// own, its byte pattern, reply frames, and a look at the curl this process started.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/tests/build_bin.hpp"
#include "platform/spawn.hpp"

namespace vl::app::testing {

inline std::string percent_encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a shell command line built by a test from paths of its own.
inline void sh(const std::string& line) {
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Two CAs: the server's certificate is signed by the first; the second trusts nothing here.
inline void make_certificates(const std::filesystem::path& dir) {
    const std::string d = dir.string();
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    sh("cd '" + d + "' && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext" +
       " && openssl req -x509 " + key +
       " -keyout ca.key -out ca.pem -days 2 -subj /CN=fetch-test-ca 2>/dev/null" +
       " && openssl req -x509 " + key +
       " -keyout other.key -out other.pem -days 2 -subj /CN=other-ca 2>/dev/null" +
       " && openssl req " + key +
       " -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null" +
       " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
       " -out server.pem -days 2 -extfile san.ext 2>/dev/null");
}

// The test server over HTTP and HTTPS, on ports of its own choosing; with `files`, its /files
// routes serve that folder.
class Servers {
  public:
    explicit Servers(const std::filesystem::path& certs, const std::string& files = {}) {
        std::vector<std::string> args{
            vl::testing::source_dir() + "/app/tests/fixtures/http_server.py", "--tls",
            (certs / "server.pem").string(), (certs / "server.key").string()};
        if (!files.empty()) args.insert(args.end(), {"--files", files});
        platform::ChildIo io;
        io.pipe_stdout = true;
        auto child = platform::spawn_piped("python3", args, "/", io);
        if (!child) return;
        pid_ = child->pid;
        auto line = [&] {
            std::string out;
            char c;
            while (::read(child->out.get(), &c, 1) == 1 && c != '\n') out.push_back(c);
            return out;
        };
        http_ = line();
        https_ = line();
    }
    ~Servers() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return !http_.empty() && !https_.empty(); }
    pid_t pid() const { return pid_; }
    std::string http(std::string_view path) const {
        return "http://127.0.0.1:" + http_ + std::string(path);
    }
    std::string https(std::string_view path) const {
        return "https://127.0.0.1:" + https_ + std::string(path);
    }

  private:
    pid_t pid_ = -1;
    std::string http_, https_;
};

// The first `n` bytes the test server's /pattern and /chunked routes send.
inline std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
    return out;
}

// A byte reply: a four-byte head length, the head's JSON, then the body.
struct Frame {
    std::string head_text;
    nlohmann::json head;
    std::string body;
};

inline Frame unframe(std::string_view bytes) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    const std::string head_text(bytes.substr(4, n));
    return {head_text, nlohmann::json::parse(head_text), std::string(bytes.substr(4 + n))};
}

// A curl started by this process, once it runs.
inline pid_t running_curl() {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(curl)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == ::getpid()) return std::stoi(name);
    }
    return -1;
}

}  // namespace vl::app::testing
