/*
 * Checks reading slices of a file for a hex view and searching files and buffers for byte
 * patterns. Slices are compared with generated content whose bytes depend on their offset, and
 * searches with naive_find, a plain compare at each position that serves as the reference. Fixed
 * cases cover clamped offsets, chunk edges, files that shrink or report no size, and paths that
 * cannot be opened. Random data and a sweep over needle lengths and positions then look for
 * disagreements the fixed cases would miss.
 */
#include "core/hex.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/tests/test_support.hpp"

namespace hex_test {
namespace {

using namespace vl;
using namespace vl::hex;
using vl::testing::TempDir;
using vl::testing::write_file;

// Starts 0, 7, 14, 21. The i / 251 term keeps it from simply repeating every 256 bytes: byte 256
// is 1792 + 1, which masks to 1 and not to 0, so a slice taken from the wrong offset shows up.
std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// The search as the per-position compare it must agree with.
std::optional<std::uint64_t> naive_find(const std::string& hay, const std::string& needle,
                                        std::uint64_t start) {
    // start is compared with the size before the subtraction, which is unsigned and would wrap for
    // a start past the end.
    if (needle.empty() || start >= hay.size() || hay.size() - start < needle.size()) return {};
    for (std::uint64_t p = start; p + needle.size() <= hay.size(); ++p)
        if (std::memcmp(hay.data() + p, needle.data(), needle.size()) == 0) return p;
    return {};
}

TEST(HexSlice, LimitsAndOffsets) {
    TempDir dir;
    const std::string big = dir / "big.bin", small = dir / "small.bin", empty = dir / "empty";
    const std::string content = patterned(1 << 20);
    write_file(big, content);
    write_file(small, patterned(4000));
    write_file(empty, "");
    // offset and length are what is asked for; total, start and count are what must come back. A
    // length of 100,000 is capped at 65,536, and an offset of 5000 in a 4000-byte file is pulled
    // back to 4000 with no bytes.
    struct Case {
        std::string path;
        std::uint64_t offset;
        std::uint32_t length;
        std::uint64_t total, start;
        std::size_t count;
    } cases[] = {
        {big, 0, 100'000, 1 << 20, 0, 65'536},
        {big, 1000, 16, 1 << 20, 1000, 16},
        {big, (1 << 20) - 10, 4096, 1 << 20, (1 << 20) - 10, 10},
        {big, 77, 0, 1 << 20, 77, 0},
        {small, 5000, 4096, 4000, 4000, 0},
        {small, 4000, 4096, 4000, 4000, 0},
        {empty, 0, 4096, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " @" + std::to_string(c.offset));
        auto s = read_slice(c.path, c.offset, c.length);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->totalSize, c.total);
        EXPECT_EQ(s->offset, c.start);
        ASSERT_EQ(s->bytes.size(), c.count);
        // An empty vector may hand memcmp a null pointer, so slices of no bytes are left out.
        if (c.path == big && c.count) {
            EXPECT_EQ(0, std::memcmp(s->bytes.data(), content.data() + c.start, c.count));
        }
    }
    auto far = read_slice(small, 5000, 4096);
    // The JSON carries the clamped offset, not the 5000 that was requested.
    EXPECT_EQ(far->to_json_text(), R"({"totalSize":4000,"offset":4000,"bytes":[]})");
    auto head = read_slice(big, 0, 4);
    EXPECT_EQ(head->to_json_text(), R"({"totalSize":1048576,"offset":0,"bytes":[0,7,14,21]})");
}

TEST(HexSlice, FileShrunkAfterItsSizeWasReadGivesAShortRead) {
    TempDir dir;
    const std::string p = dir / "shrinks.bin";
    write_file(p, patterned(10'000));
    auto file = open_regular(p);
    ASSERT_TRUE(file);
    // Truncating by path changes the file behind the open descriptor, while file->size stays at
    // the 10,000 seen on opening. The slice from 4096 to 8192 fits that old size but meets the end
    // of the file at 6000, giving 1904 bytes and an unchanged totalSize.
    ASSERT_EQ(::truncate(p.c_str(), 6000), 0);
    auto s = read_slice_at(file->fd.get(), file->size, 4096, 4096, p);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalSize, 10'000u);
    EXPECT_EQ(s->offset, 4096u);
    EXPECT_EQ(s->bytes.size(), 6000u - 4096u);
}

TEST(HexSlice, FilesThatReportNoSizeShowWhatTheyHold) {
    // /proc files say 0 bytes: the view and the search still see their bytes.
    for (const char* path : {"/proc/cpuinfo", "/proc/self/mountinfo"}) {
        SCOPED_TRACE(path);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        // Keeps size() - 12 below from wrapping around on a very short file.
        ASSERT_GT(content.size(), 16u);
        auto slice = read_slice(path, 0, kMaxSlice);
        ASSERT_TRUE(slice) << slice.error().message;
        EXPECT_EQ(slice->totalSize, content.size());
        EXPECT_EQ(slice->bytes, bytes_of(content.substr(0, kMaxSlice)));
        // Eight bytes ending four before the end, so the search may have to go through the whole
        // file. The same text can occur earlier; naive_find settles which position is right.
        const std::string needle = content.substr(content.size() - 12, 8);
        auto found = find_bytes(path, bytes_of(needle), 1, {});
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, naive_find(content, needle, 1));
    }
}

TEST(HexSlice, OpenFailuresCarryCodeAndPath) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {dir / "missing", ErrorCode::notFound},
        {dir.path(), ErrorCode::isDirectory},
        // A FIFO with no writer would block a plain open or read for ever.
        {dir / "fifo", ErrorCode::invalidInput},
    };
    // The slice and the search must refuse each path with the same code.
    for (const auto& c : cases) {
        auto s = read_slice(c.path, 0, 16);
        ASSERT_FALSE(s) << c.path;
        EXPECT_EQ(s.error().code, c.code) << c.path;
        EXPECT_EQ(s.error().path, c.path);
        auto f = find_bytes(c.path, bytes_of("ab"), 0);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().code, c.code) << c.path;
    }
}

