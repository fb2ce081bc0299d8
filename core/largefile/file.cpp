/*
 * Opens large text files, counts their line breaks on a background thread and serves lines by
 * number or from the end while the count still runs. open samples the head for encoding and line
 * ending, then starts the indexer, which commits chunk after chunk into a Shared guarded by its
 * mutex and reports to a sink. Reads copy what they need from Shared under that mutex, release it,
 * then read and decode on their own. refresh reopens the path and either carries the index on
 * after growth or restarts it under a new generation, which makes the indexer drop a chunk read
 * before the restart.
 */
#include "core/largefile/file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/largefile/index.hpp"

namespace vl::largefile {

namespace {

constexpr std::uint64_t kSampleBytes = 65536;
// The first commit covers only this much so that a first Progress goes out early; run_indexer then
// switches to kChunk, which means fewer commits under the mutex.
constexpr std::uint64_t kFirstChunk = 256 * 1024;
constexpr std::uint64_t kChunk = 8 * 1024 * 1024;
constexpr std::uint64_t kReadStep = 256 * 1024;
// Reader::bytes reads ahead up to this far from the asked offset, so a run of short lines costs
// one read. line_text also uses it as the longest rest of a UTF-8 line it counts exactly.
constexpr std::uint64_t kReaderWindow = 1 << 20;
constexpr std::uint64_t kStep = 256 * 1024;
constexpr auto kIndexProgressInterval = std::chrono::milliseconds(100);
constexpr std::uint64_t kBackWindow = 64 * 1024;
// How far before the end a tail read looks for line starts; a line longer than this has no
// known start until the index reaches it.
constexpr std::uint64_t kMaxTailScan = 64 * 1024 * 1024;

// Every encoding other than the two UTF-16 forms is scanned byte by byte for CR and LF.
BreakKind kind_of(encoding::TextEncoding enc) {
    switch (enc.kind()) {
        case encoding::Kind::utf16le:
            return BreakKind::utf16le;
        case encoding::Kind::utf16be:
            return BreakKind::utf16be;
        default:
            return BreakKind::bytes;
    }
}

std::uint8_t bom_length(std::string_view sample, encoding::TextEncoding enc) {
    auto starts = [&](std::string_view bom) { return sample.starts_with(bom); };
    switch (enc.kind()) {
        case encoding::Kind::utf8:
            return starts("\xEF\xBB\xBF") ? 3 : 0;
        case encoding::Kind::utf16le:
            return starts("\xFF\xFE") ? 2 : 0;
        case encoding::Kind::utf16be:
            return starts("\xFE\xFF") ? 2 : 0;
        default:
            return 0;
    }
}

// A sample cut inside a UTF-8 sequence would read as invalid; drop the cut sequence only.
void drop_cut_sequence(std::string& sample) {
    // Input that is still invalid without its last sequence is left whole, so detection sees the
    // bytes of other encodings unchanged.
    if (encoding::valid_utf8(sample)) return;
    std::size_t n = sample.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(sample[n - back]);
        // Continuation bytes are stepped over to reach the lead byte, at most three back. A sample
        // ending in E2 82 finds E2 at back = 2; it needs 3 bytes and has 2, so both go.
        if ((c & 0xC0) == 0x80) continue;
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back && encoding::valid_utf8(std::string_view(sample).substr(0, n - back)))
            sample.resize(n - back);
        return;
    }
}

// When fstat fails, the recorded size stands in so that info can still answer.
FileStat stat_of(const UniqueFd& fd, std::uint64_t recorded) {
    struct ::stat st {};
    if (::fstat(fd.get(), &st) != 0) return FileStat{recorded, 0, true, false};
    return file_io::stat_from(st);
}

// Fails only if the file is now shorter than the recorded size. A longer one passes, since reads
// stay within the recorded size until refresh raises it.
Status check_length(const UniqueFd& fd, std::uint64_t size, const std::string& path) {
    struct ::stat st {};
    if (::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < size)
        return fail(truncated(path));
    return {};
}

// In these encodings one character can take several bytes, so a byte count is only an estimate of
// the characters cut off. line_text uses this to set moreApprox.
bool legacy_multibyte(const encoding::TextEncoding& enc) {
    static const std::set<std::string, std::less<>> ids = {
        "gbk", "gb18030", "big5", "euc-jp", "iso-2022-jp", "shift_jis", "euc-kr"};
    return enc.kind() == encoding::Kind::whatwg && ids.contains(enc.id());
}

}  // namespace

// State shared by a LargeFile and its indexer thread. The thread holds its own shared_ptr to it,
// so it outlives the LargeFile if a chunk is still being read. Everything below mu is read and
// changed by both sides.
struct Shared {
    // Set in open before the indexer starts and only read afterwards, which is why it is read
    // without mu.
    Layout layout;
    // Atomic, so that close and the destructor can set it without waiting for mu; the indexer
    // looks at it before each chunk.
    std::atomic<bool> closed{false};

