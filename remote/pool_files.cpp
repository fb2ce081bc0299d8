// The file operations of the remote commands: each hands its arguments and the connection's
// operation to `RemotePool::run`, which holds the site's connection and retries once on a new
// one when the first went dead.

#include <algorithm>
#include <numeric>

#include "remote/pool.hpp"

namespace vl::remote {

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
        return c.list(p);
    });
    if (rows) sort_by_name(*rows);
    return rows;
}

Result<std::optional<FileStat>> RemotePool::stat(const std::string& id, const std::string& path) {
    return run<std::optional<FileStat>>(id, op_limit::stat, path, [](Conn& c, std::string p) {
        return c.stat(p);
    });
}

Status RemotePool::create_file(const std::string& id, const std::string& path) {
    return run<void>(id, op_limit::create_file, path, [](Conn& c, std::string p) {
        return c.create_file(p);
    });
}

Status RemotePool::mkdir(const std::string& id, const std::string& path) {
    return run<void>(id, op_limit::mkdir, path, [](Conn& c, std::string p) {
        return c.mkdir(p);
    });
}

Status RemotePool::rename(const std::string& id, const std::string& from, const std::string& to) {
    using Paths = std::pair<std::string, std::string>;
    return run<void>(id, op_limit::rename, Paths{from, to}, [](Conn& c, Paths p) {
        return c.rename(p.first, p.second);
    });
}

Status RemotePool::remove(const std::string& id, const std::string& path, bool recursive) {
    using Target = std::pair<std::string, bool>;
    return run<void>(id, op_limit::remove, Target{path, recursive}, [](Conn& c, Target t) {
        return c.remove(t.first, t.second);
    });
}

Status RemotePool::chmod(const std::string& id, const std::string& path, std::uint32_t mode) {
    using Change = std::pair<std::string, std::uint32_t>;
    return run<void>(id, op_limit::chmod, Change{path, mode & 07777}, [](Conn& c, Change ch) {
        return c.chmod(ch.first, ch.second);
    });
}

}  // namespace vl::remote
