#include "core/fsx.hpp"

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
#include <mutex>
#include <random>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

namespace vl::fsx {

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

std::expected<void, RouteError> atomic_route(const std::string& target, const ByteSource& source,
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
    auto st = fsx::stat(target);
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

}  // namespace vl::fsx