    std::mutex mu;
    std::vector<Checkpoint> checkpoints;
    // The last bytes before indexed_end, at most kTailBytes. refresh compares them with the file
    // to tell an append from a rewrite.
    std::string tail;
    std::uint64_t breaks = 0;
    std::uint64_t indexed_end = 0;
    // The indexed part ends in a CR that is already counted. If an LF turns up at indexed_end, it
    // belongs to that break and must not count again.
    bool pending_cr = false;
    bool done = false;
    bool failed = false;
    SharedFd fd;
    std::uint64_t size = 0;
    // Raised by refresh at each restart. The indexer notes it before reading a chunk and commits
    // only if it is unchanged.
    std::uint64_t generation = 0;
    // Goes up with each snapshot, so a receiver can order Progress values that reach it by
    // different ways, from the sink or as a call's result.
    std::uint64_t seq = 0;
    ProgressSink sink;
    // True from spawn_indexer until the thread gives up its work, so that at most one indexer is
    // started at a time. Changed under mu.
    bool running = false;

    // Under mu.
    Progress snapshot() { return Progress{breaks + 1, indexed_end, size, done, generation, ++seq}; }
    void restart_index() {
        checkpoints.assign(1, Checkpoint{0, layout.data_start});
        tail.clear();
        breaks = 0;
        indexed_end = layout.data_start;
        pending_cr = done = failed = false;
    }
    // Under mu; releases it.
    void finish(std::unique_lock<std::mutex>& lock) {
        // Cleared under the same lock as the check that found no more work. A refresh that comes
        // earlier has its new size seen by that check; one that comes later finds running false
        // and starts a new thread.
        running = false;
        Progress p = snapshot();
        ProgressSink s = sink;
        // The sink is copied and called without mu, because a sink that calls back into info or
        // refresh would otherwise lock the same mutex twice and hang.
        lock.unlock();
        if (s) s(p);
    }
    static void spawn_indexer(const std::shared_ptr<Shared>& self);
    void run_indexer(const std::shared_ptr<Shared>& self);
};

void Shared::spawn_indexer(const std::shared_ptr<Shared>& self) {
    // Call with mu held. Doing nothing while a thread runs is enough: its loop reads size and
    // generation afresh before each chunk and so picks up what refresh has changed.
    if (self->running || self->closed.load()) return;
    self->running = true;
    try {
        // The lambda copies the shared_ptr, which keeps the state alive for the detached thread.
        std::thread([self] {
            // Linux thread names hold 15 characters at most.
            pthread_setname_np(pthread_self(), "vl-lf-index");
            self->run_indexer(self);
        }).detach();
    } catch (const std::system_error&) {
        self->running = false;  // the next refresh tries again
    }
}

// Each round copies its starting point under mu, reads and scans one chunk without it, then locks
// again to commit. Readers are thus not held up by the disk. It ends when the file is closed, when
// the index has reached size, or on a read error.
void Shared::run_indexer(const std::shared_ptr<Shared>&) {
    std::uint64_t chunk = kFirstChunk;
    bool first_commit = true;
    auto last_sent = std::chrono::steady_clock::now();
    std::string buf;
    const unsigned K = layout.lookahead();
    const unsigned unit = layout.unit();
    for (;;) {
        std::unique_lock lock(mu);
        // A closed file ends the thread without a last Progress.
        if (closed.load()) {
            running = false;
            return;
        }
        if (indexed_end >= size) {
            done = true;
            finish(lock);
            return;
        }
        // With an index at 0 in a file of 1 MiB, the first round covers 0 to 256 KiB; the next may
        // take 8 MiB and is cut to the remaining 768 KiB.
        const std::uint64_t t = indexed_end, L = size, g = generation;
        ChunkWalk walk;
        // The walk goes on from the committed count, so walk.breaks is the total for the file and
        // can be stored as it is on commit.
        walk.breaks = breaks;
        walk.last_checkpoint = checkpoints.back().offset;
        const bool p = pending_cr;
        // This copy keeps the descriptor open for the whole chunk even if refresh puts another in
        // its place meanwhile.
        SharedFd file = fd;
        lock.unlock();

        const std::uint64_t N = std::min(L, t + chunk);
        // The chunk is read in steps small enough to stay in the processor's cache between
        // the read and the scan; it is still committed as one.
        ::posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        bool read_failed = false, began_with_lf = false;
        std::string new_tail = tail;
        std::uint64_t at = t;
        while (at < N) {
            const std::uint64_t step_end = std::min(N, at + kReadStep);
            // Reads lookahead bytes past the step, though not past the size seen at the start of
            // the round, so a break at the step's edge can be judged with what follows it.
            if (!read_range(file->get(), layout.path, at, std::min(L, step_end + K), buf)) {
                read_failed = true;
                break;
            }
            std::size_t from = 0;
            // Only the very start of the chunk can complete the CR left by the last commit. The LF
            // is skipped by the scan but still lies within the indexed range.
            if (at == t && p && is_break_unit(buf, 0, layout.kind, '\n')) {
                began_with_lf = true;
                from = unit;
            }
            walk.end = step_end;
            index_chunk(buf, from, step_end - at, at, layout, walk);
            // The length comes from walk.end and not from step_end, because index_chunk may move
            // the end. The bytes read beyond it stay out of the tail and are read again by the
            // next step.
            const std::size_t len = walk.end - at;
            const std::size_t keep = std::min<std::size_t>(len, kTailBytes);
            new_tail.append(buf, len - keep, keep);
            // Steps may be shorter than the tail, so new bytes are appended and the oldest
            // dropped; the result is again the bytes just before walk.end.
            if (new_tail.size() > kTailBytes) new_tail.erase(0, new_tail.size() - kTailBytes);
            at = walk.end;
        }
        if (read_failed) {
            lock.lock();
            if (generation == g) done = failed = true;
            finish(lock);
            return;
        }

        lock.lock();
        // refresh restarted the index while the chunk was being read. Its counts belong to the old
        // content, so nothing is stored and the next round starts from the reset state.
        if (generation != g) {
            lock.unlock();
            continue;
        }
        if (began_with_lf) {
            pending_cr = false;
            if (checkpoints.back().offset == t && checkpoints.back().line != 0)
                checkpoints.back().offset = t + unit;
        }
        checkpoints.insert(checkpoints.end(), walk.noted.begin(), walk.noted.end());
        breaks = walk.breaks;
        indexed_end = walk.end;
        pending_cr = walk.pending_cr;
        tail = std::move(new_tail);
        chunk = kChunk;
        auto now = std::chrono::steady_clock::now();
        // The first commit is reported at once, later ones at most every 100 ms. The commit that
        // reaches size is not reported here, since the next round sends the final Progress through
        // finish.
        if (indexed_end < size && (first_commit || now - last_sent >= kIndexProgressInterval)) {
            first_commit = false;
            last_sent = now;
            Progress snap = snapshot();
            ProgressSink s = sink;
            lock.unlock();
            if (s) s(snap);
        }
        first_commit = false;
    }
}

