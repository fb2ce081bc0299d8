#pragma once
// Downloads land in a sibling part file first and replace the user's file only once the whole
// stream has arrived, so a failed or cancelled download never leaves half a file in its place.
// The part file is always one the download created itself. Shared by the SFTP and FTP
// downloads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "remote/progress.hpp"

namespace vl::remote {

// The size of the buffer every upload and download moves its bytes through.
inline constexpr std::size_t kTransferChunk = 256 * 1024;

// Fills the front of `buffer` with the next bytes of the stream and gives their count; 0 at
// the end. Its errors are already mapped (`sftp_failure`, `io_failure`).
using ChunkReader = std::function<Result<std::size_t>(std::span<char> buffer)>;

struct LocalCopy {
    ChunkReader read;
    // Runs after the last byte, before the ".part" file replaces the local file (the FTP
    // download reads the server's final reply here). Empty: nothing to check.
    std::function<Status()> finish;
    std::optional<std::uint64_t> total;  // for the progress reports
    Progress* progress = nullptr;
    // Tested before every read, the first included.
    const std::atomic<bool>* cancel = nullptr;
};

// Copies the stream into a new part file "<local_path>.part" (a link of that name is removed
// first; "<local_path>.N.part" when a file holds the name, which is left alone) in chunks of
// kTransferChunk, reporting progress after each, then runs `finish` and renames the part file over
// `local_path`, ending with one report of the bytes copied as both done and total. A read
// error, a cancel ("transfer cancelled"), a failed local write or a failed `finish` removes the
// part file and leaves the local file untouched. Local failures are `VlError::io` with the
// path of the file concerned (the part file's when it cannot be created). Gives the bytes
// copied.
Result<std::uint64_t> copy_to_local(const std::string& local_path, const LocalCopy& copy);

}  // namespace vl::remote
