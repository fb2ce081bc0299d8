/*
 * Looks after the ".staging" folder and reads package files from local paths. Cleaning up goes by
 * age and by the pending tokens, and hands what may go to remove_entry(), which stage() also uses
 * to drop a failed package. Reading a package checks its size before opening the file and again
 * while reading.
 */
#include "core/store/staging.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/store/errors.hpp"
#include "core/store/plugins.hpp"

namespace vl::store {

namespace {

VlError package_too_large(const std::string& path) {
    return fail("limit", fmt::format("the package is larger than {} MB", kMaxPackageBytes >> 20),
                ErrorCode::tooLarge)
        .with_path(path);
}

// Nanoseconds since the epoch, so that the value can be compared with the system clock's time
// below.
std::chrono::nanoseconds modified(const struct stat& st) {
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

}  // namespace

Result<std::string> staging_root(const config_store::ConfigStore& store) {
    auto plugins = plugins::ensure_plugins_dir(store);
    if (!plugins) return vl::fail(plugins.error());
    std::string root = file_io::join(*plugins, ".staging");
    // Creating first and accepting EEXIST leaves no gap in which a parallel call could make the
    // folder and cause a failure.
    if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno, root);
    return root;
}

Status clean_staging(const config_store::ConfigStore& store, std::chrono::nanoseconds max_age,
                     std::span<const std::string> pending_tokens) {
    auto plugins = plugins::ensure_plugins_dir(store);
    if (!plugins) return vl::fail(plugins.error());
    const std::string root = file_io::join(*plugins, ".staging");
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec);
    // The path is built here rather than by staging_root(), so a missing staging folder is not
    // created; it just means there is nothing to clean.
    if (ec) return {};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (std::ranges::find(pending_tokens, lossy_utf8(name)) != pending_tokens.end()) continue;
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        const auto mtime = modified(st);
        // With a max_age of 3600 seconds an entry 3599 seconds old stays and one of 3600 goes. A
        // time in the future fails the first test and goes too; otherwise it would stay until the
        // clock caught up.
        if (mtime <= now && now - mtime < max_age) continue;
        // A commit that could not put the installed version back left it here and told the
        // user so: it is the only copy, removed only by the user.
        struct stat kept {};
        // lstat finds any entry named ".previous", even a dangling link, so in doubt the folder is
        // kept.
        if (S_ISDIR(st.st_mode) && ::lstat(file_io::join(path, ".previous").c_str(), &kept) == 0)
            continue;
        remove_entry(path);
    }
    return {};
}

void remove_entry(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        // rmdir covers an entry that became a folder after lstat; it removes only an empty one, so
        // no content can be lost.
        if (::unlink(path.c_str()) != 0) (void)::rmdir(path.c_str());
        return;
    }
    // remove_all never follows a link inside the tree; what fails stays for the next clean-up.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

Result<std::string> package_bytes_from_path(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return vl::fail(ErrorCode::invalidInput, "not an absolute path: " + path, path);
    struct stat st {};
    // stat follows links, so a link to a package file is accepted and the size is that of its
    // target.
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return vl::fail(ErrorCode::isDirectory, "is a folder", path);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPackageBytes)
        return vl::fail(package_too_large(path));
    // Non-blocking and regular files only: a FIFO here would hold the worker for good.
    auto fd = file_io::open_regular(path);
    if (!fd) return vl::fail(fd.error());
    // The limit is passed again because the file may have grown or been replaced since stat.
    auto bytes =
        file_io::read_fd(fd->get(), path, static_cast<std::uint64_t>(st.st_size), kMaxPackageBytes);
    // Gives a file found too large while reading the same message as one refused by its size
    // above.
    if (!bytes && bytes.error().code == ErrorCode::tooLarge)
        return vl::fail(package_too_large(path));
    return bytes;
}

}  // namespace vl::store