nlohmann::ordered_json Progress::to_json() const {
    return {{"lines", lines}, {"bytes", bytes},           {"size", size},
            {"done", done},   {"generation", generation}, {"seq", seq}};
}

// A null options value, or a null member, counts as absent and leaves the default. Other wrong
// types are refused with an error.
Result<OpenOptions> OpenOptions::from_json(const nlohmann::json& j) {
    OpenOptions o;
    if (j.is_null()) return o;
    if (!j.is_object()) return fail(VlError::invalid_input("options: expected an object"));
    if (auto it = j.find("encoding"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return fail(VlError::invalid_input("options.encoding: expected a string"));
        o.encoding = it->get<std::string>();
    }
    if (auto it = j.find("detect"); it != j.end() && !it->is_null()) {
        auto d = encoding::DetectOptions::from_json(*it);
        if (!d) return fail(d.error());
        o.detect = std::move(*d);
    }
    return o;
}

nlohmann::ordered_json Info::to_json() const {
    nlohmann::ordered_json st;
    st["size"] = stat.size;
    st["mtimeMs"] = stat.mtimeMs;
    st["readonly"] = stat.readonly;
    if (stat.isDir) st["isDir"] = true;
    return {{"id", id},
            {"path", path},
            {"size", size},
            {"encoding", encoding},
            {"bom", bom},
            {"eol", eol::eol_name(eol)},
            {"detectedBy", encoding::detect_source_name(detectedBy)},
            {"binary", binary},
            {"stat", st}};
}

static nlohmann::ordered_json lines_json(const std::vector<LineText>& lines) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& l : lines)
        list.push_back({{"text", l.text}, {"more", l.more}, {"moreApprox", l.moreApprox}});
    return list;
}

nlohmann::ordered_json Lines::to_json() const {
    return {{"start", start}, {"lines", lines_json(lines)}, {"progress", progress.to_json()}};
}

// start is written as null when the number of the first line is not known.
nlohmann::ordered_json TailLines::to_json() const {
    nlohmann::ordered_json first = start ? nlohmann::ordered_json(*start) : nullptr;
    return {{"start", first}, {"lines", lines_json(lines)}, {"progress", progress.to_json()}};
}

VlError truncated(const std::string& path) {
    return VlError(ErrorCode::io, "the file was truncated", lossy_utf8(path));
}

// On success out holds exactly to - from bytes. Fewer bytes than asked count as truncation, so
// callers never have to handle a short read. An empty range succeeds without touching the file.
Status read_range(int fd, const std::string& path, std::uint64_t from, std::uint64_t to,
                  std::string& out) {
    if (from >= to) {
        out.clear();
        return {};
    }
    // Sized by the capture: this library hands the callback the capacity, not the size.
    out.resize_and_overwrite(to - from, [n = to - from](char*, std::size_t) { return n; });
    auto got = file_io::read_at(fd, out.data(), out.size(), from, lossy_utf8(path));
    if (!got) return fail(got.error());
    if (*got < out.size()) return fail(truncated(path));
    return {};
}

