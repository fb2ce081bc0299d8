#include "core/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace vl {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

nlohmann::json FileStat::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["size"] = size;
    j["mtimeMs"] = mtimeMs;
    j["readonly"] = readonly;
    if (isDir) j["isDir"] = true;
    return j;
}

}  // namespace vl

namespace vl::file_io {

FileStat stat_from(const struct ::stat& st) {
    FileStat fs;
    fs.size = static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec >= 0)
        fs.mtimeMs = (static_cast<double>(st.st_mtim.tv_sec) +
                      static_cast<double>(st.st_mtim.tv_nsec) / 1e9) *
                     1000.0;
    fs.readonly = (st.st_mode & 0222) == 0;
    fs.isDir = S_ISDIR(st.st_mode);
    return fs;
}

Result<FileStat> stat(const std::string& path) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    return stat_from(st);
}

void report_file_size_limit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The default action of SIGXFSZ ends the process; ignored, a write past the limit
        // fails with EFBIG and is reported like any other write error.
        struct sigaction act {};
        act.sa_handler = SIG_IGN;
        ::sigemptyset(&act.sa_mask);
        ::sigaction(SIGXFSZ, &act, nullptr);
    });
}

int write_all(int fd, std::string_view bytes) {
    report_file_size_limit();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left > (1u << 30) ? (1u << 30) : left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // a write that writes nothing
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// Writes a file's bytes in pieces and starts each piece's write-back as soon as it is written,
// so the disk works while the next piece is made and the final fsync has little left to wait
// for, and dirty memory stays bounded. The fsync after this stays the one guarantee; a failed
// write-back is reported here because it may have taken the error that fsync would otherwise
// see.
class PieceWriter {
  public:
    explicit PieceWriter(int fd) : fd_(fd), start_(::lseek(fd, 0, SEEK_CUR)), hints_(start_ >= 0) {}

    int write(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), kPiece - pending_);
            if (int e = write_all(fd_, bytes.substr(0, n))) return e;
            bytes.remove_prefix(n);
            pending_ += n;
            if (pending_ == kPiece)
                if (int e = start_write_back()) return e;
        }
        return 0;
    }

  private:
    static constexpr std::size_t kPiece = 8 << 20;

    int start_write_back() {
        const off_t off = start_ + static_cast<off_t>(done_);
        const std::size_t n = pending_;
        done_ += pending_;
        pending_ = 0;
        if (!hints_) return 0;
        if (::sync_file_range(fd_, off, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE) != 0) {
            if (errno == EIO || errno == ENOSPC || errno == EDQUOT) return errno;
            hints_ = false;  // not supported here (or interrupted): fsync does all the work
        }
        return 0;
    }

    int fd_;
    off_t start_;
    bool hints_;
    std::size_t done_ = 0;
    std::size_t pending_ = 0;
};

int write_file_data(int fd, const ByteSource& source) {
    PieceWriter writer(fd);
    return source([&writer](std::string_view piece) { return writer.write(piece); });
}

ByteSource whole(std::string_view bytes) {
    return [bytes](const ByteSink& sink) { return sink(bytes); };
}

Status write_in_place_from(const std::string& path, const ByteSource& source) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail_errno(errno, path);
    if (int e = write_file_data(fd.get(), source)) return fail_errno(e, path);
    if (int e = full_flush(fd.get())) return fail_errno(e, path);
    if (::close(fd.release()) != 0 && errno != EINTR) return fail_errno(errno, path);
    return {};
}

}  // namespace

int full_flush(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

Status write_in_place(const std::string& path, std::string_view bytes) {
    return write_in_place_from(path, whole(bytes));
}

namespace {

std::string parent_of(const std::string& target) {
    auto slash = target.rfind('/');
    std::string dir;
    if (slash == std::string::npos)
        dir = ".";
    else if (slash == 0)
        dir = "/";
    else
        dir = target.substr(0, slash);
    if (!dir.empty() && dir[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            dir = dir == "." ? std::string(cwd) : std::string(cwd) + "/" + dir;
    }
    return dir;
}

std::mt19937_64 seeded_rng() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed)
        seed = std::random_device{}() ^ static_cast<std::uint64_t>(::getpid());
    return std::mt19937_64(seed);
}

std::string temp_name(std::mt19937_64& rng) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name(kTempPrefix);
    for (int i = 0; i < 6; ++i) name += kAlphabet[rng() % 62];
    name += ".tmp";
    return name;
}

