#pragma once
// The engine under every log run: 1 to 8 worker threads handle chunks of whole lines and the
// calling thread merges their results in source order. A regular file is read by the workers
// themselves, a block each with pread; other sources are cut into chunks by one reader thread.
// Memory stays bounded: no chunk is taken more than a few chunks ahead of the merge, and a file
// is read into owned buffers (never mapped: another program may truncate a log). Threads share
// only atomics and queues.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/loganalyze/formats.hpp"

namespace vl::loganalyze::pipeline {

using namespace std::chrono_literals;

constexpr std::size_t kChunkSize = 4 * 1024 * 1024;
constexpr unsigned kMostWorkers = 8;
constexpr unsigned kQueuePerWorker = 2;      // chunk queue capacity per worker
constexpr unsigned kLookAheadPerWorker = 4;  // chunks the reader may run ahead, per worker
constexpr auto kReaderBackOff = 1ms;
constexpr auto kReceiveTimeout = 100ms;
constexpr auto kProgressInterval = 100ms;
constexpr std::uint64_t kDefaultRowLimit = 100'000;
constexpr std::uint64_t kRowTextBudget = 64 * 1024 * 1024;
// The same rows' "text" as the reply writes it in JSON. Quotes, backslashes and tabs at most
// double a text, so only other control characters (six bytes each) reach this budget before
// the one above: a line of them cannot blow the reply up sixfold.
constexpr std::uint64_t kRowTextJsonBudget = 2 * kRowTextBudget;
constexpr std::size_t kBatchRows = 2000;
constexpr std::size_t kMessageChars = 300;
// The longest line a file run keeps; the rest of a longer line is skipped up to its line feed,
// so that a file without line feeds cannot fill the memory.
constexpr std::size_t kLongestLine = 64 * 1024 * 1024;

// The size of the blocks a file run's workers read. Tests set a small one to place block
// borders where they want them (1 to 2 × kChunkSize; 0 restores the default).
std::size_t file_block_size();
void set_file_block_size(std::size_t bytes);

using LogSource = std::variant<TextSource, FileSource>;

// Size in bytes: the text's length, or the file's size (links followed). A folder fails with
// "isDirectory", anything else that is not a regular file (FIFO, device, socket) with
// file_io::not_regular.
Result<std::uint64_t> source_size(const LogSource& source);

// 1 for a source of at most one chunk, else the online processors (2 when unknown), at most 8.
unsigned worker_count(std::uint64_t source_size);
unsigned worker_count(std::uint64_t source_size, long online_processors);

struct Chunk {
    std::string owned;       // the file's bytes; unused for a slice of a text source
    std::string_view slice;  // the text source's bytes
    bool is_slice = false;
    std::uint64_t seq = 0;
    // Set by the worker that takes the chunk, before its work (see LineLedger).
    std::uint64_t first_line = 1;
    std::uint64_t lines = 0;
    bool ends_line = false;  // an unterminated tail counts as a line
    // Source bytes the chunk stands for: its data plus the skipped end of an over-long line.
    std::uint64_t source_bytes = 0;

    // Whole lines; only the last chunk (or the cut part of an over-long line) may end without
    // a line feed.
    std::string_view data() const { return is_slice ? slice : std::string_view(owned); }
};

struct Progress {
    std::uint64_t bytes = 0, total = 0, lines = 0;
};

// Chunk buffers handed back by the workers for the reader to fill again: a fresh buffer per
// chunk would have the kernel fault in and zero its pages on every read.
class BufferPool {
  public:
    // An empty string, with the capacity of a used chunk when one came back.
    std::string take();
    void give(std::string&& buffer);

  private:
    std::mutex mu_;
    std::vector<std::string> free_;
};

// What the reader, the workers and the merger share.
struct RunState {
    explicit RunState(const std::atomic<bool>& cancel_flag) : cancel(cancel_flag) {}
    const std::atomic<bool>& cancel;
    // Set when a thread of the run panicked, so the others stop as they would on a cancel.
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> merged{0};
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> lines_done{0};
    std::uint64_t total = 0;
    unsigned workers = 1;
    BufferPool buffers;

    bool stopping() const {
        return cancel.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed);
    }
};

// Waits while chunk `seq` lies beyond the look-ahead window past the merge; false when the run
// stopped first.
bool wait_for_window(const RunState& run, std::uint64_t seq);

