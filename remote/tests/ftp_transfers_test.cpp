// Uploads and downloads through the connection pool against pyftpdlib on 127.0.0.1: the site's
// one connection held by a transfer, cancel, a stalled server, and the final reply of a
// download.

#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "remote/pool.hpp"
#include "remote/tests/ftp_fixture.hpp"
#include "remote/tests/pool_fixture.hpp"
#include "remote/transfers.hpp"

namespace vl::remote {
namespace ftp_transfers_test {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

template <class T>
bool ready_within(std::future<T>& f, std::chrono::seconds limit = 30s) {
    return f.wait_for(limit) == std::future_status::ready;
}

class FtpTransfers : public ::testing::Test {
  protected:
    ~FtpTransfers() override {
        if (server) ::kill(server->pid(), SIGCONT);
    }
    // Starts the server and installs its site on a connection with `limits`.
    void start(std::vector<std::string> switches, ftp::Limits limits = {}) {
        switches.push_back("--user=bob:pw");
        server = std::make_unique<FtpServer>(root.path(), temp.path() / "ftp.log", switches);
        ASSERT_TRUE(server->up()) << server->errors();
        install(limits);
    }
    void install(ftp::Limits limits) {
        auto opened = ftp_connect(server->site(), std::string("pw"), KnownHosts{}, limits);
        ASSERT_TRUE(opened) << opened.error().to_json_text();
        ASSERT_TRUE(std::holds_alternative<FtpOpened>(*opened));
        auto s = std::make_shared<Site>();
        s->site = server->site();
        s->secret = "pw";
        s->known_hosts = (temp.path() / "known_hosts").string();
        s->slot.conn = std::make_shared<FtpFs>(std::move(std::get<FtpOpened>(*opened).conn));
        pool.install(std::move(s));
    }
    // A file of zeros, sparse on disk.
    std::string put_file(const std::string& name, std::size_t size) {
        write_file(root.path() / name, "");
        fs::resize_file(root.path() / name, size);
        return "/" + name;
    }

    TempFolder root;
    TempFolder temp;
    std::string local = (temp.path() / "local.txt").string();
    std::unique_ptr<FtpServer> server;
    RemotePool pool;
    std::string id = "t";
};

// The upload holds the site's one connection: a listing asked for meanwhile reaches the server
// only after the upload's last command.
TEST_F(FtpTransfers, ListingWaitsForTheUpload) {
    start({});
    write_file(local, std::string(16 * 1024 * 1024, 'u'));
    Recorder r;
    std::promise<void> first;
    std::once_flag once;
    r.on_report = [&] { std::call_once(once, [&] { first.set_value(); }); };
    auto up = std::async(std::launch::async,
                         [&] { return upload(pool, id, local, "/up.bin", r.progress); });
    first.get_future().wait();
    auto rows = pool.run<std::vector<RemoteEntry>>(id, op_limit::list, std::string("/"), list_op);
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    auto st = up.get();
    ASSERT_TRUE(st) << st.error().to_json_text();
    EXPECT_EQ(st->size, 16u * 1024 * 1024);
    EXPECT_EQ(r.events.back(), Event(16 * 1024 * 1024, 16 * 1024 * 1024));

    const auto lines = server->log_lines();
    std::size_t stored = lines.size(), renamed = lines.size(), listed = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("STOR ")) stored = std::min(stored, i);
        if (lines[i] == "RNTO /up.bin") renamed = i;
        if (lines[i] == "MLSD /") listed = i;
    }
    ASSERT_LT(stored, lines.size()) << server->log();
    EXPECT_LT(stored, renamed);
    EXPECT_LT(renamed, listed) << server->log();
}

// Cancelled mid-download, and a download whose server replies 451 once every byte arrived:
// the old local file stays and no part file is left; the connection serves the next call.
TEST_F(FtpTransfers, DownloadsThatEndShort) {
    start({"--retr-reply", "451 Local error in processing."});
    const std::string remote = put_file("big.bin", 32 * 1024 * 1024);
    const std::string small = put_file("small.bin", 1000);
    struct Case {
        const char* name;
        std::string path;
        bool cancel;
        VlError expected;
    };
    for (const Case& c :
         {Case{"cancel", remote, true, VlError(ErrorCode::cancelled, "transfer cancelled")},
          Case{"451 after the data", small, false,
               VlError(ErrorCode::io, "451 Local error in processing.", small)}}) {
        SCOPED_TRACE(c.name);
        write_file(local, "keep me\n");
        Recorder r;
        if (c.cancel) r.on_report = [&] { r.cancel->store(true); };
        auto done = download(pool, id, c.path, local, r.progress);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.expected);
        EXPECT_EQ(read_file(local), "keep me\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(local + ".part")));
        auto rows =
            pool.run<std::vector<RemoteEntry>>(id, op_limit::list, std::string("/"), list_op);
        EXPECT_TRUE(rows) << rows.error().to_json_text();
    }
    EXPECT_EQ(count_of(server->log(), "USER "), 1u);
}

// The server stops (its process is stopped) in the middle of a download: at the idle limit
// the download ends with the time-out and the site disconnects at once; far from the limit, a
// cancel or closing the site ends the download without waiting for it.
TEST_F(FtpTransfers, StalledServer) {
    ftp::Limits short_idle;
    short_idle.idle = 1s;
    start({}, short_idle);
    const std::string remote = put_file("big.bin", 64 * 1024 * 1024);
    enum class End { idle_limit, cancel, disconnect };
    for (End end : {End::idle_limit, End::cancel, End::disconnect}) {
        SCOPED_TRACE(static_cast<int>(end));
        if (end != End::idle_limit) install({});
        write_file(local, "keep me\n");
        Recorder r;
        std::promise<void> stopped;
        std::once_flag once;
        r.on_report = [&] {
            std::call_once(once, [&] {
                ::kill(server->pid(), SIGSTOP);
                stopped.set_value();
            });
        };
        auto done = std::async(std::launch::async,
                               [&] { return download(pool, id, remote, local, r.progress); });
        stopped.get_future().wait();
        std::future<void> gone;
        if (end == End::cancel) r.cancel->store(true);
        if (end == End::disconnect)
            gone = std::async(std::launch::async, [&] { pool.disconnect(id); });
        ASSERT_TRUE(ready_within(done));
        auto result = done.get();
        ASSERT_FALSE(result);
        if (end == End::idle_limit) {
            expect_error(result.error(), ErrorCode::io,
                         "timeout: the server did not answer in time");
        } else if (end == End::cancel) {
            EXPECT_EQ(result.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
        }
        if (end != End::disconnect)
            gone = std::async(std::launch::async, [&] { pool.disconnect(id); });
        EXPECT_TRUE(ready_within(gone));
        EXPECT_EQ(read_file(local), "keep me\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(local + ".part")));
        ::kill(server->pid(), SIGCONT);
    }
}

}  // namespace
}  // namespace ftp_transfers_test
}  // namespace vl::remote
