// Installed plugins on real folders: ids, the listing, file walks with links and limits, reads
// that must stay inside the plugin folder, and removal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/store/plugins.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::plugins {
// Runs the plugin functions on real files, links and pipes in a temporary folder, because their
// results depend on how the file system resolves names. A test first builds its tree below
// cfg/plugins, and beside it for targets that lie outside, then calls a function with the
// fixture's store and compares the result or the error. GoogleTest makes a new fixture for each
// TEST_F, so no tree is carried over. PrintTo makes failed list comparisons readable, and
// GoogleTest finds it only in the namespace of the type it prints.
void PrintTo(const PluginFile& f, std::ostream* os) {
    *os << f.path << " (" << f.size << ")";
}
}  // namespace vl::plugins

namespace plugins_test {
namespace {

using namespace vl;
namespace fs = std::filesystem;
using plugins::PluginFile;

class Plugins : public ::testing::Test {
  protected:
    Plugins() : store_(t_ / "cfg") {}

    // "plugins/{rel}" under the configuration directory.
    std::string plugin_path(std::string_view rel) const {
        // Only forms the name and touches nothing on disk, so it also serves for plugins that are
        // absent.
        return t_ / ("cfg/plugins/" + std::string(rel));
    }
    std::string write(std::string_view rel, std::string_view content = "") const {
        return t_.write("cfg/plugins/" + std::string(rel), content);
    }
    // The target is stored as given and need not exist. A relative one is resolved from the folder
    // that holds the link, so "../abc" in "ab/sibling-dir" means the neighbouring plugin. The
    // parent folder is made first because create_symlink does not do it.
    void link(const std::string& target, std::string_view rel) const {
        fs::create_directories(fs::path(plugin_path(rel)).parent_path());
        fs::create_symlink(target, plugin_path(rel));
    }
    std::vector<std::string> paths_of(const std::vector<PluginFile>& files) const {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.path);
        return out;
    }

    // Must stay declared before store_: members are initialized in this order, and the constructor
    // builds the store from a path in this folder.
    vl::testing::TempDir t_;
    config_store::ConfigStore store_;
};

// Accepted ids have 2 to 80 characters: lower-case letters and digits, with single dots or hyphens
// between them but not at either end. Both length limits are tested from each side, "a" against
// "ab" and 81 letters against 80.
TEST(PluginIds, FollowTheIdRule) {
    const std::string eighty(80, 'a');
    for (const std::string& id :
         std::vector<std::string>{"ab", "vl.json-tools", "my-plugin.beta", "a1.2-3", eighty})
        EXPECT_TRUE(plugins::check_id(id)) << id;
    for (const std::string& id :
         std::vector<std::string>{"", "a", "A1", "Ab", "a_b", "a--b", "a..b", "a.", ".a", "-ab",
                                  "ab-", "a b", "ab/c", "caf\xC3\xA9", std::string(81, 'a')}) {
        auto r = plugins::check_id(id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(), VlError(ErrorCode::invalidInput, "invalid plugin id: " + id)) << id;
    }
}

TEST_F(Plugins, ListingKeepsOnlyFoldersNamedByValidIdsInByteOrder) {
    // Runs before any plugin is written: a plugins folder that is not there gives an empty list,
    // not an error.
    auto none = plugins::list_plugin_ids(store_);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->empty());

    // The last three names break the id rule. The first three are chosen for their order: "-"
    // (0x2D) sorts before "." (0x2E), and both before letters, where a locale's order could
    // differ.
    for (const char* d : {"ab", "a.b", "a-b", ".staging", "Foo", "a"})
        fs::create_directories(plugin_path(d));
    // A valid id is not enough, since the entry must be a folder. Of the three links below, only
    // the one that leads to a folder is listed.
    write("my-plugin", "a file");
    link(t_.mkdir("elsewhere/real"), "linked");
    link(t_.write("elsewhere/file.txt"), "file-link");
    link(t_ / "elsewhere/missing", "broken");
    auto ids = plugins::list_plugin_ids(store_);
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, (std::vector<std::string>{"a-b", "a.b", "ab", "linked"}));
}

