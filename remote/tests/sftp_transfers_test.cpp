// Uploads and downloads through the connection pool against OpenSSH's sshd and the paramiko
// server on 127.0.0.1: progress, cancel, part files, a stalled or killed server, and listings
// that go on beside a transfer.

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "remote/pool.hpp"
#include "remote/tests/pool_fixture.hpp"
#include "remote/tests/ssh_fixtures.hpp"
#include "remote/transfers.hpp"

namespace vl::remote {
namespace sftp_transfers_test {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

std::string bytes_of(std::size_t n) {
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 31 + i / 4093);
    return data;
}

// Installs `site` in the pool on a connection opened with `timing` (a short stall limit).
void install(RemotePool& pool, const RemoteSite& site, const KnownHosts& known,
             const std::optional<std::string>& secret, const SshTiming& timing) {
    auto opened = open_or_fail(known, site, secret, timing);
    ASSERT_TRUE(opened.conn);
    auto s = std::make_shared<Site>();
    s->site = site;
    s->secret = secret;
    s->slot.conn = std::move(opened.conn);
    pool.install(std::move(s));
}

// Waits for `f` with a generous deadline; false when it is still running by then.
template <class T>
bool ready_within(std::future<T>& f, std::chrono::seconds limit = 30s) {
    return f.wait_for(limit) == std::future_status::ready;
}

// A file of zeros, sparse on disk.
void sparse_file(const std::string& path, std::uintmax_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
}

bool exists_any(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

class SshdTransfers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.start());
        write_file(known_hosts, trusting(sshd.site()).to_text());
        connect_or_fail(pool, sshd.site(), known_hosts);
    }
    std::size_t logins() const { return count_of(sshd.log(), "Accepted publickey"); }

    Sshd sshd;
    std::string known_hosts = sshd.dir / "known_hosts";
    std::string id = sshd.site().id;
    RemotePool pool;
};

// Each size both ways: the final event is the whole file, an empty download reports exactly
// (0, 0) once and an empty upload nothing; the upload answers the server's status. The largest
// has more answers than the download takes off the channel in one read.
TEST_F(SshdTransfers, UploadAndDownloadWithProgress) {
    for (std::size_t size :
         {std::size_t(0), std::size_t(600 * 1024 + 3), std::size_t(9 * 1024 * 1024 + 5)}) {
        SCOPED_TRACE(size);
        const std::string data = bytes_of(size);
        const std::string local = sshd.dir / "local.bin", remote = sshd.dir / "remote.bin";
        write_file(local, data);
        Recorder up;
        auto st = upload(pool, id, local, remote, up.progress);
        ASSERT_TRUE(st) << st.error().to_json_text();
        EXPECT_EQ(st->size, size);
        EXPECT_EQ(read_file(remote), data);
        if (size == 0)
            EXPECT_TRUE(up.seen().empty());
        else
            EXPECT_EQ(up.seen().back(), Event(size, size));

        const std::string back = sshd.dir / "back.bin";
        write_file(back, "the old local file");
        Recorder down;
        auto done = download(pool, id, remote, back, down.progress);
        ASSERT_TRUE(done) << done.error().to_json_text();
        EXPECT_EQ(read_file(back), data);
        EXPECT_FALSE(exists_any(back + ".part"));
        if (size == 0)
            EXPECT_EQ(down.seen(), std::vector<Event>{Event(0, 0)});
        else
            EXPECT_EQ(down.seen().back(), Event(size, size));
    }
}

TEST_F(SshdTransfers, RefusalsBeforeAnyTransfer) {
    Recorder r;
    const std::string folder = sshd.dir / "folder";
    fs::create_directories(folder);
    // The local folder is refused first, whatever the site.
    for (const std::string& site : {id, std::string("nowhere")}) {
        auto up = upload(pool, site, folder, "/x", r.progress);
        ASSERT_FALSE(up);
        EXPECT_EQ(up.error(),
                  VlError(ErrorCode::isDirectory, "folders cannot be uploaded", folder));
    }
    auto missing = upload(pool, id, sshd.dir / "missing", "/x", r.progress);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::notFound);
    EXPECT_EQ(missing.error().path, sshd.dir / "missing");
    auto unknown = download(pool, "nowhere", "/x", sshd.dir / "y", r.progress);
    ASSERT_FALSE(unknown);
    expect_error(unknown.error(), ErrorCode::io, "notConnected: the site is not connected");
    EXPECT_TRUE(r.seen().empty());
}

