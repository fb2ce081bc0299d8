// Connecting FTP sites against a real pyftpdlib server started by the test.

#include "remote/ftp.hpp"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "remote/tests/ftp_fixture.hpp"

namespace vl::remote {
namespace ftp_connect_test {
namespace {

using testing::FtpServer;
using testing::TempFolder;

// Shared by the server's account, the sign-ins and the search of the logs, so all three stay in
// step.
constexpr const char* kPassword = "s3cret-Pw";

// A server with the account "bob" over a small tree: `a.txt` and `docs` in the root and `b.txt` in
// `docs`. Tests count on exactly two entries in the root. The folder is declared before the
// server, so the server is destroyed first, while its files still exist.
struct Fixture {
    TempFolder dir;
    std::unique_ptr<FtpServer> server;

    explicit Fixture(std::vector<std::string> switches) {
        std::filesystem::create_directories(dir.path() / "root" / "docs");
        testing::write_file(dir.path() / "root" / "a.txt", "alpha");
        testing::write_file(dir.path() / "root" / "docs" / "b.txt", "beta");
        switches.push_back(std::string("--user=bob:") + kPassword);
        // The log path lies beside the root, not inside it, so it never shows up in a listing.
        server = std::make_unique<FtpServer>(dir.path() / "root", dir.path() / "log", switches);
    }
};

// There are three outcomes to tell apart: an error for a failed connection, and within a
// successful result either an opened connection or a refusal that asks for something, such as a
// password. No known hosts are supplied.
Result<std::variant<FtpOpened, Refusal>> open(const RemoteSite& site,
                                              std::optional<std::string> secret) {
    return ftp_connect(site, secret, KnownHosts{});
}

// Lines of a LIST of the working folder over the connection's data mode.
std::vector<std::string> list_lines(FtpConn& conn) {
    std::vector<std::string> lines;
    // Failures are noted with EXPECT because the fatal ASSERT macros work only in functions
    // returning void. The early return below keeps a failed start from being read as a transfer.
    auto started = conn.stream->start_transfer("LIST");
    EXPECT_TRUE(started) << (started ? "" : describe(started.error()));
    if (!started) return lines;
    auto read = conn.stream->read_lines([&](std::string l) { lines.push_back(std::move(l)); });
    EXPECT_TRUE(read) << (read ? "" : describe(read.error()));
    // Called once the listing has been read, and even if reading failed, so that an error in
    // closing the transfer is reported as well.
    auto done = conn.stream->finish();
    EXPECT_TRUE(done) << (done ? "" : describe(done.error()));
    return lines;
}

TEST(FtpConnect, LoginRules) {
    struct Case {
        const char* name;
        bool anonymous_server;
        std::string user;
        std::optional<std::string> secret;
        // "connected", or the refusal's kind and rejected flag.
        std::string outcome;
        const char* user_sent;  // the USER line the server saw, or null for none
    };
    // `rejected` is true only when a given secret was turned down. An empty string counts as
    // given, so it is sent and gives true, while a missing secret gives false even after the
    // server refused the anonymous login. A user made of blanks is anonymous, but " anonymous"
    // with a leading blank is a named user, who is asked for a password before any USER line goes
    // out.
    const Case cases[] = {
        {"named user without secret", false, "bob", std::nullopt,
         R"({"kind":"needSecret","secret":"password","rejected":false})", nullptr},
        {"wrong password", false, "bob", std::string("nope"),
         R"({"kind":"needSecret","secret":"password","rejected":true})", "USER bob"},
        {"empty password is sent", false, "bob", std::string(""),
         R"({"kind":"needSecret","secret":"password","rejected":true})", "USER bob"},
        {"right password", false, "bob", std::string(kPassword), "connected", "USER bob"},
        {"anonymous refused", false, "", std::nullopt,
         R"({"kind":"needSecret","secret":"password","rejected":false})", "USER anonymous"},
        {"blank user is anonymous", true, "   ", std::nullopt, "connected", "USER anonymous"},
        // The server knows only "anonymous"; the default password is no given secret.
        {"anonymous in any case, sent as stored", true, "AnonyMous", std::nullopt,
         R"({"kind":"needSecret","secret":"password","rejected":false})", "USER AnonyMous"},
        {"a blank before anonymous names a user", true, " anonymous", std::nullopt,
         R"({"kind":"needSecret","secret":"password","rejected":false})", nullptr},
    };
    // The rows share these two servers, since they differ only in whether anonymous login is
    // allowed.
    Fixture anonymous_fx({"--anonymous"});
    Fixture named_fx({});
    ASSERT_TRUE(anonymous_fx.server->up()) << anonymous_fx.server->errors();
    ASSERT_TRUE(named_fx.server->up()) << named_fx.server->errors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FtpServer& server = c.anonymous_server ? *anonymous_fx.server : *named_fx.server;
        // Clearing the log before connecting makes the lines read later belong to this row alone.
        server.clear_log();
        auto site = server.site(RemoteProtocol::ftp, c.user);
        auto result = open(site, c.secret);
        ASSERT_TRUE(result) << result.error().to_json_text();
        if (c.outcome == "connected") {
            ASSERT_TRUE(std::holds_alternative<FtpOpened>(*result));
            EXPECT_EQ(std::get<FtpOpened>(*result).home, "/");
        } else {
            ASSERT_TRUE(std::holds_alternative<Refusal>(*result));
            // The refusal is compared as JSON text, so the order of the keys matters as well as
            // their values.
            EXPECT_EQ(outcome_of(std::get<Refusal>(*result)).to_json().dump(), c.outcome);
        }
        auto lines = server.log_lines();
        bool user_seen = false;
        for (const auto& l : lines)
            if (l.starts_with("USER")) {
                user_seen = true;
                if (c.user_sent) {
                    EXPECT_EQ(l, c.user_sent);
                }
            }
        // Checked in both directions: a row that expects a USER line fails without one, and a row
        // with null fails if one was sent.
        EXPECT_EQ(user_seen, c.user_sent != nullptr);
        if (c.user_sent == nullptr) {
            // When the secret is missing for a named user, the connection is still made, but QUIT
            // is the only command the server sees.
            EXPECT_EQ(lines, std::vector<std::string>{"QUIT"});
        }
    }
    // The password travels only as PASS's argument, which the server masks in its log.
    for (const FtpServer* s : {anonymous_fx.server.get(), named_fx.server.get()})
        EXPECT_EQ(s->log().find(kPassword), std::string::npos);
}

TEST(FtpConnect, FeaturesFolderAndHome) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::optional<std::string> initial;
        bool mlst;
        std::string home;
    };
    // `mlst` follows the FEAT answer: a server that does not announce it, or answers FEAT with
    // 500, gives false and still connects. The initial folder is trimmed, so "  docs  " ends up as
    // "/docs", and one of blanks only counts as none. In the last row the home is "/" although
    // `docs` was asked for, because PWD gave no usable answer.
    const Case cases[] = {
        {"MLST announced", {}, std::nullopt, true, "/"},
        {"LIST-only server", {"--list-only"}, std::nullopt, false, "/"},
        {"FEAT answered 500", {"--feat-500"}, std::nullopt, false, "/"},
        {"initial folder trimmed", {}, std::string("  docs  "), true, "/docs"},
        {"blank initial folder", {}, std::string("   "), true, "/"},
        {"PWD failing gives the root", {"--pwd-fail"}, std::string("docs"), true, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switches are fixed when a server starts, so each row needs a server of its own.
        Fixture fx(c.switches);
        ASSERT_TRUE(fx.server->up()) << fx.server->errors();
        auto site = fx.server->site();
        site.initialDir = c.initial;
        auto result = open(site, std::string(kPassword));
        ASSERT_TRUE(result) << result.error().to_json_text();
        auto* opened = std::get_if<FtpOpened>(&*result);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->home, c.home);
        EXPECT_EQ(opened->conn.mlst, c.mlst);
        EXPECT_FALSE(opened->conn.dead);
        // The connection is ready for transfers whatever FEAT said.
        auto lines = list_lines(opened->conn);
        // Both folders a row can end up in hold at least one entry, so an empty listing means the
        // transfer did not work.
        EXPECT_FALSE(lines.empty());
    }
}

