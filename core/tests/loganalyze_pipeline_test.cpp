// The log reading pipeline: chunking of texts and files, line splitting, the ordered merge,
// cancellation, failures inside its threads, and bounded memory on a file without line feeds.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/loganalyze/pipeline.hpp"
#include "core/tests/log_lines.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::loganalyze::pipeline {
namespace loganalyze_pipeline_test {
namespace {

using vl::testing::SmallBlocks;
using vl::testing::TempDir;

// Drives the log pipeline with stages that record what passes through them, then checks the record
// against hand-computed chunks and lines. A run starts from a producer that feeds chunks through a
// hand-off, or from a path whose blocks the workers read themselves. Chunks then go to the work
// stage on several threads, and the results go to the consume stage in source order. That order
// lets the consume stages here fill plain vectors and counters without a lock, while state touched
// by work is atomic. Tests that could hang run the pipeline in a future with a 60 second deadline.
struct ChunkSeen {
    std::uint64_t seq, first_line, lines, size;
    bool ends_with_lf;
    std::uint64_t source_bytes;
};

// Runs the pipeline with stages that record every chunk and every line, in source order.
struct Recorder {
    // Filled by the consume stage and read after the run has returned, so neither vector needs a
    // lock.
    std::vector<ChunkSeen> chunks;
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    // Atomic because the work stage adds to it from several worker threads at once. It counts
    // chunks that reached a worker, including those whose result is never merged.
    std::atomic<int> worked{0};

    // Measures the source first and hands a failure there back unchanged, so an unreadable source
    // gives its own error and no stage runs. The stages hold references to this recorder, which
    // therefore has to outlive the run. A second run on the same recorder would append to the
    // first one's record.
    Result<Finished<int>> run_on(const LogSource& source, unsigned workers,
                                 const std::atomic<bool>& cancel) {
        auto total = source_size(source);
        if (!total) return fail(total.error());
        auto stages = recording_stages();
        return run(produce(source), *total, workers, cancel, stages);
    }

    // The same with the workers reading the file's blocks themselves.
    Result<Finished<int>> run_blocks_on(const std::string& path, unsigned workers,
                                        const std::atomic<bool>& cancel) {
        auto total = source_size(FileSource{path});
        if (!total) return fail(total.error());
        auto stages = recording_stages();
        return run_blocks(path, *total, workers, cancel, stages);
    }

    // The lines' texts, checking that they are numbered 1, 2, ... in source order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        // A wrong number is recorded as a failure without ending the loop, so the caller still
        // gets the texts to compare. Line i of the vector must carry number i + 1.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].first, i + 1);
            out.push_back(lines[i].second);
        }
        return out;
    }

    using Out = std::pair<ChunkSeen, std::vector<std::pair<std::uint64_t, std::string>>>;
    // The first type is the state that start makes for a worker and work gets back by reference.
    // The second is what work returns and consume takes over. Work builds a complete record of its
    // chunk locally and touches no shared vector, which leaves all appending to consume.
    Stages<int, Out> recording_stages() {
        Stages<int, Out> stages{
            .start = [] { return 0; },
            .work =
                [&](int& count, const Chunk& c) {
                    ++count;
                    ++worked;
                    Out out;
                    auto d = c.data();
                    // The emptiness test comes first because back() on an empty view is undefined.
                    // A block in which no line begins can give such a chunk.
                    out.first = {c.seq,
                                 c.first_line,
                                 c.lines,
                                 d.size(),
                                 !d.empty() && d.back() == '\n',
                                 c.source_bytes};
                    for_each_line(c, [&](std::uint64_t n, std::string_view line) {
                        // Copies the text, since the view points into the chunk's data and the
                        // record is read long after the chunk is gone.
                        out.second.emplace_back(n, std::string(line));
                    });
                    return out;
                },
            .consume =
                [&](Out&& o) {
                    chunks.push_back(o.first);
                    for (auto& l : o.second) lines.push_back(std::move(l));
                },
            .progress = {},
        };
        return stages;
    }
};

