// Opening a document: read, detect, decode and count line breaks, touching each byte as few
// times as possible. UTF-8 is read straight into the text's own buffer and checked piece by
// piece while the piece is in cache; other encodings are read through one small buffer and
// decoded into the text. Room for the reply's header is left in front of the text.
// A large UTF-8 file can instead go into a memory file, through small buffers that stay in
// cache: the kernel then fills pages it never has to zero or map into this process, which is
// where most of the time of a read into fresh memory goes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/text/doc_io.hpp"

namespace vl::doc_io {

namespace {

using encoding::DetectSource;
using encoding::Kind;
using encoding::PieceDecoder;
using encoding::TextEncoding;

// Reads and decodes go in pieces of this size: large enough for few system calls, small enough
// to stay in cache between reading and scanning.
constexpr std::size_t kPiece = 2 << 20;
// Past this much still to read, the rest is read by several threads at once.
constexpr std::uint64_t kParallelFrom = 16 << 20;

VlError too_large(std::uint64_t size, const std::string& path) {
    return VlError(ErrorCode::tooLarge, fmt::format("file is {} bytes", size), path);
}

// The input: its start in `buf` after `front` bytes of room, and the rest still in the file.
struct Input {
    std::string buf;
    std::size_t front = 0;
    int fd = -1;
    bool at_end = true;
    std::uint64_t size_hint = 0;
    std::uint64_t limit = UINT64_MAX;
    std::uint64_t total = 0;  // bytes read so far
    const std::string* path = nullptr;

    std::string_view bytes() const { return std::string_view(buf).substr(front); }

    // Reads at most `n` bytes at `dst`; 0 at the end. At most `limit` + 1 bytes are ever read,
    // so a file that grows, or a device that never ends, cannot take more memory than allowed.
    Result<std::size_t> read_into(char* dst, std::size_t n) {
        if (at_end || n == 0) return 0;
        if (limit != UINT64_MAX)
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit + 1 - total));
        for (;;) {
            ssize_t got = ::read(fd, dst, n);
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail_errno(errno, *path);
            }
            if (got == 0) at_end = true;
            total += static_cast<std::uint64_t>(got);
            if (total > limit) {
                // The file grew after it was measured.
                struct ::stat st {};
                ::fstat(fd, &st);
                return fail(too_large(std::max<std::uint64_t>(st.st_size, total), *path));
            }
            return static_cast<std::size_t>(got);
        }
    }

    // Appends the rest of the file as measured, within the room reserved for it, read by
    // several threads at once: a large file's fresh memory is faulted in and filled in
    // parallel, and each thread checks and counts what it read while it is in cache; `scan`,
    // which has seen all of `bytes()`, goes on over the new bytes. A file that shrank meanwhile
    // ends early; the next read finds its end.
    Status read_rest_parallel(encoding::Utf8Scan& scan) {
        if (at_end || size_hint <= total) return {};
        const std::size_t had = buf.size();
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(size_hint - total, buf.capacity() - had));
        struct Part {
            encoding::Utf8Scan scan;
            std::size_t begin = SIZE_MAX;  // none read yet
        };
        std::vector<Part> parts(file_io::parallel_parts(want));
        Status status;
        buf.resize_and_overwrite(had + want, [&](char* data, std::size_t) {
            char* const rest = data + had;
            auto got = file_io::read_at_parallel(
                fd, rest, want, total, *path,
                [&](std::size_t part, std::size_t begin, std::size_t end) {
                    Part& p = parts[part];
                    const std::string_view seen(rest + begin, end - begin);
                    if (p.begin == SIZE_MAX) {
                        p.begin = begin;
                        p.scan.start_part(seen);
                    }
                    p.scan.scan(seen, false);
                });
            if (!got) {
                status = fail(got.error());
                return had;
            }
            const std::string_view text(data + front, had + *got - front);
            for (const auto& part : parts) {
                if (part.begin >= *got) break;
                scan.join(text, had - front + part.begin, part.scan);
            }
            total += *got;
            // The reads that follow go on from here.
            if (::lseek(fd, static_cast<off_t>(total), SEEK_SET) < 0)
                status = fail_errno(errno, *path);
            return had + *got;
        });
        return status;
    }

    // Appends up to `n` more bytes of the file to `buf`, straight into its storage: no
    // zero-filling of memory about to be overwritten.
    Status read_more(std::size_t n) {
        if (at_end) return {};
        const std::size_t had = buf.size();
        // Within the room reserved for the file as measured; more only when it grew.
        if (had < buf.capacity())
            n = std::min(n, buf.capacity() - had);
        else
            buf.reserve(std::max(had + n, buf.capacity() / 2 * 3));
        Status status;
        buf.resize_and_overwrite(had + n, [&](char* data, std::size_t) {
            auto got = read_into(data + had, n);
            if (!got) {
                status = fail(got.error());
                return had;
            }
            return had + *got;
        });
        return status;
    }
};

