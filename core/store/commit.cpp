/*
 * Installs a staged plugin with renames: the installed folder moves into the staging folder as a
 * backup, then the staged folder takes its place. If the second rename fails, the backup is
 * renamed back. The staging folder is removed after a successful swap or a completed rollback, so
 * it has to outlive both steps.
 */
#include "core/store/commit.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/json_write.hpp"
#include "core/store/manifest.hpp"
#include "core/store/plugins.hpp"
#include "core/store/staging.hpp"

namespace vl::store {

std::string install_outcome_json(const InstallOutcome& outcome) {
    using json_write::append_json_string;
    std::string out = R"({"id":)";
    append_json_string(out, outcome.id);
    out += R"(,"version":)";
    append_json_string(out, outcome.version);
    out += R"(,"previousVersion":)";
    if (outcome.previous_version)
        append_json_string(out, *outcome.previous_version);
    else
        out += "null";
    out += '}';
    return out;
}

// Returns errno as a value, so a later call cannot overwrite it before the caller reports it.
int system_rename(const std::string& from, const std::string& to, bool no_replace) {
    const unsigned flags = no_replace ? RENAME_NOREPLACE : 0;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

Result<InstallOutcome> commit(const config_store::ConfigStore& store, const StagedPackage& package,
                              const Rename& rename) {
    auto target = plugins::plugin_dir(store, package.id);
    if (!target) return fail(target.error());
    if (auto folder = plugins::ensure_plugins_dir(store); !folder) return fail(folder.error());
    const std::string backup = file_io::join(package.dir, ".previous");
    const std::string staged = file_io::join(package.dir, package.id);

    std::optional<std::string> previous;
    struct stat st {};
    // lstat does not follow links, so even a dangling symbolic link at the target counts as
    // something to move aside.
    const bool replacing = ::lstat(target->c_str(), &st) == 0;
    if (replacing) {
        // The version is read while the folder is still at the target; after the rename this path
        // no longer exists.
        previous = installed_version(*target);
        // Nothing has changed yet: the staged package stays as it was.
        if (int err = rename(*target, backup, true); err != 0) return fail_errno(err, *target);
    }
    // Never over a folder that appeared at the target meanwhile: that takes the rollback path.
    const int swap_error = rename(staged, *target, true);
    if (swap_error == 0) {
        // This also deletes the backup, which lies inside package.dir.
        remove_entry(package.dir);
        return InstallOutcome{package.id, package.version, std::move(previous)};
    }
    if (replacing) {
        if (int err = rename(backup, *target, false); err != 0) {
            // The only copy of the installed version is in the staging folder: it stays.
            return fail(ErrorCode::io,
                        fmt::format("the plugin could not be installed ({}) and its previous "
                                    "version was left in {}",
                                    VlError::io(swap_error).message, lossy_utf8(backup)));
        }
    }
    // Reached with the old version back in place, or with none to restore. The error reported is
    // that of the swap, not of the rollback.
    remove_entry(package.dir);
    return fail_errno(swap_error, *target);
}

}  // namespace vl::store
