// Installing staged plugin packages: the swap into "plugins/<id>", the rollback when a rename is
// refused (through the rename seam, since folder modes do not stop root), and the table of
// packages waiting for the user's answer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.hpp"
#include "core/store/commit.hpp"
#include "core/store/manifest.hpp"
#include "core/store/pending.hpp"
#include "core/store/staging.hpp"
#include "core/tests/store_packages.hpp"
#include "core/tests/temp_tree.hpp"

namespace store_commit_test {
namespace {

using namespace vl;
namespace fs = std::filesystem;

// Builds plugin zips, stages them in a config store below a temporary folder and commits them.
// Tests of failure hand commit their own rename function, then check the error, the installed
// folder and what is left of the staging folder. The table of waiting packages is tested apart,
// with packages that exist only as values.
class StoreCommit : public ::testing::Test {
  protected:
    StoreCommit() : store_(t_ / "cfg") {}

    // The version goes into the zip's name, the manifest and main.js, so a test can tell which one
    // is on disk. EXPECT does not leave the function, so a failed stage is recorded and an empty
    // package returned.
    store::StagedPackage staged(const std::string& version, const std::string& id = "my-plugin") {
        const std::string bytes = vl::testing::write_plugin_zip(
            t_ / ("p-" + version + ".zip"), vl::testing::plugin_manifest(id, version),
            {{"main.js", "v" + version}});
        auto package = store::stage(store_, bytes);
        EXPECT_TRUE(package) << package.error().message;
        return package ? *package : store::StagedPackage{};
    }
    // Installs that version the ordinary way.
    void install(const std::string& version) {
        // A failed ASSERT returns from this helper only; the calling test runs on, already marked
        // as failed.
        auto done = store::commit(store_, staged(version));
        ASSERT_TRUE(done) << done.error().message;
    }
    std::string target() const { return t_ / "cfg/plugins/my-plugin"; }
    std::optional<std::string> installed() const { return store::installed_version(target()); }

