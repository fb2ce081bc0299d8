#pragma once
// One open connection to a remote site, whatever protocol it speaks: the SFTP and FTP clients
// implement this, and the connection pool and the transfers call it. A new protocol, or a fake
// one in a test, is one more implementation; nothing in the pool changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/remote/remote.hpp"
#include "remote/progress.hpp"
#include "remote/read_result.hpp"

namespace vl::remote {

class RemoteFs {
  public:
    virtual ~RemoteFs() = default;

    // The connection has ended or is known broken: the pool opens a new one.
    virtual bool dead() const = 0;
    // Says goodbye to the server; failures are ignored.
    virtual void close() = 0;
    // From any thread: shuts the sockets down so that a call blocked on them returns.
    virtual void abort() = 0;

    // The file operations on normalised paths. Rows in the server's order.
    virtual Result<std::vector<RemoteEntry>> list(const std::string& folder) = 0;
    // Nothing for a path that does not exist.
    virtual Result<std::optional<FileStat>> stat(const std::string& path) = 0;
    // The whole file, at most `limit` bytes.
    virtual Result<ReadResult> read(const std::string& path, std::uint64_t limit) = 0;
    // Saves `bytes` through a temporary sibling where the server allows it; `progress` (when
    // given) carries the cancel flag.
    virtual Result<FileStat> write(const std::string& path, std::string_view bytes,
                                   Progress* progress) = 0;
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // Recursively: links are removed, never followed.
    virtual Status remove(const std::string& path, bool recursive) = 0;
    virtual Status chmod(const std::string& path, std::uint32_t mode) = 0;
    virtual Status mkdir(const std::string& path) = 0;
    // Never replaces an existing entry.
    virtual Status create_file(const std::string& path) = 0;

    // Whole-file transfers. A connection that shares them runs a transfer beside its other
    // operations (the pool lets go of the site's slot at once); one that does not is busy
    // until the transfer ends.
    virtual bool shares_transfers() const = 0;
    virtual Result<FileStat> upload(const std::string& path, const std::string& local_path,
                                    Progress* progress) = 0;
    // The local file is replaced only once the whole remote file has arrived.
    virtual Status download(const std::string& path, const std::string& local_path,
                            Progress* progress) = 0;
};

}  // namespace vl::remote
