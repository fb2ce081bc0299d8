#include "core/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace vl::files {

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

}  // namespace vl::files
