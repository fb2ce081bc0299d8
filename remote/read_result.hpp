#pragma once
// What a bounded read of a whole remote file gives, over SFTP and FTP alike.

#include <cstddef>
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

}  // namespace vl::remote