int (*g_open_temp)(const char*, int, mode_t) = [](const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
};

bool is_temp_name(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != kTempPrefix.size() + 6 + suffix.size() || !name.starts_with(kTempPrefix) ||
        !name.ends_with(suffix))
        return false;
    for (char c : name.substr(kTempPrefix.size(), 6))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Temporary files of saves that were killed before their rename would stay for good. They
// are removed when the folder is next saved into: ours by name and owner, and untouched for
// long enough that no save still running can be writing them. A folder is looked at once in
// a while, not on every save.
void remove_stale_temps(const std::string& dir) {
    using Clock = std::chrono::steady_clock;
    {
        static std::mutex mu;
        static std::unordered_map<std::string, Clock::time_point> last_sweep;
        std::lock_guard lock(mu);
        const auto now = Clock::now();
        auto it = last_sweep.find(dir);
        if (it != last_sweep.end() && now - it->second < kStaleTempSweepInterval) return;
        if (last_sweep.size() > 4096) last_sweep.clear();
        last_sweep[dir] = now;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const auto oldest = std::chrono::system_clock::now() - kStaleTempAge;
    const auto oldest_s =
        std::chrono::duration_cast<std::chrono::seconds>(oldest.time_since_epoch()).count();
    while (dirent* e = ::readdir(d)) {
        if (!is_temp_name(e->d_name)) continue;
        struct ::stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtim.tv_sec >= oldest_s)
            continue;
        ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Why the atomic route stopped: where it stopped decides whether writing in place is safe.
enum class Stage { create, write, rename };
struct RouteError {
    Stage stage;
    int err;  // errno; 0 with `error` set for our own failures
    std::optional<VlError> error;
};

Expected<void, RouteError> atomic_route(const std::string& target, const ByteSource& source,
                                        bool exists, const struct ::stat& old, unsigned mode) {
    const std::string dir = parent_of(target);
    remove_stale_temps(dir);
    auto rng = seeded_rng();
    UniqueFd fd;
    std::string tmp;
    constexpr int kMaxAttempts = 65536;
    int clashes = 0;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        tmp = dir + (dir.ends_with('/') ? "" : "/") + temp_name(rng);
        fd.reset(g_open_temp(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             exists ? 0600 : mode));
        if (fd) break;
        if (errno != EEXIST) return std::unexpected(RouteError{Stage::create, errno, {}});
        if (++clashes == 3) rng = seeded_rng();
    }
    if (!fd)
        return std::unexpected(
            RouteError{Stage::create, 0,
                       VlError(ErrorCode::alreadyExists,
                               fmt::format("too many temporary files exist in {}", dir))});

    auto abandon = [&](Stage stage, int err) {
        fd.reset();
        ::unlink(tmp.c_str());
        return std::unexpected(RouteError{stage, err, {}});
    };
    if (int e = write_file_data(fd.get(), source)) return abandon(Stage::write, e);
    if (int e = full_flush(fd.get())) return abandon(Stage::write, e);
    if (exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return abandon(Stage::rename, errno);
    if (::close(fd.release()) != 0 && errno != EINTR) {
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(RouteError{Stage::write, e, {}});
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(RouteError{Stage::rename, e, {}});
    }
    UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd) full_flush(dfd.get());
    return {};
}

// Errors name the path the caller gave, not the resolved link target.
Result<FileStat> stat_as_given(const std::string& target, const std::string& path) {
    auto st = file_io::stat(target);
    if (!st) return fail(std::move(st.error()).with_path(path));
    return st;
}

}  // namespace

Result<FileStat> write_atomic_with_mode(const std::string& path, std::string_view bytes,
                                        unsigned mode) {
    return write_atomic_from(path, whole(bytes), mode);
}