// Numbers the chunks' lines in the workers rather than in the reader, which would otherwise
// read every byte a second time while eight workers wait on it: each worker counts its chunk,
// then waits for the chunks before it to be counted (a short wait: those were taken earlier).
class LineLedger {
  public:
    explicit LineLedger(const RunState& run) : run_(run) {}
    // Counts the chunk's lines and sets its first line number; false when the run stopped
    // first.
    bool number(Chunk& c);

  private:
    const RunState& run_;
    std::mutex mu_;
    std::condition_variable turn_;
    std::uint64_t next_seq_ = 0, next_line_ = 1;
};

// Bounded queue from the reader to the workers.
class ChunkQueue {
  public:
    explicit ChunkQueue(std::size_t capacity) : capacity_(capacity) {}
    // Blocks while full; false once the queue was aborted.
    bool push(Chunk&& c);
    // False when the queue is closed and empty, or aborted.
    bool pop(Chunk& out);
    void close();
    void abort();

  private:
    std::mutex mu_;
    std::condition_variable not_full_, not_empty_;
    std::deque<Chunk> items_;
    std::size_t capacity_;
    bool closed_ = false, aborted_ = false;
};

// The reader's side of the chunk queue: numbers chunks and keeps the look-ahead window.
class Handoff {
  public:
    Handoff(RunState& run, ChunkQueue& queue) : run_(run), queue_(queue) {}
    // False when the run stops (cancelled or failed): the reader returns without error.
    // `ends_line`: an unterminated tail is a line of its own (the source's last chunk, or the
    // kept part of an over-long line). `skipped` counts source bytes left out of the chunk.
    bool send_slice(std::string_view data, bool ends_line);
    bool send_owned(std::string&& data, bool ends_line, std::uint64_t skipped = 0);
    bool stopping() const { return run_.stopping(); }
    // An empty buffer to read the next chunk into.
    std::string spare() { return run_.buffers.take(); }

  private:
    bool send(Chunk&& c, bool ends_line);

    RunState& run_;
    ChunkQueue& queue_;
    std::uint64_t seq_ = 0;
};

// The reader of a run; an error is an I/O failure of the file.
using Producer = std::function<Status(Handoff&)>;
Producer produce(const LogSource& source);

// The text with each maximal invalid UTF-8 subpart replaced by U+FFFD.
std::string repair_utf8(std::string_view text);
bool valid_utf8(std::string_view text);

// Calls fn(number, line) for each line of the chunk: a CR before the line feed is dropped and
// invalid UTF-8 is replaced by U+FFFD per maximal subpart (only such lines are copied).
template <class Fn>
void for_each_line(const Chunk& chunk, Fn&& fn) {
    std::string_view d = chunk.data();
    const bool valid = valid_utf8(d);
    std::string repaired;
    std::uint64_t n = chunk.first_line;
    for (std::size_t s = 0; s < d.size();) {
        const void* lf = std::memchr(d.data() + s, '\n', d.size() - s);
        std::size_t e =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d.data()) : d.size();
        std::string_view line = d.substr(s, e - s);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!valid && !valid_utf8(line)) {
            repaired = repair_utf8(line);
            line = repaired;
        }
        fn(n++, line);
        s = e + 1;
    }
}

// Whether a line given by for_each_line lies in the chunk's own bytes (and so lives as long as
// the chunk), rather than in a repaired copy.
inline bool in_chunk(const Chunk& chunk, std::string_view line) {
    std::string_view d = chunk.data();
    return line.data() >= d.data() && line.data() + line.size() <= d.data() + d.size();
}

// At most one report per interval; the first always goes out.
class Throttle {
  public:
    bool due();

