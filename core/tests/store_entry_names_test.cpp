// Package member names: where each lands, which are refused and why, which are skipped, and how
// a refused name is written.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/store/entry_names.hpp"

namespace store_entry_names_test {
namespace {

using namespace vl;
using store::EntryPath;

// Feeds member names to entry_path, which gives a path with a folder flag, nothing for a skipped
// name, or an error. The accepted and refused tables meet at the limits: 17 parts pass and 18 do
// not, 400 bytes pass and 401 do not. The last test fixes how a name is escaped inside the error.
std::string parts(int count) {
    // The first part has no slash before it, so the loop starts at 1: a count of 3 gives "p/p/p".
    std::string out = "p";
    for (int i = 1; i < count; ++i) out += "/p";
    return out;
}

// The length includes the "d/", so 400 means 2 + 398 bytes. It must be at least 2, or the unsigned
// subtraction wraps round.
std::string of_length(std::size_t bytes) {
    std::string out = "d/";
    out += std::string(bytes - out.size(), 'x');
    return out;
}

TEST(StoreEntryNames, AcceptedNamesAndTheirPaths) {
    struct Case {
        std::string name;
        std::optional<EntryPath> path;  // none: skipped
    };
    // Backslashes count as separators. A trailing one marks a folder and is left out of the path
    // and its length, so 400 bytes plus "/" still pass. Names such as "con1" and "com0" only
    // resemble device names.
    const Case cases[] = {
        {"a\\b.txt", EntryPath{"a/b.txt", false}},
        {"docs/", EntryPath{"docs", true}},
        {"docs\\sub\\", EntryPath{"docs/sub", true}},
        {"a b/c d.txt", EntryPath{"a b/c d.txt", false}},
        {"con1/comx/com0/lpt.txt", EntryPath{"con1/comx/com0/lpt.txt", false}},
        {".hidden", EntryPath{".hidden", false}},
        {"caf\xC3\xA9.md", EntryPath{"caf\xC3\xA9.md", false}},
        {parts(17), EntryPath{parts(17), false}},
        {of_length(400), EntryPath{of_length(400), false}},
        {of_length(400) + "/", EntryPath{of_length(400), true}},
        {"__MACOSX/x", std::nullopt},
        {"__MACOSX/", std::nullopt},
        {"any/.DS_Store", std::nullopt},
        {".DS_Store", std::nullopt},
        // Skipping comes after the part rules and before the size rules.
        {"__MACOSX/" + parts(20), std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = store::entry_path(c.name);
        // Two layers: the result says whether the name was accepted, and the optional inside it is
        // empty for a name that is skipped.
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.path) << c.name;
    }
}

TEST(StoreEntryNames, RefusedNamesGiveTheirReason) {
    struct Case {
        std::string name;
        std::string reason;
    };
    // Some rows also fix the order of the rules: "C:x" is refused for its drive letter before its
    // colon, and "__MACOSX/x:y" for its colon although that folder is otherwise skipped. In "a//"
    // the last slash marks a folder and the other leaves an empty part. "nul .txt" shows that a
    // space before the extension does not hide a device name.
    const Case cases[] = {
        {"", "has no name"},
        {"/etc/passwd", "is an absolute path"},
        {"\\x", "is an absolute path"},
        {"C:x", "starts with a drive letter"},
        {"z:/x", "starts with a drive letter"},
        {"a//b", "has an empty path part"},
        {"a//", "has an empty path part"},
        {"./a", "has a \".\" path part"},
        {"../x", "leads out of the plugin folder"},
        {"a/../../x", "leads out of the plugin folder"},
        {"a\\..\\x", "leads out of the plugin folder"},
        {"__MACOSX/x:y", "has a character file systems do not allow"},
        {"a*b", "has a character file systems do not allow"},
        {"a\"b", "has a character file systems do not allow"},
        {"tab\there", "has a character file systems do not allow"},
        {"del\x7F", "has a character file systems do not allow"},
        {"c1\xC2\x85", "has a character file systems do not allow"},
        {"a./b", "ends with a dot or a space"},
        {"a /b", "ends with a dot or a space"},
        {"docs/CON.txt", "is a device name on Windows"},
        {"aux", "is a device name on Windows"},
        {"Com1.json", "is a device name on Windows"},
        {"lpt9", "is a device name on Windows"},
        {"nul .txt", "is a device name on Windows"},
        {parts(18), "is nested too deeply"},
        {of_length(401), "has a path that is too long"},
    };
    for (const auto& c : cases) {
        auto r = store::entry_path(c.name);
        ASSERT_FALSE(r) << c.name;
        // The error must quote the name as the package gave it, so "a\..\x" keeps its backslashes
        // instead of the slashes of a converted path.
        EXPECT_EQ(r.error(), store::unsafe_entry(c.name, c.reason)) << c.name;
    }
}

TEST(StoreEntryNames, RefusalNamesTheEntryWithEscapes) {
    auto r = store::entry_path("../x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_json_text(),
              R"({"code":"invalidInput","message":"unsafe: the package entry \"../x\" leads out )"
              R"(of the plugin folder"})");

    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"plain/\xC3\xA9.txt", "plain/\xC3\xA9.txt"},
        {"a\rb\"c'd\\e", "a\\rb\\\"c\\'d\\\\e"},
        {std::string("t\tn\nz\0.", 7), "t\\tn\\nz\\0."},
        // A combining mark is escaped at the very start only.
        {"\xCC\x81"
         "e\xCC\x81",
         "\\u{301}e\xCC\x81"},
        {"bell\x07", "bell\\u{7}"},
        {"nbsp\xC2\xA0zw\xE2\x80\x8B", "nbsp\\u{a0}zw\\u{200b}"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(store::escape_entry_name(c.name), c.shown) << c.shown;
    // The reason is taken as given; only the name is escaped.
    EXPECT_EQ(
        store::unsafe_entry("a\rb", "is a symbolic link"),
        VlError(ErrorCode::invalidInput, "unsafe: the package entry \"a\\rb\" is a symbolic link"));
}

}  // namespace
}  // namespace store_entry_names_test
