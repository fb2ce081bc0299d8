#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fsx.hpp"
#include "core/memory.hpp"

namespace vl::files {

Result<std::string> read_all(const std::string& path, std::uint64_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail_errno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR, path);
    // Read straight into the result: one copy from the kernel, sized from fstat when we can.
    std::string out;
    std::size_t filled = 0;
    std::size_t want_total =
        S_ISREG(st.st_mode) && st.st_size > 0
            ? static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, limit))
            : 0;
    constexpr std::size_t kChunk = 1 << 20;
    // Room for the read that finds the end, so a whole file is never copied to grow the buffer;
    // it needs only a little. A file that keeps growing reads on in chunks.
    constexpr std::size_t kProbe = 4096;
    if (want_total) {
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(want_total + kProbe, limit)));
        memory::prefer_huge_pages(out.data(), out.capacity());
    }
    int err = 0;
    while (filled < limit && err == 0) {
        const std::size_t target =
            filled < out.capacity()
                ? out.capacity()
                : filled + static_cast<std::size_t>(std::min<std::uint64_t>(
                               filled < want_total ? want_total - filled : kChunk, limit - filled));
        // Straight into the string's storage: no zero-filling of memory about to be overwritten.
        bool at_end = false;
        out.resize_and_overwrite(std::min<std::uint64_t>(target, limit),
                                 [&](char* buf, std::size_t n) {
                                     while (filled < n) {
                                         ssize_t got = ::read(fd.get(), buf + filled, n - filled);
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
    if (err) return fail_errno(err, path);
    return out;
}

Result<std::size_t> read_at(int fd, void* out, std::size_t size, std::uint64_t offset,
                            const std::string& path) {
    auto* bytes = static_cast<char*>(out);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno, path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace vl::files
