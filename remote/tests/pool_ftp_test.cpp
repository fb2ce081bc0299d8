// The connection pool against pyftpdlib on 127.0.0.1: a listing that never answers, and a
// reconnect without a known-hosts file.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "remote/pool.hpp"
#include "remote/tests/ftp_fixture.hpp"
#include "remote/tests/pool_fixture.hpp"

namespace vl::remote {
namespace pool_ftp_test {
namespace {

using namespace testing;

// Members are destroyed in reverse order: the pool goes before the server it talks to, and the
// server before the folders it serves and logs to.
class PoolFtp : public ::testing::Test {
  protected:
    // Has to be the first call in a test, since server is null until then. It makes the first of
    // the logins counted below.
    void start(std::vector<std::string> switches) {
        server =
            std::make_unique<FtpServer>(root.path(), temp.path() / "ftp.log", std::move(switches));
        ASSERT_TRUE(server->up()) << server->errors();
        connect_or_fail(pool, server->site(), known_hosts, "pw");
    }
    // Each login sends one USER command, so the count in the server's log tells how often the pool
    // connected.
    std::size_t logins() const { return count_of(server->log(), "USER "); }

    TempFolder root;
    TempFolder temp;
    std::string known_hosts = (temp.path() / "known_hosts").string();
    std::unique_ptr<FtpServer> server;
    RemotePool pool;
};

TEST_F(PoolFtp, StalledListingIsAbandonedAtTheLimit) {
    start({"--user", "bob:pw", "--stall-list"});
    const std::string id = server->site().id;
    // The server never answers the listing, so only the 300 ms limit can end this call.
    auto r = pool.run<std::vector<RemoteEntry>>(id, 300ms, std::string("/"), list_op);
    ASSERT_FALSE(r);
    expect_error(r.error(), ErrorCode::io, "timeout: the server did not answer in time");
    auto again = pool.run<std::optional<FileStat>>(id, op_limit::stat, std::string("/"), stat_op);
    ASSERT_TRUE(again) << again.error().to_json_text();
    // One login comes from start() and one from the stat, which needed a new connection because
    // the stalled one was dropped.
    EXPECT_EQ(logins(), 2u);
}

TEST_F(PoolFtp, MissingKnownHostsFileStillReconnects) {
    start({"--user", "bob:pw"});
    write_file(known_hosts, "# nothing trusted\n");
    // The file has to be missing, not just empty, at the moment the pool reconnects.
    std::filesystem::remove(known_hosts);
    // Counted outside the operation, because the pool runs the same function again after a
    // reconnect.
    int attempts = 0;
    auto r =
        pool.run<int>(server->site().id, op_limit::stat, 0, [&](Conn& conn, int) -> Result<int> {
            auto& ftp = dynamic_cast<FtpFs&>(conn).conn();
            // The first attempt marks its connection dead and fails, so the pool logs in again and
            // repeats the operation. The second attempt makes a real request, which shows that it
            // was given a working connection, and its 7 is the value that comes back.
            if (++attempts == 1) {
                ftp.dead = true;  // as a lost control connection marks it
                return fail(remote_error(Label::notConnected, "the connection dropped"));
            }
            auto st = ftp::stat(ftp, "/");
            if (!st) return fail(st.error());
            return 7;
        });
    ASSERT_TRUE(r) << r.error().to_json_text();
    EXPECT_EQ(*r, 7);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(logins(), 2u);
}

// A text saved and read back through the pool over FTP, with the status of each.
TEST_F(PoolFtp, TextsAreSavedAndReadThroughThePool) {
    start({"--user", "bob:pw", "--refuse-rnto-existing"});
    const std::string id = server->site().id;
    // The file exists before the save, so together with --refuse-rnto-existing this checks that
    // the pool can replace a file even where the server won't rename over one.
    write_file(root.path() / "doc.txt", "old");
    auto saved = pool.write(id, "/doc.txt", std::make_shared<const std::string>("new text"));
    ASSERT_TRUE(saved) << saved.error().to_json_text();
    EXPECT_EQ(saved->size, 8u);
    EXPECT_EQ(read_file(root.path() / "doc.txt"), "new text");
    // The limit is inclusive: 8 bytes may be read with a limit of 8, while a limit of 7 gives an
    // error that names the real size and the path.
    auto read = pool.read(id, "/doc.txt", 8);
    ASSERT_TRUE(read) << read.error().to_json_text();
    EXPECT_EQ(read->bytes, "new text");
    EXPECT_EQ(read->stat.size, 8u);
    EXPECT_EQ(pool.read(id, "/doc.txt", 7).error(),
              VlError(ErrorCode::tooLarge, "file is 8 bytes", "/doc.txt"));
    // Only doc.txt may remain, so a helper file left over from the save would fail here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
}

}  // namespace
}  // namespace pool_ftp_test
}  // namespace vl::remote
