/*
 * Tests opening, indexing, reading and refreshing large files. Indexing reports through a
 * callback, which ProgressLog collects so that a test can wait for the final message before it
 * relies on line counts. Line reads are compared with wc, with known texts, or with each other, as
 * the tail reader is with the forward one. Refresh tests change the file behind an open LargeFile
 * and follow the generation and sequence numbers of the messages. The programs iconv, tr and wc
 * must be available.
 */
#include "core/largefile/file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <random>
#include <thread>

#include "core/simd_level.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::largefile {
namespace largefile_test {
namespace {

using testing::run_output;
using testing::shell_quote;
using testing::TempDir;

// Collects progress messages; waits for the final one with a generous deadline.
struct ProgressLog {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Progress> seen;

    ProgressSink sink() {
        // The callback keeps a bare pointer to this log, so the log must stay at its address for
        // as long as messages can come.
        return [this](const Progress& p) {
            std::lock_guard lock(mu);
            seen.push_back(p);
            cv.notify_all();
        };
    }
    // The final message of `generation` taken after snapshot `after`.
    Progress wait_done(std::uint64_t generation = 0, std::uint64_t after = 0) {
        std::unique_lock lock(mu);
        bool ok = cv.wait_for(lock, std::chrono::seconds(120), [&] {
            // Looks at the latest message alone, so a call made after the index is complete
            // returns at once. After a refresh that goes on reading, the old done message may
            // still be the latest; passing the refresh's seq as `after` keeps it from ending the
            // wait.
            return !seen.empty() && seen.back().done && seen.back().generation == generation &&
                   seen.back().seq > after;
        });
        EXPECT_TRUE(ok) << "indexing did not finish";
        // On a timeout the test has already failed; the value returned just lets the caller go on.
        return seen.empty() ? Progress{} : seen.back();
    }
};

struct Opened {
    std::shared_ptr<LargeFile> file;
    // On the heap, because the sink points at the log and Opened is moved around by value.
    std::unique_ptr<ProgressLog> log = std::make_unique<ProgressLog>();
};

Opened open_indexed(const std::string& path, OpenOptions options = {}) {
    Opened o;
    auto f = LargeFile::open(path, options, o.log->sink());
    EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message);
    if (f) o.file = *f;
    // Returns with the index complete, so callers can use line numbers at once and call wait_done
    // again just to fetch the final message.
    if (o.file) o.log->wait_done();
    return o;
}

std::vector<std::string> texts(const Lines& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines.lines) out.push_back(l.text);
    return out;
}

// Lines of various lengths, some non-ASCII, joined by `eol`, ending with a break.
std::string generated(std::size_t lines, std::string_view eol, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        // From 0 to 199 letters, so the breaks fall at irregular offsets.
        std::size_t len = rng() % 200;
        out += "line " + std::to_string(i) + " ";
        for (std::size_t k = 0; k < len; ++k) out.push_back(static_cast<char>('a' + rng() % 26));
        // Every seventh line ends with a two-byte and a three-byte character, which makes byte
        // counts differ from character counts.
        if (i % 7 == 0) out += "\xC3\xA9\xE2\x82\xAC";
        out += eol;
    }
    return out;
}

std::uint64_t wc_lines(const std::string& path, const std::string& filter = "cat") {
    // The filter is put straight before the path, which is why the tr filter ends in "<": tr reads
    // from its input and takes no file name. wc counts breaks, not lines, so the caller adds one
    // for the text after the last break.
    return std::stoull(run_output(filter + " " + shell_quote(path) + " | wc -l"));
}

