#include "core/loganalyze/pipeline.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/file_io.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/text/text.hpp"

namespace vl::loganalyze::pipeline {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Reads until `want` bytes arrived or the file ended; the count read, or the errno.
Expected<std::size_t, int> read_full(int fd, char* out, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, out + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

Status produce_text(std::string_view text, Handoff& handoff) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    std::size_t s = 0;
    while (s < text.size()) {
        if (text.size() - s <= kChunkSize) {
            handoff.send_slice(text.substr(s), true);
            return {};
        }
        std::size_t end;
        if (const void* lf = ::memrchr(text.data() + s, '\n', kChunkSize)) {
            end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        } else if (const void* next = std::memchr(text.data() + s + kChunkSize, '\n',
                                                  text.size() - s - kChunkSize)) {
            end = static_cast<std::size_t>(static_cast<const char*>(next) - text.data()) + 1;
        } else {
            end = text.size();
        }
        if (!handoff.send_slice(text.substr(s, end - s), end == text.size())) return {};
        s = end;
    }
    return {};
}

Status produce_file(const std::string& path, Handoff& handoff) {
    // Never blocks: the file may have become a FIFO or a device since its size was taken.
    auto file = file_io::open_regular(path);
    if (!file) return fail(file.error());
    std::string buf;
    bool first = true;
    for (;;) {
        // `buf` holds the start of a line without its line feed; it never grows past the
        // longest line kept.
        std::size_t before = buf.size();
        std::size_t want = std::min(kChunkSize, kLongestLine - before);
        // Read straight into the grown string: a zero fill of each chunk would cost the reader
        // thread as much as the read itself.
        Expected<std::size_t, int> got = 0;
        buf.resize_and_overwrite(before + want, [&](char* data, std::size_t) {
            got = read_full(file->get(), data + before, want);
            return before + (got ? *got : 0);
        });
        if (!got) return fail_errno(got.error(), path);
        bool eof = *got < want;
        if (first) {
            first = false;
            if (buf.starts_with(kBom)) buf.erase(0, kBom.size());
        }
        if (eof) {
            if (!buf.empty()) handoff.send_owned(std::move(buf), true);
            return {};
        }
        if (const void* lf = ::memrchr(buf.data(), '\n', buf.size())) {
            std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(lf) - buf.data()) + 1;
            std::string rest = handoff.spare();
            rest.assign(buf, end);
            buf.resize(end);
            if (!handoff.send_owned(std::move(buf), false)) return {};
            buf = std::move(rest);
            continue;
        }
        if (buf.size() < kLongestLine) continue;
        // A line that reached the longest kept length: its rest is skipped up to the next
        // line feed, and the kept part goes out as one line.
        std::string block(kChunkSize, '\0');
        std::uint64_t skipped = 0;
        std::string rest;
        bool ended = false;
        while (!handoff.stopping()) {
            auto n = read_full(file->get(), block.data(), block.size());
            if (!n) return fail_errno(n.error(), path);
            const void* lf = std::memchr(block.data(), '\n', *n);
            if (lf) {
                std::size_t at =
                    static_cast<std::size_t>(static_cast<const char*>(lf) - block.data());
                skipped += at + 1;
                rest.assign(block, at + 1, *n - at - 1);
                ended = *n < block.size() && rest.empty();
                break;
            }
            skipped += *n;
            if (*n < block.size()) {
                ended = true;
                break;
            }
        }
        if (!handoff.send_owned(std::move(buf), true, skipped) || ended) return {};
        buf = std::move(rest);
    }
}

}  // namespace

Result<std::uint64_t> source_size(const LogSource& source) {
    if (const auto* t = std::get_if<TextSource>(&source)) return t->text.size();
    const auto& path = std::get<FileSource>(source).path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "is a directory", path);
    // A FIFO would block the run and a device would never end: only regular files are logs.
    if (!S_ISREG(st.st_mode)) return fail(file_io::not_regular(path));
    return static_cast<std::uint64_t>(st.st_size);
}

unsigned worker_count(std::uint64_t size, long online) {
    if (size <= kChunkSize) return 1;
    if (online <= 0) return 2;
    return static_cast<unsigned>(std::min<long>(online, kMostWorkers));
}

unsigned worker_count(std::uint64_t size) {
    return worker_count(size, ::sysconf(_SC_NPROCESSORS_ONLN));
}

// At most as many buffers as chunks can be on the way at once come back; the rest are freed.
constexpr std::size_t kPooledBuffers = kLookAheadPerWorker * kMostWorkers + 2;

std::string BufferPool::take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return {};
    std::string out = std::move(free_.back());
    free_.pop_back();
    out.clear();
    return out;
}

void BufferPool::give(std::string&& buffer) {
    std::lock_guard lock(mu_);
    // The buffer of an over-long line goes: it would hold up to kLongestLine for nothing.
    if (free_.size() < kPooledBuffers && buffer.capacity() <= 2 * kChunkSize)
        free_.push_back(std::move(buffer));
}

