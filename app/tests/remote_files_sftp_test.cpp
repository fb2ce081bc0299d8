// The remote file commands over SFTP: the shared cases against OpenSSH's sshd and the paramiko
// server, and what only SFTP shows: a connection killed in the middle of a recursive delete,
// listings that name entries outside the folder, and a delete that stops halfway.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "app/tests/remote_files_fixture.hpp"
#include "remote/tests/pool_fixture.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::app::testing {
namespace remote_files_sftp_test {
namespace {

namespace fs = std::filesystem;
using remote::testing::PyServer;
using remote::testing::Sshd;

// This server shows the real file system, so the remote and the local path of the working folder
// are the same string. The login uses a key file, which is why secret() keeps its default of none.
class SshdSite final : public TestSite {
  public:
    bool start() { return static_cast<bool>(sshd_.start()); }
    nlohmann::json site() const override {
        auto s = sshd_.site();
        return {{"id", "t"},      {"name", "sshd"}, {"protocol", "sftp"}, {"host", s.host},
                {"port", s.port}, {"user", s.user}, {"auth", "keyFile"},  {"keyPath", *s.keyPath}};
    }
    std::string known_hosts() const override {
        return remote::testing::trusting(sshd_.site()).to_text();
    }
    std::string remote_dir() const override { return sshd_.dir / "w"; }
    fs::path local_dir() const override { return sshd_.dir / "w"; }
    std::string log() const override { return sshd_.log(); }
    bool is_ftp() const override { return false; }
    // Lets the kill case reach the server's process id, which TestSite does not offer.
    Sshd& server() { return sshd_; }

  private:
    Sshd sshd_;
};

// Here the remote root is the folder py_.root(), so "/w" and the local path differ, and files put
// beside "w" can be reached by the client as "/name". The login uses a password, given by
// secret().
class PySite final : public TestSite {
  public:
    explicit PySite(std::vector<std::string> switches = {}) : py_(std::move(switches)) {}
    bool start() { return static_cast<bool>(py_.start()); }
    nlohmann::json site() const override {
        auto s = py_.site();
        return {{"id", "t"},      {"name", "py"},   {"protocol", "sftp"}, {"host", s.host},
                {"port", s.port}, {"user", s.user}, {"auth", "password"}};
    }
    std::optional<std::string> secret() const override { return "secret"; }
    std::string known_hosts() const override {
        return remote::testing::trusting(py_.site()).to_text();
    }
    std::string remote_dir() const override { return "/w"; }
    fs::path local_dir() const override { return fs::path(py_.root()) / "w"; }
    std::string log() const override { return py_.log(); }
    bool is_ftp() const override { return false; }

  private:
    PyServer py_;
};

// Returns the concrete site type, so a case can keep using members that TestSite lacks, or null
// when the server did not start.
template <class Site, class... Args>
std::unique_ptr<Site> started(Args&&... args) {
    auto site = std::make_unique<Site>(std::forward<Args>(args)...);
    if (!site->start()) return nullptr;
    return site;
}

INSTANTIATE_TEST_SUITE_P(
    Sftp, RemoteFileCommands,
    ::testing::Values(
        SiteMaker{"OpenSsh", [] { return std::unique_ptr<TestSite>(started<SshdSite>()); }},
        SiteMaker{"Paramiko", [] { return std::unique_ptr<TestSite>(started<PySite>()); }}),
    site_name);

using RemoteFilesSftp = RemoteFilesFixture;

// Counts while another thread may be deleting the folder, so errors go to ec instead of being
// thrown. A missing folder counts as 0, and an error on the way ends the count early.
std::size_t entries_in(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// Every process below `pid`.
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<pid_t> found;
    // Linux lists children per thread, so the "children" file of every task is read. The iterator
    // throws if the process is gone, so call this while the processes are alive.
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid))) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) {
            found.push_back(child);
            // Each child is followed by everything below it; `pid` itself is not in the result.
            for (pid_t below : descendants(child)) found.push_back(below);
        }
    }
    return found;
}

