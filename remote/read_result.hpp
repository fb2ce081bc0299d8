#pragma once
// What a bounded read of a whole remote file gives, over SFTP and FTP alike.

#include <string>

#include "core/file_io.hpp"

namespace vl::remote {

struct ReadResult {
    std::string bytes;
    FileStat stat;  // as the status query before the transfer reported it
};

}  // namespace vl::remote