// Gives lines of 99 letters and a line feed, cut to exactly the size asked for. Unless that size
// is a multiple of 100, the text ends in a shorter line without a line feed: 10 MiB is 10,485,760
// bytes, so 104,857 full lines and a tail of 60 letters.
std::string hundred_byte_lines(std::size_t bytes) {
    std::string line(99, 'x');
    line += '\n';
    std::string out;
    out.reserve(bytes);
    while (out.size() < bytes) out += line;
    out.resize(bytes);
    return out;
}

TEST(LogPipeline, CutsTenMebibytesIntoThreeChunksAtLineEnds) {
    const std::string text = hundred_byte_lines(10 * 1024 * 1024);
    TempDir dir;
    const std::string path = dir.write("ten.log", text);
    // The list of sources is a temporary that the range-for keeps alive until the loop ends, so
    // the reference stays valid. Text and file have to give the same chunks.
    for (const LogSource& source : {LogSource{TextSource{text}}, LogSource{FileSource{path}}}) {
        SCOPED_TRACE(source.index());
        std::atomic<bool> cancel{false};
        Recorder r;
        auto done = r.run_on(source, 3, cancel);
        ASSERT_TRUE(done) << done.error().message;
        ASSERT_EQ(r.chunks.size(), 3u);
        EXPECT_EQ(r.chunks[0].size, 4'194'300u);
        EXPECT_EQ(r.chunks[0].lines, 41'943u);
        EXPECT_EQ(r.chunks[1].first_line, 41'944u);
        EXPECT_TRUE(r.chunks[0].ends_with_lf && r.chunks[1].ends_with_lf);
        for (std::size_t i = 0; i < r.chunks.size(); ++i) EXPECT_EQ(r.chunks[i].seq, i);
        // Rounds up so that the unfinished last line counts: (10,485,760 + 99) / 100 = 104,858.
        EXPECT_EQ(done->lines, (10 * 1024 * 1024 + 99) / 100);
        ASSERT_EQ(r.lines.size(), done->lines);
        // Asserts instead of expecting, as one shift in the numbering would otherwise print a
        // failure for each of some hundred thousand lines.
        for (std::size_t i = 0; i < r.lines.size(); ++i) ASSERT_EQ(r.lines[i].first, i + 1);
        EXPECT_EQ(r.lines.back().second, std::string(10 * 1024 * 1024 % 100, 'x'));
    }
}

// The cases fix the line rules. A leading byte order mark is dropped and a final line feed opens
// no further line. One carriage return goes when it stands before the line feed or at the end of
// the text, while others stay, so "a\rb\r\r\n" keeps two of its three. Invalid UTF-8 becomes
// U+FFFD: a sequence broken off early gives one, the two bytes FF FE give two, and an encoded
// surrogate gives three.
TEST(LogPipeline, SplitsLinesLikeTheSourceDoes) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF"
         "a\n",
         {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\nb\r", {"a", "b"}},
        {"a\rb\r\r\n", {"a\rb\r"}},
        {"ok\na\xE2\x82x\n\xFF\xFE", {"ok", "a\xEF\xBF\xBDx", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"\xF0\x9F\x98\n\xED\xA0\x80", {"\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // PrintToString escapes line feeds and bytes that are not text, which keeps the failing
        // case readable in the log.
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const std::string path = dir.write("case.log", c.text);
        for (const LogSource& source :
             {LogSource{TextSource{c.text}}, LogSource{FileSource{path}}}) {
            std::atomic<bool> cancel{false};
            Recorder r;
            auto done = r.run_on(source, 1, cancel);
            ASSERT_TRUE(done);
            EXPECT_EQ(r.texts(), c.lines);
            EXPECT_EQ(done->lines, c.lines.size());
            // A source without lines sends no chunk at all, not an empty one. That holds for a
            // lone byte order mark too.
            EXPECT_EQ(r.chunks.size(), c.lines.empty() ? 0u : 1u);
        }
    }
}

// Every border position of small blocks: each line comes once, whole and numbered in file
// order, whichever block it starts in and however far past its block it runs.
TEST(LogPipeline, FileBlocksSplitLinesAtEveryBorderAsTheTextDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"border inside a line", "alpha\nbravo\ncharlie\n", {"alpha", "bravo", "charlie"}},
        {"line longer than a block",
         "a\n" + std::string(40, 'x') + "\nb\n",
         {"a", std::string(40, 'x'), "b"}},
        {"CRLF at a border", "ab\r\ncd\r\n\r\nef\r\n", {"ab", "cd", "", "ef"}},
        {"no trailing line feed", "one\ntwo\nthree", {"one", "two", "three"}},
        {"no line feed at all", std::string(23, 'z'), {std::string(23, 'z')}},
        {"blank lines", "\n\n\na\n\n", {"", "", "", "a", ""}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "bom\nx",
         {"bom", "x"}},
        {"invalid UTF-8",
         "ok\na\xE2\x82x\n\xFF\xFE",
         {"ok", "a\xEF\xBF\xBDx", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("case.log", c.text);
        // The byte order mark belongs to no block: block borders are counted from the first byte
        // after it, and the chunks' source bytes leave it out. For "bom\nx" behind a mark, the
        // body is 5 of the 8 bytes.
        const std::uint64_t body =
            c.text.starts_with("\xEF\xBB\xBF") ? c.text.size() - 3 : c.text.size();
        // Size 1 puts a border between every two bytes. Size 64 is larger than the longest text
        // here, 45 bytes, so that file is read as a single block.
        for (std::size_t block : {1, 2, 3, 5, 7, 64}) {
            for (unsigned workers : {1u, 3u}) {
                SCOPED_TRACE(fmt::format("{}, block {}, {} workers", c.name, block, workers));
                // Set before the run and kept in scope through it, because the chunk count
                // expected below follows from this block size.
                SmallBlocks small(block);
                std::atomic<bool> cancel{false};
                Recorder r;
                auto done = r.run_blocks_on(path, workers, cancel);
                ASSERT_TRUE(done) << done.error().message;
                EXPECT_EQ(r.texts(), c.lines);
                EXPECT_EQ(done->lines, c.lines.size());
                // Division rounded up: 20 bytes in blocks of 7 give 26 / 7 = 3 chunks. A block
                // still yields its chunk when no line starts in it, so the 45 byte case gives 45
                // chunks for three lines at block size 1. The merge needs that unbroken row of
                // sequence numbers.
                EXPECT_EQ(r.chunks.size(), (body + block - 1) / block);
                std::uint64_t bytes = 0;
                for (std::size_t i = 0; i < r.chunks.size(); ++i) {
                    EXPECT_EQ(r.chunks[i].seq, i);
                    bytes += r.chunks[i].source_bytes;
                }
                // Each byte is counted for one block, even where a worker reads beyond its block
                // to finish a line. Progress summed from these values thus ends at the body's
                // size.
                EXPECT_EQ(bytes, body);
            }
        }
    }
}

TEST(LogPipeline, FileBlocksKeepAtMost64MebibytesOfOneLine) {
    TempDir dir;
    const std::string path = dir / "long.log";
    std::uint64_t size = 0;
    {
        // The line is 3 MiB longer than what is kept of it and spans many blocks of 1 MiB. The
        // enclosing braces free this text of about 70 MiB before the run starts.
        std::string big = "first\n" + std::string(kLongestLine + 3 * 1024 * 1024, 'a');
        big += "\r\nsecond\n";
        big += std::string(3 * 1024 * 1024, 'b');  // a last line longer than a block
        size = big.size();
        dir.write("long.log", big);
    }
    SmallBlocks small(1024 * 1024);
    std::atomic<bool> cancel{false};
    Recorder r;
    auto done = r.run_blocks_on(path, 4, cancel);
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0], (std::pair<std::uint64_t, std::string>{1, "first"}));
    EXPECT_EQ(r.lines[1].first, 2u);
    // What exceeds the limit is dropped and does not come back as a line of its own: the next line
    // is still number 3, and neither "\r" nor leftover letters show up in front of "second".
    EXPECT_EQ(r.lines[1].second, std::string(kLongestLine, 'a'));
    EXPECT_EQ(r.lines[2], (std::pair<std::uint64_t, std::string>{3, "second"}));
    EXPECT_EQ(r.lines[3].first, 4u);
    EXPECT_EQ(r.lines[3].second, std::string(3 * 1024 * 1024, 'b'));
    EXPECT_EQ(done->lines, 4u);
    std::uint64_t bytes = 0;
    for (const auto& c : r.chunks) bytes += c.source_bytes;
    // The dropped 3 MiB count as read, so the sum is the whole file and not just the kept text.
    EXPECT_EQ(bytes, size);
}

TEST(LogPipeline, SourceSizeAndWorkerCount) {
    TempDir dir;
    dir.write("f.log", "abc\n");
    EXPECT_EQ(source_size(TextSource{"hello"}), 5u);
    EXPECT_EQ(source_size(FileSource{dir / "f.log"}), 4u);
    auto folder = source_size(FileSource{dir.path()});
    ASSERT_FALSE(folder);
    // Compares the whole error, path included. For the missing file below, code and path are
    // checked without the message.
    EXPECT_EQ(folder.error(), VlError(ErrorCode::isDirectory, "is a directory", dir.path()));
    auto missing = source_size(FileSource{dir / "none"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::notFound);
    EXPECT_EQ(missing.error().path, dir / "none");

    // Up to one chunk's size a single worker is enough. One byte more brings in the number of
    // processors, held to at most 8: 16 online give 8 and 3 give 3. A number that says nothing, 0
    // or -1, gives 2.
    struct Case {
        std::uint64_t size;
        long online;
        unsigned want;
    } cases[] = {{kChunkSize, 16, 1},    {kChunkSize + 1, 16, 8}, {kChunkSize + 1, 3, 3},
                 {kChunkSize + 1, 0, 2}, {kChunkSize + 1, -1, 2}, {0, 4, 1}};
    for (auto c : cases) EXPECT_EQ(worker_count(c.size, c.online), c.want) << c.size << c.online;
}

// Each open of the log path (size, format detection, reader) refuses a FIFO without a writer, a
// device and a folder at once: a FIFO would block open() for ever and a device never ends. The
// opens after the size are checked on their own, as the path may change in between.
TEST(LogPipeline, EveryOpenRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string fifo = dir / "pipe.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        ErrorCode code;
        std::string message;  // empty: the system's text
    } cases[] = {
        {fifo, ErrorCode::invalidInput, "path is not a regular file"},
        {"/dev/zero", ErrorCode::invalidInput, "path is not a regular file"},
        {dir.path(), ErrorCode::isDirectory, ""},
    };
    std::atomic<bool> cancel{false};
    // Runs `open` with a deadline only a hang reaches; then frees it so that the test ends.
    using Outcome = std::optional<VlError>;  // the error, if any
    // Reduces results with different value types to one optional error, so that the three ways of
    // opening fit the same function type.
    auto error_of = [](const auto& result) -> Outcome {
        if (result) return std::nullopt;
        return result.error();
    };
    // The future of std::async waits for its task when destroyed, so simply returning after the
    // deadline would hang the test on a blocked open. The failure is recorded first. Then the FIFO
    // is released and the cancel set, again and again, until the task ends and its result can be
    // taken.
    auto refused = [&](const std::string& path, const std::function<Outcome()>& open) {
        auto pending = std::async(std::launch::async, open);
        if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "still blocked on " << path;
            while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                vl::testing::release_fifo_readers(fifo);
                cancel = true;
            }
        }
        return pending.get();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileSource source{c.path};
        Stages<int, int> stages{.start = [] { return 0; },
                                .work = [](int&, const Chunk&) { return 0; },
                                .consume = [](int&&) {},
                                .progress = {}};
        std::pair<const char*, std::function<Outcome()>> opens[] = {
            {"size", [&] { return error_of(source_size(source)); }},
            {"detection", [&] { return error_of(resolve_format(LogFormat::auto_, source, 2024)); }},
            {"reader", [&] { return error_of(run(produce(source), 0, 1, cancel, stages)); }},
        };
        for (auto& [name, open] : opens) {
            SCOPED_TRACE(name);
            auto error = refused(c.path, open);
            if (!error) {
                ADD_FAILURE() << "accepted";
                // Without an error there is nothing to compare, and dereferencing the empty
                // optional below would be undefined.
                continue;
            }
            EXPECT_EQ(error->code, c.code);
            if (!c.message.empty()) {
                EXPECT_EQ(error->message, c.message);
            }
            EXPECT_EQ(error->path, c.path);
        }
    }
}