bool ChunkQueue::push(Chunk&& c) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_ || aborted_; });
    if (aborted_) return false;
    items_.push_back(std::move(c));
    lock.unlock();
    not_empty_.notify_one();
    return true;
}

bool ChunkQueue::pop(Chunk& out) {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !items_.empty() || closed_ || aborted_; });
    if (aborted_ || items_.empty()) return false;
    out = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return true;
}

void ChunkQueue::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    not_empty_.notify_all();
}

void ChunkQueue::abort() {
    {
        std::lock_guard lock(mu_);
        aborted_ = true;
        items_.clear();
    }
    not_empty_.notify_all();
    not_full_.notify_all();
}

bool wait_for_window(const RunState& run, std::uint64_t seq) {
    const std::uint64_t window = std::uint64_t{kLookAheadPerWorker} * run.workers;
    while (seq >= run.merged.load() + window) {
        if (run.stopping()) return false;
        std::this_thread::sleep_for(kReaderBackOff);
    }
    return true;
}

bool Handoff::send(Chunk&& c, bool ends_line) {
    if (!wait_for_window(run_, seq_)) return false;
    c.ends_line = ends_line;
    c.seq = seq_++;
    c.source_bytes += c.data().size();
    if (!queue_.push(std::move(c))) return false;
    return !run_.stopping();
}

bool LineLedger::number(Chunk& c) {
    std::string_view d = c.data();
    c.lines = line_breaks::count_lf(d);
    if (c.ends_line && !d.empty() && d.back() != '\n') ++c.lines;
    std::unique_lock lock(mu_);
    // Timed: a stopping run drops chunks, and whoever drops the one waited for may never tell.
    while (next_seq_ != c.seq) {
        if (run_.stopping()) return false;
        turn_.wait_for(lock, kReceiveTimeout);
    }
    c.first_line = next_line_;
    next_line_ += c.lines;
    ++next_seq_;
    lock.unlock();
    turn_.notify_all();
    return true;
}

bool Handoff::send_slice(std::string_view data, bool ends_line) {
    Chunk c;
    c.is_slice = true;
    c.slice = data;
    return send(std::move(c), ends_line);
}

bool Handoff::send_owned(std::string&& data, bool ends_line, std::uint64_t skipped) {
    Chunk c;
    c.owned = std::move(data);
    c.source_bytes = skipped;
    return send(std::move(c), ends_line);
}

QueueFeed::QueueFeed(RunState& run, Producer producer)
    : run_(run), producer_(std::move(producer)), chunks_(kQueuePerWorker * run.workers) {}

void QueueFeed::read() {
    try {
        Handoff handoff(run_, chunks_);
        if (auto s = producer_(handoff); !s) error = std::move(s.error());
    } catch (...) {
        reader_panicked = true;
    }
    chunks_.close();
}

bool QueueFeed::next(unsigned, Chunk& chunk) {
    return chunks_.pop(chunk);
}

void QueueFeed::release(unsigned, Chunk&& chunk) {
    if (!chunk.is_slice) run_.buffers.give(std::move(chunk.owned));
}

void QueueFeed::abort() {
    chunks_.abort();
}

namespace {
std::atomic<std::size_t> g_block_size{0};
// Read past a block's end in steps that start small: most lines that cross a border are short.
constexpr std::size_t kFirstStep = 16 * 1024;
}  // namespace

std::size_t file_block_size() {
    std::size_t set = g_block_size.load(std::memory_order_relaxed);
    return set ? set : kChunkSize;
}

void set_file_block_size(std::size_t bytes) {
    g_block_size.store(std::min(bytes, 2 * kChunkSize), std::memory_order_relaxed);
}

BlockFeed::BlockFeed(RunState& run) : run_(run), buffers_(run.workers) {}

Status BlockFeed::open(const std::string& path) {
    struct stat st {};
    // Never blocks: the file may have become a FIFO or a device since its size was taken.
    auto file = file_io::open_regular(path, &st);
    if (!file) return fail(file.error());
    path_ = path;
    fd_ = std::move(*file);
    end_ = static_cast<std::uint64_t>(st.st_size);
    char head[kBom.size()];
    auto got = file_io::read_at(fd_.get(), head, sizeof head, 0, path_);
    if (!got) return fail(got.error());
    if (std::string_view(head, *got) == kBom) origin_ = kBom.size();
    block_ = file_block_size();
    blocks_ = end_ > origin_ ? (end_ - origin_ + block_ - 1) / block_ : 0;
    return {};
}

bool BlockFeed::next(unsigned index, Chunk& chunk) {
    if (run_.stopping()) return false;
    // Blocks are taken in file order, so the merge never waits on a block nobody has taken.
    const std::uint64_t seq = next_.fetch_add(1, std::memory_order_relaxed);
    if (seq >= blocks_ || !wait_for_window(run_, seq)) return false;
    chunk = Chunk{};
    chunk.seq = seq;
    if (auto s = read_block(seq, buffers_[index], chunk); !s) {
        {
            std::lock_guard lock(error_mu_);
            if (!error) error = std::move(s.error());
        }
        run_.failed.store(true);
        return false;
    }
    return true;
}

