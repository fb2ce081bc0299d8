// Staging plugin packages made here by Python's zipfile, with header fields patched where a rule
// needs a package no honest writer makes: every refusal with its exact message and nothing left
// behind, and good packages unpacked below a fresh staging folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/store/stage.hpp"
#include "core/store/staging.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/store_packages.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl {
// Drives store::stage with whole zip files held in memory. A test describes its package as a JSON
// spec, put together from small entry helpers and patched where needed; the fixture has the maker
// turn the spec into bytes, and stage unpacks them below the fixture's temporary configuration
// folder. Success is judged by the returned StagedPackage and the files on disk, a refusal by its
// error and by what is left in the staging folder. PrintTo must be in the namespace of VlError,
// where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const VlError& e, std::ostream* os) {
    *os << e.to_json_text();
}
}  // namespace vl

namespace store_stage_test {
namespace {

using namespace vl;
using nlohmann::json;
namespace fs = std::filesystem;

// The id also decides a path: the unpacked plugin is expected in a folder of that name, so the
// tests that look for "my-plugin" rely on this default.
json good_manifest(std::string_view id = "my-plugin") {
    return json{{"id", id},           {"name", "Mine"},
                {"publisher", "Me"},  {"description", "A plugin"},
                {"version", "1.2.3"}, {"engines", {{"vantorel", "^1.0.0"}}},
                {"apiVersion", 1}};
}

// Other names put the manifest inside a folder or spell it differently, for the tests of where it
// may be.
json manifest_entry(const json& manifest = good_manifest(), std::string_view name = "plugin.json") {
    return {{"name", name}, {"text", manifest.dump()}};
}

json text_entry(std::string_view name, std::string_view text = "x") {
    return {{"name", name}, {"text", text}};
}

// A package of these members, the first being "plugin.json" unless given.
json package(std::vector<json> entries) {
    return {{"entries", std::move(entries)}};
}

// A central header of 46 bytes and the name "zz", as hexadecimal.
std::string stray_central_header() {
    // The length of the name stands at byte 28 of the header: 4 bytes of signature and 24 zero
    // bytes come before it, "0200" is 2 in little-endian order, and 16 zero bytes complete the 46.
    return "504b0102" + std::string(48, '0') + "0200" + std::string(32, '0') + "7a7a";
}

class StoreStage : public ::testing::Test {
  protected:
    StoreStage() : store_(t_ / "cfg") {}

    // The bytes of one package per spec, made by one run of the fixture maker.
    std::vector<std::string> zips(std::vector<json> specs) const {
        // The specs are taken by value so that an output path can be added to each. A later call
        // uses the same paths again, which does no harm because the bytes of the earlier zips have
        // already been read back.
        for (std::size_t i = 0; i < specs.size(); ++i)
            specs[i]["out"] = t_ / fmt::format("package-{}.zip", i);
        return vl::testing::make_zips(t_ / "specs.json", specs);
    }
    std::string zip(const json& spec) const { return zips({spec}).front(); }

    // Without an expected id, a package with any valid id will do.
    Result<store::StagedPackage> stage(const json& spec,
                                       std::optional<std::string_view> expected_id = {}) {
        return store::stage(store_, zip(spec), expected_id);
    }

    std::string staging() const { return t_ / "cfg/plugins/.staging"; }

    // What a refused package left in the staging folder.
    std::vector<std::string> staging_left() const {
        std::vector<std::string> out;
        // With an error code, a staging folder that was never made gives an empty list instead of
        // an exception, so it counts as nothing left.
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(staging(), ec))
            out.push_back(e.path().string());
        return out;
    }