TEST(LogPipeline, ACancelBeforeTheStartProcessesNoChunk) {
    const std::string text = hundred_byte_lines(9 * 1024 * 1024);
    std::atomic<bool> cancel{true};
    Recorder r;
    // The text is longer than one chunk and gets two workers, so this is not the short path of a
    // single worker.
    auto done = r.run_on(TextSource{text}, 2, cancel);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), VlError(ErrorCode::cancelled, "log analysis cancelled"));
    EXPECT_EQ(r.worked.load(), 0);
    EXPECT_TRUE(r.chunks.empty());
}

// Waits for a condition with a bound that only a hang reaches.
template <class F>
bool eventually(F&& cond) {
    // The steady clock does not jump when the system time is set. The condition is tested before
    // the clock, so one that already holds succeeds however late the thread was scheduled.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(LogPipeline, ACancelWhileTheReaderWaitsOnItsLookAheadEndsTheRun) {
    // The first chunk's worker holds on until the cancel, so the merge cannot advance and the
    // reader fills its window of 4 × workers chunks and waits.
    const unsigned workers = 2;
    std::atomic<bool> cancel{false};
    std::atomic<int> sent{0};
    std::atomic<bool> stopped_by_answer{false};
    Producer producer = [&](Handoff& h) -> Status {
        for (int i = 0; i < 1000; ++i) {
            // A refused send is how a producer learns that the run is over. It returns success
            // here: the error the caller sees comes from the cancel and not from the reader.
            if (!h.send_slice("line\n", false)) {
                stopped_by_answer = true;
                return {};
            }
            // Counts accepted chunks alone. A send that waits and is then refused leaves the
            // number as it was.
            ++sent;
        }
        return {};
    };
    Stages<int, int> stages{
        .start = [] { return 0; },
        .work =
            [&](int&, const Chunk& c) {
                if (c.seq == 0) eventually([&] { return cancel.load(); });
                return 0;
            },
        .consume = [](int&&) {},
        .progress = {},
    };
    // The run goes to another thread so that this one can watch the counter and set the cancel.
    // The future is declared after everything its task refers to. When an assertion leaves the
    // test early, it is therefore destroyed first and waits for the task while those objects still
    // exist.
    auto run_future = std::async(std::launch::async,
                                 [&] { return run(producer, 5000, workers, cancel, stages); });
    // With two workers the window is 8 chunks. The count stops there because chunk 0 is unmerged,
    // and the ninth send is the one that waits.
    ASSERT_TRUE(eventually([&] { return sent.load() == 4 * workers; }));
    cancel = true;
    ASSERT_EQ(run_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto done = run_future.get();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "log analysis cancelled");
    EXPECT_TRUE(stopped_by_answer.load());
    // Still 8 after the run, so the cancel woke the waiting send with a refusal and let no further
    // chunk in.
    EXPECT_EQ(sent.load(), 4 * workers);
}