  private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

namespace detail {

template <class T>
class ResultQueue {
  public:
    void push(T item) {
        {
            std::lock_guard lock(mu_);
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
    }
    void producer_done() {
        {
            std::lock_guard lock(mu_);
            ++done_;
        }
        cv_.notify_all();
    }
    enum class Got { item, timeout, closed };
    Got receive(T& out, unsigned producers, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, timeout, [&] { return !items_.empty() || done_ == producers; }))
            return Got::timeout;
        if (items_.empty()) return Got::closed;
        out = std::move(items_.front());
        items_.pop_front();
        return Got::item;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<T> items_;
    unsigned done_ = 0;
};

void name_thread(const char* name);

}  // namespace detail

// One run: `start` makes a worker's state, `work` turns a chunk into a result, `consume`
// takes the results in source order, `progress` gets throttled reports (all on the calling
// thread). Returns the workers' states, or the run's outcome error.
template <class State, class Out>
struct Stages {
    std::function<State()> start;
    std::function<Out(State&, const Chunk&)> work;
    std::function<void(Out&&)> consume;
    std::function<void(const Progress&)> progress;
};

template <class State>
struct Finished {
    std::vector<State> states;  // in worker start order
    std::uint64_t lines = 0;    // lines done
};

// Where a run's workers take their chunks from.
class Feed {
  public:
    virtual ~Feed() = default;
    // A feed with a reader has read() run on a thread of its own beside the workers.
    virtual bool has_reader() const { return false; }
    virtual void read() {}
    // The next chunk for worker `index` (its seq set, not yet numbered); false once there is
    // none left for that worker.
    virtual bool next(unsigned index, Chunk& chunk) = 0;
    // The chunk's work is done.
    virtual void release(unsigned index, Chunk&& chunk) = 0;
    // A worker failed: wake and stop whoever waits on the feed.
    virtual void abort() = 0;

    // Read once every thread has ended.
    bool reader_panicked = false;
    std::optional<VlError> error;  // the source's I/O failure
};

// One reader thread cuts the source into chunks for the workers.
class QueueFeed final : public Feed {
  public:
    QueueFeed(RunState& run, Producer producer);
    bool has_reader() const override { return true; }
    void read() override;
    bool next(unsigned index, Chunk& chunk) override;
    void release(unsigned index, Chunk&& chunk) override;
    void abort() override;

  private:
    RunState& run_;
    Producer producer_;
    ChunkQueue chunks_;
};

// The workers read a regular file themselves, in blocks taken in file order, each with pread
// into a buffer of its own. A block owns the lines that start in it: its worker skips to its
// first line start and reads past the block's end to finish its last line, so the kernel's
// copy is spread over all the workers rather than left to one thread. The file's size when it
// is opened bounds the run.
class BlockFeed final : public Feed {
  public:
    explicit BlockFeed(RunState& run);
    // Opens the file; a FIFO, a device or a folder is refused as by source_size.
    Status open(const std::string& path);
    bool next(unsigned index, Chunk& chunk) override;
    void release(unsigned index, Chunk&& chunk) override;
    void abort() override {}  // the workers see the run stopping

  private:
    // The lines of block `seq`, read into `buffer`, as the chunk's slice.
    Status read_block(std::uint64_t seq, std::string& buffer, Chunk& chunk);
    // Reads on from `at` to the end of the line that starts at `line_start` in `buffer`, keeping
    // at most kLongestLine bytes of it; answers the bytes left out after the kept part.
    Result<std::uint64_t> finish_line(std::string& buffer, std::size_t line_start,
                                      std::uint64_t at);