TEST(LargeFileIndex, LineCountsMatchWcAtEverySimdLevel) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string eol;
        const char* filter;  // turns the file into LF text for wc -l
        const char* encoding;
    };
    const Case cases[] = {
        {"lf", "\n", "cat", nullptr},
        {"crlf", "\r\n", "cat", nullptr},
        {"cr", "\r", "tr '\\r' '\\n' <", nullptr},
        {"utf16le", "\n", "iconv -f UTF-16LE -t UTF-8", "utf-16le"},
        {"utf16be-crlf", "\r\n", "iconv -f UTF-16BE -t UTF-8", "utf-16be"},
    };
    for (simd::Level level : {simd::Level::baseline, simd::Level::avx512}) {
        // The cap stays in force after the test, so the highest level is put back after the loop.
        simd::set_cap(level);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string text = generated(150000, c.eol, 7);  // about 15 MiB: several chunks
            std::string path = dir.write(std::string(c.name) + ".txt", text);
            if (c.encoding) {
                std::string to = c.encoding == std::string("utf-16le") ? "UTF-16LE" : "UTF-16BE";
                // Naming the byte order makes iconv leave out the byte order mark, so the encoding
                // has to be passed in the options below. The second file is needed because
                // redirecting onto the input would empty it first.
                run_output("iconv -f UTF-8 -t " + to + " " + shell_quote(path) + " > " +
                           shell_quote(path + ".16") + " && mv " + shell_quote(path + ".16") + " " +
                           shell_quote(path));
            }
            OpenOptions options;
            if (c.encoding) options.encoding = c.encoding;
            auto o = open_indexed(path, options);
            ASSERT_TRUE(o.file);
            auto done = o.log->wait_done();
            // A file ending with a break has an empty last line after it.
            EXPECT_EQ(done.lines, wc_lines(path, c.filter) + 1);
            // Bytes are those of the file as stored, so for UTF-16 the size is taken after the
            // conversion.
            EXPECT_EQ(done.bytes, std::filesystem::file_size(path));
            // Lines read through checkpoints match the text line by line.
            for (std::uint64_t start : {0ull, 1023ull, 1024ull, 77777ull, 149990ull}) {
                auto lines = o.file->read_lines(start, 5, 10000, kMaxTotalUnits);
                ASSERT_TRUE(lines);
                for (std::size_t i = 0; i < lines->lines.size(); ++i)
                    EXPECT_TRUE(
                        lines->lines[i].text.starts_with("line " + std::to_string(start + i) + " "))
                        << lines->lines[i].text;
            }
            // Progress snapshots are numbered in order.
            std::lock_guard lock(o.log->mu);
            for (std::size_t i = 1; i < o.log->seen.size(); ++i)
                EXPECT_LT(o.log->seen[i - 1].seq, o.log->seen[i].seq);
            EXPECT_FALSE(o.log->seen.front().done);  // the first chunk reports at once
        }
    }
    simd::set_cap(simd::Level::avx512);
}

TEST(LargeFileIndex, SmallFilesAndBreakRules) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
        std::vector<std::string> lines;
        const char* eol;
    };
    // Every CR, LF or CR LF breaks a line, whatever style is reported. The style goes by the most
    // frequent break: two CRs against one LF give "cr", while one of each gives "lf", as does a
    // file without breaks. Byte strings holding NULs need the explicit length 8, or they would end
    // at the first NUL.
    const Case cases[] = {
        {"empty", "", nullptr, {""}, "lf"},
        {"cr lf", "a\r\nb", nullptr, {"a", "b"}, "crlf"},
        {"lone cr", "a\rb\nc", nullptr, {"a", "b", "c"}, "lf"},
        {"trailing crlf", "a\r\n", nullptr, {"a", ""}, "crlf"},
        {"cr wins", "a\rb\rc\n", nullptr, {"a", "b", "c", ""}, "cr"},
        {"bom", "\xEF\xBB\xBFx\ny", nullptr, {"x", "y"}, "lf"},
        // U+0A41 has 0x0A as a byte, but not as a unit.
        {"utf16 0a41",
         std::string("\xFF\xFE\x41\x0A\x0A\x00z\x00", 8),
         nullptr,
         {"\xE0\xA9\x81", "z"},
         "lf"},
        {"utf16be",
         std::string("\x00q\x00\r\x00\n\x0A\x41", 8),
         "utf-16be",
         {"q", "\xE0\xA9\x81"},
         "crlf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("f.txt", c.bytes);
        OpenOptions options;
        if (c.encoding) options.encoding = c.encoding;
        auto o = open_indexed(path, options);
        ASSERT_TRUE(o.file);
        auto lines = o.file->read_lines(0, 100, 100, kMaxTotalUnits);
        ASSERT_TRUE(lines);
        EXPECT_EQ(texts(*lines), c.lines);
        auto info = o.file->info(9);
        EXPECT_EQ(eol::eol_name(info.eol), c.eol);
        // The size includes a byte order mark, though the mark is not part of the first line's
        // text.
        EXPECT_EQ(info.size, c.bytes.size());
    }
}