void BlockFeed::release(unsigned index, Chunk&&) {
    // A buffer that held an over-long line goes rather than keep up to kLongestLine for nothing.
    std::string& buffer = buffers_[index];
    if (buffer.capacity() > 2 * kChunkSize + block_) std::string().swap(buffer);
}

Status BlockFeed::read_block(std::uint64_t seq, std::string& buffer, Chunk& chunk) {
    const std::uint64_t begin = origin_ + seq * block_;
    const std::uint64_t end = std::min(begin + block_, end_);
    // The byte before the block tells whether a line starts right at its beginning.
    const std::size_t lead = begin > origin_ ? 1 : 0;
    const std::size_t want = lead + static_cast<std::size_t>(end - begin);
    buffer.reserve(want + kFirstStep);
    Result<std::size_t> got = 0;
    // Read straight into the string: a zero fill would cost as much as the read.
    buffer.resize_and_overwrite(want, [&](char* data, std::size_t) {
        got = file_io::read_at(fd_.get(), data, want, begin - lead, path_);
        return got ? *got : 0;
    });
    if (!got) return fail(got.error());
    std::string_view d = buffer;
    std::size_t first = 0;
    if (lead && !d.empty() && d[0] != '\n') {
        const void* lf = std::memchr(d.data() + 1, '\n', d.size() - 1);
        first =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d.data()) + 1 : d.size();
    } else {
        first = std::min(lead, d.size());
    }
    std::uint64_t skipped = 0;
    // A short read means the file shrank: its lines end where it now ends.
    if (first < d.size() && d.back() != '\n' && *got == want) {
        const void* lf = ::memrchr(d.data() + first, '\n', d.size() - first);
        std::size_t line_start =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d.data()) + 1 : first;
        auto left_out = finish_line(buffer, line_start, end);
        if (!left_out) return fail(left_out.error());
        skipped = *left_out;
    }
    chunk.is_slice = true;
    chunk.slice = std::string_view(buffer).substr(first);
    // Whatever the slice ends with closes a line: a line feed, the file's end or the cut of
    // an over-long line.
    chunk.ends_line = true;
    chunk.source_bytes = chunk.slice.size() + skipped;
    return {};
}

Result<std::uint64_t> BlockFeed::finish_line(std::string& buffer, std::size_t line_start,
                                             std::uint64_t at) {
    std::size_t step = kFirstStep;
    while (at < end_) {
        const std::size_t kept = buffer.size() - line_start;
        if (kept >= kLongestLine) break;
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>({step, end_ - at, kLongestLine - kept}));
        const std::size_t before = buffer.size();
        Result<std::size_t> got = 0;
        buffer.resize_and_overwrite(before + want, [&](char* data, std::size_t) {
            got = file_io::read_at(fd_.get(), data + before, want, at, path_);
            return before + (got ? *got : 0);
        });
        if (!got) return fail(got.error());
        if (const void* lf = std::memchr(buffer.data() + before, '\n', *got)) {
            buffer.resize(static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) +
                          1);
            return 0;
        }
        at += *got;
        if (*got < want) return 0;  // the file shrank
        step = std::min(step * 2, kChunkSize);
    }
    // The line reached the longest kept length: the rest of it is skipped up to its line feed.
    std::uint64_t skipped = 0;
    std::unique_ptr<char[]> scratch;
    while (at < end_ && !run_.stopping()) {
        if (!scratch) scratch = std::make_unique_for_overwrite<char[]>(kChunkSize);
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, end_ - at));
        auto got = file_io::read_at(fd_.get(), scratch.get(), want, at, path_);
        if (!got) return fail(got.error());
        if (const void* lf = std::memchr(scratch.get(), '\n', *got))
            return skipped +
                   static_cast<std::size_t>(static_cast<const char*>(lf) - scratch.get()) + 1;
        skipped += *got;
        at += *got;
        if (*got < want) break;
    }
    return skipped;
}

Producer produce(const LogSource& source) {
    if (const auto* t = std::get_if<TextSource>(&source)) {
        std::string_view text = t->text;
        return [text](Handoff& h) { return produce_text(text, h); };
    }
    std::string path = std::get<FileSource>(source).path;
    return [path](Handoff& h) { return produce_file(path, h); };
}

std::string repair_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        int step = normalize::utf8_step(s, i);
        if (step > 0) {
            out.append(s.substr(i, static_cast<std::size_t>(step)));
            i += static_cast<std::size_t>(step);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-step);
        }
    }
    return out;
}

bool valid_utf8(std::string_view text) {
    return is_valid_utf8(text);
}

bool Throttle::due() {
    auto now = std::chrono::steady_clock::now();
    if (last_ && (now < *last_ || now - *last_ < kProgressInterval)) return false;
    last_ = now;
    return true;
}

namespace detail {
void name_thread(const char* name) {
    char cut[16] = {};
    std::strncpy(cut, name, 15);
    ::pthread_setname_np(::pthread_self(), cut);
}
}  // namespace detail

}  // namespace vl::loganalyze::pipeline
