/*
 * Runs ConfigStore against real files, mostly in a temporary directory made for the one test, so
 * nothing carries over between tests; the name rules are also checked alone through is_valid_name.
 * Writes are verified by reading the disk directly as well as through the store. Results have two
 * layers: a failed result is an error, while a missing file is a success that holds no value.
 */
#include "core/config_store.hpp"

#include <sys/mman.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tests/test_support.hpp"

namespace vl::config_store {
namespace config_store_test {
namespace {

using vl::testing::mode_of;
using vl::testing::read_file;
using vl::testing::TempDir;
using vl::testing::write_file;

// Several cases sit on both sides of a limit: 200 letters pass and 201 fail; `plugins/.staging`
// passes while `..` and `./a` fail, so a leading dot is allowed but a part that is just `.` or
// `..` is not.
TEST(ConfigNames, Table) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"settings.json", true},
        {"a/b.json", true},
        {"\xC3\xA9.json", true},  // é, a Unicode letter
        {"plugins/.staging", true},
        {"backup/new 1 (copy) [x]{y}~!#$%&'+,;=@^_-.txt", true},
        {std::string(200, 'a'), true},
        {"", false},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"./a", false},
        {"a/../b", false},
        {"..", false},
        {std::string(201, 'a'), false},
        {"a:b", false},
        {"a\\b", false},
        {"a\"b", false},
        {"a*b", false},
        {"a?b", false},
        {"a<b", false},
        {"a|b", false},
        {"a`b", false},
        {"a\tb", false},
        {"\xC3", false},          // not UTF-8
        {"\xE2\x80\x8B", false},  // zero-width space: not a letter or digit
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
}

// A missing file would read as a success without a value, so this failure comes from the name
// alone. The whole JSON is compared, so an added `path` key would fail the test.
TEST(ConfigStore, BadNameErrorHasNoPath) {
    ConfigStore store("/nonexistent");
    auto r = store.read("a/../b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_json(), nlohmann::json({{"code", "invalidInput"},
                                                   {"message", "invalid config name: a/../b"}}));
}

TEST(ConfigStore, WriteReadDeleteRoundTrip) {
    TempDir dir;
    ConfigStore store(dir / "cfg");  // the root itself is created on first write
    ASSERT_TRUE(store.write("a/b.json", "{\"x\":1}\r\n"));
    EXPECT_EQ(read_file(dir / "cfg/a/b.json"), "{\"x\":1}\r\n");  // bytes unchanged
    EXPECT_EQ(mode_of(dir / "cfg/a/b.json"), 0600u);
    auto text = store.read("a/b.json");
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, "{\"x\":1}\r\n");

    auto missing = store.read("missing.json");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    ASSERT_TRUE(store.remove("a/b.json"));
    ASSERT_TRUE(store.remove("a/b.json"));  // missing is fine
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg/a/b.json"));
}

// A new file gets 0600, as the round trip shows; one that is already there keeps its own mode,
// here 0644.
TEST(ConfigStore, ExistingFileKeepsItsMode) {
    TempDir dir;
    write_file(dir / "s.json", "{}");
    ::chmod((dir / "s.json").c_str(), 0644);
    ConfigStore store(dir.path());
    ASSERT_TRUE(store.write("s.json", "{\"a\":2}"));
    EXPECT_EQ(mode_of(dir / "s.json"), 0644u);
}

TEST(ConfigStore, ReadErrors) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    write_file(dir / "latin1.txt", "caf\xE9");
    ConfigStore store(dir.path());
    auto folder = store.read("folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ErrorCode::isDirectory);
    EXPECT_EQ(folder.error().path, dir / "folder");
    // The last byte, 0xE9, opens a three-byte UTF-8 sequence that never continues, so the text is
    // invalid.
    auto bad = store.read("latin1.txt");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, ErrorCode::invalidInput);
    auto del = store.remove("folder");
    ASSERT_FALSE(del);  // folders are not removed
}

TEST(ConfigStore, WhatCouldNotBeReadBackIsNotWritten) {
    TempDir dir;
    ConfigStore store(dir.path());
    write_file(dir / "backup.txt", "old");
    // Untouched anonymous pages: the size is real, the memory is never used.
    const std::size_t size = kMaxFileBytes + 1;
    void* pages =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // One byte over the limit must be refused before the old file is touched.
    auto r = store.write("backup.txt", std::string_view(static_cast<const char*>(pages), size));
    ::munmap(pages, size);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::tooLarge);
    EXPECT_EQ(r.error().path, dir / "backup.txt");
    EXPECT_EQ(read_file(dir / "backup.txt"), "old");
}

TEST(ConfigStore, ListShowsOnlyRegularFilesSortedByBytes) {
    TempDir dir;
    ConfigStore store(dir.path());
    for (const char* n : {"b.json", "B", "a", ".vl-Ab3dE9.tmp"}) write_file(dir / n, "x");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "a", dir / "link");
    // An empty name, which is_valid_name refuses, stands for the root here. `B` (0x42) sorts
    // before `a` (0x61); the `.tmp` file is left out though it is a regular file, and so is the
    // link though it leads to one.
    auto names = store.list("");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"B", "a", "b.json"}));
    // A missing folder gives an empty list, while a bad name is an error.
    auto none = store.list("missing");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(store.list("../x"));
}

}  // namespace
}  // namespace config_store_test
}  // namespace vl::config_store