TEST(HexFind, NeedleLengthIsCheckedBeforeTheFile) {
    TempDir dir;
    // One byte over the limit, and nothing at all. The path does not exist, so getting the length
    // error and not notFound shows which check runs first.
    const std::vector<std::uint8_t> long_needle(257, 'a'), none;
    for (const auto* needle : {&long_needle, &none}) {
        auto r = find_bytes(dir / "missing", *needle, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), VlError::invalid_input("invalid binary search pattern length"));
    }
    write_file(dir / "a", std::string(300, 'a'));
    // 256 is the longest needle accepted. It fits at 45 positions in 300 equal bytes, and the
    // first has to win.
    EXPECT_EQ(find_bytes(dir / "a", std::vector<std::uint8_t>(256, 'a'), 0).value(), 0u);
}

TEST(HexFind, MatchesAcrossChunkBoundariesAndAroundTheStart) {
    TempDir dir;
    const std::string p = dir / "f.bin";
    std::string content(3 * kSearchChunk + 100, 'x');
    const std::string needle = "NEEDLE";
    const std::uint64_t straddle = kSearchChunk - 3;  // three bytes before the first boundary
    // Here just the N lies in the second chunk and the other five bytes in the third, the opposite
    // extreme to a match split in the middle.
    const std::uint64_t second = 2 * kSearchChunk - 1;
    const std::uint64_t tail = content.size() - needle.size();
    // Each replacement is as long as what it replaces, so the size and the offsets computed above
    // stay true.
    for (auto at : {straddle, second, tail}) content.replace(at, needle.size(), needle);
    write_file(p, content);
    struct Case {
        std::uint64_t start;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {0, straddle},
        {straddle - 1, straddle},
        {straddle, straddle},
        {straddle + 1, second},
        {second + 1, tail},
        {tail, tail},
        {tail + 1, std::nullopt},  // fewer bytes than the needle remain
        {content.size(), std::nullopt},
        {content.size() + 50, std::nullopt},
    };
    // The start is inclusive: a search from straddle finds the match there, and one byte later it
    // moves on to second.
    for (const auto& c : cases) {
        auto r = find_bytes(p, bytes_of(needle), c.start);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.want) << "from " << c.start;
    }
}