// A cancel mid-download leaves the old local file and no part file; the session it shared
// goes on serving the site without a new login.
TEST_F(SshdTransfers, CancelMidDownload) {
    const std::string remote = sshd.dir / "big.bin", local = sshd.dir / "local.txt";
    sparse_file(remote, 32 * 1024 * 1024);
    write_file(local, "keep me\n");
    Recorder r;
    r.on_report = [&] { r.cancel->store(true); };
    auto done = download(pool, id, remote, local, r.progress);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
    EXPECT_EQ(read_file(local), "keep me\n");
    EXPECT_FALSE(exists_any(local + ".part"));
    auto rows = pool.run<std::vector<RemoteEntry>>(id, op_limit::list, sshd.dir.path(), list_op);
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    EXPECT_EQ(logins(), 1u);
}

// The server's connection process killed mid-upload: the target keeps its content and the
// upload is not tried again on a new connection.
TEST_F(SshdTransfers, KilledConnectionMidUpload) {
    const std::string target = sshd.dir / "target.txt", local = sshd.dir / "big.bin";
    write_file(target, "the good copy\n");
    sparse_file(local, 64 * 1024 * 1024);
    Recorder r;
    std::once_flag once;
    r.on_report = [&] {
        std::call_once(once, [&] { signal_all(descendants(sshd.pid), SIGKILL); });
    };
    auto up = upload(pool, id, local, target, r.progress);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().code, ErrorCode::io) << up.error().to_json_text();
    EXPECT_EQ(read_file(target), "the good copy\n");
    EXPECT_EQ(logins(), 1u);
}

// A full local disk (a file size limit here) ends the download: the part file goes, the old
// file stays.
TEST_F(SshdTransfers, FullLocalDiskRemovesThePartFile) {
    const std::string remote = sshd.dir / "big.bin", local = sshd.dir / "local.txt";
    sparse_file(remote, 4 * 1024 * 1024);
    write_file(local, "keep me\n");
    Recorder r;
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto done = download(pool, id, remote, local, r.progress);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, ErrorCode::io) << done.error().to_json_text();
    EXPECT_EQ(done.error().path, local);
    EXPECT_EQ(read_file(local), "keep me\n");
    EXPECT_FALSE(exists_any(local + ".part"));
}

