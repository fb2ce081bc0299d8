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
    // The read that finds the end needs only a little room: a small file must not cost a
    // zeroed megabyte. A file that keeps growing reads on in chunks.
    constexpr std::size_t kProbe = 4096;
    // Room for the read that finds the end, so a whole file is never copied to grow the buffer.
    if (want_total) {
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(want_total + kProbe, limit)));
        memory::prefer_huge_pages(out.data(), out.capacity());
    }
    while (filled < limit) {
        if (filled == out.size()) {
            const std::size_t more = filled < want_total    ? want_total - filled
                                     : filled == want_total ? kProbe
                                                            : kChunk;
            out.resize(filled +
                       static_cast<std::size_t>(std::min<std::uint64_t>(more, limit - filled)));
        }
        ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno, path);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return out;
}

}  // namespace vl::files