struct Opened {
    std::string text;  // after `front` bytes of room
    std::size_t front = 0;
    TextMeta meta;
};

// Detection as for a whole input, from the start of it: returns the encoding, the byte-order
// mark's length, or nothing when the answer depends on whether all of it is UTF-8.
struct Verdict {
    TextEncoding enc = TextEncoding::utf8();
    std::size_t mark = 0;
    bool keep_for_nul = false;
    bool needs_utf8_check = false;
};

Result<Verdict> verdict_from_start(const Input& in, const OpenOptions& options, TextMeta& meta) {
    const std::string_view start = in.bytes();
    Verdict v;
    if (options.encoding) {
        auto forced = TextEncoding::from_id(*options.encoding);
        if (!forced) return fail(unsupported_encoding(*options.encoding));
        v.enc = *forced;
        if (v.enc.kind() == Kind::utf8 && start.starts_with("\xEF\xBB\xBF")) v.mark = 3;
        if ((v.enc.kind() == Kind::utf16le && start.starts_with("\xFF\xFE")) ||
            (v.enc.kind() == Kind::utf16be && start.starts_with("\xFE\xFF")))
            v.mark = 2;
        meta.detectedBy = DetectSource::override_;
        if (v.enc.kind() != Kind::utf16le && v.enc.kind() != Kind::utf16be) {
            std::size_t n = std::min<std::size_t>(start.size() - v.mark, 8192);
            v.keep_for_nul = std::memchr(start.data() + v.mark, 0, n) != nullptr;
        }
        return v;
    }
    const std::uint64_t total =
        in.at_end ? start.size() : std::max<std::uint64_t>(in.size_hint, start.size() + 1);
    if (auto d = encoding::detect_from_start(start, total, options.detect)) {
        v.enc = d->encoding;
        v.mark = d->bomLength;
        meta.binary = d->binary;
        meta.detectedBy = d->source;
        return v;
    }
    v.needs_utf8_check = true;
    return v;
}

