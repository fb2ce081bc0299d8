#include "core/loganalyze/pipeline.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.hpp"
#include "core/line_breaks.hpp"
#include "core/loganalyze/normalize.hpp"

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

bool Handoff::send(Chunk&& c, bool ends_line) {
    const std::uint64_t window = std::uint64_t{kLookAheadPerWorker} * run_.workers;
    while (seq_ >= run_.merged.load() + window) {
        if (run_.stopping()) return false;
        std::this_thread::sleep_for(kReaderBackOff);
    }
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