TEST(LargeFileIndex, CrLfAcrossTheFirstChunkEdgeIsOneBreak) {
    TempDir dir;
    // The first chunk is 262144 bytes. With the CR at 262143 it is the chunk's last byte and the
    // LF opens the next one; the other two offsets put the whole pair just before or just after
    // the edge. Counting the split pair twice would give 4 lines instead of 3.
    for (std::size_t cr_at : {262142u, 262143u, 262144u}) {
        std::string text(cr_at, 'x');
        text += "\r\nnext\r\nlast";
        auto o = open_indexed(dir.write("edge.txt", text));
        ASSERT_TRUE(o.file);
        EXPECT_EQ(o.log->wait_done().lines, 3u);
        auto lines = o.file->read_lines(1, 5, 100, kMaxTotalUnits);
        ASSERT_TRUE(lines);
        EXPECT_EQ(texts(*lines), (std::vector<std::string>{"next", "last"}));
    }
}

TEST(LargeFileRead, Limits) {
    TempDir dir;
    std::string many;
    for (int i = 0; i < 50000; ++i) many += "ab\n";
    auto m = open_indexed(dir.write("many.txt", many));
    ASSERT_TRUE(m.file);
    auto r = m.file->read_lines(0, 50000, 10000, kMaxTotalUnits);
    ASSERT_TRUE(r);
    // One read gives at most 10000 lines, however many are asked for.
    EXPECT_EQ(r->lines.size(), 10000u);
    r = m.file->read_lines(3, 4, 0, kMaxTotalUnits);  // maxChars 0 counts as 1
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lines.size(), 4u);
    EXPECT_EQ(r->lines[0].text, "a");
    // `more` counts what was left out of the line: here the "b" of "ab".
    EXPECT_EQ(r->lines[0].more, 1u);
    r = m.file->read_lines(0, 10, 100, 1);
    ASSERT_TRUE(r);
    // The first line is returned even though its two characters exceed the total of 1.
    EXPECT_EQ(r->lines.size(), 1u);
    r = m.file->read_lines(60000, 10, 100, kMaxTotalUnits);
    ASSERT_TRUE(r);
    // A start past the last line is no error: the start comes back unchanged with no lines.
    EXPECT_EQ(r->start, 60000u);
    EXPECT_TRUE(r->lines.empty());

    // One long ASCII line: the first MiB of the rest is counted, the remainder scaled.
    auto l = open_indexed(dir.write("long.txt", std::string(5000000, 'q') + "\nz"));
    ASSERT_TRUE(l.file);
    r = l.file->read_lines(0, 2, 10000, kMaxTotalUnits);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[0].text.size(), 10000u);
    // 5000000 - 10000 = 4990000. Scaling happens to be exact because each character is one byte,
    // but the value is still marked as approximate.
    EXPECT_EQ(r->lines[0].more, 4990000u);
    EXPECT_TRUE(r->lines[0].moreApprox);
    EXPECT_EQ(r->lines[1].text, "z");

    // A maxChars above maxTotal does not decode a huge line whole.
    r = l.file->read_lines(0, 1, 4000000000u, 1000);
    ASSERT_TRUE(r);
    // The smaller limit wins: 1000 characters are returned and 5000000 - 1000 are left.
    EXPECT_EQ(r->lines[0].text.size(), 1000u);
    EXPECT_EQ(r->lines[0].more, 4999000u);

    // Single-byte text: exact.
    OpenOptions latin;
    latin.encoding = "iso-8859-1";
    auto s = open_indexed(dir.write("latin.txt", std::string(1000, '\xE9')), latin);
    ASSERT_TRUE(s.file);
    r = s.file->read_lines(0, 1, 100, kMaxTotalUnits);
    ASSERT_TRUE(r);
    // The text comes back as UTF-8, where these 100 characters take 200 bytes, so the length is
    // measured in UTF-16 units.
    EXPECT_EQ(utf16_len(r->lines[0].text), 100u);
    EXPECT_EQ(r->lines[0].more, 900u);
    EXPECT_FALSE(r->lines[0].moreApprox);

    // A surrogate pair across the cut stays out of the text and is counted.
    std::string u16 = "\xFF\xFE";
    for (int i = 0; i < 3; ++i) u16 += std::string("a\x00", 2);
    u16 += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600
    u16 += std::string("b\x00", 2);
    auto p = open_indexed(dir.write("pair.txt", u16));
    ASSERT_TRUE(p.file);
    // The line has six units: three "a", the two halves of the pair, and "b". A limit of 4 would
    // cut between the halves, so the text stops after 3 and `more` is 3: both halves and the "b".
    r = p.file->read_lines(0, 1, 4, kMaxTotalUnits);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lines[0].text, "aaa");
    EXPECT_EQ(r->lines[0].more, 3u);
}

