#pragma once
// Single files: status, descriptors, reading in one piece with a bound and without blocking on a
// FIFO or a device, and the atomic write every replaced file goes through.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace vl {

struct FileStat {
    std::uint64_t size = 0;
    double mtimeMs = 0;     // ms since the epoch with the sub-millisecond fraction; 0 before 1970
    bool readonly = false;  // no write bit for anyone
    bool isDir = false;

    nlohmann::json to_json() const;  // "isDir" only when true
    bool operator==(const FileStat&) const = default;
};

// Owns a file descriptor; closes it once.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

}  // namespace vl

namespace vl::file_io {

Result<FileStat> stat(const std::string& path);
FileStat stat_from(const struct ::stat& st);

// Replaces the file's content so that a crash or a full disk never leaves a half-written
// file where a good one was. `mode` applies to a new file only (umask applies).
Result<FileStat> write_atomic_with_mode(const std::string& path, std::string_view bytes,
                                        unsigned mode);

// A file's bytes produced in pieces: a source hands each piece, in order, to the sink it is
// given and returns the first nonzero result (an errno) the sink gave, or 0. A source may be
// asked more than once (a fallback writes the file again), and gives the same bytes each time.
using ByteSink = std::function<int(std::string_view)>;
using ByteSource = std::function<int(const ByteSink&)>;

// The same, for bytes made while they are written: only a piece at a time need exist.
Result<FileStat> write_atomic_from(const std::string& path, const ByteSource& source,
                                   unsigned mode);

// Truncates and rewrites in place (new file: 0666 before umask), then flushes.
Status write_in_place(const std::string& path, std::string_view bytes);

// write(2) until everything is written, retrying EINTR. Returns errno on failure.
int write_all(int fd, std::string_view bytes);
// fsync, retrying EINTR. Returns errno on failure.
int full_flush(int fd);

// `dir` and `name` with one "/" between them.
std::string join(std::string_view dir, std::string_view name);

// ".vl-XXXXXX.tmp" in `dir`; the configuration store hides this prefix.
inline constexpr std::string_view kTempPrefix = ".vl-";

// Temporary files of our naming left by a save that was killed are removed once they are this
// old, when the folder is next saved into (looked at once per interval per folder).
inline constexpr std::chrono::hours kStaleTempAge{1};
inline constexpr std::chrono::minutes kStaleTempSweepInterval{10};

// Ignores SIGXFSZ (once per process), so a write past the file-size limit fails with EFBIG
// instead of ending the process. Every write here calls it.
void report_file_size_limit();

// Replaces the open(2) that creates the temporary file, to give the errors of a full or
// read-only volume; nullptr restores the real call.
void set_open_temp_for_testing(int (*open_temp)(const char*, int, mode_t));

// ---- Reading ----
// invalidInput "path is not a regular file": FIFOs, sockets and devices would block a reader
// or never end.
VlError not_regular(const std::string& path);

// Opens a file for reading without blocking (O_NONBLOCK, so a FIFO cannot stall the open) and
// refuses what is not a regular file: a folder with isDirectory, the rest with not_regular.
// `st`, when given, receives the file's status.
Result<UniqueFd> open_regular(const std::string& path, struct ::stat* st = nullptr);
// The same for `name` below the folder `dirfd`; errors name `shown`.
Result<UniqueFd> open_regular_at(int dirfd, const char* name, const std::string& shown,
                                 struct ::stat* st = nullptr);
// The check of open_regular for a descriptor opened elsewhere.
Status expect_regular(int fd, const std::string& path, struct ::stat* st = nullptr);

// Reads to the end with read(2) in blocks (never mmap: another program may truncate the file).
// More than `limit` bytes, or more than memory allows, is tooLarge with the path.
Result<std::string> read_fd(int fd, const std::string& path, std::uint64_t size_hint,
                            std::uint64_t limit = UINT64_MAX);

// open_regular, then read_fd.
Result<std::string> read_all(const std::string& path, std::uint64_t limit = UINT64_MAX);

// Reads up to `size` bytes from `offset` with pread, until they are all there or the file ends;
// answers how many arrived (fewer when the file shrank). Errors carry `path`.
Result<std::size_t> read_at(int fd, void* out, std::size_t size, std::uint64_t offset,
                            const std::string& path);

// The same, for a large read into fresh memory: several threads read a part each, so the
// faulting-in of the destination's pages and the copying go on in parallel. Answers how many
// bytes arrived in one run from the start.
// Called on a reading thread after each piece of one part has arrived, while the piece is in
// cache: `part` counts from 0 at the start, `begin` is where the part starts in `out` and `end`
// where what it holds so far ends. A part is handed on in order, parts at the same time.
using PieceFn = std::function<void(std::size_t part, std::size_t begin, std::size_t end)>;
// How many parts a read of `size` bytes is split into.
std::size_t parallel_parts(std::size_t size);
Result<std::size_t> read_at_parallel(int fd, void* out, std::size_t size, std::uint64_t offset,
                                     const std::string& path, const PieceFn& on_piece = {});

}  // namespace vl::file_io