TEST(HexFind, AgreesWithPerPositionCompareOnRandomData) {
    TempDir dir;
    // A fixed seed gives the same data on each run, so a failure can be repeated from the round it
    // prints.
    std::mt19937_64 rng(42);
    // A small alphabet makes partial matches and repeats frequent.
    auto random_text = [&](std::size_t n, int alphabet) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>('a' + rng() % alphabet);
        return s;
    };
    for (int round = 0; round < 12; ++round) {
        // Four rounds use files of 1 to 300 bytes, where needles can be longer than the content;
        // the rest use one chunk to just under two, to bring a chunk boundary into play.
        const std::size_t size = round < 4 ? 1 + rng() % 300 : kSearchChunk + rng() % kSearchChunk;
        const int alphabet = 2 + static_cast<int>(rng() % 4);
        const std::string content = random_text(size, alphabet);
        const std::string p = dir / ("r" + std::to_string(round));
        write_file(p, content);
        for (int q = 0; q < 20; ++q) {
            const std::size_t len = 1 + rng() % (q % 4 == 0 ? 256 : 24);
            std::string needle;
            // Every third needle is cut from the content, so that hits are common even at lengths
            // where random text would hardly ever match. The length check keeps size - len + 1
            // from wrapping.
            if (q % 3 == 0 && len <= size) {
                needle = content.substr(rng() % (size - len + 1), len);
            } else {
                needle = random_text(len, alphabet);
            }
            // Runs from 0 to size + 1, so starts at the end and one past it are drawn too.
            const std::uint64_t start = rng() % (size + 2);
            auto r = find_bytes(p, bytes_of(needle), start);
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, naive_find(content, needle, start))
                << "round " << round << " len " << len << " start " << start;
        }
    }
}

TEST(HexFind, VectorFinderAgreesAtEveryAlignmentAndLength) {
    // Matches placed at each position of a 200-byte buffer, for needle lengths around the
    // 32- and 64-byte block edges, with near misses (same first and last byte) before them.
    for (std::size_t m : {1u, 2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u, 200u}) {
        // Five bytes give FnMnL and two give FL; with a single byte the L overwrites the F.
        std::string needle(m, 'n');
        needle.front() = 'F';
        needle.back() = 'L';
        if (m > 2) needle[m / 2] = 'M';
        // Long needles move in steps of 7 to save time; one of 200 bytes fits at 0 alone.
        for (std::size_t at = 0; at + m <= 200; at += (m > 60 ? 7 : 1)) {
            std::string hay(200, '.');
            // The near miss sits directly before the match, so it needs m free bytes there. FnXnL
            // against FnMnL differs in the middle alone, so a finder that trusted the first and
            // last byte would stop m bytes too early.
            if (m > 2 && at >= m) {
                std::string miss = needle;
                miss[m / 2] = 'X';
                hay.replace(at - m, m, miss);
            }
            hay.replace(at, m, needle);
            auto got = find_in(bytes_of(hay), bytes_of(needle));
            auto want = naive_find(hay, needle, 0);
            // find_in reports no match as npos and naive_find as an empty optional, so one is
            // converted before comparing.
            ASSERT_EQ(got == npos ? std::optional<std::uint64_t>() : got, want)
                << "m " << m << " at " << at;
        }
    }
}

}  // namespace
}  // namespace hex_test