// Decodes the input from `buf`'s offset `pos` on, then the rest of the file through one reused
// buffer, into a new text with `headroom` bytes of room in front.
// With `normalise`, line breaks become LF piece by piece while the piece is in cache.
Result<Opened> decode_rest(Input& in, std::size_t pos, TextEncoding enc, std::size_t headroom,
                           bool normalise) {
    PieceDecoder decoder(enc);
    line_breaks::Counter breaks;
    eol::LfNormalizer normaliser;
    Opened out;
    out.front = headroom;
    std::size_t written = headroom;
    {
        // What is left of the file as measured, and what is in memory already.
        const std::uint64_t expected =
            (in.size_hint > in.total ? in.size_hint - in.total : 0) + (in.buf.size() - pos);
        // Only the pages written to are ever backed by memory: the bound costs address space.
        out.text.reserve(headroom + PieceDecoder::max_output(static_cast<std::size_t>(expected)));
        memory::prefer_huge_pages(out.text.data(), out.text.capacity());
        out.text.resize_and_overwrite(headroom,
                                      [headroom](char*, std::size_t) { return headroom; });
    }
    auto emit = [&](std::string_view piece, bool last) {
        std::size_t used = 0;
        const std::size_t need = written + PieceDecoder::max_output(piece.size());
        if (need > out.text.capacity())
            out.text.reserve(std::max(need, out.text.capacity() / 2 * 3));
        out.text.resize_and_overwrite(need, [&](char* data, std::size_t) {
            char* d = data + written;
            used = decoder.decode(piece, last, d);
            const auto n = static_cast<std::size_t>(d - (data + written));
            breaks.feed(std::string_view(data + written, n));
            written += normalise ? normaliser.run(data + written, n) : n;
            return written;
        });
        return used;
    };

    // What is already in memory, in pieces, giving back each piece's pages once decoded.
    std::size_t piece = kPiece;
    while (pos < in.buf.size()) {
        const std::size_t end = std::min(in.buf.size(), pos + piece);
        const bool last = in.at_end && end == in.buf.size();
        if (!last && end == in.buf.size()) break;  // the rest goes on with the file
        std::size_t used = emit(std::string_view(in.buf).substr(pos, end - pos), last);
        if (used == 0 && !last) {
            piece *= 2;
            continue;
        }
        memory::release_pages(in.buf.data() + pos, used);
        pos += used;
        piece = kPiece;
        if (last) break;
    }

    if (!in.at_end || pos < in.buf.size()) {
        std::size_t cap = kPiece + (in.buf.size() - pos);
        auto buffer = std::make_unique_for_overwrite<char[]>(cap);
        std::size_t len = in.buf.size() - pos;
        std::memcpy(buffer.get(), in.buf.data() + pos, len);
        in.buf = std::string();
        for (;;) {
            auto got = in.read_into(buffer.get() + len, cap - len);
            if (!got) return fail(got.error());
            len += *got;
            std::size_t used = emit(std::string_view(buffer.get(), len), in.at_end);
            if (in.at_end) break;
            std::memmove(buffer.get(), buffer.get() + used, len - used);
            len -= used;
            if (len == cap) {
                // A piece that could not be decoded yet fills the buffer: make it larger.
                auto larger = std::make_unique_for_overwrite<char[]>(cap * 2);
                std::memcpy(larger.get(), buffer.get(), len);
                buffer = std::move(larger);
                cap *= 2;
            }
        }
    }
    in.buf = std::string();
    out.meta.lossy = decoder.lossy();
    out.meta.eolStats = eol::stats_of(breaks.counts());
    return out;
}

Result<Opened> open_input(Input& in, const OpenOptions& options, std::size_t headroom) {
    TextMeta meta;
    auto verdict = verdict_from_start(in, options, meta);
    if (!verdict) return fail(verdict.error());
    TextEncoding enc = verdict->enc;
    const std::size_t mark = verdict->mark;

    Opened out;
    bool in_place = false;
    if (enc.kind() == Kind::utf8) {
        encoding::Utf8Scan scan;
        bool rest_read = false;
        for (;;) {
            scan.scan(in.bytes(), in.at_end);
            if (!scan.valid() || in.at_end) break;
            // A large file that starts as UTF-8 is read whole at once.
            auto s = !rest_read && in.size_hint >= in.total + kParallelFrom
                         ? in.read_rest_parallel(scan)
                         : in.read_more(kPiece);
            if (!s) return fail(s.error());
            rest_read = true;
        }
        if (verdict->needs_utf8_check) {
            // An invalid byte settles it; the guess then needs no more than its sample.
            const std::uint64_t sample = encoding::sample_size(options.detect);
            while (!scan.valid() && !in.at_end && in.bytes().size() < sample)
                if (auto s = in.read_more(kPiece); !s) return fail(s.error());
            auto d = encoding::detect_from_utf8_verdict(in.bytes(), scan.valid(), scan.ascii(),
                                                        options.detect);
            enc = d.encoding;
            meta.detectedBy = d.source;
            in_place = scan.valid() && (enc.kind() == Kind::utf8 ||
                                        (scan.ascii() && PieceDecoder(enc).ascii_unchanged()));
        } else {
            in_place = scan.valid();
        }
        if (in_place) {
            out.meta.eolStats = eol::stats_of(scan.breaks().counts());
            out.front = in.front + mark;
            out.text = std::move(in.buf);
        }
    }
    // Unless mixed line endings might be kept, every CR goes: no need to count first.
    const bool may_keep_eol = meta.binary || verdict->keep_for_nul || options.preserveMixedEol;
    bool normalised = false;
    if (!in_place) {
        auto decoded = decode_rest(in, in.front + mark, enc, headroom, !may_keep_eol);
        normalised = !may_keep_eol;
        if (!decoded) return fail(decoded.error());
        out = std::move(*decoded);
    }

    meta.bom = mark != 0;
    meta.encoding = enc.id();
    meta.lossy = out.meta.lossy;
    meta.eolStats = out.meta.eolStats;
    meta.mixedEol = meta.eolStats.mixed();
    meta.eolPreserved = meta.mixedEol && may_keep_eol;
    if (!normalised && !meta.eolPreserved && (meta.eolStats.cr != 0 || meta.eolStats.crlf != 0)) {
        std::size_t n = eol::normalize_to_lf_in_parallel(out.text.data() + out.front,
                                                         out.text.size() - out.front);
        out.text.resize(out.front + n);
    }
    meta.eol = eol::choose(meta.eolStats, options.defaultEol);
    out.meta = std::move(meta);
    if (headroom == 0 && out.front != 0) {
        out.text.erase(0, out.front);
        out.front = 0;
    }
    return out;
}

