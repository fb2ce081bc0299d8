/*
 * Walks a folder tree, searches the admitted files and hands batched results, progress and a final
 * summary to a sink as JSON events. One thread runs the walk; its visitors call search_file and
 * send records and errors into a queue, which search_files drains on the calling thread, so the
 * sink is called from there alone. search_file takes a file chunk by chunk or whole; both ways run
 * search_windows to fill a hit collector and finish_file to charge the hits to a budget that all
 * files share. The walk must have ended and been joined before the counters and the failure text
 * are read for the summary.
 */
#include "core/search/search.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_io.hpp"
#include "core/text/text.hpp"
#include "core/walk.hpp"

namespace vl::search {

namespace {

// Both the limit below which a file counts as small and the size an oversized buffer is cut back
// to.
constexpr std::size_t kSmallFile = 1024 * 1024;
constexpr std::size_t kOversizedBuffer = 8 * 1024 * 1024;
// The size a search window starts with; search_windows doubles it when it cannot move on.
constexpr std::size_t kWindow = 4 * 1024 * 1024;
constexpr std::size_t kMargin = 512 * 1024;
constexpr unsigned kCancelPollMatches = 1024;
constexpr std::size_t kBatchFiles = 256;
constexpr std::size_t kStoredErrors = 100;
// Also bounds how late a flush or a progress event can be when no message arrives, since the
// collecting loop checks its clocks after each wait.
constexpr auto kReceiveTimeout = std::chrono::milliseconds(20);
constexpr auto kFlushInterval = std::chrono::milliseconds(50);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Compared before adding, so the sum cannot wrap: UINT32_MAX - 1 plus 5 gives UINT32_MAX.
std::uint32_t sat_add32(std::uint32_t a, std::uint32_t b) {
    return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

// At the end of the text the answer is 1, so an empty match there moves the position to n + 1 and
// ends the loop in search_windows.
std::size_t char_len_at(std::string_view t, std::size_t i) {
    return i < t.size() ? utf8::seq_len(static_cast<unsigned char>(t[i])) : 1;
}

// Searches the text window by window and feeds every reported match to the collector.
// Returns false when the search was cancelled.
// `from`: no match starts before it (a character boundary). Unless `final`, the text is one
// chunk of a longer one and a match that starts at its very end belongs to the next chunk.
Result<bool> search_windows(const Shared& shared, std::string_view text, std::size_t from,
                            HitCollector& hits, bool final = true) {
    const std::size_t n = text.size();
    std::size_t p = from;
    std::size_t window = kWindow;
    auto [end, clean] = window_end(text, p, window);
    bool have_last = false;
    std::size_t last_end = 0;
    unsigned since_poll = 0;
    // In the final chunk p == n still gets a turn, because an empty match may sit at the very end
    // of the text.
    while (p < n || (final && p == n)) {
        const std::size_t h = std::min(end, n);
        // A match that ends near the cut could have come out longer or different with more text in
        // view, so it is believed only if it ends at least kMargin before the window's end. The
        // margin falls away when the window reaches the end of the text, or stops at a line end
        // while no match can cross one.
        const std::size_t margin = end >= n || (clean && shared.line_local) ? 0 : kMargin;
        std::optional<MatchRange> pending;
        // After an empty match at the window's end, p lies one character beyond it; the search is
        // then left out and the window moved first.
        if (end >= p) {
            auto r = shared.matcher.find_at(text.substr(0, h), p);
            if (!r) return fail(r.error());
            if (*r && !final && (**r).start >= n) break;
            if (*r) {
                MatchRange m = **r;
                if (m.end + margin > h) {
                    // Not reported yet: the window is moved or enlarged below and the match looked
                    // for again with more text behind it.
                    pending = m;
                } else if (m.start == m.end && have_last && m.start == last_end) {
                    // An empty match that touches the end of the one before is dropped. With `a*`
                    // on `ab`, 0-1 is reported, the empty match at 1 is passed over, and the empty
                    // one at 2 is reported.
                    p = m.start + char_len_at(text, m.start);
                    continue;
                } else {
                    hits.push(m.start, m.end);
                    // A text full of matches can stay in one window for long, so cancelling is
                    // polled here as well as at each change of window.
                    if (++since_poll == kCancelPollMatches) {
                        since_poll = 0;
                        if (shared.cancelled()) return false;
                    }
                    have_last = true;
                    last_end = m.end;
                    // An empty match must push p on, or it would be found again for ever. The step
                    // is a whole character, so p does not land inside a UTF-8 sequence.
                    p = m.start == m.end ? m.start + char_len_at(text, m.start) : m.end;
                    continue;
                }
            }
        }
        // Advance to the next window.
        if (end >= n) break;
        if (shared.cancelled()) return false;
        // The next window starts a margin before the old end, so the text near the cut is seen
        // again: an end at 4 MiB gives 3.5 MiB. A pending match that starts earlier pulls the
        // start back to its own.
        std::size_t b = end > margin ? end - margin : 0;
        b = utf8::floor_boundary(text, std::min(b, n));
        std::size_t s = pending ? std::min(b, pending->start) : b;
        // When the start cannot move beyond p, for instance because the pending match begins right
        // there, the window doubles instead. It grows until the match fits with its margin or the
        // window covers the rest of the text. Once p moves on, the size drops back to kWindow.
        if (s > p) {
            p = s;
            window = kWindow;
        } else if (p < end) {
            window = window > SIZE_MAX / 2 ? SIZE_MAX : window * 2;
        }
        std::tie(end, clean) = [&] {
            auto w = window_end(text, p, window);
            return std::pair{w.end, w.clean};
        }();
    }
    return true;
}

// Judged after escapes and line breaks are resolved, since an escape may stand for a line break
// and a lone CR becomes an LF. Regex mode always answers false, which also keeps it off the early
// test on raw text in search_file.
bool literal_has_no_lf(const FindInFilesRequest& r) {
    if (r.mode == FindInFilesMode::regex) return false;
    std::string lit = r.mode == FindInFilesMode::extended ? unescape_extended(r.search)
                                                          : normalize_newlines(r.search);
    return lit.find('\n') == std::string::npos;
}

}  // namespace

Shared::Shared(const FindInFilesRequest& r, const FileFilters& f, const Matcher& m,
               const CancelFlag& c)
    : request(r),
      filters(f),
      matcher(m),
      cancel(c),
      hit_budget(r.maxHits),
      current_folder(r.directory) {
    // Must be set before line_local, which takes this value over for the two literal modes: a
    // needle without LF cannot cross a line.
    literal_precheck = literal_has_no_lf(r);
    line_local = r.mode == FindInFilesMode::regex
                     ? regex_is_line_local(r.search, r.dotMatchesNewline)
                     : literal_precheck;
}

// Frees with the call that fits how the memory was obtained, so mapped_ and cap_ have to describe
// data_ exactly: munmap gets the rounded size that allocate stored. A second call does nothing, as
// data_ is null by then.
void ReadBuffer::release() {
    if (!data_) return;
    if (mapped_)
        ::munmap(data_, cap_);
    else
        delete[] data_;
    data_ = nullptr;
    cap_ = 0;
}

// The old block is freed before the new one is made, so the two never exist side by side and the
// contents are lost. grow_keeping saves what it needs beforehand.
void ReadBuffer::allocate(std::size_t cap) {
    release();
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    // Large sizes are rounded up to whole steps of 2 MiB, so 5 MiB becomes 6 MiB. If the mapping
    // fails, the rounded size is requested from new[] below.
    if (cap >= kHugePage) {
        // Faulting in a large buffer page by page costs more than reading into it: the kernel
        // populates it in one go. (Huge pages were tried: their compaction stalls for seconds.)
        cap = (cap + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<char*>(p);
            cap_ = cap;
            mapped_ = true;
            return;
        }
    }
    // Should new[] throw, release has already left the buffer empty, so its destructor or a later
    // call finds a consistent state.
    data_ = new char[cap];
    cap_ = cap;
    mapped_ = false;
}

// When the buffer has to grow, its contents and the pointers handed out before are gone. It never
// gets smaller here, and the first block holds at least 64 KiB, so a run of small files shares one
// allocation.
char* ReadBuffer::reserve(std::size_t n) {
    if (n > cap_ || !data_)
        allocate(std::max<std::size_t>(n, std::max<std::size_t>(cap_, 64 * 1024)));
    return data_;
}

// The first `keep` bytes survive the move through a temporary copy, because allocate frees the old
// block first. Callers must go on with the returned pointer, as the old one may no longer be
// valid.
char* ReadBuffer::grow_keeping(std::size_t n, std::size_t keep) {
    if (n <= cap_ && data_) return data_;
    std::string saved(data_, std::min(keep, cap_));
    allocate(n);
    std::memcpy(data_, saved.data(), saved.size());
    return data_;
}

// Keeps one large file from holding its memory for the rest of a walk: a 100 MiB buffer goes back
// to 1 MiB after a file that used less than that. Between the two limits nothing changes, so files
// of middling size do not cause constant reallocation.
void ReadBuffer::shrink_if_oversized(std::size_t used) {
    if (cap_ > kOversizedBuffer && used < kSmallFile) allocate(kSmallFile);
}

namespace {

// Takes the file's hits from the search-wide budget and builds its record.
std::optional<FindInFilesFile> finish_file(Shared& shared, HitCollector& hits,
                                           const std::string& path, std::string encoding_id) {
    hits.flush();
    if (hits.matches() == 0) return std::nullopt;
    auto& list = hits.hits();
    // When another thread changes the budget first, compare_exchange_weak reloads `old` and the
    // share is worked out anew. With 30 left and 50 hits, 30 are taken and the budget falls to 0;
    // taking no more than is there keeps the unsigned count from wrapping.
    std::size_t old = shared.hit_budget.load(std::memory_order_relaxed);
    std::size_t taken;
    do {
        taken = std::min(old, list.size());
    } while (!shared.hit_budget.compare_exchange_weak(old, old - taken));
    // `old` is now the budget this file really met, so the list is cut to it. The match count
    // comes from the collector and is not lowered with the list; a file that meets a budget of 0
    // still gets a record, with an empty list.
    if (list.size() > old) {
        list.resize(old);
        shared.truncated.store(true);
    } else if (hits.truncated()) {
        shared.truncated.store(true);
    }
    return FindInFilesFile{lossy_utf8(path), std::move(encoding_id), hits.matches(),
                           std::move(list)};
}

// CRLF and lone CR to LF in place; returns the new length.
std::size_t normalize_in_place(char* p, std::size_t n) {
    // The write position never passes the read position, so no byte is overwritten before it is
    // read. `a\r\nb\rc` goes from 6 bytes to 5 and becomes `a\nb\nc`.
    std::size_t w = 0;
    for (std::size_t r = 0; r < n; ++r) {
        if (p[r] == '\r') {
            p[w++] = '\n';
            if (r + 1 < n && p[r + 1] == '\n') ++r;
        } else {
            p[w++] = p[r];
        }
    }
    return w;
}

// Large UTF-8 files are read and searched in chunks that end at line breaks, so no buffer
// of the file's size is needed. Only for patterns that cannot cross a line break nor look at
// the subject's start; everything else, and any file that turns out not to be UTF-8, takes
// the whole-file road (`fallback`).

bool chunks_allowed(const Shared& shared, std::uint64_t size) {
    if (size < shared.chunk_from || !shared.line_local) return false;
    // A plain text search that may find too much: an escaped backslash followed by A counts as
    // well. Such a false alarm only sends the file down the whole-file road.
    const std::string& p = shared.matcher.pattern_text();
    return shared.matcher.is_literal() ||
           (p.find("\\A") == std::string::npos && p.find("\\G") == std::string::npos);
}

// With `fallback` set the file must be searched again as a whole. Neither flag and no file means
// that nothing matched or that the search was cancelled.
struct ChunkOutcome {
    bool fallback = false;
    bool binary = false;
    std::optional<FindInFilesFile> file;
};

// After not_utf8 or cancelled the collector holds only part of the hits, so the caller has to drop
// them.
enum class RangeEnd { done, not_utf8, cancelled };

// Searches [begin, end) of a file, which starts at a line start, chunk by chunk; `file_end`:
// it runs to the end of the file.
Result<RangeEnd> search_range(Shared& shared, int fd, std::uint64_t begin, std::uint64_t end,
                              bool file_end, const std::string& path, ReadBuffer& buffer,
                              HitCollector& hits, const std::atomic<bool>* halt = nullptr) {
    // The floor matters for progress: a chunk of 0 would stay 0 however often it is doubled below,
    // and the inner loop would never find a line end.
    const std::size_t chunk = std::max<std::size_t>(shared.chunk_size, 16);
    const std::size_t lookbehind = shared.matcher.lookbehind_bytes();
    char* buf = buffer.reserve(lookbehind + chunk);
    std::uint64_t off = begin;  // file offset of the next byte to search
    std::size_t ctx = 0;        // bytes of the previous chunk kept before the next
    while (off < end) {
        if (halt && halt->load(std::memory_order_relaxed)) return RangeEnd::cancelled;
        std::size_t want = chunk, len = 0;
        bool last = false;
        // Reads from `off` until the piece holds a line end or reaches the end of the range. Each
        // retry reads again from `off` with twice the size: with 16-byte chunks, a 40-byte line
        // takes tries of 16, 32 and 64 bytes.
        while (true) {
            const auto need = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - off));
            buf = buffer.grow_keeping(ctx + need, ctx);
            auto read = file_io::read_at(fd, buf + ctx, need, off, path);
            if (!read) return fail(read.error());
            const std::size_t n = *read;
            if (n < need) end = off + n;  // the file shrank meanwhile
            last = off + n >= end;
            const void* lf = n ? ::memrchr(buf + ctx, '\n', n) : nullptr;
            if (last || lf) {
                // Bytes after the last LF are left for the next round. With 3 bytes of context and
                // the LF at buffer index 10, the new part is 10 + 1 - 3 = 8 bytes long.
                len = last ? n
                           : static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1 - ctx;
                break;
            }
            want = want > SIZE_MAX / 2 ? SIZE_MAX : want * 2;  // a line longer than a chunk
        }
        // A cut after an LF cannot split a UTF-8 sequence, so a failure here means malformed bytes
        // and not an unlucky border.
        if (!encoding::valid_utf8(std::string_view(buf + ctx, len))) return RangeEnd::not_utf8;
        // Taken before line breaks are rewritten: `off` counts bytes of the file, and a CRLF
        // turned into LF makes `len` smaller than what was read.
        const std::uint64_t raw_len = len;
        if (std::memchr(buf + ctx, '\r', len)) len = normalize_in_place(buf + ctx, len);
        std::string_view subject(buf, ctx + len);
        // Has to precede the search, because the matches pushed next are offsets into this
        // subject, kept context included.
        hits.rebase(subject, ctx);
        auto r = search_windows(shared, subject, ctx, hits, last && file_end);
        if (!r) return fail(r.error());
        if (!*r || shared.cancelled()) return RangeEnd::cancelled;
        // Called while the subject is still intact; the memmove below overwrites it.
        hits.end_chunk();
        off += raw_len;
        if (last) break;
        // Keeps the last `lookbehind` bytes as context for the next chunk, less any continuation
        // bytes at the front, so the next subject starts with a whole character. If 4 bytes are
        // wanted and the cut falls on the second byte of a two-byte character, 3 stay.
        std::size_t keep_from = subject.size() - std::min(lookbehind, subject.size());
        while (keep_from < subject.size() &&
               (static_cast<unsigned char>(subject[keep_from]) & 0xC0) == 0x80)
            ++keep_from;
        ctx = subject.size() - keep_from;
        std::memmove(buf, buf + keep_from, ctx);
    }
    return RangeEnd::done;
}

// `n` + 1 offsets from `begin` to `end`: the starts of about equal stretches, each the start of
// a line, and the end. Stretches that would be empty are left out.
Result<std::vector<std::uint64_t>> line_start_bounds(int fd, std::uint64_t begin, std::uint64_t end,
                                                     std::size_t n, const std::string& path) {
    std::vector<std::uint64_t> bounds{begin};
    char probe[64 * 1024];
    for (std::size_t i = 1; i < n; ++i) {
        // A long line can carry the last bound past this target, so the scan never starts before
        // that bound. With 1000 bytes in 4 parts the targets are 250, 500 and 750; if the first
        // bound lands on 600, the second scan starts at 600 and not at 500.
        std::uint64_t at = std::max(bounds.back(), begin + (end - begin) / n * i);
        // The line start after the first LF at or after `at`.
        std::uint64_t start = end;
        while (at < end) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof probe, end - at));
            auto got = file_io::read_at(fd, probe, want, at, path);
            if (!got) return fail(got.error());
            if (*got == 0) break;
            if (const void* lf = std::memchr(probe, '\n', *got)) {
                start = at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - probe) + 1;
                break;
            }
            at += *got;
        }
        // No line starts between this target and the end, so later targets would find none either
        // and the rest stays one stretch.
        if (start >= end) break;
        if (start > bounds.back()) bounds.push_back(start);
    }
    bounds.push_back(end);
    return bounds;
}