TEST(LogPipeline, FileBlockWorkersTakeNoBlockPastTheLookAheadAndStopOnACancel) {
    // The first block's worker holds on until the cancel, so the merge cannot advance: the other
    // worker takes the blocks up to the window of 4 × workers and waits.
    const unsigned workers = 2;
    TempDir dir;
    // 10,000 bytes in lines of 100, read in blocks of 100, make 100 blocks of one line each. That
    // is far more than the window of 8, so the workers would run on if nothing held them.
    const std::string path = dir.write("many.log", hundred_byte_lines(100 * 100));
    SmallBlocks small(100);
    std::atomic<bool> cancel{false};
    std::atomic<int> worked{0};
    std::atomic<std::uint64_t> highest{0};
    Stages<int, int> stages{
        .start = [] { return 0; },
        .work =
            [&](int&, const Chunk& c) {
                ++worked;
                std::uint64_t seen = highest.load();
                // Raises the maximum without a lock. When the exchange fails it loads the current
                // value into seen, and the loop ends once another worker has stored a number at
                // least as high.
                while (c.seq > seen && !highest.compare_exchange_weak(seen, c.seq)) {
                }
                if (c.seq == 0) eventually([&] { return cancel.load(); });
                return 0;
            },
        .consume = [](int&&) {},
        .progress = {},
    };
    auto run_future = std::async(
        std::launch::async, [&] { return run_blocks(path, 100 * 100, workers, cancel, stages); });
    ASSERT_TRUE(eventually([&] { return worked.load() == 4 * workers; }));
    cancel = true;
    ASSERT_EQ(run_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto done = run_future.get();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), VlError(ErrorCode::cancelled, "log analysis cancelled"));
    // One worker holds block 0 while the other takes 1 to 7. Checking the highest number as well
    // as the count shows that the window is measured from the first unmerged block.
    EXPECT_EQ(highest.load(), 4 * workers - 1);
    EXPECT_EQ(worked.load(), 4 * workers);
}

