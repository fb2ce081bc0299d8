// The staging folder on real folders: its clean-up by age and pending token, removal of entries
// of every kind, and package bytes read from a local file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/store/staging.hpp"
#include "core/tests/temp_tree.hpp"

namespace store_staging_test {
namespace {

using namespace vl;
namespace fs = std::filesystem;

// Sets the modification time of `path` itself (a link is not followed) `age` before now.
void age_by(const std::string& path, std::chrono::seconds age) {
    // Subtracting the age lets a negative one give a future time: -600 seconds lands ten minutes
    // ahead of now.
    const auto when = std::chrono::system_clock::now() - age;
    const auto since = when.time_since_epoch();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec =
        std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // Dropping the fraction can only make a past time older, by less than a second, so an entry
    // aged 3600 seconds is at least that old when the clean-up looks at it.
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class StoreStaging : public ::testing::Test {
  protected:
    // Nothing is created under cfg here, so each test starts without a plugins folder.
    StoreStaging() : store_(t_ / "cfg") {}
    std::string staged(std::string_view name) const {
        return t_ / ("cfg/plugins/.staging/" + std::string(name));
    }

    // Must stay declared before store_, whose initializer reads it; the folder is also removed
    // only after the store is gone.
    vl::testing::TempDir t_;
    config_store::ConfigStore store_;
};

TEST_F(StoreStaging, RootIsCreatedWithItsParents) {
    auto root = store::staging_root(store_);
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(*root, t_ / "cfg/plugins/.staging");
    EXPECT_TRUE(fs::is_directory(*root));
    EXPECT_EQ(store::staging_root(store_), root) << "an existing folder is fine";

    // A plain file named plugins makes it impossible to create .staging below it, even for a user
    // who ignores permission bits.
    t_.write("blocked/plugins", "a file where the folder belongs");
    config_store::ConfigStore blocked(t_ / "blocked");
    auto r = store::staging_root(blocked);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().path.has_value());
}

TEST_F(StoreStaging, CleanUpKeepsPendingAndFreshEntries) {
    // Nothing to list is no error.
    EXPECT_TRUE(store::clean_staging(store_, store::kStaleStagingAge, {}));

    ASSERT_TRUE(store::staging_root(store_));
    t_.write("cfg/plugins/.staging/i-pend01/p/plugin.json", "{}");
    t_.write("cfg/plugins/.staging/i-old001/p/plugin.json", "{}");
    t_.write("cfg/plugins/.staging/i-fresh1/p/plugin.json", "{}");
    t_.write("cfg/plugins/.staging/i-futur1/p/plugin.json", "{}");
    t_.write("cfg/plugins/.staging/stray.txt", "x");
    t_.write("outside/keep.txt", "x");
    ASSERT_EQ(::symlink((t_ / "outside").c_str(), staged("old-link").c_str()), 0);
    // Ages are set after all the writes, because creating p inside an entry renews that entry's
    // modification time. This one is far past the limit and stays only because its name is
    // pending.
    age_by(staged("i-pend01"), std::chrono::hours(48));
    // This entry and the next bracket the limit: 3600 seconds must be old enough to go, 3000 must
    // not.
    age_by(staged("i-old001"), std::chrono::seconds(3600));
    age_by(staged("i-fresh1"), std::chrono::seconds(3000));
    // A time in the future does not count as fresh, so this entry is expected to go too.
    age_by(staged("i-futur1"), -std::chrono::seconds(600));
    age_by(staged("stray.txt"), std::chrono::seconds(7200));
    age_by(staged("old-link"), std::chrono::seconds(7200));

    // The second name matches no entry on disk, which must not make the clean-up fail.
    const std::vector<std::string> pending = {"i-pend01", "i-gone99"};
    EXPECT_TRUE(store::clean_staging(store_, store::kStaleStagingAge, pending));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(t_ / "cfg/plugins/.staging"))
        left.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"i-fresh1", "i-pend01"}));
    EXPECT_TRUE(fs::exists(t_ / "outside/keep.txt")) << "a link goes, never its target";
}

TEST_F(StoreStaging, CleanUpFailsOnlyWithoutAPluginsFolder) {
    t_.write("blocked/plugins", "a file");
    config_store::ConfigStore blocked(t_ / "blocked");
    // A file in place of the plugins folder is an error, while a missing folder, as in the test
    // above, counts as nothing to do.
    EXPECT_FALSE(store::clean_staging(blocked, store::kStaleStagingAge, {}));
}

TEST_F(StoreStaging, RemoveEntryOfEveryKind) {
    const std::string file = t_.write("x/file", "x");
    const std::string tree = t_.write("x/tree/a/b/c", "x");
    const std::string target = t_.write("x/target/keep", "x");
    const std::string link = t_ / "x/link";
    ASSERT_EQ(::symlink((t_ / "x/target").c_str(), link.c_str()), 0);
    const std::string fifo = t_ / "x/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The missing path is there to show that removing nothing passes quietly.
    for (const std::string& p : {file, t_ / "x/tree", link, fifo, t_ / "x/missing"})
        store::remove_entry(p);
    // symlink_status looks at the entry itself. A plain exists would follow the link, and a
    // leftover link whose target had been deleted would pass as removed.
    for (const std::string& p : {file, t_ / "x/tree", link, fifo})
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(StoreStaging, PackageBytesFromAFile) {
    const std::string limit_message = "limit: the package is larger than 50 MB";
    const std::string exact = t_ / "exact.zip";
    const std::string over = t_ / "over.zip";
    {
        // The limit is inclusive: a file of exactly kMaxPackageBytes is read whole, and one byte
        // more is refused.
        const std::string bytes(store::kMaxPackageBytes, 'z');
        t_.write("exact.zip", bytes);
        t_.write("over.zip", bytes + "z");
    }
    auto read = store::package_bytes_from_path(exact);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->size(), store::kMaxPackageBytes);
    // Compares the complete error, so the code, the message and the path are all pinned.
    EXPECT_EQ(store::package_bytes_from_path(over).error(),
              VlError(ErrorCode::tooLarge, limit_message, over));

    const std::string fifo = t_ / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The path is both the input and the path expected in the error.
    struct Case {
        std::string path;
        ErrorCode code;
    };
    const Case cases[] = {
        {"", ErrorCode::invalidInput},
        {"relative.zip", ErrorCode::invalidInput},
        {t_.path(), ErrorCode::isDirectory},
        {t_ / "missing.zip", ErrorCode::notFound},
        // Refused without waiting for a writer.
        {fifo, ErrorCode::invalidInput},
    };
    for (const auto& c : cases) {
        auto r = store::package_bytes_from_path(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().code, c.code) << c.path << ": " << r.error().message;
        // The error repeats the path as it was given. For the empty input it must hold an empty
        // string, which differs from holding no path.
        EXPECT_EQ(r.error().path, c.path) << c.path;
    }
    EXPECT_EQ(store::package_bytes_from_path("rel").error().message, "not an absolute path: rel");
    EXPECT_EQ(store::package_bytes_from_path(t_.path()).error().message, "is a folder");
}

}  // namespace
}  // namespace store_staging_test