TEST_F(Plugins, EnsuringTheFolderCreatesItWithItsParents) {
    // New folders get 0777 less the mask, so 022 gives the 0755 checked below whatever mask the
    // test was started with.
    const mode_t old_mask = ::umask(022);
    for (int round = 0; round < 2; ++round) {  // the second finds it in place
        auto folder = plugins::ensure_plugins_dir(store_);
        ASSERT_TRUE(folder) << folder.error().message;
        EXPECT_EQ(*folder, t_ / "cfg/plugins");
    }
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat((t_ / "cfg/plugins").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // Takes a second temporary folder because the first one already has a proper plugins folder.
    // The error must name the path that is in the way.
    vl::testing::TempDir other;
    other.write("cfg/plugins", "a file in its place");
    auto blocked = plugins::ensure_plugins_dir(config_store::ConfigStore(other / "cfg"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().path, other / "cfg/plugins");
}

TEST_F(Plugins, FilesSkipDotNamesAndFoldersPastTheDepthLimit) {
    write("p1/README.md", "# p1");
    write("p1/dist/main.js", "main();");
    write("p1/locales/en.json", "{}");
    write("p1/.git/config", "[core]");
    write("p1/.env", "SECRET=1");
    write("p1/dist/.cache/x.js", "x");
    std::string deep;
    // Puts one file at each depth: at1.txt lies in d/, at2.txt in d/d/, and at17.txt seventeen
    // folders down, one past the limit.
    for (int level = 1; level <= 17; ++level) {
        deep += "d/";
        write("p1/" + deep + "at" + std::to_string(level) + ".txt", "z");
    }
    auto files = plugins::list_plugin_files(store_, "p1");
    ASSERT_TRUE(files) << files.error().message;
    std::vector<PluginFile> expected;
    deep.clear();
    for (int level = 1; level <= 16; ++level) {  // the folder 17 levels down is not read
        deep += "d/";
        expected.push_back({deep + "at" + std::to_string(level) + ".txt", 1});
    }
    // The sizes are the byte counts of the contents written above: "# p1" has 4, "main();" 7 and
    // "{}" 2.
    expected.push_back({"README.md", 4});
    expected.push_back({"dist/main.js", 7});
    expected.push_back({"locales/en.json", 2});
    std::ranges::sort(expected, {}, &PluginFile::path);  // "R" before "d"
    EXPECT_EQ(*files, expected);
}

// A plain file under a valid id counts as not installed, just like an absent one. An id that
// breaks the rule gets the id message instead, so the two mistakes can be told apart.
TEST_F(Plugins, FilesOfAMissingPluginOrOfAFileAreNotInstalled) {
    write("a-file", "x");
    for (const char* id : {"absent", "a-file"}) {
        auto r = plugins::list_plugin_files(store_, id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(),
                  VlError(ErrorCode::notFound, "plugin " + std::string(id) + " is not installed",
                          plugin_path(id)));
    }
    auto bad = plugins::list_plugin_files(store_, "../x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid plugin id: ../x");
}

TEST_F(Plugins, AtMostFourThousandFilesAreListed) {
    // Spreads the files over 20 folders of 200 each, so the limit can only be met by a count that
    // runs over the whole plugin and not per folder.
    for (int i = 0; i < 4000; ++i)
        write("big/f" + std::to_string(i % 20) + "/" + std::to_string(i));
    auto all = plugins::list_plugin_files(store_, "big");
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(all->size(), 4000u);
    EXPECT_TRUE(std::ranges::is_sorted(*all, {}, &PluginFile::path));

    // File 4001 turns the result into an error; the caller does not get a list cut off at 4000.
    write("big/one-more");
    auto over = plugins::list_plugin_files(store_, "big");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), VlError(ErrorCode::tooLarge, "a plugin may hold at most 4000 files"));
}

TEST_F(Plugins, LinksAreFollowedOnlyInsideThePluginFolder) {
    write("ab/dist/main.js", "main");
    write("ab/top.txt", "top");
    // "abc" starts with the same bytes as "ab" but is another folder.
    write("abc/secret.txt", "not ab's");
    t_.write("outside/file.txt", "outside");
    // A link is judged by where it ends, not by how it is written: relative and absolute targets
    // inside the folder both count. The file in dist is therefore listed three times, under dist,
    // under alias and as absolute-link.js.
    link("dist", "ab/alias");
    link("top.txt", "ab/top-link");
    link(plugin_path("ab/dist/main.js"), "ab/absolute-link.js");
    link(t_ / "outside", "ab/out-dir");
    link(t_ / "outside/file.txt", "ab/out-file");
    link("../abc/secret.txt", "ab/sibling-secret");
    link("../abc", "ab/sibling-dir");
    link("nowhere", "ab/broken");
    // Links that lead out or nowhere are left out quietly and do not make the listing fail.
    auto files = plugins::list_plugin_files(store_, "ab");
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(*files, (std::vector<PluginFile>{{"absolute-link.js", 4},
                                               {"alias/main.js", 4},
                                               {"dist/main.js", 4},
                                               {"top-link", 3},
                                               {"top.txt", 3}}));
}