TEST(LogPipeline, AnExceptionInAThreadBecomesAnInternalError) {
    struct Case {
        const char* name;
        bool reader_throws;
        int worker_throws_at;  // -1: never
        // The pipeline's fixed text for the failing side. The text of the thrown exception does
        // not appear in it.
        const char* message;
    } cases[] = {
        {"reader", true, -1, "log reader panicked"},
        {"worker", false, 3, "log worker panicked"},
        {"first worker chunk", false, 0, "log worker panicked"},
        // The reader goes on past the stop its hand-off answers, then fails too.
        {"both", true, 1, "log reader panicked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{false};
        Producer producer = [&](Handoff& h) -> Status {
            for (int i = 0; i < 200; ++i) {
                // Chunk 5 lies well within the window of 16 that four workers allow, so the reader
                // gets here without waiting for the merge.
                if (c.reader_throws && i == 5) throw std::runtime_error("reader fault");
                // A reader that is due to throw ignores the refusal and carries on to its fault.
                // This gives the case in which both sides fail, where the reader's error is the
                // one reported.
                if (!h.send_slice("line\n", false) && !c.reader_throws) return {};
            }
            return {};
        };
        Stages<int, int> stages{
            .start = [] { return 0; },
            .work =
                [&](int&, const Chunk& ch) {
                    // An exception that left a thread's function would terminate the process, so
                    // the pipeline has to catch it inside the worker and carry it over to the
                    // caller.
                    if (static_cast<int>(ch.seq) == c.worker_throws_at)
                        throw std::runtime_error("worker fault");
                    return 0;
                },
            .consume = [](int&&) {},
            .progress = {},
        };
        auto run_future =
            std::async(std::launch::async, [&] { return run(producer, 1000, 4, cancel, stages); });
        // The deadline covers the shutdown: the side that did not fail may be waiting on the other
        // and has to be woken.
        ASSERT_EQ(run_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto done = run_future.get();
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, ErrorCode::internal);
        EXPECT_EQ(done.error().message, c.message);
    }
}

TEST(LogPipeline, AReadErrorEndsTheRunAfterTheThreads) {
    std::atomic<bool> cancel{false};
    Producer producer = [&](Handoff& h) -> Status {
        // A chunk is already under way when the error comes, so run has to finish its threads
        // before it returns the producer's status as its own result.
        h.send_slice("a\n", false);
        return fail_errno(EIO, "/some/log");
    };
    Stages<int, int> stages{.start = [] { return 0; },
                            .work = [](int&, const Chunk&) { return 0; },
                            .consume = [](int&&) {},
                            .progress = {}};
    auto done = run(producer, 2, 2, cancel, stages);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), VlError::io(EIO, "/some/log"));
}

