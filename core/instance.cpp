/*
 * Decides at start-up whether this process is the primary instance, and finds or fills its
 * configuration directory. prepare_launch reads the instance mode from settings.json, then tries
 * for an exclusive lock on instance.lock in the same directory, and derives the decision from
 * both. migrate_legacy_config_dir copies an older directory's files over; since prepare_launch
 * reads the settings from disk, a migrated mode counts only if the copy ran before it.
 */
#include "core/instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/config_store.hpp"

namespace fs = std::filesystem;

namespace vl::instance {

std::optional<std::string> default_config_dir(std::string_view id) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the result would depend on the working directory;
    // HOME then decides.
    if (xdg && *xdg == '/') return std::string(xdg) + "/" + std::string(id);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::string(home) + "/.config/" + std::string(id);
}

bool copy_dir_contents(const std::string& from, const std::string& to, int depth) {
    // The top folder is depth 0, so nine levels are copied and anything deeper is left out.
    if (depth > 8) return false;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return false;
    bool copied = false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        // The lock file marks a running instance and holds no settings; acquire creates one where
        // needed.
        if (name == "instance.lock") continue;
        std::error_code sec;
        auto status = entry.symlink_status(sec);
        // Links are not followed, so the copy cannot leave the legacy tree or run in a circle.
        if (sec || fs::is_symlink(status)) continue;
        const std::string target = to + "/" + name;
        if (fs::is_regular_file(status)) {
            // Existing files win. Asking without following links means that even a dangling link
            // at the target counts as existing.
            if (fs::exists(fs::symlink_status(target, sec))) continue;
            std::error_code cec;
            if (fs::copy_file(entry.path(), target, fs::copy_options::none, cec)) copied = true;
        } else if (fs::is_directory(status)) {
            std::error_code mec;
            fs::create_directories(target, mec);
            // Only a copied file counts as success; creating an empty folder does not.
            if (!mec && copy_dir_contents(entry.path().string(), target, depth + 1)) copied = true;
        }
    }
    return copied;
}

bool migrate_legacy_config_dir(const std::string& legacy, const std::string& current) {
    if (legacy == current) return false;
    std::error_code ec;
    if (!fs::is_directory(legacy, ec)) return false;
    // Either file shows that the current directory is already in use, so old files must not be
    // mixed in.
    if (fs::exists(current + "/settings.json", ec) || fs::exists(current + "/session.json", ec))
        return false;
    fs::create_directories(current, ec);
    if (ec) return false;
    return copy_dir_contents(legacy, current, 0);
}

bool instance_mode(const std::optional<std::string>& settings_text) {
    if (!settings_text || !is_valid_utf8(*settings_text)) return false;
    std::string_view text = *settings_text;
    if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    // The key is one flat name containing a dot, not a path: {"app.multiInstance": "multi"} gives
    // true, a nested "app" object gives false, and so does any value but that string.
    auto it = j.find("app.multiInstance");
    return it != j.end() && it->is_string() && it->get_ref<const std::string&>() == "multi";
}

std::variant<PrimaryLock, LockHeldElsewhere, LockFailed> PrimaryLock::acquire(
    const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return LockFailed{VlError::io(ec, dir)};
    const std::string path = dir + "/instance.lock";
    // O_NONBLOCK: a FIFO in the lock file's place fails at once instead of blocking start-up.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd) return LockFailed{VlError::io(errno, path)};
    // LOCK_NB returns at once instead of waiting for the holder. The kernel drops the lock when
    // the holder's descriptor closes, even after a crash, so a leftover file on disk means
    // nothing; the descriptor must stay open as long as the lock is wanted.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return LockHeldElsewhere{};
        return LockFailed{VlError::io(errno, path)};
    }
    return PrimaryLock(std::move(fd));
}

LaunchDecision prepare_launch(bool extra_at_once, const std::optional<std::string>& config_dir) {
    LaunchDecision d;
    // An extra instance keeps the default decision and touches neither the settings nor the lock.
    if (extra_at_once) return d;
    bool multi = false;
    if (config_dir) {
        // Read as the store reads it: no links, no FIFOs, a bounded size.
        auto text = config_store::ConfigStore(*config_dir).read("settings.json");
        multi = instance_mode(text ? std::move(*text) : std::nullopt);
    }
    bool held_elsewhere = false;
    if (config_dir) {
        auto r = PrimaryLock::acquire(*config_dir);
        if (auto* lock = std::get_if<PrimaryLock>(&r))
            d.lock.emplace(std::move(*lock));
        else
            held_elsewhere = std::holds_alternative<LockHeldElsewhere>(r);
    }
    d.install_handover = !multi;
    // Holding the lock always makes this process primary, even in multi mode. Without it, single
    // mode still gives primary when there is no directory or the lock failed for another reason,
    // so a read-only disk does not prevent it; only a lock held elsewhere does.
    d.primary = d.lock.has_value() || (!held_elsewhere && !multi);
    return d;
}

}  // namespace vl::instance