TEST_F(RemoteFilesSftp, ConnectionKilledDuringARecursiveDeleteIsRetried) {
    auto site = started<SshdSite>();
    ASSERT_TRUE(site);
    // Taken before the move: the pointer changes owner, but the object stays where it is, so the
    // reference holds as long as site_ keeps it.
    SshdSite& sshd = *site;
    ASSERT_TRUE(connect(std::move(site)));
    // Enough files that the delete should still be running when its connection is stopped; the
    // check on `left` below fails the case if it was not.
    constexpr int kFiles = 4000;
    for (int i = 0; i < kFiles; ++i) put_file(local(fmt::format("tree/f{:04}", i)), "");
    ASSERT_EQ(entries_in(local("tree")), static_cast<std::size_t>(kFiles));

    // Written by the deleting thread and read only after join().
    std::string answer;
    std::thread deleting([&] {
        answer = ok(run("remote_delete", {{"path", remote("tree")}, {"recursive", true}}));
    });
    // Once the delete is under way, the server's processes of that connection are stopped,
    // checked to have left work undone, and killed.
    ASSERT_TRUE(remote::testing::eventually(
        [&] { return entries_in(local("tree")) < static_cast<std::size_t>(kFiles); }));
    // The listening sshd is not among its own descendants, so it survives the kill and can accept
    // the login of the retry.
    const auto connection = descendants(sshd.server().pid);
    // Stopping comes before counting. Otherwise files could still vanish between the count and the
    // kill, and `left` would not prove that work remained.
    for (pid_t p : connection) ::kill(p, SIGSTOP);
    const std::size_t left = entries_in(local("tree"));
    for (pid_t p : connection) ::kill(p, SIGKILL);
    deleting.join();
    EXPECT_GT(left, 0u) << "the delete ended before the connection was killed";
    EXPECT_FALSE(connection.empty());
    // The caller sees plain success: the retry must cope with files that the first attempt already
    // removed and finish the rest.
    EXPECT_EQ(answer, "null");
    EXPECT_FALSE(fs::exists(local("tree")));
    // Two logins: the first connection, and the one the retry opened.
    EXPECT_EQ(remote::testing::count_of(sshd.server().log(), "Accepted publickey"), 2u)
        << sshd.server().log();
}

TEST_F(RemoteFilesSftp, ListedNamesNeverLeadOutsideTheFolder) {
    // The server adds "../victim", "/victim", "a/b", ".." and "" to the listing of /w/box.
    ASSERT_TRUE(connect(started<PySite>(std::vector<std::string>{"--hostile", "/w/box"})));
    // Each added name has a real file to hit: from /w/box, "../victim" leads to /w/victim and ".."
    // to the folder with keep.txt.
    for (const char* name : {"box/a/b", "box/x.txt", "victim", "a/b", "keep.txt"})
        put_file(local(name), "v");
    const fs::path root = site_->local_dir().parent_path();
    // The target of the absolute name "/victim", since the server's root is the parent of the
    // working folder.
    put_file(root / "victim", "v");

    auto rows = nlohmann::json::parse(ok(run("remote_list", {{"path", remote("box")}})));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row["name"]);
    // The real "a" and "x.txt" are all that is left of the listing, in this order.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x.txt"}));

    EXPECT_EQ(ok(run("remote_delete", {{"path", remote("box")}, {"recursive", true}})), "null");
    EXPECT_FALSE(fs::exists(local("box")));
    for (const fs::path& kept : {local("victim"), local("a/b"), local("keep.txt"), root / "victim"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(RemoteFilesSftp, ADeleteThatFailsHalfwayStaysHalfDone) {
    // Every RMDIR is refused (status 3, permission denied).
    ASSERT_TRUE(connect(started<PySite>(std::vector<std::string>{"--fail", "rmdir", "3"})));
    // Removing files is still allowed, so the delete gets through both of them and fails only at
    // the folder itself.
    for (const char* name : {"t/a.txt", "t/b.txt"}) put_file(local(name), "x");
    auto failed = nlohmann::json::parse(
        error(run("remote_delete", {{"path", remote("t")}, {"recursive", true}})));
    EXPECT_EQ(failed["code"], "permissionDenied") << failed.dump();
    // The error names the folder whose removal was refused, which here is also the path the call
    // was given.
    EXPECT_EQ(failed["path"], remote("t"));
    // Nothing is rolled back: the folder stays and its files are gone. This check is needed beside
    // the next one because entries_in() also gives 0 for a folder that does not exist.
    EXPECT_TRUE(fs::is_directory(local("t")));
    EXPECT_EQ(entries_in(local("t")), 0u);
}

}  // namespace
}  // namespace remote_files_sftp_test
}  // namespace vl::app::testing