TEST(LogPipeline, KeepsAtMost64MebibytesOfOneLine) {
    TempDir dir;
    const std::string path = dir / "long.log";
    {
        // 70 MiB in one line, 6 MiB over the limit, this time cut by the reader thread and not by
        // block workers.
        std::string big(kLongestLine + 6 * 1024 * 1024, 'a');
        big += "\nsecond\n";
        big += std::string(9 * 1024 * 1024, 'b');  // one 9 MiB line without a line feed
        dir.write("long.log", big);
    }
    std::atomic<bool> cancel{false};
    Recorder r;
    auto done = r.run_on(FileSource{path}, 4, cancel);
    ASSERT_TRUE(done);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0].first, 1u);
    EXPECT_EQ(r.lines[0].second.size(), kLongestLine);
    EXPECT_EQ(r.lines[1], (std::pair<std::uint64_t, std::string>{2, "second"}));
    EXPECT_EQ(r.lines[2].first, 3u);
    EXPECT_EQ(r.lines[2].second.size(), 9u * 1024 * 1024);
    EXPECT_EQ(done->lines, 3u);
    // The 9 MiB line stays one chunk.
    EXPECT_EQ(r.chunks.back().size, 9u * 1024 * 1024);
    EXPECT_EQ(r.chunks.back().lines, 1u);
}

