/*
 * Checks tail::read_tail on real files: which bytes it reads from an offset, how it decodes them
 * to UTF-8 and where the next read has to start. A table runs one read per row on a fresh file,
 * and a second test passes newOffset back in after the file has grown, the way a caller follows a
 * log. The remaining tests cover the errors, the byte layout made by tail::frame, and
 * plugins::real_path, which shares only the temporary folders with the rest.
 */
#include "core/tail.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/plugins.hpp"
#include "core/tests/test_support.hpp"

namespace vl {
namespace tail_test {
namespace {

using testing::TempDir;
using testing::write_file;

// One read and its expected result: the fields up to maxBytes are the file and the arguments, the
// others what must come back. Rows are filled by position, so the field order matters.
struct TailCase {
    const char* name;
    // May hold zero bytes. Rows that need them pass an explicit length, since a bare literal would
    // end at the first zero.
    std::string content;
    std::uint64_t offset;
    const char* encoding;
    // Empty means no limit.
    std::optional<std::uint64_t> maxBytes;
    std::string text;
    // A position in the file, not a count of bytes read: reading a 13-byte file from offset 2 ends
    // at 13. Bytes held back are not passed over.
    std::uint64_t newOffset;
    // Set when the offset lies beyond the end, as with 10 in a 3-byte file; the offset then comes
    // back unchanged. An offset equal to the size, or a read cut short by maxBytes, leaves it
    // false.
    bool truncated;
    // Set when bytes that can't be decoded become U+FFFD. An incomplete character at the end is
    // held back instead and doesn't count.
    bool lossy;
};

TEST(TailRead, ReadsAndHoldsBackIncompleteCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    // In the first row the file has 4 bytes, but the last two only begin a character, so the text
    // is "ab" and the next read starts at 2. Half a byte order mark is held in the same way,
    // giving no text and offset 0. A byte that can't begin a character is replaced at once, as
    // waiting would never complete it. A maxBytes of 1 still reads 8 bytes, which leaves room for
    // a whole character.
    const TailCase cases[] = {
        {"utf8 cut after two of three bytes",
         "ab" + euro.substr(0, 2),
         0,
         "utf-8",
         {},
         "ab",
         2,
         false,
         false},
        {"utf8 whole character", "ab" + euro, 0, "utf-8", {}, "ab" + euro, 5, false, false},
        {"offset equal to size", "abc", 3, "utf-8", {}, "", 3, false, false},
        {"offset beyond size", "abc", 10, "utf-8", {}, "", 10, true, false},
        {"maxBytes 1 reads 8 bytes", "0123456789abc", 0, "utf-8", 1, "01234567", 8, false, false},
        // A read buffer sized between the string's inline room and twice it.
        {"maxBytes 20 reads 20 bytes", std::string(40, 'x'), 0, "utf-8", 20, std::string(20, 'x'),
         20, false, false},
        {"no maxBytes reads everything",
         "0123456789abc",
         2,
         "utf-8",
         {},
         "23456789abc",
         13,
         false,
         false},
        {"bom skipped at offset 0", "\xEF\xBB\xBFhi", 0, "utf-8", {}, "hi", 5, false, false},
        {"bom read from another offset",
         "x\xEF\xBB\xBFhi",
         1,
         "utf-8",
         {},
         "\xEF\xBB\xBFhi",
         6,
         false,
         false},
        {"half a bom", "\xEF\xBB", 0, "utf-8", {}, "", 0, false, false},
        {"invalid in the middle is lossy",
         "a\xFF"
         "b",
         0,
         "utf-8",
         {},
         "a\xEF\xBF\xBD"
         "b",
         3,
         false,
         true},
        {"invalid lead at the end is decoded",
         "a\xFF",
         0,
         "utf-8",
         {},
         "a\xEF\xBF\xBD",
         2,
         false,
         true},
        {"utf16le odd byte", std::string("a\0b", 3), 0, "utf-16le", {}, "a", 2, false, false},
        {"utf16le high surrogate held",
         std::string("a\0\x3D\xD8", 4),
         0,
         "utf-16le",
         {},
         "a",
         2,
         false,
         false},
        {"utf16le surrogate and odd byte",
         std::string("a\0\x3D\xD8\x00", 5),
         0,
         "utf-16le",
         {},
         "a",
         2,
         false,
         false},
        {"utf16le pair complete",
         std::string("\x3D\xD8\x00\xDE", 4),
         0,
         "utf-16le",
         {},
         "\xF0\x9F\x98\x80",
         4,
         false,
         false},
        {"utf16be bom", std::string("\xFE\xFF\0a", 4), 0, "utf-16be", {}, "a", 4, false, false},
        {"shift_jis lead byte held", "a\x82", 0, "shift_jis", {}, "a", 1, false, false},
        {"shift_jis whole", "a\x82\xA0", 0, "shift_jis", {}, "a\xE3\x81\x82", 3, false, false},
        {"gb18030 four-byte start held", "a\x81\x30\x81", 0, "gb18030", {}, "a", 1, false, false},
        {"latin1 never holds", "a\xE9", 0, "iso-8859-1", {}, "a\xC3\xA9", 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "log.txt";
        write_file(path, c.content);
        auto r = tail::read_tail(path, c.offset, c.encoding, c.maxBytes);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(r->text, c.text);
        EXPECT_EQ(r->newOffset, c.newOffset);
        // The size is that of the whole file, even when a limit or a held-back character leaves
        // bytes unread.
        EXPECT_EQ(r->size, c.content.size());
        EXPECT_EQ(r->truncated, c.truncated);
        EXPECT_EQ(r->lossy, c.lossy);
    }
}

TEST(TailRead, HeldBackCharacterArrivesWithTheNextCall) {
    TempDir dir;
    const std::string path = dir / "grow.log";
    // Five bytes of text and the first two of a three-byte character, so the next offset is 5.
    write_file(path, "line\n\xE2\x82");
    auto first = tail::read_tail(path, 0, "utf-8", {});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, "line\n");
    // Repeats the first seven bytes unchanged, so the file looks as if it had been appended to.
    write_file(path, "line\n\xE2\x82\xAC!");
    // Starting at 5 reads the whole character again, three bytes, plus "!", and ends at 9.
    auto second = tail::read_tail(path, first->newOffset, "utf-8", {});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->text, "\xE2\x82\xAC!");
    EXPECT_EQ(second->newOffset, 9u);
}

TEST(TailRead, Failures) {
    TempDir dir;
    const std::string file = dir / "a.txt";
    write_file(file, "x");
    auto fifo = dir / "pipe";
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* encoding;
        ErrorCode code;
        std::string message;
    } cases[] = {
        // The encoding is checked before the file is touched.
        {dir / "missing", "no-such-encoding", ErrorCode::unsupportedEncoding,
         "unsupported encoding: no-such-encoding"},
        {dir / "missing", "utf-8", ErrorCode::notFound, ""},
        {dir.path(), "utf-8", ErrorCode::isDirectory, "path is a directory"},
        {fifo, "utf-8", ErrorCode::invalidInput, "path is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = tail::read_tail(c.path, 0, c.encoding, {});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, c.code);
        // An empty message in the table means that the text isn't pinned, only the code and the
        // path.
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        EXPECT_EQ(r.error().path, c.path);
    }
}

TEST(TailRead, FrameHeaderKeysInOrder) {
    tail::TailResult r{"h\xC3\xA9", false, 7, 9, false};
    const std::string bytes = tail::frame(r);
    std::uint32_t n = 0;
    // The first four bytes give the length of the JSON header alone; the text that follows has no
    // length of its own and runs to the end.
    std::memcpy(&n, bytes.data(), 4);  // little-endian host
    const std::string head = bytes.substr(4, n);
    // Compared as text, not as parsed JSON, so that the key order and the lack of spaces are
    // pinned too.
    EXPECT_EQ(head, R"({"lossy":false,"newOffset":7,"size":9,"truncated":false})");
    EXPECT_EQ(bytes.substr(4 + n), "h\xC3\xA9");
    // The text counts as 3 bytes, because its second character takes two in UTF-8.
    EXPECT_EQ(bytes.size(), 4 + head.size() + 3);
}

TEST(PluginRealPath, ResolvesLinksAndRefusesRelativeOrMissingPaths) {
    TempDir dir;
    const std::string target = dir / "real/file.txt";
    write_file(target, "x");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink((dir / "real").c_str(), link.c_str()), 0);
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // as well instead of using target directly.
    const std::string canonical = std::filesystem::canonical(target).string();

    // Goes through the link twice, with "." and ".." between. The real folder lies beside the
    // link, so ".." leads to the same parent whether or not the link is resolved first.
    auto through_link = plugins::real_path(link + "/./../link/file.txt");
    ASSERT_TRUE(through_link.has_value()) << through_link.error().message;
    EXPECT_EQ(*through_link, canonical);

    struct Case {
        std::string path;
        ErrorCode code;
        std::string message;
    } cases[] = {
        {"relative/path", ErrorCode::invalidInput, "not an absolute path: relative/path"},
        {"", ErrorCode::invalidInput, "not an absolute path: "},
        {dir / "nothing/here", ErrorCode::notFound, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = plugins::real_path(c.path);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        // On failure the path comes back as given, not made absolute or partly resolved.
        EXPECT_EQ(r.error().path, c.path);
    }
}

}  // namespace
}  // namespace tail_test
}  // namespace vl
