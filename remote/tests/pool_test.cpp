// The connection pool against real SSH servers: OpenSSH's sshd and the paramiko server, both
// on 127.0.0.1. Connection processes are stopped or killed to cut a live connection.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "remote/pool.hpp"
#include "remote/tests/pool_fixture.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::remote {
namespace pool_test {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using testing::PyServer;
using testing::Sshd;
using testing::trusting;

TEST(RemotePool, TimeLimitsOfTheOperations) {
    struct Case {
        std::chrono::milliseconds limit;
        std::chrono::seconds expected;
    };
    for (auto [limit, expected] : std::vector<Case>{{op_limit::list, 60s},
                                                    {op_limit::stat, 60s},
                                                    {op_limit::chmod, 60s},
                                                    {op_limit::rename, 60s},
                                                    {op_limit::mkdir, 60s},
                                                    {op_limit::create_file, 60s},
                                                    {op_limit::read_text, 600s},
                                                    {op_limit::write_text, 600s},
                                                    {op_limit::remove, 3600s}})
        EXPECT_EQ(limit, expected);
    EXPECT_EQ(kConnectLimit, 30s);
}

TEST(RemotePool, TransfersUnderOneId) {
    RemotePool pool;
    pool.cancel("x");  // before its transfer: lost
    auto first = pool.start_transfer("x");
    EXPECT_FALSE(first->load());
    auto second = pool.start_transfer("x");
    pool.cancel("x");
    EXPECT_FALSE(first->load());
    EXPECT_TRUE(second->load());
    pool.end_transfer("x");  // the end of either removes the entry
    auto third = pool.start_transfer("y");
    pool.end_transfer("y");
    pool.cancel("y");
    EXPECT_FALSE(third->load());
}

TEST(RemotePool, UnknownSitesAndRefusedRecords) {
    RemotePool pool;
    pool.disconnect("nobody");
    auto r = pool.run<std::optional<FileStat>>("nobody", 1s, std::string("/"), stat_op);
    ASSERT_FALSE(r);
    expect_error(r.error(), ErrorCode::io, "notConnected: the site is not connected");

    struct Case {
        RemoteSite site;
        std::string message;
    };
    RemoteSite good;
    good.id = "s";
    good.host = "example.invalid";
    good.port = 22;
    std::vector<Case> cases;
    cases.push_back({good, ""});
    cases.push_back({good, "the site has no host"});
    cases.back().site.id = "  ";
    cases.push_back({good, "the site has no host"});
    cases.back().site.host = "\t";
    cases.push_back({good, "invalid port"});
    cases.back().site.port = 0;
    cases.push_back({good, "FTP logs in with a password"});
    cases.back().site.protocol = RemoteProtocol::ftpsExplicit;
    cases.back().site.auth = RemoteAuth::keyFile;
    for (const auto& c : cases) {
        auto v = validate(c.site);
        if (c.message.empty()) {
            EXPECT_TRUE(v);
            continue;
        }
        ASSERT_FALSE(v) << c.message;
        expect_error(v.error(), ErrorCode::invalidInput, c.message);
    }
}

TEST(RemotePool, KnownHostsFile) {
    vl::testing::TempDir temp;
    const std::string file = temp / "known_hosts";
    auto missing = read_known_hosts(file);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->lines.empty());

    vl::testing::write_file(file, "h:22 ssh-ed25519 SHA256:abc\n");
    auto read = read_known_hosts(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->lines.size(), 1u);

    vl::testing::write_file(file, "h:22 ssh-ed25519 \xff\n");
    auto latin = read_known_hosts(file);
    ASSERT_FALSE(latin);
    EXPECT_EQ(latin.error().path, file);

    auto folder = read_known_hosts(temp.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().path, temp.path());
}