TEST(LargeFileRead, SampleCutInsideACharacterStillDetectsUtf8) {
    TempDir dir;
    // 2 + 65533 = 65535 bytes, so just the first byte of the euro sign falls within the 65536-byte
    // sample. Taking that incomplete character for an error would rule out UTF-8.
    std::string text = "\xC3\xA9" + std::string(65533, 'a');
    text += "\xE2\x82\xAC and more";  // the euro sign straddles the 64 KiB sample
    auto o = open_indexed(dir.write("cut.txt", text));
    ASSERT_TRUE(o.file);
    auto info = o.file->info(1);
    EXPECT_EQ(info.encoding, "utf-8");
    EXPECT_EQ(encoding::detect_source_name(info.detectedBy), "utf8");
}

// The last lines read backwards must be exactly the lines the forward reader gives for the same
// place: breaks across the backward read windows (64 KiB), CR LF split by a window edge, lone
// CRs, characters split by a window edge, no final break, files smaller than one window, UTF-16.
TEST(LargeFileTail, MatchesTheForwardReaderAtTheEnd) {
    TempDir dir;
    const std::string window_line(65535, 'y');  // ends a window right after the last line's break
    // The group is 10 bytes long and 65536 is no multiple of 10, so window edges fall inside
    // characters. Counted back from the end, the first edge leaves the last byte of a euro sign in
    // the window.
    std::string wide;
    while (wide.size() < 200000) wide += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    };
    // In "mixed breaks" a CR followed by LF is one break and a CR before anything else is a break
    // of its own, which makes 7 breaks and 8 lines: a, four empty ones, b, an empty one and c. The
    // explicit lengths 16 and 11 keep the NULs in the UTF-16 strings; 11 bytes leave one byte
    // without its other half.
    const Case cases[] = {
        {"empty", "", nullptr},
        {"one break", "\n", nullptr},
        {"crlf only", "\r\n", nullptr},
        {"lone cr at the end", "a\r", nullptr},
        {"small, no final break", "a\r\nb\rc\n\rd", nullptr},
        {"small, final break", "one\r\ntwo\r\n\r\nthree\r\n", nullptr},
        {"mixed breaks", "a\n\r\r\n\n\rb\r\r\nc", nullptr},
        {"crlf split by a window edge", "a\r\nb\r\n" + window_line, nullptr},
        {"lone cr at a window edge", "a\rb\r" + window_line, nullptr},
        {"lf at a window edge", "a\nb\n" + window_line, nullptr},
        {"characters across window edges", "x\n" + wide + "\n" + wide + "\r\n" + wide, nullptr},
        {"many lines", generated(3000, "\r\n", 3), nullptr},
        {"bom",
         "\xEF\xBB\xBF"
         "a\nb",
         nullptr},
        {"bom and first line only",
         "\xEF\xBB\xBF"
         "abc",
         nullptr},
        {"utf16le crlf",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\x41\x0A\r\0b\0\r\0",
                     16),
         "utf-16le"},
        {"utf16be, odd last byte", std::string("\0a\0\n\0b\0\r\0c\x01", 11), "utf-16be"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOptions options;
        if (c.encoding) options.encoding = c.encoding;
        auto o = open_indexed(dir.write("t" + std::to_string(n++) + ".txt", c.bytes), options);
        ASSERT_TRUE(o.file);
        const std::uint64_t lines = o.log->wait_done().lines;
        // 5000 is more than the longest case has, 3001 lines, so the last round compares whole
        // files.
        for (std::uint64_t count : {1u, 2u, 3u, 50u, 5000u}) {
            SCOPED_TRACE(count);
            auto tail = o.file->read_tail(count, 100, kMaxTotalUnits);
            ASSERT_TRUE(tail) << tail.error().message;
            const std::uint64_t want = std::min<std::uint64_t>(count, lines);
            // The forward read starts at the line where the tail should begin and uses the same
            // limits, so the cut text and `more` of long lines have to agree too.
            auto fwd = o.file->read_lines(lines - want, want, 100, kMaxTotalUnits);
            ASSERT_TRUE(fwd);
            ASSERT_EQ(tail->lines.size(), fwd->lines.size());
            for (std::size_t i = 0; i < fwd->lines.size(); ++i) {
                EXPECT_EQ(tail->lines[i].text, fwd->lines[i].text) << i;
                EXPECT_EQ(tail->lines[i].more, fwd->lines[i].more) << i;
            }
            ASSERT_TRUE(tail->start.has_value());
            // The index is complete here, so the tail can tell the number of its first line.
            EXPECT_EQ(*tail->start, lines - want);
        }
    }
}

