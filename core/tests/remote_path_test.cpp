#include "core/remote/path.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

namespace remote_path_test {
namespace {

using namespace vl::remote;

TEST(RemotePath, Normalize) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "/"},
        {"..", "/"},
        {"/", "/"},
        {"/a/./b//c/", "/a/b/c"},
        {"a/../../b", "/b"},
        {"/a/b/../../..", "/"},
        {"a\\..\\b", "/a\\..\\b"},  // a backslash is an ordinary character
        {"./x/.", "/x"},
        {"...", "/..."},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(normalize(in), want) << in;
}

TEST(RemotePath, JoinParentAndTempSibling) {
    EXPECT_EQ(join("/a", "/x/../y"), "/y");
    EXPECT_EQ(join("/a", ""), "/a");
    EXPECT_EQ(join("", "b"), "/b");
    EXPECT_EQ(join("/a/", "b/c"), "/a/b/c");

    EXPECT_EQ(parent("/"), std::nullopt);
    EXPECT_EQ(parent(""), std::nullopt);
    EXPECT_EQ(parent("/a"), "/");
    EXPECT_EQ(parent("a/b/"), "/a");
    EXPECT_EQ(parent("/a/b/../c/d"), "/a/c");

    EXPECT_EQ(temp_sibling("/docs/readme.md", 255), "/docs/.readme.md.vl-ff.tmp");
    EXPECT_EQ(temp_sibling("/docs/", 16), "/.docs.vl-10.tmp");
    EXPECT_EQ(temp_sibling("a.txt", 0), "/.a.txt.vl-0.tmp");
    EXPECT_EQ(temp_sibling("/x", 0xfedcba9876543210u), "/.x.vl-fedcba9876543210.tmp");
}

// A listed name becomes a path inside the listed folder or nothing: a hostile server's row
// must not make a recursive delete reach outside the folder it deletes.
TEST(RemotePath, ChildPathKeepsListedNamesInsideTheFolder) {
    EXPECT_EQ(child_path("/a/b", "c.txt"), "/a/b/c.txt");
    EXPECT_EQ(child_path("/a/b/", "..c"), "/a/b/..c");
    EXPECT_EQ(child_path("/", "report final.txt"), "/report final.txt");
    EXPECT_EQ(child_path("/a", "back\\..\\slash"), "/a/back\\..\\slash");
    const std::string hostile[] = {"",        ".",   "..", "../keep",
                                   "/home/u", "a/b", "a/", std::string("a\0b", 3)};
    for (const auto& name : hostile) EXPECT_EQ(child_path("/a/b", name), std::nullopt) << name;
    // join itself lets an absolute name or ".." leave the folder; child_path is the guard.
    EXPECT_EQ(join("/a/b", "../keep"), "/a/keep");
}

TEST(RemotePath, PermissionTexts) {
    const std::pair<std::string, std::optional<std::uint32_t>> parsed[] = {
        {"drwxr-xr-x", 0755},
        {"rwsr-sr-t", 07755},
        {"rwSr--r-T", 05644},
        {"-rw-r--r--", 0644},
        {"---------", 0},
        {"lrwxrwxrwx", 0777},
        {"rwxrwxrwx ", std::nullopt},  // 10 bytes: the first is taken for the type letter
        {"rwxr-xr-", std::nullopt},    // eight characters
        {"rwtr-xr-x", std::nullopt},   // "t" in the owner's execute position
        {"rwxr-xr-s", std::nullopt},   // "s" in the others' execute position
        {"rwxr-Tr-x", std::nullopt},
        {"rwxrwxrwxx1", std::nullopt},
        {"\xC3\xA9rwxr-xr-", std::nullopt},  // a two-byte first character
        {"rw-r-xr-X", std::nullopt},
        {"wrxr-xr-x", std::nullopt},
    };
    for (const auto& [text, want] : parsed) EXPECT_EQ(parse_permissions(text), want) << text;

    const std::pair<std::uint32_t, std::string> written[] = {
        {04755, "rwsr-xr-x"},   {01777, "rwxrwxrwt"}, {02640, "rw-r-S---"}, {01000, "--------T"},
        {0100644, "rw-r--r--"}, {07777, "rwsrwsrwt"}, {0, "---------"},
    };
    for (const auto& [mode, text] : written) {
        EXPECT_EQ(permissions_string(mode), text) << std::oct << mode;
        EXPECT_EQ(parse_permissions(text), mode & 07777) << text;
    }
}

TEST(RemotePath, WhiteSpaceIsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space(" \t[::1]\xC2\xA0\xE3\x80\x80"), "[::1]");
    EXPECT_EQ(trim_white_space("\xE2\x80\xA8x y\xC2\x85"), "x y");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space is not
    EXPECT_EQ(trim_white_space("   "), "");
    auto words = split_white_space(
        "  a\xE2\x80\x83"
        "b\t\tc  ");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], "b");
    EXPECT_EQ(words[2], "c");
    EXPECT_TRUE(split_white_space(" \n").empty());
}

// Names are bytes: the JSON text of a name shows each byte that is not UTF-8 as U+F700 + byte
// and turns back into exactly the bytes it came from.
TEST(RemotePath, NamesThatAreNotUtf8RoundTrip) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad\xFF.txt", "bad\xEF\x9F\xBF.txt"},                    // a lone 0xFF
        {"cut\xC3", "cut\xEF\x9F\x83"},                            // sequence cut at the end
        {"\xE2\x82x", "\xEF\x9F\xA2\xEF\x9E\x82x"},                // cut before an ASCII byte
        {"\xC0\xAF", "\xEF\x9F\x80\xEF\x9E\xAF"},                  // an overlong "/"
        {"\xED\xA0\x80", "\xEF\x9F\xAD\xEF\x9E\xA0\xEF\x9E\x80"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", "\xEF\x9F\xB4\xEF\x9E\x90\xEF\x9E\x80\xEF\x9E\x80"},  // past U+10FFFF
        {"\x80", "\xEF\x9E\x80"},  // a lone continuation byte
        // A name that really holds U+F780 and U+F7FF: its bytes are escaped one by one, so the
        // text cannot be read back as the bytes 0x80 and 0xFF.
        {"\xEF\x9E\x80\xEF\x9F\xBF",
         "\xEF\x9F\xAF\xEF\x9E\x9E\xEF\x9E\x80\xEF\x9F\xAF\xEF\x9E\x9F\xEF\x9E\xBF"},
        // Its neighbours U+F77F and U+F800 are ordinary text.
        {"\xEF\x9D\xBF\xEF\xA0\x80", "\xEF\x9D\xBF\xEF\xA0\x80"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(name_text(bytes), text) << vl::lossy_utf8(bytes);
        EXPECT_TRUE(vl::is_valid_utf8(name_text(bytes))) << vl::lossy_utf8(bytes);
        EXPECT_EQ(name_bytes(text), bytes) << text;
    }
    // Every single byte and every pair of bytes survives the trip.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(name_bytes(name_text(bytes)), bytes) << a << " " << b;
        }
    // Bytes that are not UTF-8 in the text itself (a raw shell argument) pass through.
    EXPECT_EQ(name_bytes("raw\xFF\xEF\x9E"), "raw\xFF\xEF\x9E");
}

}  // namespace
}  // namespace remote_path_test
