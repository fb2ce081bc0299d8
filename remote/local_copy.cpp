#include "remote/local_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "remote/errors.hpp"

namespace vl::remote {

namespace {

// How many names "<local>.part", "<local>.1.part", ... a download tries for its part file.
constexpr int kPartNames = 100;

UniqueFd create_exclusive(const std::string& path) {
    return UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

// Creates the part file new and exclusive: never through a link planted under its name (a
// stale link there is removed first) and never over a file already there (which stays the
// user's: the next free name is taken). Gives the file and its name.
Result<std::pair<UniqueFd, std::string>> create_part(const std::string& local_path) {
    for (int n = 0; n < kPartNames; ++n) {
        std::string part = n == 0 ? local_path + ".part" : fmt::format("{}.{}.part", local_path, n);
        UniqueFd fd = create_exclusive(part);
        if (!fd && errno == EEXIST) {
            struct stat st {};
            if (::lstat(part.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                ::unlink(part.c_str()) == 0)
                fd = create_exclusive(part);
        }
        if (fd) return std::make_pair(std::move(fd), std::move(part));
        if (errno != EEXIST) return fail_errno(errno, part);
    }
    return fail_errno(EEXIST, local_path + ".part");
}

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
    auto created = create_part(local_path);
    if (!created) return fail(created.error());
    auto& [fd, part] = *created;

    auto done = fill_part(fd.get(), local_path, copy);
    if (done && ::close(fd.release()) != 0) done = fail_errno(errno, local_path);
    if (!done) {
        fd.reset();
        ::unlink(part.c_str());
        return done;
    }
    // A failed rename leaves the complete part file for the user to rescue.
    if (::rename(part.c_str(), local_path.c_str()) != 0) return fail_errno(errno, local_path);
    if (copy.progress) copy.progress->report(*done, *done);
    return done;
}

}  // namespace vl::remote
