#pragma once
// What a bounded read of a whole remote file gives, over SFTP and FTP alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_io.hpp"

namespace vl::remote {

// `bytes` is read into a buffer with at least this much spare room past the reported size: a
// reply's short header can go in front without a second buffer of the whole file.
inline constexpr std::size_t kReadHeadroom = 4096;

struct ReadResult {
    std::string bytes;
    FileStat stat;  // as the status query before the transfer reported it
};

// Makes room at the end of `bytes` for the next read of a file read up to `limit` (one byte more
// tells a file that grew) in pieces of at most `chunk`, and returns the room's size. Within the
// room reserved while there is some, so the end of the file (or the byte past the limit) is
// looked for without moving the bytes to a larger buffer.
inline std::size_t grow_for_next_read(std::string& bytes, std::uint64_t limit, std::size_t chunk) {
    const std::size_t have = bytes.size();
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit + 1 - have));
    const std::size_t room = bytes.capacity() - have;
    if (room > 0) want = std::min(want, room);
    bytes.resize(have + want);
    return want;
}

}  // namespace vl::remote
