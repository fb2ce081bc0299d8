/*
 * Gives the tests a folder to serve, a running server process and a view of what reached it.
 * FtpServer spawns the script, reads the port that the script prints into a pipe, and builds a
 * RemoteSite with that port for the code under test. The server gets a log file, which log_lines()
 * reads back and clear_log() empties, so a test can look at the commands of one step alone. A
 * server that did not start leaves the port at 0: check up() before connecting, and print errors()
 * to see why.
 */
#pragma once
// The FTP server of the remote tests (fixtures/ftp_server.py on pyftpdlib), started as the
// current user on 127.0.0.1 over a temporary folder and killed at the end.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/remote/types.hpp"
#include "core/tests/build_bin.hpp"
#include "platform/spawn.hpp"

namespace vl::remote::testing {

namespace fs = std::filesystem;

// A fresh temporary folder, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vl-ftp-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor,
        // which would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline std::string read_file(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so a test that expects "" does not
    // prove that the file exists.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program to its end: its exit status and standard output.
inline std::pair<int, std::string> run_program(
    const std::string& program, const std::vector<std::string>& args,
    std::vector<std::pair<std::string, std::string>> env = {}) {
    platform::ChildIo io;
    io.pipe_stdout = true;
    io.env = std::move(env);
    auto child = platform::spawn_piped(program, args, "", io);
    if (!child) return {-1, {}};
    // The output is read to its end before waitpid: a child that prints more than the pipe holds
    // would block, and waiting for it first would never return.
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(child->out.get(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class FtpServer {
  public:
    // `root` is served to every user; `switches` are the options of `script`, one of the
    // servers in fixtures/ (the pyftpdlib one, or the hostile one on plain sockets).
    FtpServer(const fs::path& root, const fs::path& log, std::vector<std::string> switches,
              std::string_view script = "ftp_server.py") {
        log_ = log;
        std::vector<std::string> args{
            vl::testing::source_dir() + "/remote/tests/fixtures/" + std::string(script), "--root",
            root.string(), "--log", log.string()};
        args.insert(args.end(), switches.begin(), switches.end());
        platform::ChildIo io;
        io.pipe_stdout = true;
        io.pipe_stderr = true;
        auto child = platform::spawn_piped("/usr/bin/python3", args, "", io);
        // Without a child, pid_ stays -1 and port_ stays 0, so up() is false and the destructor
        // has nothing to kill.
        if (!child) return;
        pid_ = child->pid;
        out_ = std::move(child->out);
        err_ = std::move(child->err);
        // The port comes on the first line; five seconds at most.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string line;
        // Polls in slices of 100 ms, so the deadline is checked even while the server prints
        // nothing. A server that exits early closes the pipe, the read returns 0, and the loop
        // ends at once with port_ still 0.
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{out_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(out_.get(), &c, 1) != 1) break;
            if (c == '\n') {
                port_ = static_cast<std::uint16_t>(std::stoi(line));
                break;
            }
            line.push_back(c);
        }
    }
    ~FtpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return port_ != 0; }
    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    std::string errors() const {
        std::string text;
        char buf[4096];
        // The zero timeout takes only what is already in the pipe, so this returns at once while
        // the server is still running. Text read here is consumed: a second call gives only what
        // came since.
        pollfd p{err_.get(), POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            auto n = ::read(err_.get(), buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }
    std::string log() const { return read_file(log_); }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::stringstream s(log());
        for (std::string l; std::getline(s, l);) lines.push_back(l);
        return lines;
    }
    void clear_log() const { write_file(log_, ""); }

    RemoteSite site(RemoteProtocol protocol = RemoteProtocol::ftp, std::string user = "bob") const {
        RemoteSite s;
        s.id = "t";
        s.name = "test";
        s.protocol = protocol;
        s.host = "127.0.0.1";
        s.port = port_;
        s.user = std::move(user);
        return s;
    }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    UniqueFd out_;
    UniqueFd err_;
    fs::path log_;
};

}  // namespace vl::remote::testing
