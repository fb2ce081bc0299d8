#pragma once
// The file operations on an open FTP connection, as the connection pool uses them. Each one
// checks that an idle connection still answers first, and marks the connection dead when it
// breaks (a connection error, an unreadable reply, 421), so that the pool opens a new one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.hpp"
#include "core/remote/remote.hpp"
#include "remote/ftp.hpp"
#include "remote/local_copy.hpp"
#include "remote/progress.hpp"
#include "remote/read_result.hpp"
#include "remote/remote_fs.hpp"

namespace vl::remote::ftp {

// A connection silent for longer than this is probed with NOOP before it is used.
inline constexpr std::chrono::seconds kFreshFor{30};

// Marks the connection dead when `error` shows it broken, then maps the error.
VlError fail(FtpConn& conn, const FtpError& error, std::string_view path);
Status fresh(FtpConn& conn);

// Rows in the server's order; symbolic links probed with CWD for `targetIsDir`.
Result<std::vector<RemoteEntry>> list(FtpConn& conn, std::string_view folder);
// Nothing for a path that does not exist.
Result<std::optional<FileStat>> stat(FtpConn& conn, std::string_view path);
// Recursively: links are deleted, never entered; a folder the server shows twice (by MLSD's
// "unique" fact) or a tree deeper than `conn.delete_depth` ends the delete with an error.
Status remove(FtpConn& conn, std::string_view path, bool recursive);
// Stores the source's bytes at `path`; `progress` (when given) also carries the cancel flag.
Status put(FtpConn& conn, std::string_view path, const ChunkReader& source, Progress* progress,
           std::optional<std::uint64_t> total);
Status create_file(FtpConn& conn, std::string_view path);
Status mkdir(FtpConn& conn, std::string_view path);
Status rename(FtpConn& conn, std::string_view from, std::string_view to);
Status chmod(FtpConn& conn, std::string_view path, std::uint32_t mode);
// At most `limit` bytes, with the status the listing gave before the transfer.
Result<ReadResult> read(FtpConn& conn, std::string_view path, std::uint64_t limit);
// Saves through a temporary sibling renamed into place, or directly where the server refuses
// the STOR of the temporary file. Once bytes went out, a failure is reported and the target
// left alone. `progress` (when given) carries the cancel flag.
Result<FileStat> write(FtpConn& conn, std::string_view path, std::string_view bytes,
                       Progress* progress = nullptr);
Result<FileStat> upload(FtpConn& conn, std::string_view path, const std::string& local,
                        Progress* progress);
// The local file is replaced only once the server confirmed the whole transfer.
Status download(FtpConn& conn, std::string_view path, const std::string& local, Progress* progress);
// QUIT; failures ignored.
void close(FtpConn& conn);

}  // namespace vl::remote::ftp

namespace vl::remote {

// The FTP client as a remote file system: an open control connection, used by one operation at
// a time, so a transfer keeps it busy until it ends.
class FtpFs final : public RemoteFs {
  public:
    explicit FtpFs(FtpConn conn) : conn_(std::move(conn)) {}

    // The connection the operations above run on (tests reach in).
    FtpConn& conn() { return conn_; }

    bool dead() const override { return conn_.dead; }
    void close() override;
    void abort() override;
    bool shares_transfers() const override { return false; }

    Result<std::vector<RemoteEntry>> list(const std::string& folder) override;
    Result<std::optional<FileStat>> stat(const std::string& path) override;
    Result<ReadResult> read(const std::string& path, std::uint64_t limit) override;
    Result<FileStat> write(const std::string& path, std::string_view bytes,
                           Progress* progress) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status remove(const std::string& path, bool recursive) override;
    Status chmod(const std::string& path, std::uint32_t mode) override;
    Status mkdir(const std::string& path) override;
    Status create_file(const std::string& path) override;
    Result<FileStat> upload(const std::string& path, const std::string& local_path,
                            Progress* progress) override;
    Status download(const std::string& path, const std::string& local_path,
                    Progress* progress) override;

  private:
    FtpConn conn_;
};

}  // namespace vl::remote