TEST(LargeFileTail, LimitsAndAnIndexStillRunning) {
    TempDir dir;
    auto o = open_indexed(dir.write("t.txt", "first\nsecond\nthird"));
    ASSERT_TRUE(o.file);
    auto t = o.file->read_tail(0, 100, kMaxTotalUnits);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->lines.empty());
    t = o.file->read_tail(3, 100, 5);  // maxTotal drops the lines far from the end first
    ASSERT_TRUE(t);
    ASSERT_EQ(t->lines.size(), 1u);
    EXPECT_EQ(t->lines[0].text, "third");
    EXPECT_EQ(t->start, std::optional<std::uint64_t>(2));
    // Fixes the order of the keys. The progress part is taken from the result itself because its
    // values are not the subject here.
    EXPECT_EQ(t->to_json().dump(),
              R"({"start":2,"lines":[{"text":"third","more":0,"moreApprox":false}],)"
              R"("progress":)" +
                  t->progress.to_json().dump() + "}");

    // Read right after opening a larger file: the same last lines whatever the index reached;
    // the first line's number is given only once the index is complete.
    std::string text = generated(200000, "\n", 5) + "the end";
    std::string path = dir.write("big.txt", text);
    // Declared before the file so that it is destroyed after it; the sink points into this log.
    ProgressLog log;
    auto big = LargeFile::open(path, {}, log.sink());
    ASSERT_TRUE(big);
    auto early = (*big)->read_tail(2, 10000, kMaxTotalUnits);
    ASSERT_TRUE(early);
    ASSERT_EQ(early->lines.size(), 2u);
    EXPECT_EQ(early->lines[1].text, "the end");
    // Holds at whatever point the read caught the index: a start is given exactly when the
    // progress returned with it is done.
    EXPECT_EQ(early->start.has_value(), early->progress.done);
    log.wait_done();
    auto late = (*big)->read_tail(2, 10000, kMaxTotalUnits);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->start, std::optional<std::uint64_t>(200000 - 1));
    EXPECT_EQ(late->lines[0].text, early->lines[0].text);

    // A file cut below its recorded size reads as truncated, as line reads do.
    std::filesystem::resize_file(path, 10);
    auto cut = (*big)->read_tail(2, 100, kMaxTotalUnits);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "the file was truncated");
}

