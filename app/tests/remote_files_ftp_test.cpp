// The remote file commands over FTP: the shared cases against pyftpdlib, and what only FTP
// shows: the root's status without a request, rows without times or permissions, hostile
// listing lines, names that would smuggle a second command, and the reply codes MKD and
// SITE CHMOD must give.

#include <fmt/format.h>

#include "app/tests/remote_files_fixture.hpp"
#include "remote/tests/ftp_fixture.hpp"
#include "remote/tests/pool_fixture.hpp"

namespace vl::app::testing {
namespace remote_files_ftp_test {
namespace {

namespace fs = std::filesystem;
using remote::testing::FtpServer;

// Serves the folder "root" inside its own temporary folder. The cases work one level down in "w",
// so remote "/w/x" is local "root/w/x", and a case can put files beside "w" to notice a command
// that leaves the working folder.
class FtpSite final : public TestSite {
  public:
    explicit FtpSite(std::vector<std::string> switches = {}) {
        // The account goes in front of the caller's switches. Its two halves must stay equal to
        // the user in site() and the password in secret(), or the login made by connect() is
        // refused.
        switches.insert(switches.begin(), {"--user", "bob:pw"});
        fs::create_directories(dir_.path() / "root");
        server_ = std::make_unique<FtpServer>(dir_.path() / "root", dir_.path() / "ftp.log",
                                              std::move(switches));
    }
    bool start() const { return server_->up(); }
    nlohmann::json site() const override {
        return {{"id", "t"},           {"name", "ftp"},           {"protocol", "ftp"},
                {"host", "127.0.0.1"}, {"port", server_->port()}, {"user", "bob"},
                {"auth", "password"}};
    }
    std::optional<std::string> secret() const override { return "pw"; }
    std::string remote_dir() const override { return "/w"; }
    fs::path local_dir() const override { return dir_.path() / "root" / "w"; }
    std::string log() const override { return server_->log(); }
    bool is_ftp() const override { return true; }

  private:
    // Declared before server_, so it exists when the server is given its paths and is destroyed
    // only after the server object.
    remote::testing::TempFolder dir_;
    std::unique_ptr<FtpServer> server_;
};

// Gives null when the server is not up, which connect() reports as a failed assertion instead of
// going on without a server.
std::unique_ptr<TestSite> ftp_site(std::vector<std::string> switches = {}) {
    auto site = std::make_unique<FtpSite>(std::move(switches));
    if (!site->start()) return nullptr;
    return site;
}

INSTANTIATE_TEST_SUITE_P(Ftp, RemoteFileCommands,
                         ::testing::Values(SiteMaker{"Pyftpdlib", [] { return ftp_site(); }}),
                         site_name);

using RemoteFilesFtp = RemoteFilesFixture;

TEST_F(RemoteFilesFtp, RootStatusAndRowsWithoutValues) {
    // A row that gives a size and nothing else.
    ASSERT_TRUE(connect(ftp_site({"--extra-mlsd=type=file;size=3; bare"})));
    // Taken after the login, so an unchanged log below means that the status of "/" was answered
    // without asking the server.
    const std::string before = site_->log();
    EXPECT_EQ(ok(run("remote_stat", {{"path", "/"}})),
              R"({"isDir":true,"mtimeMs":0.0,"readonly":false,"size":0})");
    EXPECT_EQ(site_->log(), before);

    fs::create_directories(local(""));
    // remote("") is "/w/" with a trailing slash, yet the row's path must come out as "/w/bare"
    // with a single one.
    auto raw = ok(run("remote_list", {{"path", remote("")}}));
    // Values the listing line leaves out must be null, not zero: the row has no "modify", so
    // mtimeMs is null, whereas the root's status above gives 0.0.
    EXPECT_EQ(raw, R"([{"name":"bare","path":"/w/bare","kind":"file","size":3,"mtimeMs":null,)"
                   R"("permissions":null,"mode":null,"linkTarget":null,"targetIsDir":false}])");
}

// The added listing lines carry the names "..", "a/b", an empty one and "../victim". Joined to
// /w/box, ".." would mean /w itself and "../victim" would mean /w/victim, so a recursive delete
// that followed them would remove files outside the box.
TEST_F(RemoteFilesFtp, ListedNamesNeverLeadOutsideTheFolder) {
    ASSERT_TRUE(
        connect(ftp_site({"--extra-mlsd=type=dir;modify=20200101000000; ..",
                          "--extra-mlsd=type=dir;modify=20200101000000; a/b",
                          "--extra-mlsd=type=file;size=1; ", "--extra-mlsd=type=dir; ../victim"})));
    // Real files stand where a followed name could lead: keep.txt for "..", victim/keep for
    // "../victim", and a second a/b directly in /w. Without them the checks at the end would have
    // nothing to lose.
    for (const char* name : {"box/a/b", "box/x.txt", "victim/keep", "a/b", "keep.txt"})
        put_file(local(name), "v");
    // One more file above the working folder, in the served root, for a name that climbs a level
    // too far.
    put_file(site_->local_dir().parent_path() / "victim", "v");

    auto rows = nlohmann::json::parse(ok(run("remote_list", {{"path", remote("box")}})));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row["name"]);
    // Only the two real entries of the box remain, and the comparison fixes their order too. The
    // real folder "a" is listed although the added name "a/b" starts with it.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x.txt"}));

