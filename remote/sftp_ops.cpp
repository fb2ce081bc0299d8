// The file operations of an open SFTP connection, each run on the connection's own thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include "core/file_io.hpp"
#include "core/memory.hpp"
#include "core/remote/remote.hpp"
#include "remote/errors.hpp"
#include "remote/local_copy.hpp"
#include "remote/sftp.hpp"
#include "remote/sftp_session.hpp"

namespace vl::remote {

namespace {

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kDirType = 0040000;
constexpr std::uint32_t kLinkType = 0120000;
constexpr std::uint32_t kFileType = 0100000;

// The length of each read and write request. libssh 0.10 cannot ask a server for its limits:
// every server takes 32 KiB, and an OpenSSH server that announces its limits extension takes up
// to 255 KiB (fixed limits of its own), where 128 KiB requests, two to a transfer chunk, cost
// far fewer round trips.
constexpr std::uint32_t kSafeRequest = 32 * 1024;
constexpr std::uint32_t kOpenSshRequest = 128 * 1024;
// Downloads keep this many reads in flight.
constexpr std::size_t kReadsInFlight = 16;
// A download takes its answers off the channel in reads this long. libssh 0.10 keeps the
// channel's window at about 1.2 MB unless a read asks for more at once; a window smaller than
// the reads in flight holds the server back for a round trip whenever it fills.
constexpr std::size_t kAnswerBuffer = 4 * 1024 * 1024;
// A download waits for the next answer in slices this long, looking at its cancel flag between
// them.
constexpr std::chrono::milliseconds kReadSlice{100};

std::uint32_t request_size(sftp_session sftp) {
    return sftp_extension_supported(sftp, "limits@openssh.com", "1") ? kOpenSshRequest
                                                                     : kSafeRequest;
}

// Takes the answer to request `id` out of libssh's queue, where another request of the session
// put it while reading the channel (null when it is not there): libssh itself reads one more packet
// off the channel before it looks in its queue, which waits in vain when no answer is left on the
// way. Freed with `free_answer`.
sftp_message take_queued(sftp_session sftp, std::uint32_t id) {
    for (sftp_request_queue* link = &sftp->queue; *link; link = &(*link)->next) {
        sftp_message m = (*link)->message;
        if (!m || m->id != id) continue;
        sftp_request_queue node = *link;
        *link = node->next;
        std::free(node);
        return m;
    }
    return nullptr;
}

void free_answer(sftp_message m) {
    ssh_buffer_free(m->payload);
    std::free(m);
}

constexpr std::string_view kAtomicMarker = "atomic upload not possible";

// A recursive delete lists folders this many levels deep at most: a server that shows a
// folder inside every folder would otherwise keep it descending without end.
constexpr int kMaxDeleteDepth = 256;

struct AttrFree {
    void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attrs = std::unique_ptr<sftp_attributes_struct, AttrFree>;

struct FileClose {
    void operator()(sftp_file f) const { sftp_close(f); }
};
using File = std::unique_ptr<sftp_file_struct, FileClose>;

bool has_permissions(sftp_attributes a) {
    return a->flags & SSH_FILEXFER_ATTR_PERMISSIONS;
}
std::optional<double> mtime_of(sftp_attributes a) {
    if (!(a->flags & SSH_FILEXFER_ATTR_ACMODTIME)) return std::nullopt;
    return static_cast<double>(a->mtime) * 1000;
}

FileStat file_stat_of(sftp_attributes a) {
    FileStat st;
    st.size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? a->size : 0;
    st.mtimeMs = mtime_of(a).value_or(0);
    st.readonly = false;
    st.isDir = has_permissions(a) && (a->permissions & kTypeMask) == kDirType;
    return st;
}

LinkAttributes link_attributes_of(sftp_attributes a) {
    LinkAttributes l;
    l.size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? a->size : 0;
    if (has_permissions(a)) l.permissions = a->permissions;
    l.mtimeMs = mtime_of(a);
    return l;
}

RemoteEntry entry_of(const std::string& path, std::string_view name, sftp_attributes a) {
    RemoteEntry e;
    e.name = std::string(name);
    e.path = path;
    e.size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? a->size : 0;
    e.mtimeMs = mtime_of(a);
    if (has_permissions(a)) {
        switch (a->permissions & kTypeMask) {
            case 0:
            case kFileType:
                e.kind = EntryKind::file;
                break;
            case kDirType:
                e.kind = EntryKind::dir;
                break;
            case kLinkType:
                e.kind = EntryKind::symlink;
                break;
            default:
                e.kind = EntryKind::other;
        }
        e.mode = a->permissions & 07777;
        e.permissions = permissions_string(*e.mode);
    }
    return e;
}

VlError already_exists(const std::string& path) {
    return {ErrorCode::alreadyExists, "already exists", path};
}
VlError no_such_file(const std::string& path) {
    return {ErrorCode::notFound, "no such file", path};
}

class MemorySource final : public UploadSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        std::size_t n = std::min(buffer.size(), bytes_.size() - pos_);
        std::copy_n(bytes_.data() + pos_, n, buffer.data());
        pos_ += n;
        return n;
    }
    Status rewind() override {
        pos_ = 0;
        return {};
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

class FileSource final : public UploadSource {
  public:
    FileSource(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        auto n = file_io::read_at(fd_.get(), buffer.data(), buffer.size(), offset_, path_);
        if (n) offset_ += *n;
        return n;
    }
    Status rewind() override {
        offset_ = 0;
        return {};
    }

  private:
    UniqueFd fd_;
    std::string path_;
    std::uint64_t offset_ = 0;
};

// Write requests an upload keeps in flight, in bytes: enough to cover a round trip at the
// wire's pace without holding much of the server's memory.
constexpr std::size_t kWriteWindow = 2 * 1024 * 1024;
// The longest answer the writer takes off the channel: a status with the server's message.
constexpr std::uint32_t kLongestAnswer = 64 * 1024;

std::uint32_t load_be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
void store_be32(char* p, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}
void store_be64(char* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}

// An upload's writes with several in flight. libssh 0.10 sends each write alone and waits for
// its status, one round trip per request; this writer sends the write requests itself on the
// session's channel, numbered from libssh's own counter, and reads their status answers
// itself. It takes in every answer before libssh reads the channel again (`drain` before
// another caller's request or the close), so libssh never meets an answer it did not ask for.
// Nor does the writer meet one of libssh's: while a download of the session has reads in
// flight, the upload's requests go through libssh one at a time (`ready`).
class PipelinedWriter {
  public:
    PipelinedWriter(SftpSession& s, sftp_file file, const std::string& path, std::size_t request)
        : s_(s), sftp_(file->sftp), file_(file), path_(path), request_(request) {
        const std::size_t handle = ssh_string_len(file->handle);
        // length, type, id, handle, offset, data length: all but the handle patched per request
        head_.resize(4 + 1 + 4 + 4 + handle + 8 + 4);
        head_[4] = static_cast<char>(SSH_FXP_WRITE);
        store_be32(head_.data() + 9, static_cast<std::uint32_t>(handle));
        std::memcpy(head_.data() + 13, ssh_string_data(file->handle), handle);
    }
    PipelinedWriter(const PipelinedWriter&) = delete;
    PipelinedWriter& operator=(const PipelinedWriter&) = delete;

    // Sends the bytes as write requests at the file's offset, first waiting for answers while
    // the window is full. A refusal shows at a later call, once its answer came.
    Status write(std::span<const char> data) {
        if (s_.reads_in_flight > 0) return write_alone(data);
        while (!data.empty()) {
            const std::size_t n = std::min(request_, data.size());
            while (in_flight_bytes_ + n > kWriteWindow && !ids_.empty())
                if (auto a = take_answer(); !a) return a;
            if (refusal_) return fail(*refusal_);
            if (auto sent = send(data.first(n)); !sent) return sent;
            data = data.subspan(n);
        }
        return {};
    }

    // Takes in every answer still due; the first refusal of the upload, if any.
    Status drain() {
        while (!ids_.empty())
            if (auto a = take_answer(); !a) return a;
        if (refusal_) return fail(*refusal_);
        return {};
    }

  private:
    // Answers to a download's reads may come first on the channel: libssh sorts them.
    Status write_alone(std::span<const char> data) {
        if (auto d = drain(); !d) return d;
        while (!data.empty()) {
            ssize_t w = sftp_write(file_, data.data(), std::min(request_, data.size()));
            if (w <= 0) return fail(lost());
            data = data.subspan(static_cast<std::size_t>(w));
            s_.touch();
        }
        return {};
    }

    Status send(std::span<const char> data) {
        const auto id = ++sftp_->id_counter;
        const auto n = static_cast<std::uint32_t>(data.size());
        store_be32(head_.data(), static_cast<std::uint32_t>(head_.size() - 4) + n);
        store_be32(head_.data() + 5, id);
        store_be64(head_.data() + head_.size() - 12, file_->offset);
        store_be32(head_.data() + head_.size() - 4, n);
        ssh_channel channel = sftp_->channel;
        if (ssh_channel_write(channel, head_.data(), static_cast<std::uint32_t>(head_.size())) ==
                SSH_ERROR ||
            ssh_channel_write(channel, data.data(), n) == SSH_ERROR)
            return fail(lost());
        file_->offset += n;
        ids_.push_back({id, n});
        in_flight_bytes_ += n;
        return {};
    }

    // Reads one answer: the oldest write's, another write's, or one for libssh's queue.
    Status take_answer() {
        unsigned char len[4];
        if (auto r = read_exact(len, sizeof len); !r) return r;
        const std::uint32_t size = load_be32(len);
        if (size < 5 || size > kLongestAnswer)
            return fail(remote_error(Label::protocol, "malformed SFTP answer"));
        std::vector<unsigned char> body(size);
        if (auto r = read_exact(body.data(), size); !r) return r;
        const std::uint8_t type = body[0];
        const std::uint32_t id = load_be32(body.data() + 1);
        auto mine = std::ranges::find(ids_, id, &Pending::id);
        if (mine == ids_.end())
            return fail(remote_error(Label::protocol, "unexpected SFTP answer"));
        in_flight_bytes_ -= mine->bytes;
        ids_.erase(mine);
        s_.touch();
        if (type != SSH_FXP_STATUS || size < 9)
            return fail(remote_error(Label::protocol, "malformed SFTP answer"));
        const std::uint32_t code = load_be32(body.data() + 5);
        if (code != SSH_FX_OK && !refusal_) {
            std::string text;
            if (size >= 13) {
                const std::uint32_t len_text = load_be32(body.data() + 9);
                if (len_text <= size - 13)
                    text.assign(reinterpret_cast<const char*>(body.data() + 13), len_text);
            }
            if (text.empty()) text = sftp_status_name(code);
            sftp_->errnum = static_cast<int>(code);
            refusal_ = VlError(ErrorCode::io, "SFTP server: " + text, path_);
        }
        return {};
    }

    // Waits in slices so that a closing connection ends the wait; a server that stops
    // answering meets the session's stall limit, which shuts the socket.
    Status read_exact(unsigned char* out, std::size_t n) {
        while (n > 0) {
            int got = ssh_channel_read_timeout(sftp_->channel, out, static_cast<std::uint32_t>(n),
                                               0, static_cast<int>(kReadSlice.count()));
            if (got == SSH_ERROR) return fail(lost());
            if (got == 0) {
                if (ssh_channel_is_eof(sftp_->channel) || ssh_channel_is_closed(sftp_->channel) ||
                    s_.stopping())
                    return fail(lost());
                continue;
            }
            out += got;
            n -= static_cast<std::size_t>(got);
        }
        return {};
    }

    VlError lost() const {
        std::string text = ssh_get_error(s_.ssh);
        if (text.empty()) text = "the transfer failed";
        return {ErrorCode::io, text, path_};
    }

    struct Pending {
        std::uint32_t id;
        std::size_t bytes;
    };
    SftpSession& s_;
    sftp_session sftp_;
    sftp_file file_;
    const std::string& path_;
    std::size_t request_;
    std::vector<char> head_;
    std::deque<Pending> ids_;
    std::size_t in_flight_bytes_ = 0;
    std::optional<VlError> refusal_;
};

// The operations, on the connection's thread with its session.
struct Ops {
    SftpSession& s;
    sftp_session sftp;

    VlError failure(const std::string& path) { return sftp_failure(sftp, path); }
    // A failure of a transfer's data: the client's text, code io, the remote path.
    VlError io(const std::string& path) {
        std::string text = ssh_get_error(s.ssh);
        if (text.empty()) text = "the transfer failed";
        return {ErrorCode::io, text, path};
    }

    Result<std::vector<RemoteEntry>> list(const std::string& folder) {
        sftp_dir dir = sftp_opendir(sftp, folder.c_str());
        if (!dir) return fail(failure(folder));
        std::vector<RemoteEntry> rows;
        while (sftp_attributes raw = sftp_readdir(sftp, dir)) {
            Attrs a(raw);
            s.touch();
            std::string_view name = a->name ? a->name : "";
            if (name == "." || name == "..") continue;
            // A name that would leave the folder or name it is a broken or hostile server's.
            auto path = child_path(folder, name);
            if (!path) continue;
            rows.push_back(entry_of(*path, name, a.get()));
        }
        if (!sftp_dir_eof(dir)) {
            VlError e = failure(folder);
            sftp_closedir(dir);
            return fail(e);
        }
        if (sftp_closedir(dir) != SSH_OK) return fail(failure(folder));
        for (auto& row : rows) {
            if (row.kind != EntryKind::symlink) continue;
            if (char* target = sftp_readlink(sftp, row.path.c_str())) {
                row.linkTarget = target;
                ssh_string_free_char(target);
            }
            if (Attrs t{sftp_stat(sftp, row.path.c_str())})
                row.targetIsDir =
                    has_permissions(t.get()) && (t->permissions & kTypeMask) == kDirType;
            s.touch();
        }
        return rows;
    }

    // Nothing for status 2; other failures are errors.
    Result<Attrs> attributes(const std::string& path, bool follow) {
        Attrs a(follow ? sftp_stat(sftp, path.c_str()) : sftp_lstat(sftp, path.c_str()));
        if (a) return a;
        if (sftp_get_error(sftp) == SSH_FX_NO_SUCH_FILE) return Attrs{};
        return fail(failure(path));
    }

    Result<std::optional<FileStat>> stat(const std::string& path) {
        auto a = attributes(path, true);
        if (!a) return fail(a.error());
        if (!*a) return std::nullopt;
        return file_stat_of(a->get());
    }

    Result<std::optional<LinkAttributes>> stat_link(const std::string& path) {
        auto a = attributes(path, false);
        if (!a) return fail(a.error());
        if (!*a) return std::nullopt;
        return link_attributes_of(a->get());
    }

    Result<bool> exists(const std::string& path) {
        auto a = stat_link(path);
        if (!a) return fail(a.error());
        return a->has_value();
    }

    Status remove(const std::string& path, bool recursive) {
        auto a = stat_link(path);
        if (!a) return fail(a.error());
        if (!*a) return fail(no_such_file(path));
        if ((*a)->is_dir()) return remove_folder(path, recursive, 0);
        return unlink(path);
    }

    Status unlink(const std::string& path) {
        if (sftp_unlink(sftp, path.c_str()) != SSH_OK) return fail(failure(path));
        return {};
    }

    // `depth`: how many folders above this one the delete has listed.
    Status remove_folder(const std::string& path, bool recursive, int depth) {
        if (recursive) {
            if (depth >= kMaxDeleteDepth)
                return fail(ErrorCode::io,
                            fmt::format("folders nested more than {} deep", kMaxDeleteDepth), path);
            auto rows = list(path);
            if (!rows) return fail(rows.error());
            const std::string self = normalize(path);
            for (const auto& row : *rows) {
                // Only direct children: a row can never lead the delete out of the folder.
                if (parent(row.path) != self) continue;
                // Anything but a folder goes by REMOVE, which never follows a link. A row
                // that shows a folder, or no type at all, is asked again without following a
                // link: some servers list a link as what it points at.
                bool is_dir = false;
                if (row.kind == EntryKind::dir || !row.mode) {
                    auto a = stat_link(row.path);
                    if (!a) return fail(a.error());
                    if (!*a) return fail(no_such_file(row.path));
                    is_dir = (*a)->is_dir();
                }
                Status r = is_dir ? remove_folder(row.path, true, depth + 1) : unlink(row.path);
                if (!r) return r;
            }
        }
        if (sftp_rmdir(sftp, path.c_str()) != SSH_OK) return fail(failure(path));
        return {};
    }

    Status upload_to(const std::string& path, UploadSource& source,
                     std::optional<std::uint64_t> total, Progress* progress) {
        File f(open_for_writing(path));
        if (!f) return fail(failure(path));
        return send(std::move(f), path, source, total, progress);
    }

    sftp_file open_for_writing(const std::string& path) {
        return sftp_open(sftp, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }

    // Writes the whole source into the open file and closes it, chunk by chunk, with several
    // write requests in flight. Before each request the requests that other callers queued
    // meanwhile get their turn (once the answers due are in), the cancel flag is read, and a
    // closing connection stops the transfer.
    Status send(File f, const std::string& path, UploadSource& source,
                std::optional<std::uint64_t> total, Progress* progress) {
        std::vector<char> buffer(kTransferChunk);
        const std::size_t request = request_size(sftp);
        PipelinedWriter out(s, f.get(), path, request);
        std::uint64_t done = 0;
        auto pass = [&]() -> Status {
            for (;;) {
                if (progress && progress->cancelled()) return fail(cancelled());
                auto n = source.read(std::span<char>(buffer));
                if (!n) return fail(VlError(n.error().code, n.error().message, path));
                if (*n == 0) return {};
                for (std::size_t written = 0; written < *n; written += request) {
                    if (s.others_waiting()) {
                        if (auto d = out.drain(); !d) return d;
                        s.yield();
                    }
                    if (s.stopping()) return fail(SftpSession::dropped());
                    if (progress && progress->cancelled()) return fail(cancelled());
                    const std::size_t piece = std::min(request, *n - written);
                    if (auto w = out.write(std::span<const char>(buffer.data() + written, piece));
                        !w)
                        return w;
                }
                done += *n;
                if (progress) progress->report(done, total);
            }
        };
        Status sent = pass();
        // The answers still due come in before anything else reads the channel, also after a
        // failure or a cancel (at most a window's worth).
        Status drained = out.drain();
        if (!sent) return sent;
        if (!drained) return drained;
        if (sftp_close(f.release()) != SSH_OK) return fail(io(path));
        return {};
    }

    Status create_file(const std::string& path) {
        auto e = exists(path);
        if (!e) return fail(e.error());
        if (*e) return fail(already_exists(path));
        File f(sftp_open(sftp, path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        if (!f) return fail(failure(path));
        if (sftp_close(f.release()) != SSH_OK) return fail(io(path));
        return {};
    }

    Result<ReadResult> read(const std::string& path, std::uint64_t limit);

    Status chmod(const std::string& path, std::uint32_t mode) {
        sftp_attributes_struct a{};
        a.flags = SSH_FILEXFER_ATTR_PERMISSIONS;
        a.permissions = mode & 07777;
        if (sftp_setstat(sftp, path.c_str(), &a) != SSH_OK) return fail(failure(path));
        return {};
    }

    Status mkdir(const std::string& path) {
        auto e = exists(path);
        if (!e) return fail(e.error());
        if (*e) return fail(already_exists(path));
        // libssh always sends a mode; 0777 leaves the server's umask in charge.
        if (sftp_mkdir(sftp, path.c_str(), 0777) != SSH_OK) return fail(failure(path));
        return {};
    }

    Status rename(const std::string& from, const std::string& to) {
        auto e = exists(to);
        if (!e) return fail(e.error());
        if (*e) return fail(already_exists(to));
        if (sftp_rename(sftp, from.c_str(), to.c_str()) != SSH_OK) return fail(failure(from));
        return {};
    }

    void remove_quietly(const std::string& path) { sftp_unlink(sftp, path.c_str()); }

    Result<FileStat> stat_written(const std::string& path) {
        auto st = stat(path);
        if (!st) return fail(st.error());
        if (!*st) return fail(ErrorCode::notFound, "file vanished", path);
        return **st;
    }

    bool connected() {
        return ssh_is_connected(s.ssh) && sftp->channel && !ssh_channel_is_closed(sftp->channel);
    }

    // No temporary file could be made: the caller writes in place on the marker.
    VlError not_atomic(const std::string& path, Progress* progress) {
        if (progress && progress->cancelled()) return cancelled();
        if (connected()) return {ErrorCode::io, std::string(kAtomicMarker), path};
        return SftpSession::dropped();
    }

    Result<FileStat> write_atomic(const std::string& path, UploadSource& source,
                                  std::optional<std::uint64_t> total, Progress* progress) {
        auto before = stat_link(path);
        if (!before) return fail(before.error());
        if (*before && (*before)->is_dir())
            return fail(ErrorCode::isDirectory, "path is a folder", path);
        const bool existed = before->has_value();
        const std::string temp = temp_sibling(path, nonce());
        if (existed && (*before)->is_link()) return fail(not_atomic(path, progress));
        File f(open_for_writing(temp));
        if (!f) {
            // Only here may the caller write in place: nothing of the new content went out, and
            // the old file is still whole.
            if (connected()) remove_quietly(temp);
            return fail(not_atomic(path, progress));
        }
        // Once the temporary file exists, writing in place is no way out: a failure that
        // repeats there (a full disk, a size limit) would cut the good file.
        if (auto up = send(std::move(f), temp, source, total, progress); !up) {
            remove_quietly(temp);
            if (up.error().code == ErrorCode::cancelled) return fail(up.error());
            if (!connected()) return fail(SftpSession::dropped());
            return fail(VlError(up.error().code, up.error().message, path));
        }
        if (existed && (*before)->permissions) {
            sftp_attributes_struct a{};
            a.flags = SSH_FILEXFER_ATTR_PERMISSIONS;
            a.permissions = *(*before)->permissions & 07777;
            sftp_setstat(sftp, temp.c_str(), &a);
        }
        if (sftp_rename(sftp, temp.c_str(), path.c_str()) != SSH_OK) {
            VlError e = failure(path);
            if (!existed) {
                remove_quietly(temp);
                return fail(e);
            }
            // Servers that refuse to rename onto an existing name: move the old file aside.
            const std::string backup = temp + ".old";
            if (sftp_rename(sftp, path.c_str(), backup.c_str()) != SSH_OK) {
                VlError aside = failure(path);
                remove_quietly(temp);
                return fail(aside);
            }
            if (sftp_rename(sftp, temp.c_str(), path.c_str()) != SSH_OK) {
                VlError into = failure(path);
                if (sftp_rename(sftp, backup.c_str(), path.c_str()) != SSH_OK) {
                    // Neither content is at the path: both files stay, named for the user.
                    into.message +=
                        fmt::format(" (the old file is kept as {} and the new one as {})",
                                    name_text(backup), name_text(temp));
                    // The pool tries a dropped save again on a new connection, and its success
                    // hides this error: the old content would wait under a hidden name unheard of.
                    if (!connected())
                        std::fprintf(stderr,
                                     "[fennimar-plus] the connection dropped while saving %s: "
                                     "the old file is kept as %s\n",
                                     name_text(path).c_str(), name_text(backup).c_str());
                    return fail(into);
                }
                remove_quietly(temp);
                return fail(into);
            }
            remove_quietly(backup);
        }
        return stat_written(path);
    }

    static bool is_marker(const VlError& e) {
        return e.code == ErrorCode::io && e.message == kAtomicMarker;
    }

    Result<FileStat> write(const std::string& path, std::string_view bytes, Progress* progress) {
        MemorySource source(bytes);
        auto r = write_atomic(path, source, std::nullopt, progress);
        if (r || !is_marker(r.error())) return r;
        if (auto rewound = source.rewind(); !rewound) return fail(rewound.error());
        if (auto up = upload_to(path, source, std::nullopt, progress); !up) return fail(up.error());
        return stat_written(path);
    }

    Result<FileStat> upload(const std::string& path, const std::string& local_path,
                            Progress* progress) {
        auto open_local = [&]() -> Result<std::pair<UniqueFd, std::optional<std::uint64_t>>> {
            struct ::stat st {};
            auto fd = file_io::open_regular(local_path, &st);
            if (!fd) return fail(fd.error());
            return std::make_pair(std::move(*fd), std::optional<std::uint64_t>(st.st_size));
        };
        auto local = open_local();
        if (!local) return fail(local.error());
        auto total = local->second;
        FileSource source(std::move(local->first), local_path);
        auto r = write_atomic(path, source, total, progress);
        if (r || !is_marker(r.error())) return r;
        // In place, from the local file's start again.
        auto again = open_local();
        if (!again) return fail(again.error());
        FileSource second(std::move(again->first), local_path);
        if (auto up = upload_to(path, second, again->second, progress); !up)
            return fail(up.error());
        return stat_written(path);
    }
};

// A download's reads: several in flight up to the size the file had when the download began,
// then one at a time until the server reports the end (a file may grow meanwhile). A short
// answer drops the reads after it and asks again from where it ended, with requests no longer
// than that answer (a server with a lower limit answers every request short). Each `pump` is
// one job on the connection's thread that waits at most one slice for an answer, so the
// requests of other callers run between them and a cancel is seen within a slice.
struct PipelinedReader {
    SftpSession& session;
    sftp_file file;
    std::string path;
    std::uint64_t known_size;
    std::uint32_t request;
    // Set when the reader is the handle's last owner (a download): a handle still open when it
    // goes belongs to a session that ended without closing it.
    bool owns_file = false;

    PipelinedReader(SftpSession& s, sftp_file f, std::string p, std::uint64_t size,
                    std::uint32_t req)
        : session(s), file(f), path(std::move(p)), known_size(size), request(req) {}
    PipelinedReader(const PipelinedReader&) = delete;
    PipelinedReader& operator=(const PipelinedReader&) = delete;
    ~PipelinedReader() {
        // libssh frees a handle only while sending its close, which needs the session; once
        // the session is gone only its memory is left to free.
        if (owns_file && file) {
            ssh_string_free(file->handle);
            std::free(file->name);
            std::free(file);
        }
    }

    struct Request {
        std::uint32_t id;
        std::uint64_t offset;
    };
    std::deque<Request> inflight{};
    std::uint64_t next_offset = 0;
    bool eof = false;
    std::vector<char> stage = std::vector<char>(request);
    std::size_t stage_pos = 0, stage_len = 0;
    // Answers this reader took off the channel itself, whole packets only, so that libssh
    // always finds the channel at a packet's start: [answers_pos, answers_len).
    std::vector<char> answers;
    std::size_t answers_pos = 0, answers_len = 0;

    // Takes in the answers still due, into a buffer of their own: the stage may still hold the
    // answer before them.
    void drop_inflight() {
        while (auto id = next_taken_id()) forget(*id);
        std::vector<char> scratch(stage.size());
        // libssh skips the channel once it has seen the end of the file; answers on the way
        // are taken in all the same, or another request would meet them.
        file->eof = 0;
        for (const auto& r : inflight) {
            if (sftp_message m = take_queued(file->sftp, r.id))
                free_answer(m);
            else
                sftp_async_read(file, scratch.data(), static_cast<std::uint32_t>(scratch.size()),
                                r.id);
        }
        session.reads_in_flight -= static_cast<int>(inflight.size());
        inflight.clear();
    }

    static std::uint32_t be32(const char* p) {
        return load_be32(reinterpret_cast<const unsigned char*>(p));
    }

    // The length of the whole packet at `p` (`have` bytes there), or 0 while its length is
    // not in yet.
    static std::size_t packet_size(const char* p, std::size_t have) {
        return have < 4 ? 0 : 4 + std::size_t{be32(p)};
    }

    // Drops the first answer this reader took; its request's id.
    std::optional<std::uint32_t> next_taken_id() {
        if (answers_pos == answers_len) return std::nullopt;
        const char* p = answers.data() + answers_pos;
        answers_pos += packet_size(p, answers_len - answers_pos);
        return be32(p + 5);
    }

    void forget(std::uint32_t id) {
        auto mine = std::ranges::find(inflight, id, &Request::id);
        if (mine == inflight.end()) return;
        inflight.erase(mine);
        --session.reads_in_flight;
    }

    // The channel is this reader's alone while every read in flight on the session is its own
    // (no other download's, no other caller's request waiting for its answer).
    bool channel_is_mine() const {
        return session.reads_in_flight == static_cast<int>(inflight.size());
    }

    // Reads what the channel holds, up to the answer buffer's room, waiting `wait_ms` at most
    // for the first byte, then the rest of a packet it cut. False when nothing came.
    Result<bool> take_off_channel(Ops& ops, int wait_ms) {
        if (answers.empty()) answers.resize(kAnswerBuffer);
        std::memmove(answers.data(), answers.data() + answers_pos, answers_len - answers_pos);
        answers_len -= answers_pos;
        answers_pos = 0;
        ssh_channel channel = ops.sftp->channel;
        std::size_t scanned = 0;
        bool any = false;
        for (;;) {
            // Whole packets up to `scanned`; `need` is how far the last one reaches.
            std::size_t need = scanned;
            for (;;) {
                const std::size_t size =
                    packet_size(answers.data() + scanned, answers_len - scanned);
                if (size == 0) {
                    need = scanned + 4;
                    break;
                }
                if (size < 9 || size > kLongestAnswer + request)
                    return fail(remote_error(Label::protocol, "malformed SFTP answer"));
                if (scanned + size > answers_len) {
                    need = scanned + size;
                    break;
                }
                // Only this reader's requests are waiting: anything else is not an answer.
                if (std::ranges::find(inflight, be32(answers.data() + scanned + 5), &Request::id) ==
                    inflight.end())
                    return fail(remote_error(Label::protocol, "unexpected SFTP answer"));
                scanned += size;
            }
            if (any && scanned == answers_len) return true;
            if (need > answers.size()) answers.resize(need);
            // The first read takes all the room there is (which keeps the window wide); the
            // rest of a cut packet is waited for, as it is on its way.
            const std::size_t room = any ? need - answers_len : answers.size() - answers_len;
            int got = ssh_channel_read_timeout(
                channel, answers.data() + answers_len, static_cast<std::uint32_t>(room), 0,
                any ? static_cast<int>(kReadSlice.count()) : wait_ms);
            if (got == SSH_ERROR) return fail(ops.failure(path));
            if (got == 0) {
                if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel) ||
                    session.stopping())
                    return fail(ops.io(path));
                if (!any) return false;
                continue;
            }
            any = true;
            answers_len += static_cast<std::size_t>(got);
            ops.s.touch();
        }
    }

    // The answer to `r` from the packets this reader took, into the stage: its byte count (0 at
    // the end of the file), or nothing when it is not among them.
    Result<std::optional<int>> taken_answer(Ops& ops, const Request& r) {
        // Answers come in the order asked as a rule; one out of order is looked for further on.
        std::size_t at = answers_pos;
        while (at < answers_len) {
            const char* p = answers.data() + at;
            const std::size_t size = packet_size(p, answers_len - at);
            if (be32(p + 5) == r.id) break;
            at += size;
        }
        if (at == answers_len) return std::optional<int>{};
        const char* p = answers.data() + at;
        const std::size_t size = packet_size(p, answers_len - at);
        auto n = into_stage(ops, static_cast<std::uint8_t>(p[4]), {p + 9, size - 9});
        // Taken out of the buffer: the packets before it move up to close the gap.
        std::memmove(answers.data() + answers_pos + size, answers.data() + answers_pos,
                     at - answers_pos);
        answers_pos += size;
        if (!n) return fail(n.error());
        return std::optional<int>{*n};
    }

    // The answer to `r` that another request of the session put in libssh's queue.
    Result<std::optional<int>> queued_answer(Ops& ops, const Request& r) {
        sftp_message m = take_queued(ops.sftp, r.id);
        if (!m) return std::optional<int>{};
        auto n = into_stage(
            ops, m->packet_type,
            {static_cast<const char*>(ssh_buffer_get(m->payload)), ssh_buffer_get_len(m->payload)});
        free_answer(m);
        if (!n) return fail(n.error());
        return std::optional<int>{*n};
    }

    // An answer after its id: the data into the stage and its length, 0 at the end of the
    // file, or the server's refusal.
    Result<int> into_stage(Ops& ops, std::uint8_t type, std::span<const char> rest) {
        if (type == SSH_FXP_DATA && rest.size() >= 4 && be32(rest.data()) <= rest.size() - 4 &&
            be32(rest.data()) <= stage.size()) {
            const std::uint32_t len = be32(rest.data());
            std::memcpy(stage.data(), rest.data() + 4, len);
            return static_cast<int>(len);
        }
        if (type == SSH_FXP_STATUS && rest.size() >= 4) {
            const std::uint32_t code = be32(rest.data());
            if (code == SSH_FX_EOF) return 0;
            ops.sftp->errnum = static_cast<int>(code);
            return fail(ops.failure(path));
        }
        return fail(remote_error(Label::protocol, "malformed SFTP answer"));
    }

    // Fills the front of `buffer`: the count, 0 at the end, or nothing when no answer came
    // within a slice.
    Result<std::optional<std::size_t>> pump(Ops& ops, std::span<char> buffer) {
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            if (stage_pos < stage_len) {
                std::size_t n = std::min(buffer.size() - filled, stage_len - stage_pos);
                std::copy_n(stage.data() + stage_pos, n, buffer.data() + filled);
                stage_pos += n;
                filled += n;
                continue;
            }
            if (eof) break;
            while (inflight.size() < kReadsInFlight &&
                   (next_offset < known_size || inflight.empty())) {
                sftp_seek64(file, next_offset);
                int id = sftp_async_read_begin(file, request);
                if (id < 0) return fail(ops.failure(path));
                inflight.push_back({static_cast<std::uint32_t>(id), next_offset});
                ++session.reads_in_flight;
                next_offset += request;
            }
            const Request r = inflight.front();
            // What has arrived goes back at once; only an empty hand waits a slice.
            const int wait = filled > 0 ? 0 : static_cast<int>(kReadSlice.count());
            // Taken off the channel already, by this reader or by another request of the
            // session; else still on the way.
            auto taken = taken_answer(ops, r);
            if (taken && !*taken) taken = queued_answer(ops, r);
            if (!taken) {
                // Its answer is in (a refusal or a malformed one): it is no longer due.
                inflight.pop_front();
                --session.reads_in_flight;
                return fail(taken.error());
            }
            if (!*taken) {
                if (channel_is_mine()) {
                    auto came = take_off_channel(ops, wait);
                    if (!came) return fail(came.error());
                    if (!*came) {
                        if (filled > 0) break;
                        return std::optional<std::size_t>{};
                    }
                    continue;
                }
                int ready = ssh_channel_poll_timeout(ops.sftp->channel, wait, 0);
                if (ready == SSH_ERROR || ready == SSH_EOF) return fail(ops.failure(path));
                if (ready == 0) {
                    if (filled > 0) break;
                    return std::optional<std::size_t>{};
                }
            }
            inflight.pop_front();
            --session.reads_in_flight;
            int n = *taken ? **taken
                           : sftp_async_read(file, stage.data(),
                                             static_cast<std::uint32_t>(stage.size()), r.id);
            if (n < 0) return fail(ops.failure(path));
            ops.s.touch();
            stage_pos = 0;
            stage_len = static_cast<std::size_t>(n);
            if (n == 0) {
                eof = true;
                drop_inflight();
            } else if (static_cast<std::uint32_t>(n) < request) {
                drop_inflight();
                next_offset = r.offset + static_cast<std::uint64_t>(n);
                request = static_cast<std::uint32_t>(n);
            }
        }
        return std::optional<std::size_t>{filled};
    }
};

Result<ReadResult> Ops::read(const std::string& path, std::uint64_t limit) {
    auto st = stat(path);
    if (!st) return fail(st.error());
    if (!*st) return fail(no_such_file(path));
    if ((*st)->isDir) return fail(ErrorCode::isDirectory, "path is a folder", path);
    const std::uint64_t size = (*st)->size;
    if (size > limit) return fail(ErrorCode::tooLarge, fmt::format("file is {} bytes", size), path);
    File f(sftp_open(sftp, path.c_str(), O_RDONLY, 0));
    if (!f) return fail(failure(path));
    ReadResult out{{}, **st};
    // Room for the size the server reported (at most the limit) and a reply's header: no
    // regrowth in the usual case. One byte past the limit is read to tell a file that grew.
    out.bytes.reserve(size + kReadHeadroom);
    memory::prefer_huge_pages(out.bytes.data(), out.bytes.capacity());
    PipelinedReader reader{s, f.get(), path, size, request_size(sftp)};
    // This whole read is one job on the connection's thread: the reader's slices are only
    // a bound on how long a silent server is waited for.
    auto last_answer = SftpSession::Clock::now();
    auto read_some = [&](std::span<char> into) -> Result<std::size_t> {
        for (;;) {
            auto got = reader.pump(*this, into);
            if (!got) return fail(got.error());
            const auto now = SftpSession::Clock::now();
            if (*got) return **got;
            if (now - last_answer >= s.timing().request_timeout) {
                s.abort();
                return fail(SftpSession::timed_out());
            }
        }
    };
    for (;;) {
        const std::size_t have = out.bytes.size();
        const std::size_t want = grow_for_next_read(out.bytes, limit, kTransferChunk);
        auto n = read_some(std::span<char>(out.bytes.data() + have, want));
        if (!n) {
            reader.drop_inflight();
            return fail(n.error());
        }
        last_answer = SftpSession::Clock::now();
        out.bytes.resize(have + *n);
        if (*n == 0 || out.bytes.size() > limit) break;
    }
    reader.drop_inflight();
    if (out.bytes.size() > limit) return fail(ErrorCode::tooLarge, "file grew too large", path);
    return out;
}

template <class F>
auto with_ops(SftpSession& s, F& f) {
    using R = decltype(f(std::declval<Ops&>()));
    return [&]() -> R {
        if (!s.alive() || !s.sftp) return R(std::unexpect, SftpSession::dropped());
        Ops ops{s, s.sftp};
        return f(ops);
    };
}

template <class F>
auto on_thread(SftpSession& s, F f) {
    using R = decltype(f(std::declval<Ops&>()));
    return s.run<R>(with_ops(s, f));
}

// A job of many requests, which lets the requests of other callers run between its own.
template <class F>
auto as_transfer(SftpSession& s, const Progress* progress, F f) {
    using R = decltype(f(std::declval<Ops&>()));
    return s.run_transfer<R>(with_ops(s, f), progress ? progress->cancel_flag().get() : nullptr);
}

}  // namespace

bool LinkAttributes::is_dir() const {
    return permissions && (*permissions & kTypeMask) == kDirType;
}
bool LinkAttributes::is_link() const {
    return permissions && (*permissions & kTypeMask) == kLinkType;
}

Result<std::vector<RemoteEntry>> SftpConn::list(const std::string& folder) {
    return on_thread(*session_, [&](Ops& o) { return o.list(folder); });
}
Result<std::optional<FileStat>> SftpConn::stat(const std::string& path) {
    return on_thread(*session_, [&](Ops& o) { return o.stat(path); });
}
Result<std::optional<LinkAttributes>> SftpConn::stat_link(const std::string& path) {
    return on_thread(*session_, [&](Ops& o) { return o.stat_link(path); });
}
Result<bool> SftpConn::exists(const std::string& path) {
    return on_thread(*session_, [&](Ops& o) { return o.exists(path); });
}
Status SftpConn::remove(const std::string& path, bool recursive) {
    return on_thread(*session_, [&](Ops& o) { return o.remove(path, recursive); });
}
Status SftpConn::upload_to(const std::string& path, UploadSource& source,
                           std::optional<std::uint64_t> total, Progress* progress) {
    return on_thread(*session_, [&](Ops& o) { return o.upload_to(path, source, total, progress); });
}
Status SftpConn::create_file(const std::string& path) {
    return on_thread(*session_, [&](Ops& o) { return o.create_file(path); });
}
Result<ReadResult> SftpConn::read(const std::string& path, std::uint64_t limit) {
    return on_thread(*session_, [&](Ops& o) { return o.read(path, limit); });
}
Status SftpConn::chmod(const std::string& path, std::uint32_t mode) {
    return on_thread(*session_, [&](Ops& o) { return o.chmod(path, mode); });
}
Status SftpConn::mkdir(const std::string& path) {
    return on_thread(*session_, [&](Ops& o) { return o.mkdir(path); });
}
Status SftpConn::rename(const std::string& from, const std::string& to) {
    return on_thread(*session_, [&](Ops& o) { return o.rename(from, to); });
}
Result<FileStat> SftpConn::write_atomic(const std::string& path, UploadSource& source,
                                        std::optional<std::uint64_t> total, Progress* progress) {
    return on_thread(*session_,
                     [&](Ops& o) { return o.write_atomic(path, source, total, progress); });
}
Result<FileStat> SftpConn::write(const std::string& path, std::string_view bytes,
                                 Progress* progress) {
    return on_thread(*session_, [&](Ops& o) { return o.write(path, bytes, progress); });
}
Result<FileStat> SftpConn::upload(const std::string& path, const std::string& local_path,
                                  Progress* progress) {
    return as_transfer(*session_, progress,
                       [&](Ops& o) { return o.upload(path, local_path, progress); });
}

Status SftpConn::download(const std::string& path, const std::string& local_path,
                          Progress* progress) {
    auto st = stat(path);
    if (!st) return fail(st.error());
    std::optional<std::uint64_t> total;
    if (*st) total = (*st)->size;
    auto reader = on_thread(*session_, [&](Ops& o) -> Result<std::shared_ptr<PipelinedReader>> {
        sftp_file f = sftp_open(o.sftp, path.c_str(), O_RDONLY, 0);
        if (!f) return fail(o.failure(path));
        auto r = std::make_shared<PipelinedReader>(o.s, f, path, total.value_or(0),
                                                   request_size(o.sftp));
        r->owns_file = true;
        return r;
    });
    if (!reader) return fail(reader.error());

    const std::atomic<bool>* cancel = progress ? progress->cancel_flag().get() : nullptr;
    auto last_answer = SftpSession::Clock::now();
    LocalCopy copy;
    copy.read = [&](std::span<char> into) -> Result<std::size_t> {
        for (;;) {
            if (cancel && cancel->load()) return fail(cancelled());
            auto got = on_thread(*session_, [&](Ops& o) { return (*reader)->pump(o, into); });
            if (!got) return fail(got.error());
            const auto now = SftpSession::Clock::now();
            if (*got) {
                last_answer = now;
                return **got;
            }
            // A server that stops answering drops this connection, as any request overdue.
            if (now - last_answer >= session_->timing().request_timeout) {
                session_->abort();
                return fail(SftpSession::timed_out());
            }
        }
    };
    copy.total = total;
    copy.progress = progress;
    copy.cancel = cancel;
    auto done = copy_to_local(local_path, copy);
    // The reads still due and the handle's close. On a session cut meanwhile (a stall, a
    // disconnect) the answers never come, but the close still frees the handle: its request
    // fails at once on the shut socket.
    auto finish = [s = session_.get(), r = *reader] {
        if (!s->sftp) return;  // the reader frees the handle's memory
        if (s->alive()) r->drop_inflight();
        sftp_close(r->file);
        r->file = nullptr;
    };
    if (done || done.error().code != ErrorCode::cancelled) {
        // They go on without the caller.
        session_->run_later(std::move(finish));
    } else {
        // A cancel waits for them: on a server that stopped answering, the caller's cancel
        // then cuts this connection instead of leaving the next request of the site behind
        // answers that never come.
        Status ended = on_thread(*session_, [&](Ops&) -> Status {
            finish();
            return {};
        });
        (void)ended;  // the download's own outcome is the cancel
    }
    if (!done) return fail(done.error());
    return {};
}

}  // namespace vl::remote