// Takes the encoding from the first chunk alone, then searches on this thread or in several
// segments at once. Any sign that this verdict does not hold for the rest ends in `fallback`, and
// the hits found so far are dropped.
Result<ChunkOutcome> search_in_chunks(Shared& shared, int fd, std::uint64_t size,
                                      const std::string& path, ReadBuffer& buffer) {
    const std::size_t chunk = std::max<std::size_t>(shared.chunk_size, 16);
    // What the pattern may look at before a chunk's first match is kept from the chunk before.
    const std::size_t lookbehind = shared.matcher.lookbehind_bytes();
    char* buf = buffer.reserve(lookbehind + chunk);
    const std::size_t first_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk));
    auto got = file_io::read_at(fd, buf, first_len, 0, path);
    if (!got) return fail(got.error());
    // The file is shorter than its reported size, on which the parity test and the segment borders
    // below depend.
    if (*got < first_len) return ChunkOutcome{true, false, {}};
    // The verdict of the whole file follows from its start while that start has the file's
    // parity (the UTF-16 test needs it), as long as the rest is valid UTF-8 too.
    std::size_t probe = first_len - ((first_len % 2) != (size % 2) ? 1 : 0);
    const auto det = encoding::detect(std::string_view(buf, probe), shared.request.detect);
    if (det.binary) {
        shared.binary.fetch_add(1, std::memory_order_relaxed);
        return ChunkOutcome{false, true, {}};
    }
    if (det.encoding.kind() != encoding::Kind::utf8) return ChunkOutcome{true, false, {}};

    // Only a snapshot that limits what is collected, and each segment gets the full figure. Other
    // files may draw on the budget meanwhile, so finish_file settles the real share.
    const std::size_t budget = shared.hit_budget.load(std::memory_order_relaxed);
    HitCollector hits({}, budget);
    const std::uint64_t begin = det.bomLength;
    // Segments need no look-behind across their borders: each starts at a line start, as
    // chunks do.
    const std::size_t segments = size >= shared.parallel_from && lookbehind == 0
                                     ? std::max<std::size_t>(shared.segments, 1)
                                     : 1;
    if (segments == 1) {
        auto r = search_range(shared, fd, begin, size, true, path, buffer, hits);
        if (!r) return fail(r.error());
        if (*r == RangeEnd::not_utf8) return ChunkOutcome{true, false, {}};
        if (*r == RangeEnd::cancelled) return ChunkOutcome{};
    } else {
        auto bounds = line_start_bounds(fd, begin, size, segments, path);
        if (!bounds) return fail(bounds.error());
        const std::size_t n = bounds->size() - 1;
        std::vector<HitCollector> part(n, HitCollector({}, budget));
        std::vector<Result<RangeEnd>> ends(n, RangeEnd::done);
        std::atomic<bool> halt{false};  // one segment's verdict settles the file
        // Each call writes only its own slots of `ends` and `part`, so no lock is needed; the
        // results are read after the joins.
        auto work = [&](std::size_t i, ReadBuffer& own) {
            ends[i] = search_range(shared, fd, (*bounds)[i], (*bounds)[i + 1], i + 1 == n, path,
                                   own, part[i], &halt);
            if (!ends[i] || *ends[i] != RangeEnd::done) halt = true;
        };
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < n; ++i) {
            try {
                threads.emplace_back([&work, i] {
                    ReadBuffer own;
                    work(i, own);
                });
            } catch (const std::system_error&) {
                ReadBuffer own;  // no thread to spare: this one searches the segment too
                work(i, own);
            }
        }
        // The calling thread takes the first segment with the buffer it already has, so n segments
        // need at most n - 1 extra threads.
        work(0, buffer);
        for (auto& t : threads) t.join();
        // Not UTF-8 anywhere sends the whole file another way; then errors; then a stop.
        auto any = [&](RangeEnd e) {
            return std::any_of(ends.begin(), ends.end(),
                               [e](const auto& r) { return r && *r == e; });
        };
        // A segment that meets bad bytes or an error sets `halt`, and the others may then come
        // back as cancelled. Testing for cancelled first would hide the real cause.
        if (any(RangeEnd::not_utf8)) return ChunkOutcome{true, false, {}};
        for (const auto& r : ends)
            if (!r) return fail(r.error());
        if (any(RangeEnd::cancelled)) return ChunkOutcome{};
        hits = std::move(part[0]);
        // Joined in file order, whichever segment finished first.
        for (std::size_t i = 1; i < n; ++i) hits.append(std::move(part[i]));
    }
    return ChunkOutcome{false, false, finish_file(shared, hits, path, det.encoding.id())};
}

}  // namespace