// Run by the test below in a process of its own, so that its peak resident size is its own.
TEST(LogPipelineChild, DISABLED_ReadsFileWithoutLineFeeds) {
    const char* path = std::getenv("VL_LOG_NO_LF_FILE");
    ASSERT_NE(path, nullptr);
    std::atomic<bool> cancel{false};
    std::uint64_t lines = 0, longest = 0;
    Stages<int, std::pair<std::uint64_t, std::uint64_t>> stages{
        .start = [] { return 0; },
        .work =
            [](int&, const Chunk& c) {
                // Kept local to the call, as other workers run the same stage at the same moment.
                // The consume stage combines the values of the chunks.
                std::uint64_t n = 0, longest_line = 0;
                for_each_line(c, [&](std::uint64_t, std::string_view line) {
                    ++n;
                    longest_line = std::max<std::uint64_t>(longest_line, line.size());
                });
                return std::pair{n, longest_line};
            },
        .consume =
            [&](std::pair<std::uint64_t, std::uint64_t>&& o) {
                lines += o.first;
                longest = std::max(longest, o.second);
            },
        .progress = {}};
    auto total = source_size(FileSource{path});
    ASSERT_TRUE(total);
    auto done = std::getenv("VL_LOG_BLOCKS")
                    ? run_blocks(path, *total, 8, cancel, stages)
                    : run(produce(FileSource{path}), *total, 8, cancel, stages);
    ASSERT_TRUE(done);
    // On Linux ru_maxrss is the highest resident size the process has reached, in KiB. It does not
    // fall again, which is why the measurement needs a fresh process.
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // The parent test reads this line back with sscanf, so both formats have to change together.
    std::printf("lines=%llu longest=%llu peak_kib=%ld\n", static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(longest), usage.ru_maxrss);
}

// The zeros stand when the child printed no result line, and the caller's checks for one line and
// a positive peak then fail.
struct ChildPeak {
    unsigned long long lines = 0, longest = 0;
    long peak_kib = 0;
};