// A stretch of the file, read, checked, rewritten and written on while it is in cache.
constexpr std::size_t kStretch = 256 << 10;
// Bytes read on each side of a stretch's border to find where its text really starts.
constexpr std::size_t kBorderBefore = 1, kBorderAfter = 5;

// Where the text after a border at `around[1]` starts (`around` holds the byte before the
// border and up to five after, `n` of them): at a character that does not end a CR LF, so
// that each stretch is whole by itself. Nothing when four continuation bytes in a row show the
// file is not UTF-8.
std::optional<std::size_t> start_after_border(const unsigned char* around, std::size_t n) {
    std::size_t k = 1;
    while (k < 5 && k < n && (around[k] & 0xC0) == 0x80) ++k;
    if (k == 5) return std::nullopt;
    if (k < n && around[k - 1] == '\r' && around[k] == '\n') ++k;
    return k - 1;
}

int pwrite_all(int fd, const char* data, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        ssize_t put = ::pwrite(fd, data, n, static_cast<off_t>(at));
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
        at += static_cast<std::uint64_t>(put);
    }
    return 0;
}

// A file read once into a memory file, stretch after stretch, by a few threads. Each thread
// reads, checks and rewrites its stretch in cache, then writes it at its place: right after
// the text of the stretches before it, known once they are all done. The threads keep about in
// step, so a place is usually known or soon known; a thread never waits long for it, though
// (a thread before it may have lost its CPU): the text then goes to a spare area past the text
// and is moved to its place at the end.
class SharedRead {
  public:
    // The text goes to `out_fd` from `at` on; the spare area starts at `spare`, with room for
    // the whole file after `from`.
    SharedRead(int fd, const std::string& path, std::uint64_t from, std::uint64_t size,
               std::uint64_t at, std::uint64_t spare, int out_fd, bool normalise,
               std::chrono::microseconds patience)
        : fd_(fd),
          path_(path),
          from_(from),
          size_(size),
          spare_(spare),
          out_fd_(out_fd),
          normalise_(normalise),
          patience_(patience),
          count_(static_cast<std::size_t>((size - from + kStretch - 1) / kStretch)),
          starts_(count_, 0),
          ends_(count_, 0),
          lens_(count_, kUnknown),
          places_(count_, kUnknown),
          spared_(count_, false),
          at_(at) {}

    // Runs the threads; afterwards the other members tell how it went.
    void run(std::size_t threads) {
        std::vector<line_breaks::Counter> counted(threads);
        parallel::run(threads, [&](std::size_t t) {
            auto buf =
                std::make_unique_for_overwrite<char[]>(kBorderBefore + kStretch + kBorderAfter);
            for (;;) {
                const std::size_t k = next_.fetch_add(1);
                if (k >= count_) return;
                run_stretch(k, buf.get(), counted[t]);
            }
        });
        for (const auto& c : counted) breaks.append(c, false);
        if (whole()) move_spared(threads);
    }