// An empty result stands for every end that is not an error: no match, binary, too large, not a
// regular file or cancelled. A failure concerns this one file, and the visitor reports it and goes
// on.
Result<std::optional<FindInFilesFile>> search_file(Shared& shared, const std::string& path,
                                                   ReadBuffer& buffer) {
    // Non-blocking, so a file swapped for a FIFO since the walk saw it cannot hang us.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail_errno(errno, path);
    // Asked of the open descriptor and not of the path, so type and size belong to the very file
    // that is read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno(errno, path);
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > shared.request.maxFileSize) {
        shared.skipped.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    // A reported size of 0 may be untrue, as explained below, so such files take the whole-file
    // road.
    if (size > 0 && chunks_allowed(shared, size)) {
        auto r = search_in_chunks(shared, fd.get(), size, path, buffer);
        if (!r) return fail(r.error());
        if (!r->fallback) {
            if (r->binary) return std::nullopt;
            // Counted here only when the chunks settled the file; after a fallback the count is
            // raised further down, so no file counts twice.
            shared.files_searched.fetch_add(1, std::memory_order_relaxed);
            return std::move(r->file);
        }
    }
    // Read, never mapped: a mapping of a file that another program truncates kills the
    // process with SIGBUS.
    std::string_view bytes;
    std::size_t read_size = 0;
    if (size == 0) {
        // Files such as /proc/cpuinfo report 0 bytes and still hold text: read to their end,
        // within the same limit.
        auto all = file_io::read_fd(fd.get(), path, 0, shared.request.maxFileSize);
        if (!all && all.error().code == ErrorCode::tooLarge) {
            shared.skipped.fetch_add(1, std::memory_order_relaxed);
            return std::nullopt;
        }
        if (!all) return fail(all.error());
        char* data = buffer.reserve(all->size());
        if (!all->empty()) std::memcpy(data, all->data(), all->size());
        bytes = std::string_view(data, all->size());
    } else {
        char* data = buffer.reserve(static_cast<std::size_t>(size));
        auto got = file_io::read_at(fd.get(), data, static_cast<std::size_t>(size), 0, path);
        if (!got) return fail(got.error());
        bytes = std::string_view(data, *got);
    }
    // Noted before the byte order mark is cut off, since the shrink test goes by what was read
    // into the buffer.
    read_size = bytes.size();
    fd.reset();

    const auto det = encoding::detect(bytes, shared.request.detect);
    if (det.binary) {
        shared.binary.fetch_add(1, std::memory_order_relaxed);
        buffer.shrink_if_oversized(bytes.size());
        return std::nullopt;
    }
    shared.files_searched.fetch_add(1, std::memory_order_relaxed);
    bytes.remove_prefix(det.bomLength);

    // `text` views either the read buffer or this string, so both have to stay in place while the
    // search runs.
    std::string owned;
    std::string_view text = bytes;
    if (det.encoding.kind() == encoding::Kind::utf8) {
        // Detection already validated BOM-less UTF-8 and ASCII.
        bool valid = det.source == encoding::DetectSource::utf8 ||
                     det.source == encoding::DetectSource::ascii || encoding::valid_utf8(bytes);
        if (!valid) {
            owned = encoding::decode(bytes, det.encoding).text;
            text = owned;
        }
    } else {
        owned = encoding::decode(bytes, det.encoding).text;
        text = owned;
    }
    if (shared.cancelled()) return std::nullopt;

    // A literal without LF matches the raw text exactly where it matches the normalised one,
    // so a file that cannot match is passed over before its line breaks are touched.
    std::size_t first_match = 0;  // no match starts before it
    if (shared.literal_precheck) {
        bool none = !shared.matcher.may_match(text);
        if (!none) {
            auto r = shared.matcher.find_at(text, 0);
            if (!r) return fail(r.error());
            none = !r->has_value();
            // Handed to search_windows as its starting point, so the front of the text is not
            // scanned a second time.
            if (!none) first_match = (**r).start;
        }
        if (none) {
            buffer.shrink_if_oversized(read_size);
            return std::nullopt;
        }
    }
    if (std::memchr(text.data(), '\r', text.size())) {
        first_match = 0;  // offsets change with the line breaks
        // Text that already lives in `owned` is rewritten in place; text in the read buffer is
        // copied into `owned` on the way. In both cases `text` has to be set again, because the
        // length may have changed.
        if (owned.empty() || text.data() != owned.data()) {
            owned = eol::normalize_to_lf(text);
        } else {
            eol::normalize_to_lf_in_place(owned);
        }
        text = owned;
    }
    // Patterns that may involve an LF are tested only now, since the text they require could
    // contain an LF that raw CRLF or CR line breaks would not show.
    if (!shared.literal_precheck && !shared.matcher.may_match(text)) {
        buffer.shrink_if_oversized(read_size);
        return std::nullopt;
    }

    HitCollector hits(text, shared.hit_budget.load(std::memory_order_relaxed));
    auto finished = search_windows(shared, text, first_match, hits);
    if (!finished) return fail(finished.error());
    buffer.shrink_if_oversized(read_size);
    // A cancelled search gives no record at all, not a partial one.
    if (!*finished) return std::nullopt;
    return finish_file(shared, hits, path, det.encoding.id());
}