// Gives UTF-8 text for any encoding, which is what utf16_len and byte_at_units work on.
std::string decode_bytes(std::string_view bytes, const encoding::TextEncoding& enc) {
    if (enc.kind() == encoding::Kind::utf8)
        return encoding::valid_utf8(bytes) ? std::string(bytes) : lossy_utf8(bytes);
    return encoding::decode(bytes, enc).text;
}

// Counts the bytes that start a character, and one more for a lead byte of F0 or above, since such
// a character takes a surrogate pair. C3 A9 gives 1, F0 9F 98 80 gives 2.
std::uint64_t utf16_len(std::string_view text) {
    std::uint64_t n = 0;
    for (unsigned char c : text) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return n;
}

// The largest byte offset whose text fits in the given units, without splitting a character. For
// "a" followed by a four-byte character and units = 2, the second would bring the count to 3, so
// the result is 1.
std::size_t byte_at_units(std::string_view text, std::uint64_t units) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        unsigned w = c >= 0xF0 ? 2 : 1;
        if (n + w > units) return i;
        n += w;
        i += len;
    }
    return text.size();
}

// The view points into buf_ and holds only until a later call refills it. It is cut at the file
// size, so it can be shorter than asked, or empty.
Result<std::string_view> Reader::bytes(std::uint64_t from, std::uint64_t to) {
    if (from >= buf_at_ && to <= buf_at_ + buf_.size())
        return std::string_view(buf_).substr(from - buf_at_, to - from);
    std::uint64_t end = std::min(size_, std::max(to, from + kReaderWindow));
    if (from >= end) {
        buf_.clear();
        buf_at_ = from;
        return std::string_view();
    }
    if (auto r = read_range(fd_->get(), layout_.path, from, end, buf_); !r) {
        // A failed read may have left partial data, so the buffer is emptied and no later call can
        // hit it.
        buf_.clear();
        return fail(r.error());
    }
    buf_at_ = from;
    return std::string_view(buf_).substr(0, std::min<std::uint64_t>(to, end) - from);
}

// Returns the offset just after the next break, which is where the next line starts, or none. The
// break must start before limit but may end past it. The cancel flags are looked at once per step
// of 256 KiB.
Result<std::optional<std::uint64_t>> Reader::next_break(std::uint64_t from, std::uint64_t limit,
                                                        const std::atomic<bool>* cancel,
                                                        const std::atomic<bool>* closed) {
    const std::uint64_t lim = std::min(limit, size_);
    const unsigned unit = layout_.unit();
    std::uint64_t pos = from;
    while (pos < lim) {
        if ((cancel && cancel->load()) || (closed && closed->load()))
            return fail(ErrorCode::cancelled, "search cancelled");
        std::uint64_t step_end = std::min(lim, pos + kStep);
        // The lookahead lets the test below see an LF that follows a CR on the last unit of the
        // step; otherwise the LF would be taken for a break of its own.
        auto view = bytes(pos, std::min(size_, step_end + layout_.lookahead()));
        if (!view) return fail(view.error());
        // The extra unit - 1 bytes make a two-byte unit that starts just before step_end readable
        // in full.
        std::size_t at = find_break(view->substr(0, step_end - pos + unit - 1), 0, layout_.kind,
                                    pos - layout_.data_start);
        if (at < step_end - pos) {
            std::uint64_t e = pos + at + unit;
            if (is_break_unit(*view, at, layout_.kind, '\r') &&
                is_break_unit(*view, at + unit, layout_.kind, '\n'))
                e += unit;
            return std::optional<std::uint64_t>(e);
        }
        pos = step_end;
    }
    return std::optional<std::uint64_t>();
}

// Expects a break to end at offset and only tells CR LF from a single unit. Near the file start,
// where two units do not fit, it can only be a single one.
Result<std::uint64_t> Reader::break_len_before(std::uint64_t offset) {
    const unsigned unit = layout_.unit();
    if (offset < unit) return 0;
    if (offset < 2 * unit) return unit;
    auto view = bytes(offset - 2 * unit, offset);
    if (!view) return fail(view.error());
    bool pair = is_break_unit(*view, 0, layout_.kind, '\r') &&
                is_break_unit(*view, unit, layout_.kind, '\n');
    return pair ? 2 * unit : unit;
}