    // True when every stretch was read whole, was UTF-8 and met its neighbours at the borders
    // they agreed on: a file that changed under the read may have moved a border.
    bool whole() const {
        if (stop_.load() || invalid || short_read || read_error || write_err) return false;
        for (std::size_t k = 1; k < count_; ++k)
            if (ends_[k - 1] != starts_[k]) return false;
        return true;
    }
    std::uint64_t end() const { return at_; }

    line_breaks::Counter breaks;
    std::atomic<bool> invalid{false}, short_read{false};
    std::optional<VlError> read_error;
    int write_err = 0;

  private:
    void run_stretch(std::size_t k, char* buf, line_breaks::Counter& counted) {
        const std::uint64_t begin = from_ + k * kStretch;
        const std::uint64_t end = std::min(size_, begin + kStretch);
        // The byte before the stretch (but never the byte-order mark) and a few past it.
        const std::uint64_t read_from = k == 0 ? begin : begin - kBorderBefore;
        const std::uint64_t read_to = std::min(size_, end + kBorderAfter);
        const auto want = static_cast<std::size_t>(read_to - read_from);
        std::size_t first = 0, last = 0;  // the stretch's own text in `buf`
        // Once a stretch has failed the rest only record an empty text: the places still follow.
        const bool go_on = !stop_.load(std::memory_order_relaxed);
        Result<std::size_t> got = std::size_t{0};
        if (go_on) got = file_io::read_at(fd_, buf, want, read_from, path_);
        bool ok = go_on && got && *got == want;
        if (!got) {
            std::lock_guard lock(mu_);
            if (!read_error) read_error = std::move(got.error());
        } else if (go_on && !ok) {
            short_read = true;
        }
        auto* bytes = reinterpret_cast<unsigned char*>(buf);
        if (ok) {
            const std::size_t at_begin = static_cast<std::size_t>(begin - read_from);
            const std::size_t at_end = static_cast<std::size_t>(end - read_from);
            auto s = k == 0 ? std::optional<std::size_t>(0) : start_after_border(bytes, want);
            auto e = end == size_ ? std::optional<std::size_t>(0)
                                  : start_after_border(bytes + at_end - 1, want - at_end + 1);
            ok = s && e;
            if (ok) {
                first = std::min(at_begin + *s, want);
                last = std::max(first, std::min(at_end + *e, want));
                starts_[k] = read_from + first;
                ends_[k] = read_from + last;
            } else {
                invalid = true;
            }
        }
        if (ok && !encoding::valid_utf8(std::string_view(buf + first, last - first))) {
            invalid = true;
            ok = false;
        }
        std::uint64_t len = 0;
        if (ok) {
            line_breaks::Counter c;
            c.feed(std::string_view(buf + first, last - first));
            counted.append(c, false);
            eol::LfNormalizer normaliser;
            len = normalise_ ? normaliser.run(buf + first, last - first) : last - first;
        } else {
            stop_ = true;
        }
        std::uint64_t place = take_place(k, len);
        if (len == 0) return;
        if (place == kUnknown) place = spare_ + (starts_[k] - from_);
        write(buf + first, len, place);
    }

    void write(const char* data, std::size_t n, std::uint64_t at) {
        if (int e = pwrite_all(out_fd_, data, n, at)) {
            std::lock_guard lock(mu_);
            if (!write_err) write_err = e;
            stop_ = true;
        }
    }