Result<FileStat> write_atomic_from(const std::string& path, const ByteSource& source,
                                   unsigned mode) {
    std::string target = path;
    struct ::stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        } else if (errno == ELOOP) {
            // Replacing the link with a file would break the loop the user made.
            return fail_errno(ELOOP, path);
        }
    }

    report_file_size_limit();
    struct ::stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "path is a directory", path);
        // A rename would put a plain file where a FIFO, socket or device node was.
        if (!S_ISREG(st.st_mode))
            return fail(ErrorCode::invalidInput, "path is not a regular file", path);
        if ((st.st_mode & 0222) == 0)
            return fail(ErrorCode::permissionDenied, "file is read-only", path);
        if (st.st_nlink >= 2) {
            // Every hard link must see the new content, so the inode is kept.
            if (auto r = write_in_place_from(target, source); !r)
                return fail(std::move(r.error()).with_path(path));
            return stat_as_given(target, path);
        }
    }

    auto route = atomic_route(target, source, exists, st, mode);
    if (!route) {
        const RouteError& re = route.error();
        // Writing in place truncates first, so it is only a fallback where the folder refuses
        // new files or the rename but the file itself may be written. A full disk, a quota,
        // an I/O error or a read-only volume would leave the truncated file short: the good
        // file stays untouched and the error is reported.
        const bool folder_refused =
            re.stage != Stage::write && !re.error && (re.err == EACCES || re.err == EPERM);
        const bool may_fall_back = exists && folder_refused;
        if (may_fall_back) {
            if (auto r = write_in_place_from(target, source); !r)
                return fail(std::move(r.error()).with_path(path));
        } else {
            if (re.error) return fail(*re.error);
            return fail_errno(re.err, path);
        }
    }
    return stat_as_given(target, path);
}

void set_open_temp_for_testing(int (*open_temp)(const char*, int, mode_t)) {
    static int (*const real)(const char*, int, mode_t) = g_open_temp;
    g_open_temp = open_temp ? open_temp : real;
}

