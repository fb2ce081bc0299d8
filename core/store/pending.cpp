/*
 * Holds staged packages in a map keyed by token, under one mutex, and gives each out by extracting
 * its node, so a second take of the same token finds nothing. An install reads the uninstall
 * counter through begin, stages its package, and passes that value to insert. take_for_commit
 * later compares it with the count kept for the plugin's last uninstall.
 */
#include "core/store/pending.hpp"

#include "core/json_write.hpp"
#include "core/store/staging.hpp"

namespace vl::store {

std::string prepared_json(const StagedPackage& package) {
    using json_write::append_json_string;
    std::string out = R"({"token":)";
    append_json_string(out, package.token());
    out += R"(,"id":)";
    append_json_string(out, package.id);
    out += R"(,"version":)";
    append_json_string(out, package.version);
    out += R"(,"manifest":)";
    append_json_string(out, package.manifest);
    out += R"(,"files":)" + std::to_string(package.files);
    out += R"(,"size":)" + std::to_string(package.size);
    out += R"(,"previousVersion":)";
    if (package.previous_version)
        append_json_string(out, *package.previous_version);
    else
        out += "null";
    // std::map keeps the locale codes in byte order.
    out += R"(,"locales":{)";
    bool first = true;
    for (const auto& [code, text] : package.locales) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, code);
        out += ':';
        append_json_string(out, text);
    }
    // The first brace closes "locales", the second the whole reply.
    out += "}}";
    return out;
}

Result<std::vector<std::string>> PendingInstalls::pending() const {
    std::lock_guard lock(mu_);
    if (waiting_.size() >= kMaxPendingInstalls)
        return fail(ErrorCode::io, "too many plugin installs are waiting");
    std::vector<std::string> tokens;
    tokens.reserve(waiting_.size());
    for (const auto& [token, _] : waiting_) tokens.push_back(token);
    return tokens;
}

std::uint64_t PendingInstalls::begin() const {
    std::lock_guard lock(mu_);
    return clock_;
}

void PendingInstalls::uninstalled(const std::string& id) {
    std::lock_guard lock(mu_);
    // The counter rises before it is stored. If begin returned 3, the next uninstall is noted as
    // 4, and 4 > 3 refuses that install; one that begins afterwards reads 4, and 4 > 4 lets it
    // through.
    uninstalled_.insert_or_assign(id, ++clock_);
}

std::string PendingInstalls::insert(StagedPackage package, std::uint64_t began) {
    // The reply and the token are taken before the package is moved into the map, since a
    // moved-from package can no longer be relied on for either.
    std::string reply = prepared_json(package);
    std::string token = package.token();
    std::lock_guard lock(mu_);
    waiting_.insert_or_assign(std::move(token), Waiting{std::move(package), began});
    return reply;
}

Result<StagedPackage> PendingInstalls::take(const std::string& token) {
    std::lock_guard lock(mu_);
    auto node = waiting_.extract(token);
    if (node.empty()) return fail(ErrorCode::notFound, "this install is no longer pending");
    return std::move(node.mapped().package);
}

Result<StagedPackage> PendingInstalls::take_for_commit(const std::string& token) {
    Waiting taken;
    bool removed = false;
    {
        std::lock_guard lock(mu_);
        auto node = waiting_.extract(token);
        if (node.empty()) return fail(ErrorCode::notFound, "this install is no longer pending");
        // The node has left the map whichever way the check below goes, so a refused commit cannot
        // be tried again with the same token.
        taken = std::move(node.mapped());
        auto it = uninstalled_.find(taken.package.id);
        removed = it != uninstalled_.end() && it->second > taken.began;
    }
    if (!removed) return std::move(taken.package);
    // Deleting the folder is file work, so it waits until the block above has released the lock.
    remove_entry(taken.package.dir);
    return fail(ErrorCode::cancelled, std::string(kUninstalledMeanwhile));
}

std::size_t PendingInstalls::size() const {
    std::lock_guard lock(mu_);
    return waiting_.size();
}

}  // namespace vl::store
