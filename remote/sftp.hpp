#pragma once
// SFTP over SSH-2 on libssh: the connect (private key, TCP, host-key trust, login, SFTP start,
// home folder) and the file operations of an open connection.
//
// libssh sessions are not thread-safe and have no keepalive timer of their own, so every
// connection owns one thread that holds its `ssh_session` and `sftp_session`: it runs the
// requests handed to it one at a time, sends a keepalive after each interval of silence and
// ends the session when the timer fires with the limit of keepalives unanswered. A second,
// idle thread only watches the request time-out and shuts the socket down when a reply is
// overdue (libssh's SFTP reads wait without a limit).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/remote/remote.hpp"
#include "remote/progress.hpp"
#include "remote/read_result.hpp"
#include "remote/refusal.hpp"
#include "remote/remote_fs.hpp"

struct ssh_key_struct;

namespace vl::remote {

struct KeyFree {
    void operator()(ssh_key_struct* key) const;
};
using PrivateKey = std::unique_ptr<ssh_key_struct, KeyFree>;

// The site's private key, read and decoded before anything touches the network. An encrypted
// key without a passphrase asks for one (not rejected); one that does not open with the given
// passphrase asks again (rejected).
Result<std::variant<PrivateKey, Refusal>> load_key(const RemoteSite& site,
                                                   const std::optional<std::string>& passphrase);

// The "SHA256:..." fingerprint of a public key's wire encoding, unpadded Base64.
std::string fingerprint_of_blob(std::string_view blob);

struct SshTiming {
    std::chrono::milliseconds keepalive_interval{std::chrono::seconds(30)};
    int keepalive_limit = 3;  // the timer firing with this many unanswered ends the session
    std::chrono::milliseconds start_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds request_timeout{std::chrono::seconds(60)};
};

// Where an upload's bytes come from: a local file or bytes in memory.
class UploadSource {
  public:
    virtual ~UploadSource() = default;
    // Fills the front of `buffer`; 0 at the end.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
    // Back to the first byte, for a second attempt.
    virtual Status rewind() = 0;
};

// The attributes of a path itself, as LSTAT gives them.
struct LinkAttributes {
    std::uint64_t size = 0;
    std::optional<std::uint32_t> permissions;  // with the type bits
    std::optional<double> mtimeMs;
    bool is_dir() const;
    bool is_link() const;
};

class SftpSession;

// While one lives, the requests that its thread makes end at `until` at the latest: an
// operation with a time limit of its own is neither cut short by the per-reply time-out nor
// kept alive past its limit by a trickle of replies.
class SftpDeadline {
  public:
    explicit SftpDeadline(std::chrono::steady_clock::time_point until);
    ~SftpDeadline();
    SftpDeadline(const SftpDeadline&) = delete;
    SftpDeadline& operator=(const SftpDeadline&) = delete;
    // The calling thread's deadline, if any.
    static std::optional<std::chrono::steady_clock::time_point> current();

  private:
    std::optional<std::chrono::steady_clock::time_point> outer_;
};

// One open SFTP connection. Every operation runs on the connection's own thread, one at a
// time; calls from several threads queue up, so transfers share the connection.
class SftpConn final : public RemoteFs {
  public:
    explicit SftpConn(std::unique_ptr<SftpSession> session);
    ~SftpConn() override;
    SftpConn(const SftpConn&) = delete;
    SftpConn& operator=(const SftpConn&) = delete;

    // True until the SSH session ends (closed, lost, or the keepalive limit reached).
    bool alive() const;
    bool dead() const override { return !alive(); }
    bool shares_transfers() const override { return true; }
    // Frees the SFTP session and disconnects; later operations fail as not connected.
    void close() override;
    // From any thread: shuts the socket down without a word to the server, ending a request
    // that waits on it; the connection is dead from then on.
    void abort() override;

    Result<std::vector<RemoteEntry>> list(const std::string& folder) override;
    Result<std::optional<FileStat>> stat(const std::string& path) override;
    Result<std::optional<LinkAttributes>> stat_link(const std::string& path);
    Result<bool> exists(const std::string& path);
    Status remove(const std::string& path, bool recursive) override;
    Status upload_to(const std::string& path, UploadSource& source,
                     std::optional<std::uint64_t> total, Progress* progress);
    Status create_file(const std::string& path) override;
    Result<ReadResult> read(const std::string& path, std::uint64_t limit) override;
    Status chmod(const std::string& path, std::uint32_t mode) override;
    Status mkdir(const std::string& path) override;
    Status rename(const std::string& from, const std::string& to) override;
    Result<FileStat> write_atomic(const std::string& path, UploadSource& source,
                                  std::optional<std::uint64_t> total, Progress* progress);
    // Saves a text through a temporary sibling renamed over the path; in place only when the
    // path is a link or no temporary file can be created beside it. A failure after the
    // temporary file was created leaves the path as it was (when even the old file cannot be
    // put back, the error names where the old and the new content are). `progress` (when
    // given) carries the cancel flag, read between chunks.
    Result<FileStat> write(const std::string& path, std::string_view bytes,
                           Progress* progress = nullptr) override;
    Result<FileStat> upload(const std::string& path, const std::string& local_path,
                            Progress* progress) override;
    // Into "<local_path>.part", renamed over `local_path` once complete.
    Status download(const std::string& path, const std::string& local_path,
                    Progress* progress) override;

  private:
    std::unique_ptr<SftpSession> session_;
};

struct Opened {
    std::shared_ptr<SftpConn> conn;
    std::string home;  // normalised
};

// Connects `site`: a password or key passphrase in `secret`; `known` holds the trusted server
// keys. Gives the open connection and its home folder, a refusal for the user, or an error.
Result<std::variant<Opened, Refusal>> connect(KnownHosts known, const RemoteSite& site,
                                              const std::optional<std::string>& secret,
                                              const SshTiming& timing = {});

}  // namespace vl::remote