// Four links per folder back to the folder itself or its ancestors: each would read the same
// tree again under a longer name. They are skipped; a link to a folder that is not on the way
// down is still followed under its own name.
TEST_F(Plugins, LinksToTheirOwnAncestorsAreNotWalkedAgain) {
    write("loop/main.js", "m");
    write("loop/a/b/leaf.txt", "leaf");
    for (const char* folder : {"loop", "loop/a", "loop/a/b"}) {
        // Cuts off "loop" and leaves "", "/a" or "/a/b". Only whether it is empty matters, to
        // recognize the top folder.
        const std::string rel = std::string(folder).substr(4);
        link(".", std::string(folder) + "/self");
        link(plugin_path("loop"), std::string(folder) + "/root");
        // At the top "up" points to the folder itself, because ".." would lead out of the plugin
        // and test a different rule.
        link(rel.empty() ? "." : "..", std::string(folder) + "/up");
        link(plugin_path(folder), std::string(folder) + "/again");
    }
    link("a/b", "loop/shortcut");
    std::map<std::string, int> visits;
    // The callback gets the relative name of each folder as it is read. Counting the calls shows
    // repeated walks that the file list would hide: shortcut/up holds links and folders but no
    // file of its own, so it adds no path.
    auto files = plugins::list_plugin_files(
        store_, "loop", [&](std::string_view rel) { ++visits[std::string(rel)]; });
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(paths_of(*files),
              (std::vector<std::string>{"a/b/leaf.txt", "main.js", "shortcut/leaf.txt"}));
    // "shortcut/up" is a's folder reached from b: a is not on that way down, b is, so it is read
    // once and its link back to b is not.
    EXPECT_EQ(visits, (std::map<std::string, int>{
                          {"", 1}, {"a", 1}, {"a/b", 1}, {"shortcut", 1}, {"shortcut/up", 1}}));
}

TEST_F(Plugins, APluginFolderThatIsALinkIsServedFromItsTarget) {
    t_.write("dev/real/dist/main.js", "linked main");
    t_.write("dev/neighbour.txt", "beside the target");
    // Made directly, as link() writes only below cfg/plugins. Seen from dev/real the target is
    // dev/neighbour.txt, which exists but lies outside the folder the plugin link leads to.
    fs::create_symlink("../neighbour.txt", t_ / "dev/real/escape.txt");
    link(t_ / "dev/real", "linked");
    auto files = plugins::list_plugin_files(store_, "linked");
    ASSERT_TRUE(files) << files.error().message;
    // The limit is the link's target folder, so its own file is served, with the 11 bytes of
    // "linked main", while escape.txt is missing from the list. Reading it by name is refused
    // below.
    EXPECT_EQ(*files, (std::vector<PluginFile>{{"dist/main.js", 11}}));
    auto main = plugins::read_plugin_file(store_, "linked", "dist/main.js");
    ASSERT_TRUE(main) << main.error().message;
    EXPECT_EQ(*main, "linked main");
    auto escape = plugins::read_plugin_file(store_, "linked", "escape.txt");
    ASSERT_FALSE(escape);
    EXPECT_EQ(escape.error().code, ErrorCode::permissionDenied);
}