// Between 1 and 16 threads, or 4 when the system cannot tell how many processors are online.
unsigned search_threads() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n <= 0) return 4;
    return static_cast<unsigned>(std::min<long>(n, 16));
}

namespace {

using Msg = std::variant<FindInFilesFile, FindInFilesError>;

// Unbounded: a walker never waits for the collector.
class MsgQueue {
  public:
    void send(Msg m) {
        {
            std::lock_guard lock(mu_);
            items_.push_back(std::move(m));
        }
        // Signalled after the lock is released, so the woken receiver does not run straight into a
        // held mutex.
        cv_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    enum class Got { message, timeout, closed };
    Got receive(Msg& out, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; }))
            return Got::timeout;
        // Closing is reported only once the queue is empty, so messages sent before close() are
        // still delivered.
        if (items_.empty()) return Got::closed;
        out = std::move(items_.front());
        items_.pop_front();
        return Got::message;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Msg> items_;
    bool closed_ = false;
};

// Searches each regular file the walk offers and passes the outcome to the queue. The buffer is
// reused from file to file without a lock, so one visitor must not serve two threads at once;
// everything else it holds is shared with the other visitors.
class SearchVisitor : public walk::Visitor {
  public:
    SearchVisitor(Shared& shared, MsgQueue& queue, std::atomic<bool>& failed, std::string& failure,
                  std::mutex& failure_mu)
        : shared_(shared),
          queue_(queue),
          failed_(failed),
          failure_(failure),
          failure_mu_(failure_mu) {}