    // Must stay before store_, which is built from a path inside it: members are built in the
    // order of their declaration and destroyed in reverse.
    vl::testing::TempDir t_;
    config_store::ConfigStore store_;
};

TEST_F(StoreStage, UnpacksAGoodPackageIntoAFreshFolder) {
    json manifest = good_manifest();
    manifest["main"] = "dist/main.js";
    manifest["contributes"] = {{"locales", {{"de", "l/de.json"}, {"en", "l/en.json"}}}};
    const std::string manifest_text = "\xEF\xBB\xBF" + manifest.dump();
    const std::string big(300000, 'q');
    auto staged = stage(package({
        text_entry("plugin.json", manifest_text),
        text_entry("dist/main.js", "console.log(1)"),
        {{"name", "l/en.json"}, {"text", "\xEF\xBB\xBF{\"hi\":\"Hello\"}"}, {"deflate", true}},
        text_entry("l/de.json", "{\"hi\":\"Hallo\"}"),
        {{"name", "big.txt"}, {"text", big}, {"deflate", true}},
        {{"name", "empty/"}},
        // A folder by its type alone.
        {{"name", "typed"}, {"mode", 040755}},
        // Permission bits without a type, as zipfile writes them, and MS-DOS attributes.
        {{"name", "perm.txt"}, {"text", "p"}, {"mode", 0600}},
        {{"name", "dosdir"}, {"system", 0}, {"attr", 0x10}},
        {{"name", "dos.txt"}, {"text", "d"}, {"system", 0}, {"attr", 0x20}},
        {{"name", "__MACOSX/._x"}, {"text", "skipped"}},
        {{"name", "l/.DS_Store"}, {"text", "skipped"}},
    }));
    ASSERT_TRUE(staged) << staged.error().message;
    // The token is the name of the staging folder itself: "i-" and six letters or digits,
    // different for each staging.
    EXPECT_TRUE(std::regex_match(staged->token(), std::regex("i-[A-Za-z0-9]{6}")))
        << staged->token();
    EXPECT_EQ(staged->dir, staging() + "/" + staged->token());
    EXPECT_EQ(staged->root, staged->dir + "/my-plugin");
    EXPECT_EQ(staged->id, "my-plugin");
    EXPECT_EQ(staged->version, "1.2.3");
    // The manifest comes back exactly as packed, with its byte-order mark. The locale texts below
    // come back without theirs.
    EXPECT_EQ(staged->manifest, manifest_text);
    EXPECT_EQ(staged->previous_version, std::nullopt);
    // The manifest, main.js, two locales, big.txt, perm.txt and dos.txt. The three folders and the
    // two skipped macOS entries do not count.
    EXPECT_EQ(staged->files, 7u);
    // In the order of the entries: 14 bytes of main.js, 17 of en.json, which are 14 and a mark of
    // 3, 14 of de.json, the big file, and one byte each for perm.txt and dos.txt. Sizes are those
    // in the package, so the mark counts although the locale text drops it.
    EXPECT_EQ(staged->size, manifest_text.size() + 14 + 17 + 14 + big.size() + 2);
    const store::Locales locales = {{"de", "{\"hi\":\"Hallo\"}"}, {"en", "{\"hi\":\"Hello\"}"}};
    EXPECT_EQ(staged->locales, locales);

    const std::string& root = staged->root;
    EXPECT_EQ(vl::testing::file_bytes(root + "/dist/main.js"), "console.log(1)");
    EXPECT_EQ(vl::testing::file_bytes(root + "/big.txt"), big);
    EXPECT_EQ(vl::testing::file_bytes(root + "/dos.txt"), "d");
    // Three ways to mark a folder: a slash at the end of the name, the Unix file type in the mode,
    // and the MS-DOS directory attribute 0x10.
    for (const char* folder : {"empty", "typed", "dosdir"})
        EXPECT_TRUE(fs::is_directory(root + "/" + folder)) << folder;
    EXPECT_FALSE(fs::exists(root + "/__MACOSX"));
    EXPECT_FALSE(fs::exists(root + "/l/.DS_Store"));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/perm.txt").c_str(), &st), 0);
    // The mask can only be read by setting another one, so it is put back at once. It belongs to
    // the whole process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mode 0600 in the package is not applied: with a mask of 022 the file has 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "files are made 0666 before the umask";
}

TEST_F(StoreStage, TheOnlyTopFolderIsStripped) {
    // The folder has the same name as the plugin, so a root that still held a "my-plugin" would
    // show that the package was unpacked without stripping it.
    auto staged = stage(package({{{"name", "my-plugin/"}},
                                 manifest_entry(good_manifest(), "my-plugin/plugin.json"),
                                 text_entry("my-plugin/a/b.txt", "b")}));
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(vl::testing::file_bytes(staged->root + "/a/b.txt"), "b");
    EXPECT_TRUE(fs::exists(staged->root + "/plugin.json"));
    EXPECT_FALSE(fs::exists(staged->root + "/my-plugin"));
    EXPECT_EQ(staged->files, 2u);
}

TEST_F(StoreStage, ReadsThePreviousVersionAndTheExpectedId) {
    // The installed plugin is looked up below "plugins" by the id in the new package. Its manifest
    // needs no more than a version for this.
    t_.write("cfg/plugins/my-plugin/plugin.json", "{\"version\":\"0.9.0\"}");
    auto staged = stage(package({manifest_entry()}), "my-plugin");
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->previous_version, "0.9.0");

