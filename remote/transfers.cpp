#include "remote/transfers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace vl::remote {

namespace {

template <class T, class Op>
Result<T> on_site_uncut(RemotePool& pool, const std::string& site_id,
                        const std::shared_ptr<std::atomic<bool>>& cancel, Op op) {
    auto found = pool.site(site_id);
    if (!found) return fail(found.error());
    Site& site = **found;
    // A site closed while the transfer waited for its slot is not opened again for it.
    const auto still_installed = [&] {
        auto now = pool.site(site_id);
        return now && now->get() == &site;
    };
    std::unique_lock hold(site.slot.mu);
    if (auto ready = pool.ensure(site); !ready) return fail(ready.error());
    if (!site.slot.conn) return fail(not_connected());
    std::shared_ptr<Conn> conn = site.slot.conn;
    auto cut = pool.cut_when_cancelled(cancel, conn);

    if (conn->shares_transfers()) {
        if (!still_installed()) return fail(not_connected());
        hold.unlock();
        return op(*conn);
    }
    // Registered before the check, so that closing the site either comes first and is seen
    // here, or comes after and sees the registration.
    {
        std::lock_guard lock(site.slot.transfer_mu);
        site.slot.transfer = conn;
    }
    Result<T> result = still_installed() ? op(*conn) : Result<T>(std::unexpect, not_connected());
    {
        std::lock_guard lock(site.slot.transfer_mu);
        site.slot.transfer.reset();
    }
    return result;
}

// Runs the transfer `op` on the site's connection: on a share of it with the slot released where
// the connection shares transfers (SFTP), else with the slot held and the connection registered
// for closing the site to cut (FTP).
// Once `cancel` is raised the transfer ends as cancelled, whatever failure the stop brought
// about; one blocked on a silent server has its connection cut (the next call reconnects).
template <class T, class Op>
Result<T> on_site(RemotePool& pool, const std::string& site_id,
                  const std::shared_ptr<std::atomic<bool>>& cancel, Op op) {
    Result<T> result = on_site_uncut<T>(pool, site_id, cancel, std::move(op));
    if (!result && cancel->load()) return fail(cancelled());
    return result;
}

}  // namespace

Result<FileStat> upload(RemotePool& pool, const std::string& site_id, const std::string& local_path,
                        const std::string& remote_path, Progress& progress) {
    struct ::stat st {};
    if (::stat(local_path.c_str(), &st) != 0) return fail_errno(errno, local_path);
    if (S_ISDIR(st.st_mode))
        return fail(ErrorCode::isDirectory, "folders cannot be uploaded", local_path);
    return on_site<FileStat>(
        pool, site_id, progress.cancel_flag(),
        [&](Conn& conn) { return conn.upload(remote_path, local_path, &progress); });
}

Status download(RemotePool& pool, const std::string& site_id, const std::string& remote_path,
                const std::string& local_path, Progress& progress) {
    return on_site<void>(
        pool, site_id, progress.cancel_flag(),
        [&](Conn& conn) { return conn.download(remote_path, local_path, &progress); });
}

}  // namespace vl::remote
