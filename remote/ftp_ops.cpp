#include "remote/ftp_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <initializer_list>
#include <map>

#include <fmt/format.h>

#include "core/memory.hpp"
#include "core/remote/remote.hpp"
#include "remote/listing.hpp"

namespace vl::remote::ftp {

namespace {

bool breaks_connection(const FtpError& error) {
    if (is_refused_command(error)) return false;
    if (std::holds_alternative<FtpIo>(error) || std::holds_alternative<FtpBadReply>(error))
        return true;
    const auto* reply = std::get_if<FtpReply>(&error);
    return reply && reply->code == 421;
}

// A command of an operation, bounded like the transfers' stalls.
FtpResult<Reply> command(FtpConn& conn, const std::string& text) {
    return conn.stream->command(text, within(conn.stream->limits.idle));
}

std::string_view last_segment(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

VlError no_such_file(std::string_view path) {
    return {ErrorCode::notFound, "no such file", std::string(path)};
}

VlError already_exists(std::string_view path) {
    return {ErrorCode::alreadyExists, "already exists", std::string(path)};
}

const char kAtomicRefused[] = "atomic upload not possible";

ChunkReader from_memory(std::string_view bytes) {
    auto offset = std::make_shared<std::size_t>(0);
    return [bytes, offset](std::span<char> into) -> Result<std::size_t> {
        std::size_t n = std::min(into.size(), bytes.size() - *offset);
        std::copy_n(bytes.data() + *offset, n, into.data());
        *offset += n;
        return n;
    };
}

// Reads an open local file; its failures carry the remote path.
ChunkReader from_file(int fd, std::string remote) {
    return [fd, remote](std::span<char> into) -> Result<std::size_t> {
        for (;;) {
            ssize_t n = ::read(fd, into.data(), into.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return fail_errno(errno, remote);
        }
    };
}

// Renames `from` to `to` with RNFR and RNTO.
FtpStatus rename_raw(FtpConn& conn, std::string_view from, std::string_view to) {
    auto r = command(conn, fmt::format("RNFR {}", from));
    if (r) r = command(conn, fmt::format("RNTO {}", to));
    if (!r) return std::unexpected(r.error());
    return {};
}

void delete_quietly(FtpConn& conn, std::string_view path) {
    auto r = command(conn, fmt::format("DELE {}", path));
    if (!r && breaks_connection(r.error())) conn.dead = true;
}

void mark_if_broken(FtpConn& conn, const FtpError& error) {
    if (breaks_connection(error)) conn.dead = true;
}

// A failed read of a whole-file read's data: the system's text and the remote path.
VlError read_failure(const FtpError& error, std::string_view path) {
    if (const auto* io = std::get_if<FtpIo>(&error); io && io->error.text.empty())
        return VlError::io(io->error.code, path);
    return {ErrorCode::io, describe(error), std::string(path)};
}

// A server that let a transfer wait past the idle limit: the connection is given up.
VlError stalled(FtpConn& conn) {
    conn.dead = true;
    return remote_error(Label::timeout, "the server did not answer in time");
}

// A failure of a transfer's data connection: a cut by the cancel flag is the cancel, a stall
// ends the connection, anything else is the data connection's own.
VlError data_failure(FtpConn& conn, const FtpError& error, std::string_view path) {
    if (is_interrupted(error)) return cancelled();
    if (is_timeout(error)) return stalled(conn);
    return ftp_failure(error, path);
}

// A failure of a transfer's command or final reply.
VlError reply_failure(FtpConn& conn, const FtpError& error, std::string_view path) {
    if (is_timeout(error)) return stalled(conn);
    return fail(conn, error, path);
}

// Ends a transfer that stopped short with `stopped`, the failure the caller reports: a cancel
// gives the server only a short grace for its final reply. A failure of the ending is dropped,
// but a connection it showed broken is marked.
void end_short(FtpConn& conn, const VlError& stopped) {
    auto ended =
        stopped.code == ErrorCode::cancelled ? conn.stream->abandon() : conn.stream->finish();
    if (!ended) mark_if_broken(conn, ended.error());
}

// Lets the cancel flag cut the data connection for as long as a transfer runs.
class InterruptScope {
  public:
    InterruptScope(FtpConn& conn, const Progress* progress) : conn_(conn) {
        conn_.stream->set_interrupt(progress ? progress->cancel_flag().get() : nullptr);
    }
    ~InterruptScope() { conn_.stream->set_interrupt(nullptr); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

  private:
    FtpConn& conn_;
};

// A listing row with the MLSD "unique" fact, which names one folder wherever it is shown.
struct Listed {
    RemoteEntry entry;
    std::optional<std::string> unique;
};

Result<std::vector<Listed>> list_rows(FtpConn& conn, std::string_view folder) {
    if (auto f = fresh(conn); !f) return fail(f.error());
    FtpStatus started;
    if (conn.mlst) {
        started = conn.stream->start_transfer(fmt::format("MLSD {}", folder));
    } else {
        // LIST without an argument lists the working folder, whatever its name holds.
        if (auto cwd = command(conn, fmt::format("CWD {}", folder)); !cwd)
            started = std::unexpected(cwd.error());
        else
            started = conn.stream->start_transfer("LIST");
    }
    if (!started) return fail(fail(conn, started.error(), folder));

    std::vector<Listed> rows;
    auto read = conn.stream->read_lines([&](std::string line) {
        if (!conn.mlst) {
            if (auto row = parse_list_line(folder, line)) rows.push_back({std::move(*row), {}});
        } else if (auto row = parse_mlsd_line(folder, line)) {
            auto unique = mlsd_fact(line, "unique");
            if (unique && unique->empty()) unique.reset();
            rows.push_back({std::move(*row), std::move(unique)});
        }
    });
    auto finished = conn.stream->finish();
    if (!read) return fail(fail(conn, read.error(), folder));
    if (!finished) return fail(fail(conn, finished.error(), folder));

    for (auto& [row, unique] : rows) {
        if (row.kind != EntryKind::symlink) continue;
        auto probe = command(conn, fmt::format("CWD {}", row.path));
        if (probe)
            row.targetIsDir = true;
        else if (breaks_connection(probe.error()))
            conn.dead = true;
    }
    return rows;
}

// Stores `source` at `path`. `refused` (when given) tells whether the server refused the STOR
// itself, before any byte went out.
Status store(FtpConn& conn, std::string_view path, const ChunkReader& source, Progress* progress,
             std::optional<std::uint64_t> total, bool* refused) {
    if (auto started =
            conn.stream->start_transfer(fmt::format("STOR {}", path), std::nullopt, refused);
        !started)
        return fail(reply_failure(conn, started.error(), path));
    std::vector<char> buffer(kTransferChunk);
    std::uint64_t done = 0;
    std::optional<VlError> stopped;
    for (;;) {
        if (progress && progress->cancelled()) {
            stopped = cancelled();
            break;
        }
        auto n = source(buffer);
        if (!n) {
            stopped = n.error();
            break;
        }
        if (*n == 0) break;
        if (auto w = conn.stream->data_write(std::string_view(buffer.data(), *n)); !w) {
            stopped = data_failure(conn, w.error(), path);
            break;
        }
        done += *n;
        if (progress) progress->report(done, total);
    }
    // The transfer always ends with its final reply read, so the next command is in step.
    if (stopped) {
        end_short(conn, *stopped);
        return fail(std::move(*stopped));
    }
    if (auto finished = conn.stream->finish(); !finished)
        return fail(reply_failure(conn, finished.error(), path));
    return {};
}

// Removes the entry `row` of a listing, descending `depth` folders below where the delete
// began. Each folder's entries come from its own listing, so every one is removed as the row
// that listing showed. `entered` maps the MLSD "unique" fact of every folder entered so far to
// its path: a server that shows one folder at two places (a link listed as a folder, a mount
// of an ancestor) must not lead the delete round in circles.
Status remove_entry(FtpConn& conn, const Listed& row, bool recursive, std::size_t depth,
                    std::map<std::string, std::string>& entered) {
    const std::string& p = row.entry.path;
    if (row.entry.kind != EntryKind::dir) {
        // A link goes by DELE too: its target stays, and is never entered.
        if (auto r = command(conn, fmt::format("DELE {}", p)); !r)
            return fail(fail(conn, r.error(), p));
        return {};
    }
    if (recursive) {
        if (depth >= conn.delete_depth)
            return fail(ErrorCode::io,
                        fmt::format("folder tree deeper than {} levels", conn.delete_depth), p);
        if (row.unique) {
            auto [first, fresh] = entered.emplace(*row.unique, p);
            if (!fresh)
                return fail(ErrorCode::io,
                            fmt::format("folder loop: the same folder as {}", first->second), p);
        }
        auto children = list_rows(conn, p);
        if (!children) return fail(children.error());
        // Rows carry only names that stay inside `p` (child_path), so nothing outside it is
        // ever reached.
        for (const auto& child : *children)
            if (auto r = remove_entry(conn, child, true, depth + 1, entered); !r) return r;
    }
    if (auto r = command(conn, fmt::format("RMD {}", p)); !r) return fail(fail(conn, r.error(), p));
    return {};
}

// The reply to `sent` when its code is one of `accepted`; any other is refused.
FtpResult<Reply> expect_reply(FtpResult<Reply> sent, std::initializer_list<int> accepted) {
    if (sent && std::ranges::find(accepted, sent->code) == accepted.end())
        return std::unexpected(FtpError{FtpReply{sent->code, std::move(sent->text)}});
    return sent;
}

// The status of a file just written; gone already: "file vanished".
Result<FileStat> stat_written(FtpConn& conn, std::string_view path) {
    auto st = stat(conn, path);
    if (!st) return fail(st.error());
    if (!*st) return fail(ErrorCode::notFound, "file vanished", std::string(path));
    return **st;
}

// Stores `source` under a temporary sibling and moves it over `path`. Where the server will
// not rename onto an existing file, the old file steps aside first and comes back when the
// new one cannot take its place, so a failed save never loses the old content.
Result<FileStat> write_atomic(FtpConn& conn, std::string_view path, const ChunkReader& source,
                              Progress* progress, std::optional<std::uint64_t> total) {
    if (auto f = fresh(conn); !f) return fail(f.error());
    const std::string target = normalize(path);
    const std::string temp = temp_sibling(target, nonce());
    bool refused = false;
    if (auto stored = store(conn, temp, source, progress, total, &refused); !stored) {
        if (!conn.dead) delete_quietly(conn, temp);
        // Only a temporary file the server would not create sends the caller to the direct,
        // truncating store; after any other failure that store could cut the good file too.
        if (refused && !conn.dead) return fail(ErrorCode::io, kAtomicRefused, target);
        VlError e = stored.error();
        if (e.path) e.path = target;
        return fail(std::move(e));
    }
    auto moved = rename_raw(conn, temp, target);
    if (!moved && !breaks_connection(moved.error())) {
        const std::string backup = temp + ".old";
        auto aside = rename_raw(conn, target, backup);
        if (!aside) {
            if (!breaks_connection(aside.error())) delete_quietly(conn, temp);
            return fail(fail(conn, aside.error(), target));
        }
        moved = rename_raw(conn, temp, target);
        if (!moved) {
            if (breaks_connection(moved.error())) return fail(fail(conn, moved.error(), target));
            if (auto back = rename_raw(conn, backup, target); !back) {
                VlError e = fail(conn, moved.error(), target);
                e.message += fmt::format(" (the old file is kept as {} and the new one as {})",
                                         backup, temp);
                return fail(std::move(e));
            }
            delete_quietly(conn, temp);
            return fail(fail(conn, moved.error(), target));
        }
        delete_quietly(conn, backup);
    } else if (!moved) {
        return fail(fail(conn, moved.error(), target));
    }
    return stat_written(conn, target);
}

bool is_atomic_refusal(const VlError& e) {
    return e.code == ErrorCode::io && e.message == kAtomicRefused;
}

}  // namespace

VlError fail(FtpConn& conn, const FtpError& error, std::string_view path) {
    // Nothing went out: the name was the fault, and the connection is as good as before.
    if (is_refused_command(error))
        return {ErrorCode::invalidInput, describe(error), std::string(path)};
    if (breaks_connection(error)) conn.dead = true;
    return ftp_failure(error, path);
}

Status fresh(FtpConn& conn) {
    auto now = conn.now();
    // A clock that went backwards counts as fresh.
    if (now <= conn.last_used + kFreshFor) {
        conn.last_used = now;
        return {};
    }
    auto reply = command(conn, "NOOP");
    if (!reply || reply->code != 200) {
        conn.dead = true;
        return fail(
            ftp_failure(reply ? FtpError{FtpReply{reply->code, reply->text}} : reply.error(), "/"));
    }
    conn.last_used = now;
    return {};
}

Result<std::vector<RemoteEntry>> list(FtpConn& conn, std::string_view folder) {
    auto rows = list_rows(conn, folder);
    if (!rows) return fail(rows.error());
    std::vector<RemoteEntry> entries;
    entries.reserve(rows->size());
    for (auto& row : *rows) entries.push_back(std::move(row.entry));
    return entries;
}

Result<std::optional<FileStat>> stat(FtpConn& conn, std::string_view path) {
    const std::string p = normalize(path);
    if (p == "/") return FileStat{0, 0, false, true};
    auto rows = list(conn, parent(p).value_or("/"));
    if (!rows) {
        if (rows.error().code == ErrorCode::notFound) return std::optional<FileStat>{};
        return fail(rows.error());
    }
    const std::string_view name = last_segment(p);
    for (const auto& row : *rows) {
        if (row.name != name) continue;
        return FileStat{row.size, row.mtimeMs.value_or(0), false,
                        row.kind == EntryKind::dir || row.targetIsDir};
    }
    return std::optional<FileStat>{};
}

Status remove(FtpConn& conn, std::string_view path, bool recursive) {
    const std::string p = normalize(path);
    auto rows = list_rows(conn, parent(p).value_or("/"));
    if (!rows) return fail(rows.error());
    const std::string_view name = last_segment(p);
    auto target =
        std::ranges::find_if(*rows, [&](const Listed& row) { return row.entry.name == name; });
    if (target == rows->end()) return fail(no_such_file(p));
    std::map<std::string, std::string> entered;
    return remove_entry(conn, *target, recursive, 0, entered);
}

Status put(FtpConn& conn, std::string_view path, const ChunkReader& source, Progress* progress,
           std::optional<std::uint64_t> total) {
    return store(conn, path, source, progress, total, nullptr);
}

Status create_file(FtpConn& conn, std::string_view path) {
    auto st = stat(conn, path);
    if (!st) return fail(st.error());
    if (*st) return fail(already_exists(path));
    return put(conn, path, from_memory({}), nullptr, 0);
}

Status mkdir(FtpConn& conn, std::string_view path) {
    auto st = stat(conn, path);
    if (!st) return fail(st.error());
    if (*st) return fail(already_exists(path));
    if (auto r = expect_reply(command(conn, fmt::format("MKD {}", path)), {257, 200}); !r)
        return fail(fail(conn, r.error(), path));
    return {};
}

Status rename(FtpConn& conn, std::string_view from, std::string_view to) {
    auto st = stat(conn, to);
    if (!st) return fail(st.error());
    if (*st) return fail(already_exists(to));
    if (auto r = rename_raw(conn, from, to); !r) return fail(fail(conn, r.error(), from));
    return {};
}

Status chmod(FtpConn& conn, std::string_view path, std::uint32_t mode) {
    if (auto f = fresh(conn); !f) return f;
    char octal[16];
    auto end = std::to_chars(octal, octal + sizeof octal, mode & 07777, 8).ptr;
    const std::string line = fmt::format("SITE CHMOD {} {}", std::string_view(octal, end), path);
    if (auto r = expect_reply(command(conn, line), {200}); !r)
        return fail(fail(conn, r.error(), path));
    return {};
}

Result<ReadResult> read(FtpConn& conn, std::string_view path, std::uint64_t limit) {
    auto st = stat(conn, path);
    if (!st) return fail(st.error());
    if (!*st) return fail(no_such_file(path));
    if ((*st)->isDir) return fail(ErrorCode::isDirectory, "path is a folder", std::string(path));
    const std::uint64_t size = (*st)->size;
    if (size > limit)
        return fail(ErrorCode::tooLarge, fmt::format("file is {} bytes", size), std::string(path));
    if (auto started = conn.stream->start_transfer(fmt::format("RETR {}", path)); !started)
        return fail(fail(conn, started.error(), path));
    ReadResult out{{}, **st};
    // Room for the size the listing gave (at most the limit) and a reply's header; one byte past
    // the limit is read to tell a file that grew meanwhile.
    out.bytes.reserve(size + kReadHeadroom);
    memory::prefer_huge_pages(out.bytes.data(), out.bytes.capacity());
    std::optional<VlError> stopped;
    for (;;) {
        const std::size_t have = out.bytes.size();
        const std::size_t want = grow_for_next_read(out.bytes, limit, kTransferChunk);
        auto n = conn.stream->data_read(std::span<char>(out.bytes.data() + have, want));
        out.bytes.resize(have + (n ? *n : 0));
        if (!n) {
            stopped = read_failure(n.error(), path);
            break;
        }
        if (*n == 0) break;
        if (out.bytes.size() > limit) {
            stopped = VlError(ErrorCode::tooLarge, "file grew too large", std::string(path));
            break;
        }
    }
    // Finished whatever happened, so that the next command does not meet this transfer's reply;
    // a failure of the data already stopped the read and is the one reported.
    auto finished = conn.stream->finish();
    if (stopped) {
        if (!finished) mark_if_broken(conn, finished.error());
        return fail(std::move(*stopped));
    }
    if (!finished) return fail(fail(conn, finished.error(), path));
    return out;
}

Result<FileStat> write(FtpConn& conn, std::string_view path, std::string_view bytes,
                       Progress* progress) {
    InterruptScope interrupt(conn, progress);
    auto saved = write_atomic(conn, path, from_memory(bytes), progress, bytes.size());
    if (saved || !is_atomic_refusal(saved.error())) return saved;
    if (auto direct = put(conn, path, from_memory(bytes), progress, bytes.size()); !direct)
        return fail(direct.error());
    return stat_written(conn, path);
}

Result<FileStat> upload(FtpConn& conn, std::string_view path, const std::string& local,
                        Progress* progress) {
    auto open_local = [&]() -> Result<std::pair<UniqueFd, std::uint64_t>> {
        UniqueFd fd(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return fail_errno(errno, local);
        struct stat s {};
        if (::fstat(fd.get(), &s) != 0) return fail_errno(errno, local);
        return std::pair{std::move(fd), static_cast<std::uint64_t>(s.st_size)};
    };
    auto first = open_local();
    if (!first) return fail(first.error());
    InterruptScope interrupt(conn, progress);
    const std::string remote(path);
    auto saved =
        write_atomic(conn, path, from_file(first->first.get(), remote), progress, first->second);
    if (saved || !is_atomic_refusal(saved.error())) return saved;
    // The direct store reads the file again from its beginning.
    auto again = open_local();
    if (!again) return fail(again.error());
    if (auto direct =
            put(conn, path, from_file(again->first.get(), remote), progress, again->second);
        !direct)
        return fail(direct.error());
    auto st = stat(conn, path);
    if (!st) return fail(st.error());
    if (!*st) return fail(no_such_file(path));
    return **st;
}

Status download(FtpConn& conn, std::string_view path, const std::string& local,
                Progress* progress) {
    auto st = stat(conn, path);
    if (!st) return fail(st.error());
    std::optional<std::uint64_t> total;
    if (*st) total = (*st)->size;
    InterruptScope interrupt(conn, progress);
    if (auto started = conn.stream->start_transfer(fmt::format("RETR {}", path)); !started)
        return fail(reply_failure(conn, started.error(), path));

    std::uint64_t received = 0;
    bool finished = false;
    LocalCopy copy;
    copy.read = [&](std::span<char> into) -> Result<std::size_t> {
        auto n = conn.stream->data_read(into);
        if (!n) return fail(data_failure(conn, n.error(), path));
        received += *n;
        return *n;
    };
    // The local file is replaced only after the server's final reply confirms the transfer
    // and every byte the listing announced has arrived.
    copy.finish = [&]() -> Status {
        finished = true;
        auto done = conn.stream->finish();
        if (!done) return fail(reply_failure(conn, done.error(), path));
        if (total && received != *total)
            return fail(ErrorCode::io,
                        fmt::format("download incomplete: {} of {} bytes", received, *total),
                        std::string(path));
        return {};
    };
    copy.total = total;
    copy.progress = progress;
    copy.cancel = progress ? progress->cancel_flag().get() : nullptr;
    auto copied = copy_to_local(local, copy);
    if (!copied) {
        if (!finished) end_short(conn, copied.error());
        return fail(copied.error());
    }
    return {};
}

void close(FtpConn& conn) {
    conn.stream->quit();
}

}  // namespace vl::remote::ftp

namespace vl::remote {

void FtpFs::close() { ftp::close(conn_); }

void FtpFs::abort() {
    if (conn_.stream) conn_.stream->abort();
}

Result<std::vector<RemoteEntry>> FtpFs::list(const std::string& folder) {
    return ftp::list(conn_, folder);
}

Result<std::optional<FileStat>> FtpFs::stat(const std::string& path) {
    return ftp::stat(conn_, path);
}

Result<ReadResult> FtpFs::read(const std::string& path, std::uint64_t limit) {
    return ftp::read(conn_, path, limit);
}

Result<FileStat> FtpFs::write(const std::string& path, std::string_view bytes,
                              Progress* progress) {
    return ftp::write(conn_, path, bytes, progress);
}

Status FtpFs::rename(const std::string& from, const std::string& to) {
    return ftp::rename(conn_, from, to);
}

Status FtpFs::remove(const std::string& path, bool recursive) {
    return ftp::remove(conn_, path, recursive);
}

Status FtpFs::chmod(const std::string& path, std::uint32_t mode) {
    return ftp::chmod(conn_, path, mode);
}

Status FtpFs::mkdir(const std::string& path) { return ftp::mkdir(conn_, path); }

Status FtpFs::create_file(const std::string& path) { return ftp::create_file(conn_, path); }

Result<FileStat> FtpFs::upload(const std::string& path, const std::string& local_path,
                               Progress* progress) {
    return ftp::upload(conn_, path, local_path, progress);
}

Status FtpFs::download(const std::string& path, const std::string& local_path,
                       Progress* progress) {
    return ftp::download(conn_, path, local_path, progress);
}

}  // namespace vl::remote
