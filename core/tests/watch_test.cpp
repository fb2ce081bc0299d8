// The inotify watcher with real file changes.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "core/tests/temp_tree.hpp"
#include "core/watch.hpp"

namespace vl::watch {
namespace watch_test {
namespace {

using vl::testing::run_output;
using vl::testing::shell_quote;
using vl::testing::TempDir;
using namespace std::chrono_literals;

// Collects every message a watcher sends.
struct Recorder {
    // Guards `messages`, which the watcher's thread fills while the test thread reads.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<FsEvent>> messages;

    // The returned function keeps a bare pointer to this recorder, so the recorder must outlive
    // the watcher. The tests declare it first, which means it is destroyed last.
    Sink sink() {
        return [this](std::vector<FsEvent> events) {
            std::lock_guard lock(mu);
            messages.push_back(std::move(events));
            cv.notify_all();
        };
    }
    // Waits until `pred` holds over all events so far, or the time runs out.
    bool wait_for(const std::function<bool(const std::vector<FsEvent>&)>& pred,
                  std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mu);
        // The condition is tested again after each message and once more when the time is up. It
        // runs with the lock held, so it reads through all_locked(); calling all() here would lock
        // the same mutex twice.
        return cv.wait_for(lock, limit, [&] { return pred(all_locked()); });
    }
    std::vector<FsEvent> all() {
        std::lock_guard lock(mu);
        return all_locked();
    }
    std::size_t message_count() {
        std::lock_guard lock(mu);
        return messages.size();
    }

  private:
    // Joins the messages into one list in order of arrival. The caller must already hold `mu`.
    std::vector<FsEvent> all_locked() {
        std::vector<FsEvent> out;
        for (auto& m : messages) out.insert(out.end(), m.begin(), m.end());
        return out;
    }
};

// Looks for an event whose path list is exactly this one path, so an event that carries two paths,
// such as a rename with both names, does not count.
bool has(const std::vector<FsEvent>& events, FsEventKind kind, const std::string& path) {
    for (auto& e : events)
        if (e.kind == kind && e.paths == std::vector<std::string>{path}) return true;
    return false;
}

void append(const std::string& path, std::string_view text) {
    // The temporary stream is destroyed at the end of the statement, so each call opens, writes
    // and closes the file once.
    std::ofstream(path, std::ios::app) << text;
}

TEST(Coalesce, ThinsOneWindow) {
    TempDir t;
    // `gone` is only a name and is not created, while `back` is a real file. The first two cases
    // both hold a removal and differ in whether the path exists when the batch is thinned.
    std::string gone = t / "gone", back = t.write("back");
    auto ev = [](FsEventKind k, std::vector<std::string> p) { return FsEvent{k, std::move(p)}; };
    using K = FsEventKind;
    struct Case {
        const char* name;
        std::vector<FsEvent> in, out;
    } cases[] = {
        {"gone path keeps only its removal",
         {ev(K::create, {gone}), ev(K::modify, {gone}), ev(K::remove, {gone})},
         {ev(K::remove, {gone})}},
        {"a path that is back keeps everything",
         {ev(K::remove, {back}), ev(K::create, {back}), ev(K::modify, {back})},
         {ev(K::remove, {back}), ev(K::create, {back}), ev(K::modify, {back})}},
        {"repeats collapse at the first",
         {ev(K::modify, {back}), ev(K::create, {"x"}), ev(K::modify, {back})},
         {ev(K::modify, {back}), ev(K::create, {"x"})}},
        {"path order makes another key",
         {ev(K::rename, {"a", "b"}), ev(K::rename, {"b", "a"}), ev(K::rename, {"a", "b"})},
         {ev(K::rename, {"a", "b"}), ev(K::rename, {"b", "a"})}},
        {"renames and others are never dropped as gone",
         {ev(K::rename, {gone}), ev(K::other, {gone}), ev(K::remove, {gone})},
         {ev(K::rename, {gone}), ev(K::other, {gone}), ev(K::remove, {gone})}},
    };
    // Compares whole lists, so the order of the surviving events is checked too, not just which
    // ones remain.
    for (auto& c : cases) EXPECT_EQ(coalesce_batch(c.in), c.out) << c.name;
    EXPECT_EQ(events_json({ev(K::modify, {"/a b"})}), R"([{"kind":"modify","paths":["/a b"]}])");
}

TEST(FsWatcher, TwentyAppendsInOneWindowAreOneModify) {
    TempDir t;
    std::string f = t.write("f", "");
    Recorder rec;
    auto w = FsWatcher::create(FsWatcher::kWindow, rec.sink());
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->watch(t.path(), false));
    for (int i = 0; i < 20; ++i) append(f, "x");
    ASSERT_TRUE(rec.wait_for([&](auto& e) { return has(e, FsEventKind::modify, f); }));
    // Leaves time for a second message to arrive if the appends had been split over more than one
    // window; without the pause the counts below could pass too early.
    std::this_thread::sleep_for(300ms);
    auto all = rec.all();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](auto& e) { return e.kind == FsEventKind::modify; }),
              1);
    EXPECT_EQ(rec.message_count(), 1u);

    // Created and removed inside one window: only the removal is sent.
    std::string g = t / "g";
    t.write("g", "1");
    ::unlink(g.c_str());
    ASSERT_TRUE(rec.wait_for([&](auto& e) { return has(e, FsEventKind::remove, g); }));
    EXPECT_FALSE(has(rec.all(), FsEventKind::create, g));
}