    // Records that stretch `k` has `len` bytes of text and gives the places of the stretches
    // that now follow a known text. Answers the stretch's place, or kUnknown (the stretch then
    // goes to the spare area) when a stretch before it is not done within a short wait.
    std::uint64_t take_place(std::size_t k, std::uint64_t len) {
        const auto give_up = std::chrono::steady_clock::now() + patience_;
        std::unique_lock lock(mu_);
        lens_[k] = len;
        for (;;) {
            while (turn_ < count_ && lens_[turn_] != kUnknown) {
                places_[turn_] = at_;
                at_ += lens_[turn_];
                ++turn_;
            }
            if (k < turn_) return places_[k];
            if (std::chrono::steady_clock::now() >= give_up) {
                spared_[k] = true;
                return kUnknown;
            }
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }

    // Moves the text of the stretches that went to the spare area to their places, which lie
    // before the spare area: the moves never meet each other.
    void move_spared(std::size_t threads) {
        std::atomic<std::size_t> next{0};
        parallel::run(threads, [&](std::size_t) {
            std::unique_ptr<char[]> buf;
            for (std::size_t k = next.fetch_add(1); k < count_; k = next.fetch_add(1)) {
                if (!spared_[k] || lens_[k] == 0 || stop_.load(std::memory_order_relaxed)) continue;
                if (!buf) buf = std::make_unique_for_overwrite<char[]>(kStretch + kBorderAfter);
                const auto n = static_cast<std::size_t>(lens_[k]);
                const std::uint64_t from = spare_ + (starts_[k] - from_);
                ssize_t got = 0;
                do got = ::pread(out_fd_, buf.get(), n, static_cast<off_t>(from));
                while (got < 0 && errno == EINTR);
                if (got != static_cast<ssize_t>(n)) {
                    std::lock_guard lock(mu_);
                    if (!write_err) write_err = got < 0 ? errno : EIO;
                    stop_ = true;
                    continue;
                }
                write(buf.get(), n, places_[k]);
            }
        });
    }

    static constexpr std::uint64_t kUnknown = UINT64_MAX;

    const int fd_;
    const std::string& path_;
    const std::uint64_t from_, size_, spare_;
    const int out_fd_;
    const bool normalise_;
    const std::chrono::microseconds patience_;
    const std::size_t count_;
    // Where each stretch's text starts and ends in the file, as its own read saw the borders.
    std::vector<std::uint64_t> starts_, ends_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mu_;                             // guards what follows and the errors
    std::vector<std::uint64_t> lens_, places_;  // of each stretch's text once known
    std::vector<bool> spared_;                  // the text went to the spare area
    std::size_t turn_ = 0;                      // the first stretch without a place
    std::uint64_t at_;                          // where the text goes on
};

// The text of a UTF-8 file of `size` bytes in a memory file, after `headroom` bytes of room,
// read once. Nothing when the file is not UTF-8 as a whole or changed during the read: it is
// then read as usual.
Result<std::optional<OpenedDocument>> open_shared(int fd, const struct ::stat& before,
                                                  FileStat stat, const std::string& path,
                                                  const OpenOptions& options, std::size_t headroom,
                                                  std::chrono::microseconds patience) {
    const auto size = static_cast<std::uint64_t>(before.st_size);
    Input in;
    in.path = &path;
    in.size_hint = size;
    in.buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, encoding::kDetectStart)));
    auto got = file_io::read_at(fd, in.buf.data(), in.buf.size(), 0, path);
    if (!got) return fail(got.error());
    if (*got < in.buf.size()) return std::nullopt;  // shrank since measured
    in.total = *got;
    in.at_end = in.total == size;
    TextMeta meta;
    auto verdict = verdict_from_start(in, options, meta);
    if (!verdict) return fail(verdict.error());
    if (verdict->enc.kind() != Kind::utf8 || meta.binary) return std::nullopt;

    // Unless mixed line endings might be kept, every CR goes, whatever the counts turn out to
    // be; otherwise the text is written as it is and made LF afterwards if it must.
    const bool may_keep_eol = verdict->keep_for_nul || options.preserveMixedEol;
    const std::uint64_t from = verdict->mark;
    // LF-normalised text is never longer than the file; the spare area follows it. Only the
    // pages written take memory, and the spare area's are given back at the end.
    const std::uint64_t spare = headroom + (size - from);
    auto text = SharedBuffer::create("vl-text", static_cast<std::size_t>(spare + (size - from)));
    if (!text) return fail(text.error());
    SharedRead read(fd, path, from, size, headroom, spare, text->fd(), !may_keep_eol, patience);
    read.run(file_io::parallel_parts(static_cast<std::size_t>(size - from)));
    if (read.read_error) return fail(*read.read_error);
    if (read.write_err != 0) return fail(VlError::io(read.write_err));
    if (!read.whole()) return std::nullopt;
    // A file that grew or was rewritten during the read is read as usual, within its limit.
    char past = 0;
    auto more = file_io::read_at(fd, &past, 1, size, path);
    if (!more) return fail(more.error());
    struct ::stat after {};
    if (*more != 0 || ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return std::nullopt;

    const bool ascii = !read.breaks.non_ascii();
    TextEncoding enc = verdict->enc;
    if (verdict->needs_utf8_check) {
        auto d = encoding::detect_from_utf8_verdict(in.bytes(), true, ascii, options.detect);
        enc = d.encoding;
        meta.detectedBy = d.source;
        if (enc.kind() != Kind::utf8 && !(ascii && PieceDecoder(enc).ascii_unchanged()))
            return std::nullopt;
    }
    meta.eolStats = eol::stats_of(read.breaks.counts());
    meta.mixedEol = meta.eolStats.mixed();
    meta.eolPreserved = meta.mixedEol && may_keep_eol;
    std::size_t end = static_cast<std::size_t>(read.end());
    if (may_keep_eol && !meta.eolPreserved && (meta.eolStats.cr != 0 || meta.eolStats.crlf != 0))
        end = headroom + eol::normalize_to_lf_in_parallel(text->data() + headroom, end - headroom);
    if (auto s = text->truncate(end); !s) return fail(s.error());

    meta.bom = verdict->mark != 0;
    meta.encoding = enc.id();
    meta.eol = eol::choose(meta.eolStats, options.defaultEol);
    OpenedDocument doc;
    doc.headroom = headroom;
    doc.meta = std::move(meta);
    doc.stat = std::move(stat);
    doc.shared = std::make_shared<SharedBuffer>(std::move(*text));
    return doc;
}

}  // namespace