TEST(FtpConnect, FailuresOfTheInitialFolder) {
    Fixture fx({});
    ASSERT_TRUE(fx.server->up()) << fx.server->errors();
    struct Case {
        std::string folder;
        ErrorCode code;
        std::string message;
        std::optional<std::string> path;
    };
    // The first folder does not exist; the error's path is the trimmed name, and its empty
    // `message` means the text is not compared. The second holds a line break, which on the wire
    // would end the command and start another, "DELE a.txt". It must be refused with an error that
    // carries no path.
    const Case cases[] = {
        {" nothere ", ErrorCode::notFound, "", std::string("nothere")},
        {"docs\nDELE a.txt", ErrorCode::io, "encoded FTP command must not contain CR or LF",
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto site = fx.server->site();
        site.initialDir = c.folder;
        auto result = open(site, std::string(kPassword));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code) << result.error().to_json_text();
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
        EXPECT_EQ(result.error().path, c.path);
    }
    // Nothing after the line break reached the server.
    EXPECT_EQ(fx.server->log().find("DELE"), std::string::npos);
    // Looks at the disk as well as the log: the file named in the smuggled command must still be
    // there.
    EXPECT_TRUE(std::filesystem::exists(fx.dir.path() / "root" / "a.txt"));
}

TEST(FtpConnect, DataConnectionsReachOnlyTheServer) {
    // The 227 reply names another host; passive data still goes to the control peer.
    Fixture fx({"--pasv-address=10.255.255.1"});
    ASSERT_TRUE(fx.server->up()) << fx.server->errors();
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        auto site = fx.server->site();
        // Blanks and square brackets around the host are removed before connecting, even around an
        // IPv4 address.
        site.host = " [127.0.0.1] ";
        site.passive = passive;
        fx.server->clear_log();
        auto result = open(site, std::string(kPassword));
        ASSERT_TRUE(result) << result.error().to_json_text();
        auto* opened = std::get_if<FtpOpened>(&*result);
        ASSERT_NE(opened, nullptr);
        auto lines = list_lines(opened->conn);
        // The two entries of the root prove that data really came over the data connection in this
        // mode.
        ASSERT_EQ(lines.size(), 2u);
        auto log = fx.server->log();
        // PORT carries the client's address as four comma-separated numbers followed by two for
        // the port. The port differs from run to run, so the search text stops after the address.
        EXPECT_NE(log.find(passive ? "PASV" : "PORT 127,0,0,1,"), std::string::npos) << log;
    }
}