TEST(FsWatcher, RecursiveWatchFollowsNewFolders) {
    TempDir t;
    Recorder rec;
    auto w = FsWatcher::create(FsWatcher::kWindow, rec.sink());
    ASSERT_TRUE(w);
    t.mkdir("old/deep");
    ASSERT_TRUE((*w)->watch(t.path(), true));
    t.write("old/deep/a", "1");
    // A whole tree made at once: files made before the new folder's watch existed are found too.
    run_output("mkdir -p " + shell_quote(t / "new/x/y") + " && touch " +
               shell_quote(t / "new/x/y/b"));
    // Waits for both files in one condition, since their events may come in different messages and
    // in either order.
    ASSERT_TRUE(rec.wait_for([&](auto& e) {
        return has(e, FsEventKind::create, t / "old/deep/a") &&
               has(e, FsEventKind::create, t / "new/x/y/b");
    })) << events_json(rec.all());
    // Later changes below the new folder are seen through its own watch.
    append(t / "new/x/y/b", "more");
    EXPECT_TRUE(
        rec.wait_for([&](auto& e) { return has(e, FsEventKind::modify, t / "new/x/y/b"); }));

    // Not recursive: only the folder's own entries.
    Recorder flat;
    auto w2 = FsWatcher::create(FsWatcher::kWindow, flat.sink());
    ASSERT_TRUE((*w2)->watch(t.path(), false));
    // The change that must stay unseen is made before "top" is written. Once the event for "top"
    // has arrived, an event for the earlier append would have been due as well, and the pause
    // below allows for a later window.
    append(t / "old/deep/a", "2");
    t.write("top", "1");
    ASSERT_TRUE(flat.wait_for([&](auto& e) { return has(e, FsEventKind::create, t / "top"); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(has(flat.all(), FsEventKind::modify, t / "old/deep/a"));
}

TEST(FsWatcher, FileWatchSurvivesAnAtomicSaveByAnotherProgram) {
    TempDir t;
    std::string h = t.write("h", "one");
    t.write("neighbour", "");
    Recorder rec;
    auto w = FsWatcher::create(FsWatcher::kWindow, rec.sink());
    ASSERT_TRUE((*w)->watch(h, false));
    // The move puts a different file under the name h. A watch tied only to the old file would go
    // silent here, so the append further down checks that the name is still followed.
    run_output("sh -c " + shell_quote("echo y > " + shell_quote(h + ".tmp") + " && mv " +
                                      shell_quote(h + ".tmp") + " " + shell_quote(h)));
    ASSERT_TRUE(rec.wait_for([&](auto& e) { return has(e, FsEventKind::rename, h); }))
        << events_json(rec.all());
    std::this_thread::sleep_for(200ms);
    // Remembers how much has arrived so far, so the next wait can end only after something new has
    // come in.
    std::size_t before = rec.all().size();
    append(h, "z");
    append(t / "neighbour", "not watched");
    ASSERT_TRUE(
        rec.wait_for([&](auto& e) { return e.size() > before && has(e, FsEventKind::modify, h); }));
    std::this_thread::sleep_for(200ms);
    // The neighbour lies in the same folder as h and was changed too, but only h was asked for, so
    // its path must not show up in any event.
    for (auto& e : rec.all()) EXPECT_NE(e.paths[0], t / "neighbour");
}

TEST(FsWatcher, BurstOfTenThousandChanges) {
    TempDir t;
    Recorder rec;
    auto w = FsWatcher::create(FsWatcher::kWindow, rec.sink());
    ASSERT_TRUE((*w)->watch(t.path(), true));
    auto start = std::chrono::steady_clock::now();
    // Each round makes two changes, a creation and an append, which gives ten thousand for the
    // 5000 files.
    for (int i = 0; i < 5000; ++i) {
        std::string p = t / ("f" + std::to_string(i));
        std::ofstream(p) << "a";
        append(p, "b");
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::string last = t / "f4999";
    ASSERT_TRUE(rec.wait_for(
        [&](auto& e) {
            // If the kernel's queue overflows, the event for the last file may be lost. The
            // `other` event on the root then ends the wait instead.
            return has(e, FsEventKind::create, last) || has(e, FsEventKind::other, t.path());
        },
        20s));
    std::this_thread::sleep_for(400ms);
    auto all = rec.all();
    // Each (kind, path) at most once per window, so at most a few messages per file overall;
    // and no more messages than windows that fit in the burst (plus the trailing ones).
    auto windows = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 150 + 3;
    // For example, a burst of 1500 ms allows 1500 / 150 + 3 = 13 messages.
    EXPECT_LE(static_cast<long>(rec.message_count()), windows);
    std::set<std::string> created;
    for (auto& e : all)
        if (e.kind == FsEventKind::create) created.insert(e.paths[0]);
    // An overflow loses events, so all 5000 creations can be demanded only when none was reported.
    bool overflowed = has(all, FsEventKind::other, t.path());
    if (!overflowed) {
        EXPECT_EQ(created.size(), 5000u);
    }
}

TEST(FsWatcher, FailuresAndTheWatchLimit) {
    TempDir t;
    t.mkdir("a/b/c");
    Recorder rec;
    auto w = FsWatcher::create(FsWatcher::kWindow, rec.sink());
    auto missing = (*w)->watch(t / "missing", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::io);
    EXPECT_EQ(missing.error().path, t / "missing");
    // Taking away a path that was not being watched is reported as false.
    EXPECT_FALSE((*w)->unwatch(t / "never"));

    (*w)->set_watch_limit_for_testing(2);
    auto limited = (*w)->watch(t.path(), true);  // four folders, room for two
    ASSERT_FALSE(limited);
    // The tree needs four watches and fails at the limit of two, so those already placed must have
    // been taken back.
    EXPECT_EQ((*w)->kernel_watch_count(), 0u) << "a refused tree leaves no watches behind";
    (*w)->set_watch_limit_for_testing(0);
    // A limit of 0 lifts the cap, and the same tree now gets one watch per folder: the top, a, a/b
    // and a/b/c.
    ASSERT_TRUE((*w)->watch(t.path(), true));
    EXPECT_EQ((*w)->kernel_watch_count(), 4u);
    // Watching the same path again does not add a second watch. It switches the root to flat mode,
    // which leaves only the top folder's watch out of four.
    ASSERT_TRUE((*w)->watch(t.path(), false));  // the mode is replaced
    EXPECT_EQ((*w)->kernel_watch_count(), 1u);
    ASSERT_TRUE((*w)->unwatch(t.path()));
    EXPECT_EQ((*w)->kernel_watch_count(), 0u);

    (*w)->close();
    EXPECT_EQ((*w)->watch(t.path(), false).error().message, "watcher is closed");
}

TEST(FsWatcher, QueueOverflowIsReportedAsOtherForEachRoot) {
    TempDir t;
    Recorder rec;
    auto w = FsWatcher::create(FsWatcher::kWindow, rec.sink());
    ASSERT_TRUE((*w)->watch(t.path(), false));
    {
        // The guard lives until the end of this block, so every file below is made before it is
        // released. The overflow depends on the queue filling up without being emptied meanwhile.
        auto hold = (*w)->hold_for_testing();
        // More distinct changes than the kernel queues (identical ones are merged there).
        long limit =
            std::stol(vl::testing::run_output("cat /proc/sys/fs/inotify/max_queued_events"));
        // Each file has its own name, so its events cannot be merged with those of another. If the
        // limit were 1000, the loop would make 3000 files.
        for (long i = 0; i < limit + 2000; ++i) std::ofstream(t / ("n" + std::to_string(i)));
    }
    EXPECT_TRUE(rec.wait_for([&](auto& e) { return has(e, FsEventKind::other, t.path()); }))
        << "max_queued_events is "
        << vl::testing::run_output("cat /proc/sys/fs/inotify/max_queued_events");
}

TEST(FsWatcher, ReleasedFromItsOwnSink) {
    TempDir t;
    std::shared_ptr<FsWatcher> keep;
    std::atomic<int> calls{0};
    auto w = FsWatcher::create(FsWatcher::kWindow, [&](std::vector<FsEvent>) {
        ++calls;
        keep.reset();  // the last reference goes on the watcher's own thread
    });
    ASSERT_TRUE(w);
    // The order matters: `keep` takes its share first, then the result gives up its own. That
    // leaves `keep` as the only reference, so the reset in the sink really destroys the watcher.
    keep = *w;
    w->reset();
    ASSERT_TRUE(keep->watch(t.path(), false));
    t.write("x", "1");
    // Waits up to two seconds (100 times 20 ms) for the first call. This thread must not touch
    // `keep` after the write, because the sink resets it without a lock.
    for (int i = 0; i < 100 && calls == 0; ++i) std::this_thread::sleep_for(20ms);
    // Gives the watcher's thread time to finish its teardown and would expose a second call, while
    // the locals the sink refers to still exist.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST(FsWatcher, StoppingDiscardsTheOpenWindow) {
    TempDir t;
    Recorder rec;
    // A window far longer than the test: only the stop itself could deliver what it holds,
    // however slowly a loaded machine runs the steps below.
    auto w = FsWatcher::create(std::chrono::minutes(10), rec.sink());
    ASSERT_TRUE((*w)->watch(t.path(), false));
    t.write("x", "1");
    std::this_thread::sleep_for(200ms);  // time for the event to enter the window
    // Drops the only reference, which stops the watcher while its window is still open.
    w->reset();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.message_count(), 0u);
}

}  // namespace
}  // namespace watch_test
}  // namespace vl::watch