// The text of the line [o, line_end), cut to m UTF-16 units, with the count of units cut off.
static Result<LineText> line_text(Reader& reader, const Layout& lay, std::uint64_t o,
                                  std::uint64_t line_end, std::uint64_t m) {
    const bool utf16 = lay.kind != BreakKind::bytes;
    // Upper bound of the bytes that m units can need, plus room for one more character, so a very
    // long line is not read whole just to show its start.
    const std::uint64_t budget = utf16 ? m * 2 + 4 : m * 4 + 4;
    const std::uint64_t len = line_end > o ? line_end - o : 0;
    std::uint64_t take = len;
    if (len > budget) {
        // One byte more than the budget is fetched, because the UTF-8 case below looks at the
        // first byte that is left out.
        auto head = reader.bytes(o, o + budget + 1);
        if (!head) return fail(head.error());
        take = budget;
        auto b = [&](std::uint64_t i) { return static_cast<unsigned char>((*head)[i]); };
        // A high surrogate as the last unit would be cut from its partner, so it is left to the
        // rest. Its marking byte is the second of the unit in little endian and the first in big
        // endian.
        if (lay.kind == BreakKind::utf16le && b(budget - 1) >= 0xD8 && b(budget - 1) <= 0xDB)
            take -= 2;
        else if (lay.kind == BreakKind::utf16be && b(budget - 2) >= 0xD8 && b(budget - 2) <= 0xDB)
            take -= 2;
        else if (lay.encoding.kind() == encoding::Kind::utf8)
            while (take > 0 && (b(take) & 0xC0) == 0x80) --take;
    }
    auto raw = reader.bytes(o, o + take);
    if (!raw) return fail(raw.error());
    LineText lt;
    // Decoded into a string of its own right away, since reading the rest of the line can replace
    // the buffer that raw points into.
    lt.text = decode_bytes(*raw, lay.encoding);
    // The budget usually lets in more than m units. What is decoded beyond m is counted into more
    // here, and the bytes never decoded are added below.
    if (std::size_t cut = byte_at_units(lt.text, m); cut < lt.text.size()) {
        lt.more = utf16_len(std::string_view(lt.text).substr(cut));
        lt.text.resize(cut);
    }
    if (std::uint64_t r = len - take; r > 0) {
        if (utf16) {
            lt.more += r / 2;
        } else if (lay.encoding.kind() == encoding::Kind::utf8) {
            std::uint64_t probe = std::min(r, kReaderWindow);
            auto rest = reader.bytes(o + take, o + take + probe);
            if (!rest) return fail(rest.error());
            std::uint64_t units = utf16_len(*rest);
            if (r <= kReaderWindow) {
                lt.more += units;
            } else {
                // Scales the count of the first 1 MiB up to the whole rest. With 4 MiB left and
                // 524288 units in the probe, 2097152 units are added.
                lt.more +=
                    static_cast<std::uint64_t>(static_cast<double>(r) * static_cast<double>(units) /
                                               static_cast<double>(kReaderWindow));
                lt.moreApprox = true;
            }
        } else {
            // Counts one unit per byte, which is marked as an estimate for the multibyte
            // encodings.
            lt.more += r;
            lt.moreApprox = legacy_multibyte(lay.encoding);
        }
    }
    return lt;
}

// Nobody can read a file whose last handle is gone: its indexer stops.
LargeFile::~LargeFile() {
    // shared_ is still null when open gives up on an unsupported encoding.
    if (shared_) shared_->closed.store(true);
}