class PoolOpenSsh : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.start());
        site = sshd.site();
        vl::testing::write_file(known_hosts, trusting(site).to_text());
        connect_or_fail(pool, site, known_hosts);
    }
    std::size_t logins() const { return count_of(sshd.log(), "Accepted publickey"); }
    Result<std::optional<FileStat>> stat(std::chrono::milliseconds limit = op_limit::stat) {
        return pool.run<std::optional<FileStat>>(site.id, limit, std::string("/"), stat_op);
    }

    Sshd sshd;
    RemoteSite site;
    vl::testing::TempDir temp;
    std::string known_hosts = temp / "known_hosts";
    RemotePool pool;
};

TEST_F(PoolOpenSsh, DisconnectedSiteIsNotConnected) {
    ASSERT_TRUE(stat());
    pool.disconnect(site.id);
    auto r = stat();
    ASSERT_FALSE(r);
    expect_error(r.error(), ErrorCode::io, "notConnected: the site is not connected");
}

TEST_F(PoolOpenSsh, SilentServerCostsTheLimitAndANewConnection) {
    ASSERT_TRUE(stat());
    ASSERT_EQ(logins(), 1u);
    const auto stopped = descendants(sshd.pid);
    ASSERT_FALSE(stopped.empty());
    signal_all(stopped, SIGSTOP);
    auto r = stat(300ms);
    signal_all(stopped, SIGKILL);
    signal_all(stopped, SIGCONT);
    ASSERT_FALSE(r);
    expect_error(r.error(), ErrorCode::io, "timeout: the server did not answer in time");
    auto again = stat();
    ASSERT_TRUE(again) << again.error().to_json_text();
    EXPECT_EQ(logins(), 2u);
}

TEST_F(PoolOpenSsh, KilledConnectionIsReopenedForTheNextCall) {
    ASSERT_TRUE(stat());
    signal_all(descendants(sshd.pid), SIGKILL);
    auto r = stat();
    ASSERT_TRUE(r) << r.error().to_json_text();
    ASSERT_TRUE(*r);
    EXPECT_TRUE((*r)->isDir);
    EXPECT_EQ(logins(), 2u);
}

TEST_F(PoolOpenSsh, RetriesOnceOnADeadLinkAndNeverOnALiveOne) {
    int attempts = 0;
    auto dies = pool.run<int>(site.id, op_limit::stat, 0, [&](Conn& conn, int) -> Result<int> {
        ++attempts;
        conn.abort();
        return fail(remote_error(Label::notConnected, "the connection dropped"));
    });
    ASSERT_FALSE(dies);
    EXPECT_EQ(dies.error().message, "notConnected: the connection dropped");
    EXPECT_EQ(attempts, 2);

    attempts = 0;
    auto missing = pool.run<std::vector<RemoteEntry>>(
        site.id, op_limit::list, std::string("/no/such/folder"), [&](Conn& conn, std::string path) {
            ++attempts;
            return list_op(conn, path);
        });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::notFound);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(logins(), 3u);  // the first connect and one per attempt after the abort
}

TEST_F(PoolOpenSsh, ChangedHostKeyEndsTheSiteUntilConnectedAgain) {
    ASSERT_TRUE(stat());
    const std::uint16_t port = sshd.port;
    signal_all(descendants(sshd.pid), SIGKILL);
    sshd.stop();
    testing::keygen(sshd.dir / "hostkey");
    ASSERT_TRUE(sshd.start_on(port));
    auto r = stat();
    ASSERT_FALSE(r);
    expect_error(r.error(), ErrorCode::io, "notConnected: the connection dropped; connect again");
}