    walk::Next visit(const walk::Entry& e) override {
        if (shared_.cancelled()) return walk::Next::quit;
        bool regular = e.type == walk::EntryType::file ||
                       (e.type == walk::EntryType::symlink && e.target == walk::EntryType::file);
        if (!regular) return walk::Next::go_on;
        if (!shared_.filters.admits_file(e.name)) return walk::Next::go_on;
        // Cuts off the name and the slash before it: `/src/a.c` has 8 characters, less 3 and 1
        // leaves `/src`.
        note_folder(e.path.substr(0, e.path.size() - e.name.size() - 1));
        try {
            std::string path(e.path);
            auto r = search_file(shared_, path, buffer_);
            if (!r)
                queue_.send(FindInFilesError{lossy_utf8(path), r.error().message});
            else if (*r)
                queue_.send(std::move(**r));
        } catch (const std::exception& ex) {
            // An exception stops the whole walk, unlike an error result, which is only queued. The
            // exchange lets just the first exception store its text, which search_files returns
            // after the join.
            std::lock_guard lock(failure_mu_);
            if (!failed_.exchange(true)) failure_ = ex.what();
            return walk::Next::quit;
        }
        return shared_.cancelled() ? walk::Next::quit : walk::Next::go_on;
    }

    void error(std::string_view path, int errnum) override {
        // The first field, which carries the path when a file fails, stays empty for errors of the
        // walk itself; the path goes into the message.
        queue_.send(FindInFilesError{"", lossy_utf8(path) + ": " + VlError::io(errnum).message});
    }

