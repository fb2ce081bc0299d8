// The pool over a fake remote file system, where no real server is the point: what reaches the
// site's connection, the time limit, and how a transfer shares the connection or holds it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/tests/temp_tree.hpp"
#include "remote/errors.hpp"
#include "remote/pool.hpp"
#include "remote/transfers.hpp"

namespace vl::remote {
namespace pool_fake_test {
namespace {

using namespace std::chrono_literals;

// Records each call as a line; `hold` makes the calls named in it wait until `release()` or
// `abort()`.
class FakeFs final : public RemoteFs {
  public:
    explicit FakeFs(bool shares) : shares_(shares) {}

    // Only abort() makes this connection dead; close() is just recorded.
    bool dead() const override { return aborted.load(); }
    void close() override { record("close"); }
    // The flag must be set before the release: a held call that wakes up reads it to choose
    // between failure and success. It is atomic because it is written and read without the mutex
    // as well.
    void abort() override {
        aborted = true;
        release();
    }
    bool shares_transfers() const override { return shares_; }

    Result<std::vector<RemoteEntry>> list(const std::string& folder) override {
        if (auto st = call("list " + folder, "list"); !st) return fail(st.error());
        std::vector<RemoteEntry> rows;
        // The names are out of order on purpose, so that a sorted result can only come from the
        // pool.
        for (const char* name : {"b", "B", "a", "ab"}) rows.push_back(RemoteEntry{.name = name});
        return rows;
    }
    Result<std::optional<FileStat>> stat(const std::string& path) override {
        if (auto st = call("stat " + path, "stat"); !st) return fail(st.error());
        return FileStat{.size = 3};
    }
    Result<ReadResult> read(const std::string& path, std::uint64_t limit) override {
        if (auto st = call(fmt::format("read {} {}", path, limit), "read"); !st)
            return fail(st.error());
        return ReadResult{"abc", FileStat{.size = 3}};
    }
    // The recorded line ends with whether a progress object was passed, which lets a test see what
    // the pool adds to the caller's arguments.
    Result<FileStat> write(const std::string& path, std::string_view bytes,
                           Progress* progress) override {
        if (auto st = call(fmt::format("write {} {} {}", path, bytes, progress != nullptr),
                           "write");
            !st)
            return fail(st.error());
        return FileStat{.size = bytes.size()};
    }
    Status rename(const std::string& from, const std::string& to) override {
        return call("rename " + from + " " + to, "rename");
    }
    Status remove(const std::string& path, bool recursive) override {
        return call(fmt::format("remove {} {}", path, recursive), "remove");
    }
    Status chmod(const std::string& path, std::uint32_t mode) override {
        return call(fmt::format("chmod {} {:o}", path, mode), "chmod");
    }
    Status mkdir(const std::string& path) override { return call("mkdir " + path, "mkdir"); }
    Status create_file(const std::string& path) override {
        return call("create " + path, "create");
    }
    // The local file and the progress are ignored, so a held upload does not react to a cancel
    // flag. Only release() or abort() can end it.
    Result<FileStat> upload(const std::string& path, const std::string&, Progress*) override {
        if (auto st = call("upload " + path, "upload"); !st) return fail(st.error());
        return FileStat{.size = 1};
    }
    Status download(const std::string& path, const std::string&, Progress*) override {
        return call("download " + path, "download");
    }

    // Returns a copy made under the lock, since other threads may still be recording.
    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    // Waits (bounded) until a call named `name` is held.
    bool wait_held(const std::string& name) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, 30s, [&] { return holding_ == name; });
    }
    // The release is permanent: released_ is never reset, so later calls named in hold pass
    // straight through, and a second release does no harm.
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        changed_.notify_all();
    }

    // Set this before the pool starts any operation. Other threads read it in call(), and the
    // tests write it without the lock.
    std::string hold;
    std::atomic<bool> aborted{false};

  private:
    void record(const std::string& line) {
        std::lock_guard lock(mu_);
        calls_.push_back(line);
    }
    // The call is recorded before it may wait, so a held call already shows up in calls(). While
    // it waits the mutex is free, so other calls can still be recorded and finish, which the
    // sharing test depends on.
    Status call(const std::string& line, const std::string& name) {
        std::unique_lock lock(mu_);
        calls_.push_back(line);
        if (name != hold) return {};
        holding_ = name;
        // Wakes wait_held(), which waits on the same condition variable for holding_ to change.
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        holding_.clear();
        // Checked only after a wait: a call that is not held succeeds even on an aborted
        // connection, so a failure here means that a running call was cut.
        if (aborted) return fail(remote_error(Label::notConnected, "the connection dropped"));
        return {};
    }

    const bool shares_;
    // Guards calls_, holding_ and released_.
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::string holding_;
    bool released_ = false;
};

// A pool with the site "fake" connected through `fs`. A reconnect finds nothing listening.
std::shared_ptr<Site> install(RemotePool& pool, std::shared_ptr<FakeFs> fs) {
    // The connection is put straight into the site's slot, so no login takes place. The site is
    // returned so that a test can look at its slot afterwards.
    auto site = std::make_shared<Site>();
    site->site.id = "fake";
    site->site.host = "127.0.0.1";
    site->site.port = 1;
    site->slot.conn = std::move(fs);
    pool.install(site);
    return site;
}