namespace {

// The file's status when it can be opened as a document within the options' size limit.
Result<struct ::stat> stat_openable(const std::string& path, const OpenOptions& options) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "path is a directory", path);
    // A FIFO, socket or device would block the reader or never end; only files are documents.
    if (!S_ISREG(st.st_mode))
        return fail(ErrorCode::invalidInput, "path is not a regular file", path);
    if (static_cast<std::uint64_t>(st.st_size) > options.maxSize.value_or(UINT64_MAX) ||
        !memory::fits_in_memory(static_cast<std::uint64_t>(st.st_size)))
        return fail(too_large(st.st_size, path));
    return st;
}

// Where the text of whole lines ends: after its last LF, or after a last CR that is known not
// to start a CR LF; 0 when no line ends.
std::size_t whole_lines_end(std::string_view text) {
    std::size_t end = 0;
    if (auto lf = text.rfind('\n'); lf != std::string_view::npos) end = lf + 1;
    if (text.size() >= 2)
        if (auto cr = text.rfind('\r', text.size() - 2); cr != std::string_view::npos)
            end = std::max(end, cr + 1);
    return end;
}

}  // namespace

Result<OpenedDocument> open_document_head(const std::string& path, const OpenOptions& options,
                                          std::size_t bytes) {
    auto st = stat_openable(path, options);
    if (!st) return fail(st.error());
    struct ::stat fst {};
    auto opened_fd = file_io::open_regular(path, &fst);
    if (!opened_fd) return fail(std::move(opened_fd.error()));
    Input in;
    in.fd = opened_fd->get();
    in.at_end = false;
    in.size_hint = static_cast<std::uint64_t>(fst.st_size);
    in.limit = options.maxSize.value_or(UINT64_MAX);
    in.path = &path;
    // The same start as a whole open gives its verdicts from.
    const std::size_t start = std::max(bytes, encoding::kDetectStart);
    in.buf.reserve(start + 1);
    while (!in.at_end && in.bytes().size() < start)
        if (auto s = in.read_more(start - in.bytes().size()); !s) return fail(s.error());

    TextMeta meta;
    auto verdict = verdict_from_start(in, options, meta);
    if (!verdict) return fail(verdict.error());
    TextEncoding enc = verdict->enc;
    if (verdict->needs_utf8_check) {
        encoding::Utf8Scan scan;
        scan.scan(in.bytes(), in.at_end);
        // Not UTF-8 as a whole either: the guess then reads the sample a whole open reads.
        const std::uint64_t sample = encoding::sample_size(options.detect);
        while (!scan.valid() && !in.at_end && in.bytes().size() <= sample)
            if (auto s = in.read_more(static_cast<std::size_t>(sample + 1 - in.bytes().size())); !s)
                return fail(s.error());
        auto d = encoding::detect_from_utf8_verdict(in.bytes(), scan.valid(), scan.ascii(),
                                                    options.detect);
        enc = d.encoding;
        meta.detectedBy = d.source;
    }

    const std::string_view body = in.bytes().substr(verdict->mark);
    const std::string_view part = body.substr(0, std::min(body.size(), bytes));
    const bool whole = in.at_end && part.size() == body.size();
    PieceDecoder decoder(enc);
    std::string text;
    text.resize_and_overwrite(PieceDecoder::max_output(part.size()), [&](char* data, std::size_t) {
        char* out = data;
        decoder.decode(part, whole, out);
        return static_cast<std::size_t>(out - data);
    });
    if (!whole) text.resize(whole_lines_end(text));

    const bool may_keep_eol = meta.binary || verdict->keep_for_nul || options.preserveMixedEol;
    meta.eolStats = eol::stats_of(line_breaks::count(text));
    meta.mixedEol = meta.eolStats.mixed();
    meta.eolPreserved = meta.mixedEol && may_keep_eol;
    if (!meta.eolPreserved) eol::normalize_to_lf_in_place(text);
    meta.eol = eol::choose(meta.eolStats, options.defaultEol);
    meta.bom = verdict->mark != 0;
    meta.encoding = enc.id();
    meta.lossy = decoder.lossy();
    OpenedDocument doc;
    doc.text = std::move(text);
    doc.meta = std::move(meta);
    doc.stat = file_io::stat_from(*st);
    return doc;
}