  private:
    void note_folder(std::string_view folder) {
        // The folder only feeds the progress event, so a visitor that finds the lock taken skips
        // the update and does not wait.
        std::unique_lock lock(shared_.current_mu, std::try_to_lock);
        if (!lock.owns_lock() || shared_.current_folder == folder) return;
        shared_.current_folder = lossy_utf8(folder);
    }

    Shared& shared_;
    MsgQueue& queue_;
    std::atomic<bool>& failed_;
    std::string& failure_;
    std::mutex& failure_mu_;
    ReadBuffer buffer_;
};

// Empty parts are left out, so `/a//b/` gives `a` and `b`, and so are parts that are not valid
// UTF-8. The views point into `rel` and must not outlive it.
std::vector<std::string_view> components(std::string_view rel) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the last character, so that the final part is closed without a slash
    // after it.
    for (std::size_t i = 0; i <= rel.size(); ++i) {
        if (i == rel.size() || rel[i] == '/') {
            auto chunk = rel.substr(start, i - start);
            if (!chunk.empty() && is_valid_utf8(chunk)) out.push_back(chunk);
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

// Blank or missing folders and patterns that do not compile are refused before the walker starts,
// so these errors come back without a single event sent.
Result<FindInFilesSummary> search_files(const FindInFilesRequest& request, const CancelFlag& cancel,
                                        const EventSink& sink) {
    // The trimmed copy serves only to detect a blank folder name; the walk gets the name as given,
    // because a real folder may begin or end with a space.
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    std::string_view dir = request.directory;
    while (!dir.empty() && is_space(dir.front())) dir.remove_prefix(1);
    while (!dir.empty() && is_space(dir.back())) dir.remove_suffix(1);
    if (dir.empty()) return fail(VlError::invalid_input("no folder to search in"));
    struct stat st {};
    if (::stat(request.directory.c_str(), &st) != 0) return fail_errno(errno, request.directory);
    if (!S_ISDIR(st.st_mode))
        return fail(ErrorCode::invalidInput, "not a folder", request.directory);
    auto matcher = Matcher::compile(request.search, request.mode, request.matchCase,
                                    request.wholeWord, request.dotMatchesNewline);
    if (!matcher) return fail(matcher.error());
    const FileFilters filters = FileFilters::parse(request.filters);
    Shared shared(request, filters, *matcher, cancel);

    walk::Options options;
    options.roots = {request.directory};
    options.threads = search_threads();
    options.max_depth = request.inSubfolders ? 0 : 1;
    // Hidden entries are let in here because inHiddenFolders concerns folders alone. The filter
    // below turns those away, while a file such as `.env` still reaches the visitor.
    options.include_hidden = true;
    options.ignore_files = request.respectGitignore;
    options.dot_ignore_files = false;
    options.filter = [&](const walk::Entry& e) {
        if (e.type != walk::EntryType::dir) return true;
        // `.` and `..` begin with a dot too but are not hidden folders; without the exception a
        // search rooted there could be refused by its own name.
        if (!request.inHiddenFolders && e.name.starts_with('.') && e.name != "." && e.name != "..")
            return false;
        if (request.respectGitignore && e.name == ".git") return false;
        if (filters.has_folder_rules() && filters.excludes_dir(components(e.rel))) return false;
        return true;
    };

    MsgQueue queue;
    std::atomic<bool> failed{false};
    std::string failure;
    std::mutex failure_mu;
    // The queue is closed after the walk has ended, also when the walk throws a standard
    // exception. Without that close the loop below would wait for ever.
    std::thread walker([&] {
        try {
            walk::run(options, [&] {
                return std::make_unique<SearchVisitor>(shared, queue, failed, failure, failure_mu);
            });
        } catch (const std::exception& ex) {
            std::lock_guard lock(failure_mu);
            if (!failed.exchange(true)) failure = ex.what();
        }
        queue.close();
    });

    using Clock = std::chrono::steady_clock;
    FindInFilesSummary summary;
    std::vector<FindInFilesFile> batch;
    auto last_flush = Clock::now(), last_progress = last_flush;
    auto send_batch = [&] {
        sink(files_event_json(batch));
        batch.clear();
        last_flush = Clock::now();
    };
    Msg msg;
    while (true) {
        auto got = queue.receive(msg, kReceiveTimeout);
        if (got == MsgQueue::Got::closed) break;
        if (got == MsgQueue::Got::message) {
            if (auto* err = std::get_if<FindInFilesError>(&msg)) {
                summary.errorCount = sat_add32(summary.errorCount, 1);
                // Only the first 100 messages are kept, while the count above goes on, so
                // errorCount can be larger than the list.
                if (summary.errors.size() < kStoredErrors)
                    summary.errors.push_back(std::move(*err));
            } else {
                auto& file = std::get<FindInFilesFile>(msg);
                summary.filesMatched = sat_add32(summary.filesMatched, 1);
                summary.matches = sat_add32(summary.matches, file.matches);
                batch.push_back(std::move(file));
                if (batch.size() >= kBatchFiles) send_batch();
            }
        }
        // The clocks are checked after messages as well as after timeouts, so neither a steady
        // stream of results nor a quiet spell holds back a flush or a progress event.
        auto now = Clock::now();
        if (!batch.empty() && now - last_flush >= kFlushInterval) send_batch();
        if (now - last_progress >= kProgressInterval) {
            std::string current;
            {
                // The name is copied under the lock and the sink called after it is released, so a
                // slow sink does not keep visitors from updating the folder.
                std::lock_guard lock(shared.current_mu);
                current = shared.current_folder;
            }
            sink(progress_event_json(shared.files_searched.load(), current));
            last_progress = now;
        }
    }
    if (!batch.empty()) send_batch();
    // After the join no visitor runs any more, so the failure text can be read without its mutex
    // and the counters are final.
    walker.join();
    // On this way out no done event is sent, although batches and progress may already have gone
    // to the sink.
    if (failed.load()) return fail(ErrorCode::internal, failure);
    summary.filesSearched = shared.files_searched.load();
    summary.skipped = shared.skipped.load();
    summary.binary = shared.binary.load();
    summary.truncated = shared.truncated.load();
    // Read at the very end, so a cancel that arrives after the last file was searched still marks
    // the summary as cancelled.
    summary.cancelled = cancel->load();
    sink(done_event_json(summary));
    return summary;
}

}  // namespace vl::search