std::string join(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// ---- Reading ----
VlError not_regular(const std::string& path) {
    return VlError(ErrorCode::invalidInput, "path is not a regular file", path);
}

Status expect_regular(int fd, const std::string& path, struct ::stat* st) {
    struct ::stat own {};
    if (!st) st = &own;
    if (::fstat(fd, st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st->st_mode)) return fail_errno(EISDIR, path);
    if (!S_ISREG(st->st_mode)) return fail(not_regular(path));
    return {};
}

Result<UniqueFd> open_regular_at(int dirfd, const char* name, const std::string& shown,
                                 struct ::stat* st) {
    UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fail_errno(errno, shown);
    if (auto s = expect_regular(fd.get(), shown, st); !s) return fail(s.error());
    return fd;
}

Result<UniqueFd> open_regular(const std::string& path, struct ::stat* st) {
    return open_regular_at(AT_FDCWD, path.c_str(), path, st);
}

namespace {

// Past this size a read into fresh memory is split between threads.
constexpr std::size_t kParallelFrom = 16 << 20;

// pread until `size` bytes are there or the file ends; `got` gets how many arrived. errno or 0.
int pread_full(int fd, char* out, std::size_t size, std::uint64_t offset, std::size_t& got) {
    got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

constexpr std::size_t kUnit = 2 << 20;
constexpr std::size_t kMaxParts = 4;

// The same with several threads, each reading one part in whole huge pages, so that faulting
// in the destination's pages and copying go on in parallel. `got` is the run from the start.
// With `on_piece`, each part is read a unit at a time and handed on while the unit is in cache.
int pread_in_parts(int fd, char* out, std::size_t size, std::uint64_t offset, std::size_t& got,
                   const PieceFn& on_piece = {}) {
    const std::size_t parts = parallel_parts(size);
    if (parts < 2 && !on_piece) return pread_full(fd, out, size, offset, got);
    const std::size_t units = (size + kUnit - 1) / kUnit;
    const std::size_t per = (units + parts - 1) / parts * kUnit;
    struct Part {
        std::size_t begin = 0, len = 0, got = 0;
        int err = 0;
    };
    std::vector<Part> part(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        part[i].begin = std::min(size, i * per);
        part[i].len = std::min(size - part[i].begin, per);
    }
    parallel::run(parts, [&](std::size_t i) {
        Part& p = part[i];
        if (!on_piece) {
            p.err = pread_full(fd, out + p.begin, p.len, offset + p.begin, p.got);
            return;
        }
        while (p.got < p.len && p.err == 0) {
            std::size_t n = 0;
            const std::size_t want = std::min(kUnit, p.len - p.got);
            p.err = pread_full(fd, out + p.begin + p.got, want, offset + p.begin + p.got, n);
            p.got += n;
            if (n > 0) on_piece(i, p.begin, p.begin + p.got);
            if (n < want) break;  // the file ended here
        }
    });
    got = 0;
    for (const auto& p : part) {
        if (p.err) return p.err;
        got += p.got;
        if (p.got < p.len) break;  // the file ended here
    }
    return 0;
}

}  // namespace

Result<std::string> read_fd(int fd, const std::string& path, std::uint64_t size_hint,
                            std::uint64_t limit) {
    auto too_large = [&] {
        return fail(ErrorCode::tooLarge, fmt::format("file is larger than {} bytes", limit), path);
    };
    if (size_hint > limit) return too_large();
    if (!memory::fits_in_memory(size_hint))
        return fail(ErrorCode::tooLarge, "not enough memory to read the file", path);
    // Read straight into the result: one copy from the kernel, sized from the hint when given,
    // with one byte more than the limit so that a longer file is noticed.
    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    std::string out;
    std::size_t filled = 0;
    constexpr std::size_t kChunk = 1 << 20;
    // Room for the read that finds the end needs only a little; a file that keeps growing
    // reads on in chunks.
    constexpr std::size_t kProbe = 4096;
    int err = 0;
    try {
        const auto want_total = static_cast<std::size_t>(std::min<std::uint64_t>(size_hint, cap));
        if (want_total) {
            // Room for the whole file, so it is never copied to grow the buffer.
            out.reserve(
                static_cast<std::size_t>(std::min<std::uint64_t>(want_total + kProbe, cap)));
            memory::prefer_huge_pages(out.data(), out.capacity());
            // A large file is read by several threads at once, each into its own part.
            const off_t at = want_total >= kParallelFrom ? ::lseek(fd, 0, SEEK_CUR) : -1;
            if (at >= 0) {
                out.resize_and_overwrite(want_total, [&](char* buf, std::size_t) {
                    err =
                        pread_in_parts(fd, buf, want_total, static_cast<std::uint64_t>(at), filled);
                    return filled;
                });
                if (err == 0 && ::lseek(fd, at + static_cast<off_t>(filled), SEEK_SET) < 0)
                    err = errno;
            }
        }
        while (filled < cap && err == 0) {
            const std::uint64_t target =
                filled < out.capacity()
                    ? out.capacity()
                    : filled +
                          std::min<std::uint64_t>(
                              filled < want_total ? want_total - filled : kChunk, cap - filled);
            // Straight into the string's storage: no zero-filling of memory about to be
            // overwritten.
            // The size asked for, not the callback's: libstdc++ 12 passes the grown capacity.
            bool at_end = false;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(target, cap));
            out.resize_and_overwrite(n, [&](char* buf, std::size_t) {
                while (filled < n) {
                    ssize_t got = ::read(fd, buf + filled, n - filled);
                    if (got < 0) {
                        if (errno == EINTR) continue;
                        err = errno;
                        break;
                    }
                    if (got == 0) {
                        at_end = true;
                        break;
                    }
                    filled += static_cast<std::size_t>(got);
                }
                return filled;
            });
            if (at_end) break;
        }
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::tooLarge, "not enough memory to read the file", path);
    } catch (const std::length_error&) {
        return fail(ErrorCode::tooLarge, "not enough memory to read the file", path);
    }
    if (err) return fail_errno(err, path);
    if (filled > limit) return too_large();
    return out;
}

Result<std::string> read_all(const std::string& path, std::uint64_t limit) {
    struct ::stat st {};
    auto fd = open_regular(path, &st);
    if (!fd) return fail(fd.error());
    return read_fd(fd->get(), path, static_cast<std::uint64_t>(st.st_size), limit);
}

Result<std::size_t> read_at(int fd, void* out, std::size_t size, std::uint64_t offset,
                            const std::string& path) {
    std::size_t got = 0;
    if (int e = pread_full(fd, static_cast<char*>(out), size, offset, got))
        return fail_errno(e, path);
    return got;
}

std::size_t parallel_parts(std::size_t size) {
    return std::max<std::size_t>(1, std::min(kMaxParts, (size + kUnit - 1) / kUnit / 4));
}

Result<std::size_t> read_at_parallel(int fd, void* out, std::size_t size, std::uint64_t offset,
                                     const std::string& path, const PieceFn& on_piece) {
    std::size_t got = 0;
    if (int e = pread_in_parts(fd, static_cast<char*>(out), size, offset, got, on_piece))
        return fail_errno(e, path);
    return got;
}

}  // namespace vl::file_io