Result<OpenedDocument> open_document(const std::string& path, const OpenOptions& options,
                                     std::size_t headroom, std::uint64_t share_from,
                                     std::chrono::microseconds share_patience) {
    auto checked = stat_openable(path, options);
    if (!checked) return fail(checked.error());
    const struct ::stat& st = *checked;
    const std::uint64_t limit = options.maxSize.value_or(UINT64_MAX);

    struct ::stat fst {};
    auto opened_fd = file_io::open_regular(path, &fst);
    if (!opened_fd) return fail(std::move(opened_fd.error()));
    UniqueFd fd = std::move(*opened_fd);
    // Within the limit as opened too; a file that grew past it is refused by the usual read.
    if (static_cast<std::uint64_t>(fst.st_size) >= share_from &&
        static_cast<std::uint64_t>(fst.st_size) <= limit) {
        auto shared = open_shared(fd.get(), fst, file_io::stat_from(st), path, options, headroom,
                                  share_patience);
        if (!shared) return fail(shared.error());
        if (*shared) return std::move(**shared);
    }

    Input in;
    in.fd = fd.get();
    in.at_end = false;
    in.front = headroom;
    in.size_hint = static_cast<std::uint64_t>(fst.st_size);
    in.limit = limit;
    in.path = &path;
    // Room for the whole file plus the read that sees its end; a UTF-8 file becomes the text
    // where it lies.
    const std::uint64_t want = std::min<std::uint64_t>(in.size_hint, limit) + 1;
    in.buf.reserve(headroom + static_cast<std::size_t>(want));
    memory::prefer_huge_pages(in.buf.data(), in.buf.capacity());
    in.buf.resize(headroom);
    // The start: enough for every verdict that needs only the start.
    const std::size_t start = static_cast<std::size_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(want, kPiece), encoding::kDetectStart));
    while (!in.at_end && in.bytes().size() < start)
        if (auto s = in.read_more(start - in.bytes().size()); !s) return fail(s.error());

    auto opened = open_input(in, options, headroom);
    if (!opened) return fail(opened.error());
    return OpenedDocument{std::move(opened->text), opened->front, std::move(opened->meta),
                          file_io::stat_from(st), nullptr};
}

Result<DecodedDoc> decode_document(std::string bytes, const OpenOptions& options) {
    Input in;
    in.total = bytes.size();
    in.buf = std::move(bytes);
    auto opened = open_input(in, options, 0);
    if (!opened) return fail(opened.error());
    return DecodedDoc{std::move(opened->text), std::move(opened->meta)};
}

}  // namespace vl::doc_io
