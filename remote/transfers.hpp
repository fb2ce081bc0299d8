#pragma once
// Uploads and downloads of whole files on a connected site. Unlike the pool's other operations
// they have no time limit as a whole and are never repeated: over SFTP the transfer takes a
// share of the site's session and leaves the slot to the site's other operations at once; over
// FTP it holds the slot until it ends. A server that stops answering still ends a transfer at
// the connection's stall limit, a cancel acts within a fraction of a second, and closing the
// site cuts its transfers instead of waiting for them.

#include <string>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "remote/pool.hpp"
#include "remote/progress.hpp"

namespace vl::remote {

// Replaces `remote_path` (normalised) with the local file, atomically where the server allows
// it. Gives the status the server reports afterwards.
Result<FileStat> upload(RemotePool& pool, const std::string& site_id, const std::string& local_path,
                        const std::string& remote_path, Progress& progress);

// Replaces `local_path` with the remote file once the whole of it has arrived.
Status download(RemotePool& pool, const std::string& site_id, const std::string& remote_path,
                const std::string& local_path, Progress& progress);

}  // namespace vl::remote