Result<std::shared_ptr<LargeFile>> LargeFile::open(const std::string& path,
                                                   const OpenOptions& options, ProgressSink sink) {
    struct ::stat st {};
    auto fd = file_io::open_regular(path, &st);
    if (!fd) {
        if (fd.error().code == ErrorCode::isDirectory)
            return fail(ErrorCode::isDirectory, "path is a directory", lossy_utf8(path));
        return fail(fd.error());
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string sample;
    if (auto r = read_range(fd->get(), path, 0, std::min(size, kSampleBytes), sample); !r)
        return fail(r.error());
    // Only a sample shorter than the file was cut by us; in a file read whole, a broken end is
    // part of its content.
    if (sample.size() < size) drop_cut_sequence(sample);

    std::shared_ptr<LargeFile> file(new LargeFile());
    auto shared = std::make_shared<Shared>();
    encoding::TextEncoding enc = encoding::TextEncoding::utf8();
    std::uint64_t data_start = 0;
    if (options.encoding) {
        auto forced = encoding::TextEncoding::from_id(*options.encoding);
        if (!forced)
            return fail(ErrorCode::unsupportedEncoding,
                        "unsupported encoding: " + *options.encoding);
        enc = *forced;
        data_start = bom_length(sample, enc);
        file->binary_ = false;
        file->detected_by_ = encoding::DetectSource::override_;
    } else {
        auto found = encoding::detect(sample, options.detect);
        enc = found.encoding;
        data_start = found.bomLength;
        file->binary_ = found.binary;
        file->detected_by_ = found.source;
    }
    auto text = decode_bytes(
        std::string_view(sample).substr(std::min<std::size_t>(data_start, sample.size())), enc);
    file->eol_ = eol::choose(eol::count(text), std::nullopt);

    shared->layout = Layout{path, enc, kind_of(enc), data_start};
    // Needs layout to be set, because the first checkpoint and indexed_end are taken from its
    // data_start.
    shared->restart_index();
    shared->fd = std::make_shared<const UniqueFd>(std::move(*fd));
    shared->size = size;
    shared->sink = std::move(sink);
    file->shared_ = shared;
    // spawn_indexer expects mu to be held; the new thread waits for it in its first round.
    std::lock_guard lock(shared->mu);
    Shared::spawn_indexer(shared);
    return file;
}

Info LargeFile::info(std::uint64_t handle) const {
    std::lock_guard lock(shared_->mu);
    return Info{handle,
                lossy_utf8(shared_->layout.path),
                shared_->size,
                shared_->layout.encoding.id(),
                shared_->layout.data_start > 0,
                eol_,
                detected_by_,
                binary_,
                stat_of(*shared_->fd, shared_->size)};
}

const Layout& LargeFile::layout() const {
    return shared_->layout;
}

const std::atomic<bool>& LargeFile::closed_flag() const {
    return shared_->closed;
}

void LargeFile::close() {
    shared_->closed.store(true);
}

// Copies checkpoints, counts, size and descriptor under one lock, so a scan works on one
// consistent state even if refresh changes the file meanwhile.
Result<LargeFile::Snapshot> LargeFile::snapshot_for_scan() const {
    std::lock_guard lock(shared_->mu);
    if (auto r = check_length(*shared_->fd, shared_->size, shared_->layout.path); !r)
        return fail(r.error());
    return Snapshot{shared_->checkpoints, shared_->breaks, shared_->done, shared_->size,
                    shared_->fd};
}

Result<Lines> LargeFile::read_lines(std::uint64_t start, std::uint64_t count,
                                    std::uint64_t max_chars, std::uint64_t max_total) {
    Shared& sh = *shared_;
    const Layout& lay = sh.layout;
    std::vector<Checkpoint> cps;
    Lines out;
    out.start = start;
    std::uint64_t end = 0, snap_breaks = 0, S = 0;
    bool snap_done = false;
    SharedFd fd;
    {
        std::lock_guard lock(sh.mu);
        if (auto r = check_length(*sh.fd, sh.size, lay.path); !r) return fail(r.error());
        std::uint64_t readable = sh.done ? sh.breaks + 1 : sh.breaks;
        std::uint64_t want = std::min(count, kMaxLinesPerRead);
        // Held at the maximum so that a huge start cannot wrap around to a small line number.
        std::uint64_t last = start > UINT64_MAX - want ? UINT64_MAX : start + want;
        end = std::min(last, readable);
        if (start < end) {
            auto after = [](std::uint64_t line) {
                return [line](const Checkpoint& c) { return c.line > line; };
            };
            auto first = std::find_if(sh.checkpoints.begin(), sh.checkpoints.end(), after(start));
            auto stop = std::find_if(first, sh.checkpoints.end(), after(end));
            cps.assign(std::prev(first), stop);
        }
        out.progress = sh.snapshot();
        snap_breaks = sh.breaks;
        snap_done = sh.done;
        S = sh.size;
        fd = sh.fd;
    }
    if (start >= end) return out;

    Reader reader(lay, fd, S);
    std::uint64_t line = cps.front().line, o = cps.front().offset;
    // Checkpoints do not mark each line, so the breaks from the checkpoint up to start are walked
    // one by one.
    while (line < start) {
        auto next = reader.next_break(o, S);
        if (!next) return fail(next.error());
        if (!*next) {
            o = S;
            break;
        }
        o = **next;
        ++line;
    }

    // Past maxTotal no line text is kept, so neither is more decoded for one line.
    const std::uint64_t m = std::min(std::max<std::uint64_t>(max_chars, 1), max_total);
    std::size_t cp_at = 0;
    std::uint64_t total = 0;
    // The first line is returned whatever its length. The total is tested before each further
    // line, so it can pass max_total by one line: with 60 units per line and a limit of 100, two
    // lines come back.
    for (std::uint64_t w = start; w < end && (w == start || total < max_total); ++w) {
        std::uint64_t line_end = S, next_start = S;
        while (cp_at < cps.size() && cps[cp_at].line <= w) ++cp_at;
        // A checkpoint on the next line gives this line's end without a scan, which saves the most
        // on very long lines.
        if (cp_at < cps.size() && cps[cp_at].line == w + 1) {
            next_start = cps[cp_at].offset;
            auto len = reader.break_len_before(next_start);
            if (!len) return fail(len.error());
            line_end = next_start - *len;
        } else if (!(w == snap_breaks && snap_done)) {
            auto next = reader.next_break(o, S);
            if (!next) return fail(next.error());
            if (*next) {
                next_start = **next;
                auto len = reader.break_len_before(next_start);
                if (!len) return fail(len.error());
                line_end = next_start - *len;
            }
        }
        auto lt = line_text(reader, lay, o, line_end, m);
        if (!lt) return fail(lt.error());
        total += utf16_len(lt->text);
        out.lines.push_back(std::move(*lt));
        o = next_start;
    }
    return out;
}

namespace {

// Windows of the file read backwards: each refill ends where the caller is looking.
class BackReader {
  public:
    // Keeps a reference to the layout and a plain descriptor, so both must stay valid while it is
    // in use; read_tail holds a SharedFd for that. No byte before floor is read.
    BackReader(const Layout& layout, int fd, std::uint64_t floor)
        : layout_(layout), fd_(fd), floor_(floor) {}

    // The bytes [from, to) with from >= floor.
    Result<std::string_view> view(std::uint64_t from, std::uint64_t to) {
        if (from < at_ || to > at_ + buf_.size()) {
            // Fills the buffer backwards from to, since the next request will lie before it. For
            // 199000 to 200000 with floor 0, the window starts at 134464.
            std::uint64_t lo = to - std::min(to - floor_, std::max(kBackWindow, to - from));
            if (auto r = read_range(fd_, layout_.path, lo, to, buf_); !r) {
                buf_.clear();
                return fail(r.error());
            }
            at_ = lo;
        }
        return std::string_view(buf_).substr(from - at_, to - from);
    }

    // The offset of the last break unit that lies whole in [floor, before), or none.
    Result<std::optional<std::uint64_t>> last_break_unit(std::uint64_t before) {
        const unsigned unit = layout_.unit();
        if (before < floor_ + unit) return std::optional<std::uint64_t>();
        // The last whole unit on the grid that starts at floor. With floor 2, unit 2 and before
        // 11, this is 8: the odd byte at 10 is no whole unit.
        std::uint64_t u = floor_ + (before - floor_ - unit) / unit * unit;
        for (;;) {
            std::uint64_t lo = u + unit - std::min(u + unit - floor_, kBackWindow);
            lo = floor_ + (lo - floor_ + unit - 1) / unit * unit;
            auto v = view(lo, u + unit);
            if (!v) return fail(v.error());
            if (layout_.kind == BreakKind::bytes) {
                for (std::size_t i = v->size(); i > 0; --i)
                    if ((*v)[i - 1] == '\n' || (*v)[i - 1] == '\r')
                        return std::optional<std::uint64_t>(lo + i - 1);
            } else {
                for (std::uint64_t p = u;; p -= unit) {
                    if (is_break_unit(*v, p - lo, layout_.kind, '\n') ||
                        is_break_unit(*v, p - lo, layout_.kind, '\r'))
                        return std::optional<std::uint64_t>(p);
                    // Tested before p goes down, as an unsigned p at offset 0 would wrap around.
                    // Both p and lo lie on the grid, so they do meet.
                    if (p == lo) break;
                }
            }
            if (lo < floor_ + unit) return std::optional<std::uint64_t>();
            u = lo - unit;
        }
    }

    // The byte length of the break that ends at `offset` (a break is known to end there).
    Result<std::uint64_t> break_len_before(std::uint64_t offset) {
        const unsigned unit = layout_.unit();
        // Two units would reach below floor here, so the break is taken as a single unit.
        if (offset < floor_ + 2 * unit) return unit;
        auto v = view(offset - 2 * unit, offset);
        if (!v) return fail(v.error());
        bool pair =
            is_break_unit(*v, 0, layout_.kind, '\r') && is_break_unit(*v, unit, layout_.kind, '\n');
        return pair ? 2 * unit : unit;
    }

  private:
    const Layout& layout_;
    int fd_;
    std::uint64_t floor_;
    std::string buf_;
    std::uint64_t at_ = 0;
};

}  // namespace

// Finds the last lines by walking back from the end, so it does not have to wait for the index.
// The index only supplies the number of the first line.
Result<TailLines> LargeFile::read_tail(std::uint64_t count, std::uint64_t max_chars,
                                       std::uint64_t max_total) {
    Shared& sh = *shared_;
    const Layout& lay = sh.layout;
    TailLines out;
    std::uint64_t S = 0, snap_breaks = 0;
    bool snap_done = false;
    SharedFd fd;
    {
        std::lock_guard lock(sh.mu);
        if (auto r = check_length(*sh.fd, sh.size, lay.path); !r) return fail(r.error());
        out.progress = sh.snapshot();
        snap_breaks = sh.breaks;
        snap_done = sh.done;
        S = sh.size;
        fd = sh.fd;
    }
    const std::uint64_t want = std::min(count, kMaxLinesPerRead);
    if (want == 0) return out;

    // Line starts found walking back from the end. Only units at the unit grid from the data
    // start are looked at, so the floor of the walk sits on that grid as well.
    const unsigned unit = lay.unit();
    const std::uint64_t data_start = std::min(lay.data_start, S);
    std::uint64_t floor = data_start;
    // Rounded down to whole units. With data start 2 and 11 bytes more than the scan limit in
    // UTF-16, floor becomes 12 and not 13, which would lie between the two bytes of a unit.
    if (S - data_start > kMaxTailScan)
        floor = data_start + (S - data_start - kMaxTailScan) / unit * unit;
    BackReader back(lay, fd->get(), floor);
    struct Span {
        std::uint64_t from, to;
    };
    std::vector<Span> spans;  // last line first
    std::uint64_t line_end = S;
    while (spans.size() < want) {
        auto u = back.last_break_unit(line_end);
        if (!u) return fail(u.error());
        if (!*u) {
            // No break before: the line starts at the data start, unless the walk stopped short.
            if (floor == data_start) spans.push_back({data_start, line_end});
            break;
        }
        const std::uint64_t start = **u + unit;
        // A file that ends in a break gives an empty last line, in step with lines being breaks +
        // 1. For "a", LF, "b", LF the spans are 4 to 4, 2 to 3 and 0 to 1.
        spans.push_back({start, line_end});
        auto len = back.break_len_before(start);
        if (!len) return fail(len.error());
        // Both units of a CR LF are left out, so the next search does not find the CR as another
        // break.
        line_end = start - *len;
    }
    if (spans.empty()) return out;

    std::reverse(spans.begin(), spans.end());
    const std::uint64_t m = std::min(std::max<std::uint64_t>(max_chars, 1), max_total);
    Reader reader(lay, fd, S);
    out.lines.reserve(spans.size());
    std::vector<std::uint64_t> units;
    units.reserve(spans.size());
    for (const auto& span : spans) {
        auto lt = line_text(reader, lay, span.from, span.to, m);
        if (!lt) return fail(lt.error());
        units.push_back(utf16_len(lt->text));
        out.lines.push_back(std::move(*lt));
    }
    // The end is what was asked for: lines far from it go first, the last line always stays.
    std::uint64_t total = 0;
    std::size_t keep_from = out.lines.size();
    // Walks from the last line to earlier ones and stops once the total has reached max_total.
    // With three lines of 60 units and a limit of 100, the last two stay.
    while (keep_from > 0 && (keep_from == out.lines.size() || total < max_total)) {
        total += units[keep_from - 1];
        --keep_from;
    }
    out.lines.erase(out.lines.begin(), out.lines.begin() + static_cast<std::ptrdiff_t>(keep_from));
    // Counted after lines were dropped above: 2 breaks make 3 lines, so if 2 are kept, the first
    // has number 1.
    if (snap_done) out.start = snap_breaks + 1 - out.lines.size();
    return out;
}

// Opens the path anew instead of asking the old descriptor, since a file replaced under the same
// name would still look unchanged through that one.
Result<Progress> LargeFile::refresh() {
    Shared& sh = *shared_;
    const std::string& path = sh.layout.path;
    struct ::stat nst {};
    auto nfd = file_io::open_regular(path, &nst);
    if (!nfd) return fail(nfd.error());
    const auto new_size = static_cast<std::uint64_t>(nst.st_size);

    std::unique_lock lock(sh.mu);
    struct ::stat cur {};
    // Another device or inode means another file, and a size below indexed_end means indexed bytes
    // are gone. An earlier read failure also starts over.
    bool restart = ::fstat(sh.fd->get(), &cur) != 0 || cur.st_dev != nst.st_dev ||
                   cur.st_ino != nst.st_ino || sh.failed || new_size < sh.indexed_end;
    // An append leaves the bytes before indexed_end as they were. If they differ, or cannot be
    // read, the index no longer fits the content.
    if (!restart && !sh.tail.empty()) {
        std::string now;
        auto r = read_range(nfd->get(), path, sh.indexed_end - sh.tail.size(), sh.indexed_end, now);
        restart = !r || now != sh.tail;
    }
    // Nothing has changed: the old descriptor stays in use and the new one is closed on return.
    if (!restart && new_size == sh.size) return sh.snapshot();
    sh.fd = std::make_shared<const UniqueFd>(std::move(*nfd));
    sh.size = new_size;
    if (restart) {
        sh.restart_index();
        ++sh.generation;
    } else {
        // The index carries on from indexed_end, so only the added bytes are read.
        sh.done = false;
    }
    Shared::spawn_indexer(shared_);
    return sh.snapshot();
}

void LargeFiles::insert(std::uint64_t handle, std::shared_ptr<LargeFile> file) {
    std::lock_guard lock(mu_);
    files_[handle] = std::move(file);
}

// Hands out a shared_ptr, so a call that is under way keeps its file even if the handle is closed
// meanwhile.
Result<std::shared_ptr<LargeFile>> LargeFiles::get(std::uint64_t handle) const {
    std::lock_guard lock(mu_);
    auto it = files_.find(handle);
    if (it == files_.end())
        return fail(
            VlError::invalid_input(fmt::format("no open large file with handle {}", handle)));
    return it->second;
}

void LargeFiles::close(std::uint64_t handle) {
    std::lock_guard lock(mu_);
    auto it = files_.find(handle);
    if (it == files_.end()) return;
    // Sets the flag explicitly, because the destructor does not run while another caller still
    // holds the file, and the indexer should stop now. An unknown handle is ignored.
    it->second->close();
    files_.erase(it);
}

}  // namespace vl::largefile