    // The same package again; only the expected id differs, and the message must name both.
    auto other = stage(package({manifest_entry()}), "other");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
              VlError(ErrorCode::invalidInput,
                      "package: the package holds the plugin \"my-plugin\", not \"other\""));
}

TEST_F(StoreStage, NamesDecodedAsTheArchiveMarksThem) {
    // The same bytes: UTF-8 with the flag, code page 437 without it.
    auto utf8 = stage(package({manifest_entry(), text_entry("caf\xC3\xA9.txt")}));
    ASSERT_TRUE(utf8) << utf8.error().message;
    EXPECT_TRUE(fs::exists(utf8->root + "/caf\xC3\xA9.txt"));
    json cp437 = package({manifest_entry(), text_entry("caf\xC3\xA9.txt")});
    // Index 1 is the second member. Setting its flags to 0 clears the bit that marks the name as
    // UTF-8 and leaves the bytes of the name alone.
    cp437["patches"] = {{{"index", 1}, {"field", "flags"}, {"value", 0}}};
    auto staged = stage(cp437);
    ASSERT_TRUE(staged) << staged.error().message;
    // Code page 437 reads C3 as "├" and A9 as "⌐", written here as the UTF-8 bytes of these two
    // characters.
    EXPECT_TRUE(fs::exists(staged->root + "/caf\xE2\x94\x9C\xE2\x8C\x90.txt"));
}

TEST_F(StoreStage, Zip64EndRecordsAndOffsets) {
    // One member in a folder, stored as it is, and one deflated: both must be found through the
    // zip64 records and unpack to their text.
    json spec = package({manifest_entry(),
                         text_entry("a/b.txt", "zip64"),
                         {{"name", "c.txt"}, {"text", "deflated"}, {"deflate", true}}});
    spec["zip64"] = true;
    auto staged = stage(spec);
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(vl::testing::file_bytes(staged->root + "/a/b.txt"), "zip64");
    EXPECT_EQ(vl::testing::file_bytes(staged->root + "/c.txt"), "deflated");
}

TEST_F(StoreStage, PackageSizeLimit) {
    json spec = package({manifest_entry(), text_entry("filler")});
    // Pads member 1, the filler, until the whole file has the wanted size. The assertion below
    // makes sure of that, as the test would otherwise say nothing about the limit.
    spec["pad_to"] = json::array({1, store::kMaxPackageBytes});
    const std::string exact = zip(spec);
    ASSERT_EQ(exact.size(), store::kMaxPackageBytes);
    // A package of exactly the limit is accepted, and one byte more is refused.
    auto staged = store::stage(store_, exact);
    ASSERT_TRUE(staged) << staged.error().message;
    spec["pad_to"] = json::array({1, store::kMaxPackageBytes + 1});
    auto over = store::stage(store_, zip(spec));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              VlError(ErrorCode::tooLarge, "limit: the package is larger than 50 MB"));
}

