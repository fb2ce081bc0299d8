/*
 * Checks how a starting program decides whether it is the primary instance, and how settings move
 * from an old configuration folder to a new one. prepare_launch combines the pieces: it reads the
 * mode from settings.json, tries for the lock on instance.lock in the same folder, and returns a
 * decision that carries the lock when it was won. The lock is tested against another process and
 * against a second open file in this one. Real folders, processes and environment variables are
 * used, so the tests clean up or restore what they change.
 */
#include "core/instance.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/tests/test_support.hpp"

namespace vl::instance {
namespace instance_test {
namespace {

using vl::testing::read_file;
using vl::testing::TempDir;
using vl::testing::write_file;

// A leading byte order mark is skipped. Wrong case, a stray blank, a nested key, broken JSON and a
// missing file all fall back to single-instance mode without an error.
TEST(InstanceMode, OnlyTheExactTopLevelStringCounts) {
    struct Case {
        std::optional<std::string> text;
        bool multi;
    };
    const Case cases[] = {
        {R"({"app.multiInstance": "multi"})", true},
        {"\xEF\xBB\xBF{\"app.multiInstance\": \"multi\"}", true},
        {R"({"app.multiInstance": "Multi"})", false},
        {R"({"app.multiInstance": " multi"})", false},
        {R"({"app.multiInstance": true})", false},
        {R"({"app": {"multiInstance": "multi"}})", false},
        {R"(["multi"])", false},
        {"{broken", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(instance_mode(c.text), c.multi) << (c.text ? *c.text : "<none>");
}

TEST(Migration, CopiesMissingFilesOnlyAndSkipsLocksAndLinks) {
    TempDir t;
    const std::string old_dir = t / "old", new_dir = t / "new";
    write_file(old_dir + "/keybindings.json", "old keys");
    write_file(old_dir + "/recent.json", "old recent");
    write_file(old_dir + "/instance.lock", "");
    write_file(old_dir + "/backup/1.txt", "unsaved");
    // The link points to a real file, so code that followed links would copy it and fail the last
    // check.
    std::filesystem::create_symlink(old_dir + "/recent.json", old_dir + "/link.json");
    write_file(new_dir + "/recent.json", "new recent");

    // The result is true although one file was already there: files are merged one by one.
    EXPECT_TRUE(migrate_legacy_config_dir(old_dir, new_dir));
    EXPECT_EQ(read_file(new_dir + "/keybindings.json"), "old keys");
    EXPECT_EQ(read_file(new_dir + "/recent.json"), "new recent");  // never overwritten
    EXPECT_EQ(read_file(new_dir + "/backup/1.txt"), "unsaved");
    EXPECT_FALSE(std::filesystem::exists(new_dir + "/instance.lock"));
    // symlink_status looks at the entry itself, where a plain exists() would follow a link and
    // miss a dangling one.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(new_dir + "/link.json")));
}

// Either file alone marks the new folder as in use, and then nothing is copied, not even files it
// lacks.
TEST(Migration, NothingWhenNewDirHasSettingsOrSession) {
    for (const char* marker : {"settings.json", "session.json"}) {
        TempDir t;
        write_file(t / "old/keybindings.json", "k");
        write_file(t / ("new/" + std::string(marker)), "{}");
        EXPECT_FALSE(migrate_legacy_config_dir(t / "old", t / "new"));
        EXPECT_FALSE(std::filesystem::exists(t / "new/keybindings.json"));
    }
}

// Eight levels of folders below the root are copied with their files. The ninth folder is still
// created, but not entered.
TEST(Migration, DepthLimit) {
    TempDir t;
    std::string eight = "old", nine;
    for (int i = 1; i <= 8; ++i) eight += "/d" + std::to_string(i);
    nine = eight + "/d9";
    write_file(t / (eight + "/deep8.txt"), "8");
    write_file(t / (nine + "/deep9.txt"), "9");
    EXPECT_TRUE(migrate_legacy_config_dir(t / "old", t / "new"));
    // substr(3) cuts off the leading "old" and leaves "/d1/d2" and so on down to "/d8".
    std::string new8 = t / ("new" + eight.substr(3));
    EXPECT_TRUE(std::filesystem::exists(new8 + "/deep8.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(new8 + "/d9"));  // created empty
    EXPECT_FALSE(std::filesystem::exists(new8 + "/d9/deep9.txt"));
}

// Holds the lock from another process with flock(1) while we try.
TEST(PrimaryLock, HeldByAnotherProcess) {
    TempDir t;
    write_file(t / "instance.lock", "");
    // Through this pipe the child reports that it holds the lock, so the parent does not have to
    // guess how long to wait.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setpgid(0, 0);  // so the whole group (flock, sh, sleep) can be killed
        ::dup2(ready[1], 3);
        std::string lock = t / "instance.lock";
        ::execlp("flock", "flock", "-n", lock.c_str(), "sh", "-c", "echo held >&3; sleep 5",
                 nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    char buf[8];
    // Blocks until "held" arrives. If flock cannot be started or gets no lock, the write ends
    // close and read returns 0, because the parent has already closed its own; the test then fails
    // instead of hanging.
    ASSERT_GT(::read(ready[0], buf, sizeof buf), 0);
    ::close(ready[0]);

    auto r = PrimaryLock::acquire(t.path());
    EXPECT_TRUE(std::holds_alternative<LockHeldElsewhere>(r));
    // A lock held elsewhere makes this launch secondary, yet in single-instance mode the handover
    // is still installed.
    auto decision = prepare_launch(false, t.path());
    EXPECT_FALSE(decision.primary);
    EXPECT_TRUE(decision.install_handover);

    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The group's other members die asynchronously; the lock goes with the last of them.
    auto again = prepare_launch(false, t.path());
    // Up to 200 tries 10 ms apart, about two seconds in total.
    for (int i = 0; i < 200 && !again.primary; ++i) {
        ::usleep(10000);
        again = prepare_launch(false, t.path());
    }
    EXPECT_TRUE(again.primary);
    EXPECT_TRUE(again.lock.has_value());
}

// Opening a FIFO normally waits for the other end, and here nobody opens it. Both files that a
// launch reads are covered.
TEST(PrepareLaunch, FifosInTheConfigurationFolderDoNotBlock) {
    TempDir t;
    ASSERT_EQ(::mkfifo((t / "instance.lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((t / "settings.json").c_str(), 0600), 0);
    // A detached thread, so a launch that blocks fails the test instead of hanging it.
    auto result = std::make_shared<std::promise<bool>>();
    auto done = result->get_future();
    // The folder name and the promise are captured by value, since a blocked thread may outlive
    // the test's own variables.
    std::thread([dir = t.path(), result] {
        auto decision = prepare_launch(false, dir);
        result->set_value(decision.lock.has_value());
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the launch blocked";
    EXPECT_FALSE(done.get()) << "a FIFO is no lock";
}

TEST(PrepareLaunch, Decisions) {
    {
        auto d = prepare_launch(true, std::nullopt);  // "-" or -multiInst
        EXPECT_FALSE(d.primary);
        EXPECT_FALSE(d.install_handover);
        EXPECT_FALSE(d.lock);
    }
    {
        auto d = prepare_launch(false, std::nullopt);  // no HOME: primary without a lock
        EXPECT_TRUE(d.primary);
        EXPECT_TRUE(d.install_handover);
        EXPECT_FALSE(d.lock);
    }
    {
        TempDir t;
        write_file(t / "settings.json", R"({"app.multiInstance":"multi"})");
        // `first` has to stay in scope: it owns the lock that the second launch runs into.
        auto first = prepare_launch(false, t.path());
        EXPECT_TRUE(first.primary);
        EXPECT_FALSE(first.install_handover);
        auto second =
            prepare_launch(false, t.path());  // same process, second open file: flock conflicts
        EXPECT_FALSE(second.primary);
        EXPECT_FALSE(second.install_handover);
        EXPECT_EQ(
            vl::testing::mode_of(t / "instance.lock") & 0666, 0666u & ~[] {
                // umask has no plain getter, so the mask is set to 0 to learn the old value and
                // put back at once. With a mask of 022 the lock file is expected to have mode
                // 0644.
                mode_t m = ::umask(0);
                ::umask(m);
                return m;
            }());
    }
}

TEST(DefaultConfigDir, FollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate the pointers getenv returned.
    std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(default_config_dir(kAppId), "/x/cfg/io.fennimar.plus");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(default_config_dir(kLegacyAppId), "/home/u/.config/io.vantorel.editor");
    ::setenv("HOME", "", 1);
    // An empty HOME counts as no HOME, so no relative path is built from it.
    EXPECT_FALSE(default_config_dir(kAppId));
    if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    if (old_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
}  // namespace instance_test
}  // namespace vl::instance