    RunState& run_;
    std::string path_;
    UniqueFd fd_;
    std::uint64_t origin_ = 0;  // past a byte order mark
    std::uint64_t end_ = 0;
    std::uint64_t block_ = 0;
    std::uint64_t blocks_ = 0;
    std::atomic<std::uint64_t> next_{0};
    std::vector<std::string> buffers_;  // one per worker, reused for each of its blocks
    std::mutex error_mu_;
};

namespace detail {

// Runs the workers (and the feed's reader) and merges their results in source order.
template <class State, class Out>
Result<Finished<State>> drive(RunState& run, Feed& feed, Stages<State, Out>& stages) {
    const unsigned workers = run.workers;
    LineLedger ledger(run);
    using Tagged = std::pair<std::uint64_t, Out>;
    ResultQueue<Tagged> results;

    std::vector<std::optional<State>> states(workers);
    std::vector<char> worker_panicked(workers, 0);
    std::vector<std::thread> threads;
    unsigned started_workers = 0;

    auto reader = [&] {
        name_thread("vl-log-reader");
        feed.read();
    };
    auto worker = [&](unsigned index) {
        name_thread(fmt::format("vl-log-work-{}", index).c_str());
        try {
            State state = stages.start();
            Chunk chunk;
            while (feed.next(index, chunk)) {
                if (run.stopping() || !ledger.number(chunk)) continue;  // dropped unprocessed
                Out out = stages.work(state, chunk);
                run.bytes_done.fetch_add(chunk.source_bytes, std::memory_order_relaxed);
                run.lines_done.fetch_add(chunk.lines, std::memory_order_relaxed);
                results.push(Tagged{chunk.seq, std::move(out)});
                feed.release(index, std::move(chunk));
            }
            states[index].emplace(std::move(state));
        } catch (...) {
            worker_panicked[index] = 1;
            run.failed.store(true);
            feed.abort();  // a lost chunk would stall the ordered merge
        }
        results.producer_done();
    };

    try {
        threads.reserve(workers + 1);
        if (feed.has_reader()) threads.emplace_back(reader);
        for (; started_workers < workers; ++started_workers)
            threads.emplace_back(worker, started_workers);
    } catch (...) {
        // No thread to be had: stop what started and report it as a failed worker.
        run.failed.store(true);
        feed.abort();
        for (unsigned i = started_workers; i < workers; ++i) {
            worker_panicked[i] = 1;
            results.producer_done();
        }
    }

    // The merging side: results back into source order.
    Throttle throttle;
    std::map<std::uint64_t, Out> waiting;
    for (;;) {
        Tagged got;
        auto r = results.receive(got, workers, kReceiveTimeout);
        if (r == ResultQueue<Tagged>::Got::closed) break;
        if (r == ResultQueue<Tagged>::Got::item) {
            waiting.emplace(got.first, std::move(got.second));
            for (auto it = waiting.find(run.merged.load()); it != waiting.end();
                 it = waiting.find(run.merged.load())) {
                Out out = std::move(it->second);
                waiting.erase(it);
                stages.consume(std::move(out));
                run.merged.fetch_add(1);
            }
        }
        if (stages.progress && throttle.due()) {
            stages.progress(Progress{std::min(run.bytes_done.load(), run.total), run.total,
                                     run.lines_done.load()});
        }
    }
    for (auto& t : threads) t.join();

    if (feed.reader_panicked || threads.empty())
        return fail(ErrorCode::internal, "log reader panicked");
    for (unsigned i = 0; i < workers; ++i)
        if (worker_panicked[i]) return fail(ErrorCode::internal, "log worker panicked");
    if (feed.error) return fail(std::move(*feed.error));
    if (run.cancel.load()) return fail(ErrorCode::cancelled, "log analysis cancelled");
    Finished<State> out;
    out.states.reserve(workers);
    for (auto& s : states) out.states.push_back(std::move(*s));
    out.lines = run.lines_done.load();
    return out;
}

}  // namespace detail

// A run with one reader thread feeding the workers from `producer`.
template <class State, class Out>
Result<Finished<State>> run(const Producer& producer, std::uint64_t total, unsigned workers,
                            const std::atomic<bool>& cancel, Stages<State, Out>& stages) {
    RunState run(cancel);
    run.total = total;
    run.workers = std::clamp(workers, 1u, kMostWorkers);
    QueueFeed feed(run, producer);
    return detail::drive(run, feed, stages);
}

// A run whose workers read the regular file at `path` in blocks.
template <class State, class Out>
Result<Finished<State>> run_blocks(const std::string& path, std::uint64_t total, unsigned workers,
                                   const std::atomic<bool>& cancel, Stages<State, Out>& stages) {
    RunState run(cancel);
    run.total = total;
    run.workers = std::clamp(workers, 1u, kMostWorkers);
    BlockFeed feed(run);
    if (auto s = feed.open(path); !s) return fail(s.error());
    return detail::drive(run, feed, stages);
}

// A file is read in blocks by the workers; a text is cut into slices by a reader. So is a file
// whose reported size is 0: files such as /proc/cpuinfo say 0 and still hold lines, which only a
// read to the end finds.
template <class State, class Out>
Result<Finished<State>> run_source(const LogSource& source, std::uint64_t total, unsigned workers,
                                   const std::atomic<bool>& cancel, Stages<State, Out>& stages) {
    if (const auto* file = std::get_if<FileSource>(&source); file && total > 0)
        return run_blocks(file->path, total, workers, cancel, stages);
    return run(produce(source), total, workers, cancel, stages);
}

}  // namespace vl::loganalyze::pipeline