TEST_F(StoreStage, EntryCountLimit) {
    std::vector<json> entries = {manifest_entry()};
    // The manifest and 9999 files make exactly 10000 entries, the most allowed. The files are
    // empty, so that the limits on size stay out of play.
    for (int i = 1; i < 10000; ++i) entries.push_back(text_entry(fmt::format("f/{}", i), ""));
    auto staged = stage(package(entries));
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->files, 10000u);
    entries.push_back(text_entry("one-more", ""));
    auto over = stage(package(entries));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              VlError(ErrorCode::tooLarge, "limit: the package has more than 10000 entries"));
}

TEST_F(StoreStage, RefusalsLeaveNothingBehind) {
    struct Case {
        std::string what;
        json spec;
        VlError error;
    };
    // Patches are appended, so calls can be nested to change several header fields of one spec.
    // The first one turns the missing "patches" into an array. "bits" is handed on as "or" and is
    // set for the encryption mark, the lowest bit of the flags field.
    const auto with_patch = [](json spec, int index, const char* field, std::int64_t value,
                               bool bits = false) {
        spec["patches"].push_back(
            {{"index", index}, {"field", field}, {"value", value}, {"or", bits}});
        return spec;
    };
    // Replaces the whole value of a key, unlike with_patch, which adds to the list.
    const auto with = [](json spec, const char* key, json value) {
        spec[key] = std::move(value);
        return spec;
    };
    // The three helpers give a refusal its prefix and its code: "unsafe" and "package" both use
    // invalidInput, "limit" uses tooLarge.
    const auto unsafe = [](std::string detail) {
        return VlError(ErrorCode::invalidInput, "unsafe: " + std::move(detail));
    };
    const auto pkg = [](std::string detail) {
        return VlError(ErrorCode::invalidInput, "package: " + std::move(detail));
    };
    const auto limit = [](std::string detail) {
        return VlError(ErrorCode::tooLarge, "limit: " + std::move(detail));
    };
    const std::string missing_root =
        "plugin.json is missing: it must be at the top of the package or inside its only folder";
    json bad_id = good_manifest();
    bad_id["id"] = "Bad";
    // Names "themes/dark.json", while the package of the case that uses it holds
    // "Themes/dark.json".
    json themed = good_manifest();
    themed["contributes"] = {{"themes", json::array({{{"file", "themes/dark.json"}}})}};
    // The braces, key and quotes add 8 bytes to the 1,048,576 of the text, so the manifest is just
    // over its limit while still being valid JSON.
    const std::string huge_manifest = "{\"x\":\"" + std::string(1 << 20, 'x') + "\"}";
    // "a.txt" holds ten bytes. Patching its size to 5 makes the data longer than the header says,
    // and patching its CRC leaves the length right and the checksum wrong.
    const json base = package({manifest_entry(), text_entry("a.txt", "0123456789")});
    // Three members of 80 MiB each by their headers, compressed 80 times.
    json over_total =
        package({manifest_entry(), text_entry("a"), text_entry("b"), text_entry("c")});
    // A ratio of 80 stays below the 100 at which a single entry is refused, so only the total can
    // be the reason: two members would make 160 MiB, three make 240.
    for (int i = 1; i <= 3; ++i)
        over_total = with_patch(with_patch(over_total, i, "size", 80 << 20), i, "csize", 1 << 20);

    // Some cases need a closer look. "NUL in a name" writes "a_b" and then patches byte 1 of the
    // name to 0. "escaped name" starts with the combining accent U+0301, which the message shows
    // as a code because it would otherwise merge with the quote before it. "cut short" appends 14
    // bytes, too few for a central header of 46. "stray header" appends a complete one, so three
    // entries are listed where two can be read.
    const Case cases[] = {
        {"zip slip", package({manifest_entry(), text_entry("../x")}),
         unsafe("the package entry \"../x\" leads out of the plugin folder")},
        {"case twins",
         package({manifest_entry(), text_entry("README.md"), text_entry("readme.md")}),
         unsafe("the package entry \"readme.md\" appears twice in the package")},
        {"raw twins", package({manifest_entry(), text_entry("a.txt"), text_entry("a.txt")}),
         unsafe("the package entry \"a.txt\" appears twice in the package")},
        {"file and folder",
         package({manifest_entry(), text_entry("docs"), text_entry("docs/a.md")}),
         unsafe("the package entry \"docs\" is both a file and a folder")},
        {"folder differs in case",
         package({manifest_entry(), text_entry("Docs"), text_entry("docs/a.md")}),
         unsafe("the package entry \"Docs\" is both a file and a folder")},
        {"symbolic link",
         package({manifest_entry(), {{"name", "ok/link"}, {"text", "/etc"}, {"mode", 0120777}}}),
         unsafe("the package entry \"ok/link\" is a symbolic link")},
        {"FIFO", package({manifest_entry(), {{"name", "fifo"}, {"mode", 010644}}}),
         unsafe("the package entry \"fifo\" is a device or another special file")},
        {"character device", package({manifest_entry(), {{"name", "tty"}, {"mode", 020644}}}),
         unsafe("the package entry \"tty\" is a device or another special file")},
        {"escaped name", package({manifest_entry(), text_entry("\xCC\x81q\r\"/..")}),
         unsafe("the package entry \"\\u{301}q\\r\\\"/..\" has a character file systems do not "
                "allow")},
        {"NUL in a name",
         with(package({manifest_entry(), text_entry("a_b")}), "patches",
              json::array({{{"index", 1}, {"name_byte", 1}, {"value", 0}}})),
         unsafe("the package entry \"a\\0b\" has a character file systems do not allow")},
        {"encrypted file", with_patch(base, 1, "flags", 1, true),
         pkg("the package entry \"a.txt\" is encrypted")},
        {"encrypted folder",
         with_patch(package({manifest_entry(), {{"name", "d/"}}}), 1, "flags", 1, true),
         pkg("the package entry \"d/\" is encrypted")},
        {"method 12", with_patch(base, 1, "method", 12),
         pkg("the package entry \"a.txt\" uses an unsupported compression method")},
        {"zip bomb",
         package({manifest_entry(), {{"name", "bomb"}, {"fill", {0, 2000000}}, {"deflate", true}}}),
         limit("the package entry \"bomb\" is compressed more than 100 times (a zip bomb?)")},
        {"declared total", over_total, limit("the package unpacks to more than 200 MB")},
        {"longer than its header", with_patch(base, 1, "size", 5),
         pkg("the package entry \"a.txt\" is larger than its header says")},
        {"deflated, longer than its header",
         with_patch(package({manifest_entry(),
                             {{"name", "z.txt"}, {"fill", {65, 300000}}, {"deflate", true}}}),
                    1, "size", 1000),
         pkg("the package entry \"z.txt\" is larger than its header says")},
        {"CRC mismatch", with_patch(base, 1, "crc", 0x12345678),
         pkg("the package entry \"a.txt\" cannot be unpacked: CRC error")},
        {"cut short", with(base, "trailing", "504b0102" + std::string(20, '0')),
         pkg("not a valid plugin package (zip): its central directory is cut short")},
        {"stray header", with(base, "trailing", stray_central_header()),
         unsafe("the package lists 3 entries, but only 2 of them can be read")},
        {"manifest in a folder beside a README",
         package({manifest_entry(good_manifest(), "p/plugin.json"), text_entry("README")}),
         pkg(missing_root)},
        {"no manifest", package({text_entry("a/b.txt")}), pkg(missing_root)},
        {"manifest in capitals", package({manifest_entry(good_manifest(), "Plugin.json")}),
         pkg(missing_root)},
        {"manifest too large", package({text_entry("plugin.json", huge_manifest)}),
         pkg("plugin.json is larger than 1 MB")},
        {"manifest not UTF-8", package({{{"name", "plugin.json"}, {"hex", "7b2278223a22e9227d"}}}),
         pkg("plugin.json is not UTF-8 text")},
        {"manifest check", package({manifest_entry(bad_id)}),
         pkg("plugin.json: \"Bad\" is not a plugin id")},
        {"reference in another case",
         package({manifest_entry(themed), text_entry("Themes/dark.json", "{}")}),
         pkg("contributes.themes[0].file: \"themes/dark.json\" is not in the package")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = c.what == "not a zip" ? store::stage(store_, "just some bytes") : stage(c.spec);
        ASSERT_FALSE(r);
        if (c.what == "not a zip")
            EXPECT_TRUE(
                r.error().message.starts_with("package: not a valid plugin package (zip): "))
                << r.error().message;
        else
            EXPECT_EQ(r.error(), c.error) << r.error().to_json_text();
        // The cases share one staging folder, so checking after each of them ties anything left
        // behind to the case that made it.
        EXPECT_EQ(staging_left(), std::vector<std::string>{});
    }
}

TEST_F(StoreStage, WhatTheReaderRefusesIsNoPackage) {
    // The first 60 bytes of a zip end inside its first member, long before the central directory
    // at the end of the file.
    for (const std::string& bytes :
         {std::string("just some bytes"), zip(package({manifest_entry()})).substr(0, 60)}) {
        auto r = store::stage(store_, bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput);
        EXPECT_TRUE(r.error().message.starts_with("package: not a valid plugin package (zip): "))
            << r.error().message;
    }
    // The reader takes no bytes at all for an empty archive, which holds no manifest then.
    auto empty = store::stage(store_, "");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().message.starts_with("package: plugin.json is missing"));
    EXPECT_EQ(staging_left(), std::vector<std::string>{});
}