TEST(FtpConnect, Ipv6UsesExtendedModes) {
    {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io);
        std::error_code ec;
        probe.open(asio::ip::tcp::v6(), ec);
        // Binding shows whether the IPv6 loopback address exists here; nothing needs to listen. If
        // opening or binding fails, the test is skipped, since the machine and not the code is at
        // fault.
        if (!ec) probe.bind(asio::ip::tcp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
        if (ec) GTEST_SKIP() << "this machine has no ::1";
    }
    Fixture fx({"--address=::1"});
    ASSERT_TRUE(fx.server->up()) << fx.server->errors();
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        auto site = fx.server->site();
        site.host = " [::1] ";
        site.passive = passive;
        fx.server->clear_log();
        auto result = open(site, std::string(kPassword));
        ASSERT_TRUE(result) << result.error().to_json_text();
        auto* opened = std::get_if<FtpOpened>(&*result);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(list_lines(opened->conn).size(), 2u);
        auto log = fx.server->log();
        // The extended commands are required because PASV and PORT can express only IPv4
        // addresses. In EPRT the 2 stands for IPv6, and the port that follows the address is left
        // out of the search because it varies.
        EXPECT_NE(log.find(passive ? "EPSV" : "EPRT |2|::1|"), std::string::npos) << log;
    }
}

TEST(FtpConnect, LookupAndRefusedConnection) {
    // A port nobody listens on: the first (only) address's error.
    TempFolder dir;
    RemoteSite site;
    site.protocol = RemoteProtocol::ftp;
    site.host = "127.0.0.1";
    // Bound but not listening: connections are refused, and no other server of a test running
    // beside this one can take the port meanwhile.
    asio::io_context io;
    asio::ip::tcp::acceptor reserved(io);
    reserved.open(asio::ip::tcp::v4());
    reserved.bind(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // Read back from the socket, because port 0 in the bind left the choice to the system.
    site.port = reserved.local_endpoint().port();
    site.user = "bob";
    auto result = ftp_connect(site, std::string("x"), KnownHosts{});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("unreachable: ")) << result.error().message;

    // Nothing is left between the brackets, so there is no host to reach. That must end in the
    // same "unreachable" label as a refused connection, not in a refusal or a crash.
    site.host = "[]";
    result = ftp_connect(site, std::string("x"), KnownHosts{});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("unreachable: ")) << result.error().message;
}

}  // namespace
}  // namespace ftp_connect_test
}  // namespace vl::remote
