#include "remote/local_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/file_io.hpp"
#include "remote/errors.hpp"

namespace vl::remote {

namespace {

Result<std::uint64_t> fill_part(int fd, const std::string& local_path, const LocalCopy& copy) {
    std::vector<char> buffer(kTransferChunk);
    std::uint64_t done = 0;
    for (;;) {
        if (copy.cancel && copy.cancel->load()) return fail(cancelled());
        auto n = copy.read(std::span<char>(buffer));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) break;
        if (int err = file_io::write_all(fd, std::string_view(buffer.data(), *n)); err != 0)
            return fail_errno(err, local_path);
        done += *n;
        if (copy.progress) copy.progress->report(done, copy.total);
    }
    if (copy.finish)
        if (auto f = copy.finish(); !f) return fail(std::move(f.error()));
    return done;
}

}  // namespace

Result<std::uint64_t> copy_to_local(const std::string& local_path, const LocalCopy& copy) {
    const std::string part = local_path + ".part";
    UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail_errno(errno, part);

    auto done = fill_part(fd.get(), local_path, copy);
    if (done && ::close(fd.release()) != 0) done = fail_errno(errno, local_path);
    if (!done) {
        fd.reset();
        ::unlink(part.c_str());
        return done;
    }
    // A failed rename leaves the complete ".part" file for the user to rescue.
    if (::rename(part.c_str(), local_path.c_str()) != 0) return fail_errno(errno, local_path);
    if (copy.progress) copy.progress->report(*done, *done);
    return done;
}

}  // namespace vl::remote