TEST_F(PoolOpenSsh, ReplacedSiteClosesAfterItsRunningOperation) {
    auto old_site = pool.site(site.id);
    ASSERT_TRUE(old_site);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_ptr<SftpConn> old_conn;
    auto running = std::async(std::launch::async, [&] {
        return pool.run<std::optional<FileStat>>(
            site.id, op_limit::stat, std::string("/"), [&](Conn& conn, std::string path) {
                old_conn = std::dynamic_pointer_cast<SftpConn>((*old_site)->slot.conn);
                started.set_value();
                release.get_future().wait();
                return stat_op(conn, path);
            });
    });
    started.get_future().wait();
    auto replacing =
        std::async(std::launch::async, [&] { connect_or_fail(pool, site, known_hosts); });
    ASSERT_TRUE(eventually([&] {
        auto now = pool.site(site.id);
        return now && *now != *old_site;
    }));
    // The new site serves while the old one is still held.
    ASSERT_TRUE(stat());
    EXPECT_EQ(replacing.wait_for(0s), std::future_status::timeout);
    release.set_value();
    auto r = running.get();
    ASSERT_TRUE(r) << r.error().to_json_text();
    replacing.get();
    EXPECT_FALSE((*old_site)->slot.conn);
    EXPECT_FALSE(old_conn->alive());
}

// Server-side timestamps of each listing: [start, end] pairs in log order.
std::vector<std::pair<double, double>> listing_spans(const std::string& log) {
    std::vector<double> starts;
    std::vector<std::pair<double, double>> spans;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("list start ")) starts.push_back(std::stod(line.substr(11)));
        if (line.starts_with("list end ")) {
            spans.push_back({starts.front(), std::stod(line.substr(9))});
            starts.erase(starts.begin());
        }
    }
    return spans;
}

TEST(PoolPyServer, OneSiteListsOneAtATimeTwoSitesTogether) {
    struct Case {
        std::string second_id;
        bool overlap;
        std::string wait;
    };
    for (const auto& c : std::vector<Case>{{"py", false, "0.5"}, {"other", true, "60"}}) {
        PyServer server({"--list-wait", c.wait});
        ASSERT_TRUE(server.start());
        vl::testing::TempDir temp;
        const std::string known_hosts = temp / "known_hosts";
        vl::testing::write_file(known_hosts, trusting(server.site()).to_text());
        RemotePool pool;
        connect_or_fail(pool, server.site(), known_hosts, "secret");
        RemoteSite other = server.site();
        other.id = "other";
        connect_or_fail(pool, other, known_hosts, "secret");
        auto list = [&](const std::string& id) {
            return pool.run<std::vector<RemoteEntry>>(id, op_limit::list, std::string("/"),
                                                      list_op);
        };
        auto a = std::async(std::launch::async, list, "py");
        auto b = std::async(std::launch::async, list, c.second_id);
        auto listed_a = a.get();
        auto listed_b = b.get();
        ASSERT_TRUE(listed_a) << listed_a.error().to_json_text() << server.log();
        ASSERT_TRUE(listed_b) << listed_b.error().to_json_text() << server.log();
        auto spans = listing_spans(server.log());
        ASSERT_EQ(spans.size(), 2u) << server.log();
        const bool overlap = spans[1].first < spans[0].second && spans[0].first < spans[1].second;
        EXPECT_EQ(overlap, c.overlap) << c.second_id << "\n" << server.log();
    }
}

TEST(PoolPyServer, RenameWhoseReplyWasLostIsRetried) {
    PyServer server({"--lose-rename-reply"});
    ASSERT_TRUE(server.start());
    vl::testing::write_file(server.root() + "/a", "x");
    vl::testing::TempDir temp;
    const std::string known_hosts = temp / "known_hosts";
    vl::testing::write_file(known_hosts, trusting(server.site()).to_text());
    RemotePool pool;
    connect_or_fail(pool, server.site(), known_hosts, "secret");
    auto r = pool.run<bool>(
        server.site().id, op_limit::rename, std::pair<std::string, std::string>("/a", "/b"),
        [](Conn& conn, std::pair<std::string, std::string> names) -> Result<bool> {
            auto done = conn.rename(names.first, names.second);
            if (!done) return fail(done.error());
            return true;
        });
    // The first attempt renamed; the second finds the target there. Recorded as it behaves.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::alreadyExists);
    EXPECT_EQ(r.error().path, "/b");
    EXPECT_EQ(count_of(server.log(), "rename done, reply lost"), 1u);
}

}  // namespace
}  // namespace pool_test
}  // namespace vl::remote