// Runs the child test above on a 300 MiB file of NUL bytes, with `env` set.
ChildPeak read_file_without_line_feeds(const std::string& env) {
    TempDir dir;
    const std::string path = dir / "dump.json";
    {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        // Extending an empty file leaves a hole that reads as NUL bytes, so on a file system with
        // sparse files the 300 MiB take next to no disk space.
        EXPECT_EQ(::ftruncate(fd, 300L * 1024 * 1024), 0);  // 300 MiB of NUL bytes
        ::close(fd);
    }
    // Starts the same test binary through this process's number. In the shell, /proc/self would
    // refer to the process that opens it and not to this one. The env text stands in front as a
    // shell assignment, and error output is merged in so that a failure can be shown.
    std::string out = vl::testing::run_output(
        env + " VL_LOG_NO_LF_FILE=" + vl::testing::shell_quote(path) + " /proc/" +
        std::to_string(::getpid()) +
        "/exe --gtest_also_run_disabled_tests"
        " --gtest_filter=LogPipelineChild.DISABLED_ReadsFileWithoutLineFeeds 2>&1");
    ChildPeak peak;
    // Skips what the test framework prints before the child's own line.
    auto at = out.find("lines=");
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos) return peak;
    EXPECT_EQ(std::sscanf(out.c_str() + at, "lines=%llu longest=%llu peak_kib=%ld", &peak.lines,
                          &peak.longest, &peak.peak_kib),
              3)
        << out;
    return peak;
}

TEST(LogPipeline, AFileWithoutLineFeedsIsReadInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the peak is not ours";
#endif
    for (const char* env : {"", "VL_LOG_BLOCKS=1"}) {
        SCOPED_TRACE(env);
        ChildPeak peak = read_file_without_line_feeds(env);
        EXPECT_EQ(peak.lines, 1u);
        EXPECT_EQ(peak.longest, kLongestLine);
        EXPECT_GT(peak.peak_kib, 0);
        // The bound lies well under the file's 300 MiB, so holding the whole file would exceed it,
        // yet leaves room for the 64 MiB kept of the line.
        EXPECT_LT(peak.peak_kib, 200L * 1024);
    }
}

TEST(LogPipeline, AFileTruncatedDuringTheRunEndsWithoutCrash) {
    TempDir dir;
    const std::string text = hundred_byte_lines(60 * 1024 * 1024);
    // With the reader thread, and with the workers reading blocks of 1 MiB themselves.
    for (bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "blocks" : "reader");
        // Written anew in each pass, since the pass before has left the file cut to 1000 bytes.
        const std::string path = dir.write("shrinking.log", text);
        SmallBlocks small(1024 * 1024);
        std::atomic<bool> cancel{false};
        std::atomic<bool> truncated{false};
        std::uint64_t seen = 0;
        Stages<int, std::uint64_t> stages{
            .start = [] { return 0; },
            .work =
                [&](int&, const Chunk& c) {
                    // Another program cuts the file while its first part is worked on.
                    if (c.seq == 0 && !truncated.exchange(true)) {
                        // Cutting inside the work stage of the first chunk makes sure the run has
                        // started and has already read something.
                        EXPECT_EQ(
                            std::system(
                                ("truncate -s 1000 " + vl::testing::shell_quote(path)).c_str()),
                            0);
                    }
                    std::uint64_t n = 0;
                    for_each_line(c, [&](std::uint64_t, std::string_view) { ++n; });
                    return n;
                },
            .consume = [&](std::uint64_t&& n) { seen += n; },
            .progress = {}};
        // The total handed in is the size before the cut, so it promises more bytes than the file
        // has by the end.
        auto done = blocks ? run_blocks(path, text.size(), 2, cancel, stages)
                           : run(produce(FileSource{path}), text.size(), 2, cancel, stages);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_TRUE(truncated.load());
        EXPECT_EQ(seen, done->lines);
        // The full text has 629,146 lines, and fewer than 629,145 may arrive. This shows that the
        // cut took effect during the run and that a shorter file counts as its end, not as an
        // error.
        EXPECT_LT(done->lines, text.size() / 100);
    }
}

}  // namespace
}  // namespace loganalyze_pipeline_test
}  // namespace vl::loganalyze::pipeline