TEST(LargeFileRefresh, KeepsGrowsOrRestarts) {
    TempDir dir;
    std::string path = dir.write("r.txt", "one\ntwo\r");
    auto o = open_indexed(path);
    ASSERT_TRUE(o.file);
    auto before = o.log->wait_done();
    // The CR ends "two", and an empty third line follows it.
    EXPECT_EQ(before.lines, 3u);

    auto same = o.file->refresh();
    ASSERT_TRUE(same);
    // An unchanged file keeps its generation and is reported as done without another wait.
    EXPECT_EQ(same->generation, 0u);
    EXPECT_TRUE(same->done);

    // A CR at the end joined by a later LF stays one break.
    { std::ofstream(path, std::ios::app | std::ios::binary) << "\nabc"; }
    // The stream above is a temporary, so it has been flushed and closed before the refresh looks
    // at the file.
    auto grown = o.file->refresh();
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->generation, 0u);
    // Growth keeps generation 0, so without the seq the done message from before the refresh could
    // end the wait.
    auto after = o.log->wait_done(0, grown->seq);
    EXPECT_EQ(after.lines, 3u);
    auto lines = o.file->read_lines(0, 10, 100, kMaxTotalUnits);
    ASSERT_TRUE(lines);
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"one", "two", "abc"}));

    // Shorter than recorded: reads fail until a refresh.
    std::filesystem::resize_file(path, 4);
    auto bad = o.file->read_lines(0, 1, 100, kMaxTotalUnits);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "the file was truncated");
    EXPECT_EQ(bad.error().code, ErrorCode::io);

    // Replaced by another file: a new generation from the start.
    std::string other = dir.write("other.txt", "x\ny\nz\n");
    // The rename puts a different file under the same path, which refresh has to notice instead of
    // carrying on with the old index.
    std::filesystem::rename(other, path);
    auto restarted = o.file->refresh();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->generation, 1u);
    EXPECT_EQ(o.log->wait_done(1, restarted->seq).lines, 4u);
}

TEST(LargeFileRefresh, CheckpointAfterAPendingCrMovesPastItsLf) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 1023; ++i) text += "x\n";
    // If the checkpoint stayed right after the CR, it would point at the LF appended below, and a
    // read starting from it would find an empty line before "z".
    text += "y\r";  // break 1024 (a checkpoint) is a CR at the end of the data
    std::string path = dir.write("cp.txt", text);
    auto o = open_indexed(path);
    ASSERT_TRUE(o.file);
    { std::ofstream(path, std::ios::app | std::ios::binary) << "\nz\nw"; }
    auto grown = o.file->refresh();
    ASSERT_TRUE(grown);
    // 1023 lines of "x", then "y", "z" and "w" make 1026.
    EXPECT_EQ(o.log->wait_done(0, grown->seq).lines, 1026u);
    auto lines = o.file->read_lines(1023, 5, 100, kMaxTotalUnits);
    ASSERT_TRUE(lines);
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"y", "z", "w"}));
}

TEST(LargeFiles, HandlesAndErrors) {
    TempDir dir;
    LargeFiles files;
    // Handles count up from 1.
    EXPECT_EQ(files.next_handle(), 1u);
    EXPECT_EQ(files.next_handle(), 2u);
    auto missing = files.get(7);
    ASSERT_FALSE(missing);
    // The message names the handle that was asked for.
    EXPECT_EQ(missing.error().message, "no open large file with handle 7");
    files.close(7);  // not open: no error

    auto folder = LargeFile::open(dir.path(), {}, {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "path is a directory");
    EXPECT_EQ(folder.error().code, ErrorCode::isDirectory);
    OpenOptions bad;
    // The name is checked while opening, so a bad one fails there and not at the first read.
    bad.encoding = "klingon";
    auto unknown = LargeFile::open(dir.write("a.txt", "a"), bad, {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "unsupported encoding: klingon");
    auto nope = LargeFile::open(dir / "nope.txt", {}, {});
    ASSERT_FALSE(nope);
    EXPECT_EQ(nope.error().code, ErrorCode::notFound);
}

}  // namespace
}  // namespace largefile_test
}  // namespace vl::largefile