TEST(RemotePoolFake, EveryOperationReachesTheSitesConnection) {
    RemotePool pool;
    auto fs = std::make_shared<FakeFs>(true);
    install(pool, fs);

    auto rows = pool.list("fake", "/d");
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    std::vector<std::string> names;
    for (const auto& row : *rows) names.push_back(row.name);
    // Capital letters come before small ones in byte order, and "a" comes before "ab" as its
    // prefix.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b"}));  // sorted by bytes

    auto st = pool.stat("fake", "/d/a");
    ASSERT_TRUE(st && *st);
    EXPECT_EQ((*st)->size, 3u);
    auto text = pool.read("fake", "/d/a", 10);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes, "abc");
    auto saved = pool.write("fake", "/d/a", std::make_shared<const std::string>("xyzw"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size, 4u);
    EXPECT_TRUE(pool.create_file("fake", "/d/n"));
    EXPECT_TRUE(pool.mkdir("fake", "/d/m"));
    EXPECT_TRUE(pool.rename("fake", "/d/n", "/d/o"));
    EXPECT_TRUE(pool.remove("fake", "/d/m", true));
    EXPECT_TRUE(pool.chmod("fake", "/d/o", 0170644));  // only the low twelve bits are sent

    // The write line ends in true although the test passed no progress: the pool supplies one of
    // its own. Mode 0170644 arrives as 644 because the file type bits are cut off.
    EXPECT_EQ(fs->calls(), (std::vector<std::string>{
                               "list /d", "stat /d/a", "read /d/a 10", "write /d/a xyzw true",
                               "create /d/n", "mkdir /d/m", "rename /d/n /d/o", "remove /d/m true",
                               "chmod /d/o 644"}));

    pool.disconnect("fake");
    EXPECT_EQ(fs->calls().back(), "close");
    // After the disconnect the site is no longer known to the pool, so the operation fails instead
    // of connecting again.
    auto gone = pool.stat("fake", "/d/a");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, not_connected().message);
}

TEST(RemotePoolFake, AnOperationPastItsLimitIsAbandonedAndItsConnectionDropped) {
    RemotePool pool;
    auto fs = std::make_shared<FakeFs>(true);
    // Nothing in this test calls release(), so the held listing can only end through the abort
    // that the time limit causes.
    fs->hold = "list";
    auto site = install(pool, fs);
    // The path is an argument of its own and the lambda captures nothing, so an operation that
    // outlives its caller holds no reference to the test's variables.
    auto r = pool.run<std::vector<RemoteEntry>>(
        "fake", 50ms, std::string("/slow"),
        [](Conn& conn, std::string path) { return conn.list(path); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, operation_timed_out().message);
    EXPECT_TRUE(fs->aborted);
    // The slot must be empty afterwards, or the next operation would be given the aborted
    // connection.
    EXPECT_FALSE(site->slot.conn);
}

// Over a connection that shares transfers, the site's other operations go on while an upload
// runs; over one that does not, they wait for it, and closing the site cuts it.
TEST(RemotePoolFake, TransfersShareTheConnectionOrHoldIt) {
    vl::testing::TempDir temp;
    const std::string local = temp.write("up.txt", "x");
    for (bool shares : {true, false}) {
        SCOPED_TRACE(shares ? "shares" : "holds");
        RemotePool pool;
        auto fs = std::make_shared<FakeFs>(shares);
        fs->hold = "upload";
        install(pool, fs);
        // The cancel flag is never raised, so when the upload is cut, that must come from the
        // closed site.
        Progress progress(std::make_shared<std::atomic<bool>>(false), nullptr);
        auto uploading =
            std::async(std::launch::async, [&] { return upload(pool, "fake", local, "/up", progress); });
        // The stat starts only once the upload is known to be inside the connection. Otherwise it
        // could run first and the test would prove nothing.
        ASSERT_TRUE(fs->wait_held("upload"));
        auto stat = std::async(std::launch::async, [&] { return pool.stat("fake", "/up"); });
        if (shares) {
            // Released either way, so that a stat stuck behind the upload ends too.
            const bool went_on = stat.wait_for(30s) == std::future_status::ready;
            // The release has to come before the checks and get() calls: the futures of std::async
            // wait in their destructors, so an upload still held would block the test for good.
            fs->release();
            EXPECT_TRUE(went_on);
            EXPECT_TRUE(stat.get());
            auto done = uploading.get();
            ASSERT_TRUE(done) << done.error().to_json_text();
            EXPECT_FALSE(fs->aborted);
        } else {
            // That something waits can only be shown for a limited time: 100 ms without an answer
            // is taken as the stat being queued behind the upload.
            EXPECT_EQ(stat.wait_for(100ms), std::future_status::timeout);
            // The disconnect must not wait for the connection that the upload holds. It aborts it,
            // which wakes the held call with an error.
            pool.disconnect("fake");
            const bool cut_at_once = uploading.wait_for(30s) == std::future_status::ready;
            fs->release();  // ends an upload that closing the site did not cut
            EXPECT_TRUE(cut_at_once);
            auto cut = uploading.get();
            ASSERT_FALSE(cut);
            EXPECT_TRUE(fs->aborted);
            // The stat that was waiting its turn fails as well, since its site was closed before
            // it could run.
            EXPECT_FALSE(stat.get());
        }
    }
}

}  // namespace
}  // namespace pool_fake_test
}  // namespace vl::remote