    // The added lines must not make the delete fail either: it skips them, empties the box and
    // removes it.
    EXPECT_EQ(ok(run("remote_delete", {{"path", remote("box")}, {"recursive", true}})), "null");
    EXPECT_FALSE(fs::exists(local("box")));
    for (const fs::path& kept : {local("victim/keep"), local("a/b"), local("keep.txt"),
                                 site_->local_dir().parent_path() / "victim"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(RemoteFilesFtp, NamesThatWouldCarryASecondCommandAreRefused) {
    ASSERT_TRUE(connect(ftp_site()));
    put_file(local("keep.txt"), "keep");
    // The path becomes "/w/x", a line break, then "DELE /w/keep.txt". Written unchecked after a
    // command word, it would reach the server as two lines, the second deleting keep.txt.
    const std::string name = remote("x\r\nDELE ") + remote("keep.txt");
    // The second entry uses a bare LF and adds "/y" at the end, so that the path of its parent
    // folder still contains the line break. In the rename only the target is bad, while the source
    // is a file that exists.
    const std::pair<const char*, nlohmann::json> calls[] = {
        {"remote_delete", {{"path", name}, {"recursive", false}}},
        {"remote_delete", {{"path", remote("x\nDELE /w/keep.txt/y")}, {"recursive", true}}},
        {"remote_create_file", {{"path", name}}},
        {"remote_mkdir", {{"path", name}}},
        {"remote_rename", {{"from", remote("keep.txt")}, {"to", name}}},
        {"remote_chmod", {{"path", name}, {"mode", 0644u}}},
        {"remote_stat", {{"path", name}}},
        {"remote_list", {{"path", name}}},
    };
    for (const auto& [command, args] : calls) {
        SCOPED_TRACE(command);
        auto e = nlohmann::json::parse(error(run(command, args)));
        EXPECT_EQ(e["code"], "invalidInput") << e.dump();
        EXPECT_EQ(e["message"], "encoded FTP command must not contain CR or LF");
    }
    EXPECT_TRUE(fs::exists(local("keep.txt")));
    // No command went out with the name, and the connection stayed in use: one login.
    auto kept = nlohmann::json::parse(ok(run("remote_stat", {{"path", remote("keep.txt")}})));
    // The four bytes of "keep" are still there.
    EXPECT_EQ(kept["size"], 4);
    const std::string log = site_->log();
    // Two of the refused calls are deletes themselves, so the absence of any DELE shows that not
    // even the harmless first half of such a path was sent.
    EXPECT_EQ(log.find("DELE"), std::string::npos) << log;
    EXPECT_EQ(remote::testing::count_of(log, "USER "), 1u) << log;
}

TEST_F(RemoteFilesFtp, ReplyCodesOfMkdAndSiteChmod) {
    // The answer has the form "command=reply" and is handed to the server's --answer switch;
    // accepted tells whether the client must take that reply as success.
    struct Case {
        const char* answer;
        const char* command;
        bool accepted;
    };
    // A reply in the 200 range is not enough by itself: MKD passes with 200 but fails with 250,
    // and SITE CHMOD fails with both 250 and 202.
    for (const Case& c :
         {Case{"MKD=200 Made.", "remote_mkdir", true}, Case{"MKD=250 Made.", "remote_mkdir", false},
          Case{"SITE CHMOD=250 Done.", "remote_chmod", false},
          Case{"SITE CHMOD=202 Not needed.", "remote_chmod", false}}) {
        SCOPED_TRACE(c.answer);
        // Each case needs a server with its own answer, so the site "t" is connected anew in every
        // round and site_ then holds the new server.
        ASSERT_TRUE(connect(ftp_site({std::string("--answer=") + c.answer})));
        put_file(local("f"), "x");
        // The folder "d" does not exist yet, while "f" was just written, so neither command has a
        // reason of its own to fail. The command is a plain char pointer; the std::string makes
        // this a comparison of text, not of addresses.
        nlohmann::json args = {
            {"path", remote(c.command == std::string("remote_mkdir") ? "d" : "f")}};
        if (c.command == std::string("remote_chmod")) args["mode"] = 0640u;
        auto out = run(c.command, args);
        if (c.accepted) {
            EXPECT_EQ(ok(out), "null");
            continue;
        }
        auto e = nlohmann::json::parse(error(out));
        EXPECT_EQ(e["code"], "io") << e.dump();
        EXPECT_EQ(e["path"], args["path"]);
        // Cuts the three digits after "=" out of the answer and looks for them in the message: for
        // "SITE CHMOD=250 Done." the "=" is at index 10, so substr(11, 3) gives "250".
        EXPECT_NE(e["message"].get<std::string>().find(
                      std::string(c.answer).substr(std::string(c.answer).find('=') + 1, 3)),
                  std::string::npos)
            << e.dump();
    }
}

}  // namespace
}  // namespace remote_files_ftp_test
}  // namespace vl::app::testing