    // Must stay above store_: members are built in declaration order, and store_ takes its path
    // from t_.
    vl::testing::TempDir t_;
    config_store::ConfigStore store_;
};

TEST_F(StoreCommit, InstallsAndUpdatesLeavingNoStagingBehind) {
    auto first_package = staged("1.0.0");
    auto first = store::commit(store_, first_package);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(store::install_outcome_json(*first),
              R"({"id":"my-plugin","version":"1.0.0","previousVersion":null})");
    EXPECT_EQ(vl::testing::file_bytes(target() + "/main.js"), "v1.0.0");
    EXPECT_FALSE(fs::exists(first_package.dir));

    auto update_package = staged("2.0.0");
    // The installed version is already noted by staging, before the commit runs.
    EXPECT_EQ(update_package.previous_version, "1.0.0");
    auto update = store::commit(store_, update_package);
    ASSERT_TRUE(update) << update.error().message;
    EXPECT_EQ(store::install_outcome_json(*update),
              R"({"id":"my-plugin","version":"2.0.0","previousVersion":"1.0.0"})");
    EXPECT_EQ(installed(), "2.0.0");
    EXPECT_FALSE(fs::exists(update_package.dir));
    // The shared staging folder itself stays; only the packages' own folders below it are gone.
    EXPECT_TRUE(fs::is_empty(t_ / "cfg/plugins/.staging"));
}

// Refuses the renames `refuse` picks with `err`; the others happen.
store::Rename refusing(std::function<bool(const std::string&, const std::string&)> refuse,
                       int err) {
    // A refusal returns the errno value without touching the disk, so commit sees a failed rename
    // while the folders stay as they were. Both arguments are captured by value because the
    // returned function outlives this call.
    return [refuse, err](const std::string& from, const std::string& to, bool no_replace) {
        if (refuse(from, to)) return err;
        return store::system_rename(from, to, no_replace);
    };
}

// The installed version is moved to ".previous" inside the package's staging folder during a swap,
// so a path with this ending is that backup.
bool is_backup(const std::string& path) {
    return path.ends_with("/.previous");
}

TEST_F(StoreCommit, AFailedSwapPutsTheInstalledVersionBack) {
    install("1.0.0");
    // The first case fails the move to the backup, before anything has changed. The second fails
    // the swap after that move; it lets renames from the backup through, because the restore ends
    // at the target too and would otherwise be refused as well.
    struct Case {
        const char* what;
        store::Rename rename;
        // The staged package survives when the old version never moved, and goes when the old
        // version had to be put back.
        bool staging_kept;
    } cases[] = {
        {"the installed folder cannot be moved aside",
         refusing([](auto&, const std::string& to) { return is_backup(to); }, EBUSY), true},
        {"the staged folder cannot take its place",
         refusing([this](const std::string& from,
                         const std::string& to) { return to == target() && !is_backup(from); },
                  EBUSY),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Staged anew for each case, since the second one loses its staging folder.
        auto package = staged("2.0.0");
        auto failed = store::commit(store_, package, c.rename);
        ASSERT_FALSE(failed);
        // Both failures are reported against the target, not against the backup or staging path
        // the rename used.
        EXPECT_EQ(failed.error(), VlError::io(EBUSY, target()));
        EXPECT_EQ(installed(), "1.0.0");
        EXPECT_FALSE(fs::exists(target() + "/.previous"));
        EXPECT_EQ(fs::exists(package.dir), c.staging_kept);
        if (c.staging_kept) {
            EXPECT_EQ(store::installed_version(package.root), "2.0.0");
            EXPECT_FALSE(fs::exists(package.dir + "/.previous"));
        }
    }
}

TEST_F(StoreCommit, NeverReplacesAFolderThatAppearedAtTheTarget) {
    // A first install; the folder appears between the check and the swap.
    auto package = staged("1.0.0");
    // The folder is made inside the rename call, when commit has already looked at the target. Its
    // child makes it non-empty and shows below that its content survived.
    auto appearing = [&](const std::string& from, const std::string& to, bool no_replace) {
        fs::create_directories(to + "/someone-elses");
        return store::system_rename(from, to, no_replace);
    };
    auto failed = store::commit(store_, package, appearing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::alreadyExists);
    EXPECT_EQ(failed.error().path, target());
    EXPECT_TRUE(fs::exists(target() + "/someone-elses"));
    // Unlike a failure to move the old version aside, this one drops the staged package.
    EXPECT_FALSE(fs::exists(package.dir));
}

TEST_F(StoreCommit, AVersionThatCannotBePutBackStaysWhereTheMessageSays) {
    install("1.0.0");
    auto package = staged("2.0.0");
    // The swap and the restore both end at the target.
    auto failed = store::commit(
        store_, package,
        refusing([&](auto&, const std::string& to) { return to == target(); }, EBUSY));
    ASSERT_FALSE(failed);
    // Moving the old version aside succeeds, since that rename ends here and not at the target.
    // This is then its only copy, so the staging folder must outlive the failure and the message
    // must name the path.
    const std::string backup = package.dir + "/.previous";
    EXPECT_EQ(
        failed.error(),
        VlError(ErrorCode::io, "the plugin could not be installed (" + VlError::io(EBUSY).message +
                                   ") and its previous version was left in " + backup));
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_EQ(store::installed_version(backup), "1.0.0");

    // No longer pending and an hour old: a clean-up keeps it all the same, while an ordinary
    // stale folder beside it goes.
    const std::string stale = t_.mkdir("cfg/plugins/.staging/i-stale0");
    for (const std::string& dir : {package.dir, stale}) {
        // The first entry leaves the access time alone; the second sets the modification time to
        // 3601 seconds ago, one second past the hour.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3601, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    }
    // The empty last argument protects no folder as pending, so only the backup inside can save
    // the first one.
    ASSERT_TRUE(store::clean_staging(store_, store::kStaleStagingAge, {}));
    EXPECT_EQ(store::installed_version(backup), "1.0.0");
    EXPECT_FALSE(fs::exists(stale));
}

// The token is given only as the last part of dir, and that is how the table finds the package:
// "/nowhere/.staging/i-0" is taken as "i-0". The folder need not exist.
store::StagedPackage waiting(const std::string& token) {
    store::StagedPackage p;
    p.dir = "/nowhere/.staging/" + token;
    p.id = "my-plugin";
    p.version = "1.0.0";
    return p;
}

TEST(StorePendingInstalls, RefusesAtSixteenWaitingAndHandsEachOutOnce) {
    store::PendingInstalls table;
    for (int i = 0; i < 16; ++i) {
        // Asked before each insert, so it must succeed with 0 to 15 packages waiting; the call
        // after the loop meets the sixteenth.
        ASSERT_TRUE(table.pending());
        (void)table.insert(waiting("i-" + std::to_string(i)));
    }
    EXPECT_EQ(table.pending().error(),
              VlError(ErrorCode::io, "too many plugin installs are waiting"));
    // The limit is the starting command's: an insert is never refused.
    (void)table.insert(waiting("i-extra"));
    EXPECT_EQ(table.size(), 17u);

    // Two taken from 17 leave 15, one below the limit, so the next call lists tokens again.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(table.take("i-" + std::to_string(i)));
    auto tokens = table.pending();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 15u);
    EXPECT_EQ(table.take("i-0").error(),
              VlError(ErrorCode::notFound, "this install is no longer pending"));

    // A commit and a cancel of one token racing: exactly one gets the package.
    for (int round = 0; round < 50; ++round) {
        const std::string token = "i-race" + std::to_string(round);
        (void)table.insert(waiting(token));
        // Atomic because the four threads may count at the same time.
        std::atomic<int> got{0};
        std::vector<std::thread> takers;
        for (int t = 0; t < 4; ++t)
            takers.emplace_back([&] {
                if (table.take(token)) ++got;
            });
        // All must be joined before the count is read, and before the token and counter they hold
        // by reference go out of scope.
        for (auto& t : takers) t.join();
        EXPECT_EQ(got.load(), 1);
    }
}

}  // namespace
}  // namespace store_commit_test