TEST_F(StoreStage, ARatioBelowTheCheckedSizeIsAccepted) {
    // So many zeros deflate to far less than a hundredth, yet the entry passes because the ratio
    // is not held against smaller files. The "zip bomb" case has 2,000,000 zeros and is refused,
    // so the size from which it counts lies between the two.
    auto staged = stage(
        package({manifest_entry(), {{"name", "zeros"}, {"fill", {0, 500000}}, {"deflate", true}}}));
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(fs::file_size(staged->root + "/zeros"), 500000u);
}

// Several stagings at once, each in its own folder.
TEST_F(StoreStage, ConcurrentStagingsUseTheirOwnFolders) {
    const std::string bytes =
        zip(package({manifest_entry(), {{"name", "a/b.txt"}, {"text", "b"}, {"deflate", true}}}));
    constexpr int kThreads = 6;
    // Filled with an error first, so a slot no thread has written fails the check below. The
    // vector has its full size before the threads start, so each writes its own element and
    // nothing moves.
    std::vector<Result<store::StagedPackage>> results(kThreads,
                                                      vl::fail(ErrorCode::internal, "not run"));
    {
        // The inner block matters: jthread joins in its destructor, so all the threads have
        // finished at the closing brace and the results can be read.
        std::vector<std::jthread> threads;
        // The index is captured by copy, since the loop changes it while the threads run.
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { results[i] = store::stage(store_, bytes); });
    }
    // A set keeps equal tokens only once, so a size of six at the end means that no two stagings
    // shared a folder.
    std::set<std::string> tokens;
    for (auto& r : results) {
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(vl::testing::file_bytes(r->root + "/a/b.txt"), "b");
        tokens.insert(r->token());
    }
    EXPECT_EQ(tokens.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace store_stage_test