// A cancel while the server's connection process is stopped ends the transfer as cancelled long
// before the stall limit; the connection it was blocked on is dropped, so the next call gets
// through on a new one while the stopped process is still stopped. A text save cancelled the
// same way leaves its file as it was.
TEST_F(SshdTransfers, CancelWhileTheServerIsStopped) {
    const std::string big = sshd.dir / "big.bin", local = sshd.dir / "local.bin";
    sparse_file(big, 64 * 1024 * 1024);
    sparse_file(local, 64 * 1024 * 1024);
    write_file(sshd.dir / "doc.txt", "good\n");
    using Run = std::function<Status(Progress&)>;
    const std::pair<const char*, Run> cases[] = {
        {"upload",
         [&](Progress& p) -> Status {
             auto st = upload(pool, id, local, sshd.dir / "up.bin", p);
             if (!st) return fail(st.error());
             return {};
         }},
        {"download",
         [&](Progress& p) { return download(pool, id, big, sshd.dir / "down.bin", p); }},
        {"save",
         [&](Progress& p) -> Status {
             auto st = pool.write(id, sshd.dir / "doc.txt",
                                  std::make_shared<const std::string>(32 * 1024 * 1024, 's'),
                                  p.cancel_flag());
             if (!st) return fail(st.error());
             return {};
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        auto flag = pool.start_transfer("x");
        std::vector<pid_t> stopped;
        std::promise<void> frozen;
        std::once_flag once;
        const auto stop = [&] {
            std::call_once(once, [&] {
                stopped = descendants(sshd.pid);
                signal_all(stopped, SIGSTOP);
                frozen.set_value();
            });
        };
        Progress progress(flag, [&](std::uint64_t, std::optional<std::uint64_t>) { stop(); });
        // A save reports no progress: the server stops once its temporary file has bytes.
        std::atomic<bool> ran{false};
        std::thread watcher;
        if (std::string_view(name) == "save") {
            watcher = std::thread([&] {
                while (!ran) {
                    for (const auto& e : fs::directory_iterator(sshd.dir.path())) {
                        std::error_code ec;
                        const std::string file = e.path().filename();
                        if (file.starts_with(".doc.txt.") && file.ends_with(".tmp") &&
                            fs::file_size(e.path(), ec) > 0) {
                            stop();
                            return;
                        }
                    }
                    std::this_thread::sleep_for(1ms);
                }
            });
        }
        auto done = std::async(std::launch::async, [&] {
            auto r = run(progress);
            ran = true;
            return r;
        });
        frozen.get_future().wait();
        if (watcher.joinable()) watcher.join();
        pool.cancel("x");
        const bool ended = ready_within(done);
        auto after = std::async(std::launch::async, [&] {
            return pool.run<std::vector<RemoteEntry>>(id, op_limit::list, sshd.dir.path(),
                                                      list_op);
        });
        const bool listed = ended && ready_within(after);
        signal_all(stopped, SIGCONT);
        pool.end_transfer("x");
        ASSERT_TRUE(ended);
        auto result = done.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
        ASSERT_TRUE(listed);
        auto rows = after.get();
        EXPECT_TRUE(rows) << rows.error().to_json_text();
        EXPECT_FALSE(exists_any(sshd.dir / "down.bin.part"));
        EXPECT_EQ(read_file(sshd.dir / "doc.txt"), "good\n");
    }
}

// A save cancelled on a live server stops between two chunks: the temporary file is removed,
// the file stays as it was, and the connection goes on serving the site without a new login.
TEST_F(SshdTransfers, SaveCancelledOnALiveServer) {
    write_file(sshd.dir / "doc.txt", "good\n");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop) {
            for (const auto& e : fs::directory_iterator(sshd.dir.path())) {
                if (!e.path().filename().string().ends_with(".tmp")) continue;
                flag->store(true);
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    auto st = pool.write(id, sshd.dir / "doc.txt",
                         std::make_shared<const std::string>(256 * 1024 * 1024, 's'), flag);
    stop = true;
    raiser.join();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
    EXPECT_EQ(read_file(sshd.dir / "doc.txt"), "good\n");
    for (const auto& e : fs::directory_iterator(sshd.dir.path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
    auto rows = pool.run<std::vector<RemoteEntry>>(id, op_limit::list, sshd.dir.path(), list_op);
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    EXPECT_EQ(logins(), 1u);
}

// The paramiko server, whose faults stall reads and slow writes down.
class PyTransfers : public ::testing::Test {
  protected:
    void start(std::vector<std::string> switches, SshTiming timing = {}) {
        server = std::make_unique<PyServer>(std::move(switches));
        ASSERT_TRUE(server->start());
        site = server->site();
        install(pool, site, trusting(site), std::string("secret"), timing);
    }
    std::string root_file(const std::string& name, std::size_t size) {
        sparse_file(server->root() + "/" + name, size);
        return "/" + name;
    }

    std::unique_ptr<PyServer> server;
    RemoteSite site;
    RemotePool pool;
    vl::testing::TempDir local_dir;
    std::string local = local_dir / "local.txt";
};

// A listing of the site is answered between the writes of a running upload (the server's own
// clock orders them).
TEST_F(PyTransfers, ListingAnswersDuringAnUpload) {
    start({"--write-delay", "0.02", "--list-wait", "0"});
    write_file(local, bytes_of(4 * 1024 * 1024));
    Recorder r;
    std::promise<void> first;
    std::once_flag once;
    r.on_report = [&] { std::call_once(once, [&] { first.set_value(); }); };
    auto up = std::async(std::launch::async,
                         [&] { return upload(pool, site.id, local, "/up.bin", r.progress); });
    first.get_future().wait();
    auto rows =
        pool.run<std::vector<RemoteEntry>>(site.id, op_limit::list, std::string("/"), list_op);
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    auto st = up.get();
    ASSERT_TRUE(st) << st.error().to_json_text();

    double listed = -1, last_write = -1;
    std::istringstream log(server->log());
    for (std::string line; std::getline(log, line);) {
        if (line.starts_with("list start ")) listed = std::stod(line.substr(11));
        if (line.starts_with("write at ")) last_write = std::stod(line.substr(9));
    }
    ASSERT_GT(listed, 0) << server->log();
    EXPECT_LT(listed, last_write) << "the listing waited for the whole upload";
}

// A server that stops answering ends the download at the stall limit with the time-out, drops
// that connection, and the site then disconnects at once.
TEST_F(PyTransfers, StalledDownloadEndsAtTheLimit) {
    SshTiming timing;
    timing.request_timeout = 1s;
    start({"--stall-read-after", std::to_string(1024 * 1024)}, timing);
    const std::string remote = root_file("big.bin", 4 * 1024 * 1024);
    write_file(local, "keep me\n");
    Recorder r;
    auto done = download(pool, site.id, remote, local, r.progress);
    ASSERT_FALSE(done);
    expect_error(done.error(), ErrorCode::io, "timeout: the server did not answer in time");
    EXPECT_EQ(read_file(local), "keep me\n");
    EXPECT_FALSE(exists_any(local + ".part"));
    auto gone = std::async(std::launch::async, [&] { pool.disconnect(site.id); });
    EXPECT_TRUE(ready_within(gone));
}

// With the stall limit far away, a cancel still ends a download that waits on a silent
// server, and so does closing the site.
TEST_F(PyTransfers, CancelAndDisconnectDuringAStall) {
    start({"--stall-read-after", std::to_string(1024 * 1024)});
    const std::string remote = root_file("big.bin", 4 * 1024 * 1024);
    for (bool by_cancel : {true, false}) {
        SCOPED_TRACE(by_cancel ? "cancel" : "disconnect");
        if (!by_cancel) install(pool, site, trusting(site), std::string("secret"), {});
        const auto stalls = count_of(server->log(), "read stalled");
        write_file(local, "keep me\n");
        Recorder r;
        auto done = std::async(std::launch::async,
                               [&] { return download(pool, site.id, remote, local, r.progress); });
        ASSERT_TRUE(eventually([&] { return count_of(server->log(), "read stalled") > stalls; }));
        std::future<void> gone;
        if (by_cancel)
            r.cancel->store(true);
        else
            gone = std::async(std::launch::async, [&] { pool.disconnect(site.id); });
        ASSERT_TRUE(ready_within(done));
        auto result = done.get();
        ASSERT_FALSE(result);
        if (by_cancel) {
            EXPECT_EQ(result.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
        } else {
            EXPECT_TRUE(ready_within(gone));
            EXPECT_EQ(result.error().code, ErrorCode::io) << result.error().to_json_text();
        }
        EXPECT_EQ(read_file(local), "keep me\n");
        EXPECT_FALSE(exists_any(local + ".part"));
    }
}

// Closing the site cuts an upload whose write the server never answers.
TEST_F(PyTransfers, DisconnectCutsAStalledUpload) {
    start({"--write-delay", "3600"});
    write_file(local, bytes_of(1024 * 1024));
    Recorder r;
    auto up = std::async(std::launch::async,
                         [&] { return upload(pool, site.id, local, "/up.bin", r.progress); });
    ASSERT_TRUE(eventually([&] { return server->log().find("sftp open") != std::string::npos; }));
    auto gone = std::async(std::launch::async, [&] { pool.disconnect(site.id); });
    ASSERT_TRUE(ready_within(gone));
    ASSERT_TRUE(ready_within(up));
    auto st = up.get();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, ErrorCode::io) << st.error().to_json_text();
}

}  // namespace
}  // namespace sftp_transfers_test
}  // namespace vl::remote