TEST_F(Plugins, ReadsStayInsideThePluginFolderAndWithinTheSizeLimit) {
    write("ab/dist/main.js", "main();");
    write("abc/secret.txt", "not ab's");
    t_.write("outside/secret.txt", "outside");
    link(t_ / "outside", "ab/out");
    link("../abc", "ab/sibling");
    // write() creates an empty file and returns its path, and resize_file stretches it with zero
    // bytes, so no large content has to be built. This one has exactly the limit, the next one
    // byte more.
    fs::resize_file(write("ab/exact.bin"), plugins::kMaxReadBytes);
    fs::resize_file(write("ab/over.bin"), plugins::kMaxReadBytes + 1);
    // Opening a pipe to read normally waits for a writer. The read has to turn it down instead, or
    // this test would hang.
    ASSERT_EQ(::mkfifo(plugin_path("ab/pipe").c_str(), 0600), 0);
    // Errors about something found inside the plugin carry its resolved path, while links leading
    // out are reported under the path that was asked for. The two differ when the temporary folder
    // itself lies behind a link. The folder must exist before it can be resolved, hence the place
    // after the writes.
    const std::string canonical_ab = fs::canonical(plugin_path("ab")).string();

    // Rows with two faults fix the order of the checks. "AB" with "../x\\y" reports the id, so the
    // id comes before the path; "..\\x/../y" reports the backslash before the dots. Names that
    // pass both are checked as "plugins/ab/...", which is why that longer name stands in the
    // message.
    struct Case {
        std::string id, path;
        VlError error;
    } cases[] = {
        {"AB", "../x\\y", VlError(ErrorCode::invalidInput, "invalid plugin id: AB")},
        {"ab", "..\\x/../y",
         VlError(ErrorCode::invalidInput, "invalid plugin file path: ..\\x/../y")},
        {"ab", "../other/plugin.json",
         VlError(ErrorCode::invalidInput, "invalid config name: plugins/ab/../other/plugin.json")},
        {"ab", "dist//main.js",
         VlError(ErrorCode::invalidInput, "invalid config name: plugins/ab/dist//main.js")},
        {"ab", "out/secret.txt",
         VlError(ErrorCode::permissionDenied, "out/secret.txt leads out of the plugin folder",
                 plugin_path("ab/out/secret.txt"))},
        {"ab", "sibling/secret.txt",
         VlError(ErrorCode::permissionDenied, "sibling/secret.txt leads out of the plugin folder",
                 plugin_path("ab/sibling/secret.txt"))},
        {"ab", "dist", VlError(ErrorCode::isDirectory, "is a folder", canonical_ab + "/dist")},
        {"ab", "over.bin",
         VlError(ErrorCode::tooLarge, "over.bin is larger than 64 MB", canonical_ab + "/over.bin")},
        {"ab", "pipe",
         VlError(ErrorCode::invalidInput, "path is not a regular file", canonical_ab + "/pipe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.path);
        auto r = plugins::read_plugin_file(store_, c.id, c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // Operating-system failures keep their kind and name the path.
    auto absent_plugin = plugins::read_plugin_file(store_, "zz", "main.js");
    ASSERT_FALSE(absent_plugin);
    EXPECT_EQ(absent_plugin.error().code, ErrorCode::notFound);
    // Names the plugin folder and not the file, as the folder is the first thing missing. For an
    // absent file in an existing plugin the path goes down to the file.
    EXPECT_EQ(absent_plugin.error().path, plugin_path("zz"));
    auto absent_file = plugins::read_plugin_file(store_, "ab", "dist/none.js");
    ASSERT_FALSE(absent_file);
    EXPECT_EQ(absent_file.error().code, ErrorCode::notFound);
    EXPECT_EQ(absent_file.error().path, plugin_path("ab/dist/none.js"));

    auto main = plugins::read_plugin_file(store_, "ab", "dist/main.js");
    ASSERT_TRUE(main) << main.error().message;
    EXPECT_EQ(*main, "main();");
    auto exact = plugins::read_plugin_file(store_, "ab", "exact.bin");
    ASSERT_TRUE(exact) << exact.error().message;
    // The limit is inclusive: a file of exactly that size is returned whole.
    EXPECT_EQ(exact->size(), plugins::kMaxReadBytes);
}

TEST_F(Plugins, RemovalTakesTheFolderOrOnlyTheLink) {
    write("gone/dist/main.js", "x");
    write("gone/.hidden/file", "x");
    t_.write("dev/real/main.js", "kept");
    link(t_ / "dev/real", "linked");
    link(t_ / "dev/real/main.js", "file-link");
    link(t_ / "dev/missing", "dangling");
    write("plain-file", "not a folder");
    // Removing is about the end state: a link goes whether its target is a folder, a file or
    // missing, and an id that was never installed also succeeds.
    for (const char* id : {"gone", "linked", "file-link", "dangling", "never-installed"}) {
        auto r = plugins::remove_plugin(store_, id);
        ASSERT_TRUE(r) << id << ": " << r.error().message;
        // Looks at the entry itself. fs::exists on the path would follow the link, and a dangling
        // one left behind would pass as removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(plugin_path(id)))) << id;
    }
    // The file lies behind both "linked" and "file-link", so its content shows that neither
    // removal reached through the link.
    EXPECT_EQ(vl::testing::run_output("cat " + vl::testing::shell_quote(t_ / "dev/real/main.js")),
              "kept");

    // A plain file is neither a plugin folder nor a link, so removal fails, names it and leaves it
    // in place.
    auto file = plugins::remove_plugin(store_, "plain-file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().path, plugin_path("plain-file"));
    EXPECT_TRUE(fs::is_regular_file(plugin_path("plain-file")));

    auto bad = plugins::remove_plugin(store_, "..");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), VlError(ErrorCode::invalidInput, "invalid plugin id: .."));
}

}  // namespace
}  // namespace plugins_test
