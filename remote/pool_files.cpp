// The file operations of the remote commands: each hands its arguments and the protocol's
// operation to `RemotePool::run`, which holds the site's connection and retries once on a new
// one when the first went dead.

#include <algorithm>
#include <numeric>

#include "remote/ftp_ops.hpp"
#include "remote/pool.hpp"

namespace vl::remote {

namespace {

// Calls `sftp(SftpConn&)` or `ftp(FtpConn&)`, whichever the connection speaks.
template <class Sftp, class Ftp>
auto by_protocol(Conn& conn, Sftp sftp, Ftp ftp) {
    if (auto* s = std::get_if<std::shared_ptr<SftpConn>>(&conn.link)) return sftp(**s);
    return ftp(std::get<FtpConn>(conn.link));
}

}  // namespace

void sort_by_name(std::vector<RemoteEntry>& rows) {
    // The rows are large: their order is worked out on indices and applied with one move each.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return std::ranges::lexicographical_compare(rows[a].name, rows[b].name, [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    std::vector<RemoteEntry> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

Result<std::vector<RemoteEntry>> RemotePool::list(const std::string& id, const std::string& path) {
    auto rows = run<std::vector<RemoteEntry>>(id, op_limit::list, path, [](Conn& c, std::string p) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.list(p); }, [&](FtpConn& f) { return ftp::list(f, p); });
    });
    if (rows) sort_by_name(*rows);
    return rows;
}

Result<std::optional<FileStat>> RemotePool::stat(const std::string& id, const std::string& path) {
    return run<std::optional<FileStat>>(id, op_limit::stat, path, [](Conn& c, std::string p) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.stat(p); }, [&](FtpConn& f) { return ftp::stat(f, p); });
    });
}

Status RemotePool::create_file(const std::string& id, const std::string& path) {
    return run<void>(id, op_limit::create_file, path, [](Conn& c, std::string p) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.create_file(p); },
            [&](FtpConn& f) { return ftp::create_file(f, p); });
    });
}

Status RemotePool::mkdir(const std::string& id, const std::string& path) {
    return run<void>(id, op_limit::mkdir, path, [](Conn& c, std::string p) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.mkdir(p); },
            [&](FtpConn& f) { return ftp::mkdir(f, p); });
    });
}

Status RemotePool::rename(const std::string& id, const std::string& from, const std::string& to) {
    using Paths = std::pair<std::string, std::string>;
    return run<void>(id, op_limit::rename, Paths{from, to}, [](Conn& c, Paths p) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.rename(p.first, p.second); },
            [&](FtpConn& f) { return ftp::rename(f, p.first, p.second); });
    });
}

Status RemotePool::remove(const std::string& id, const std::string& path, bool recursive) {
    using Target = std::pair<std::string, bool>;
    return run<void>(id, op_limit::remove, Target{path, recursive}, [](Conn& c, Target t) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.remove(t.first, t.second); },
            [&](FtpConn& f) { return ftp::remove(f, t.first, t.second); });
    });
}

Status RemotePool::chmod(const std::string& id, const std::string& path, std::uint32_t mode) {
    using Change = std::pair<std::string, std::uint32_t>;
    return run<void>(id, op_limit::chmod, Change{path, mode & 07777}, [](Conn& c, Change ch) {
        return by_protocol(
            c, [&](SftpConn& s) { return s.chmod(ch.first, ch.second); },
            [&](FtpConn& f) { return ftp::chmod(f, ch.first, ch.second); });
    });
}

}  // namespace vl::remote
