/*
 * Turns inotify events on watched folders into batches of file events for a sink. Callers' watch
 * and unwatch calls and the worker's read_events change the same three maps under mu_: the roots
 * asked for, the folders watched for them, and the kernel descriptors those folders share. The
 * worker in run() sleeps until inotify or the wake eventfd has something, gathers events until a
 * fixed deadline, then passes them through coalesce_batch to the sink. The sink runs without the
 * lock, so it may call back into the watcher or even release it.
 */
#include "core/watch.hpp"
#include "core/json_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

namespace vl::watch {

namespace {

// IN_ONLYDIR makes the kernel refuse a path that is no longer a folder. Each folder gets this same
// mask, so adding a second path to an already watched inode changes nothing about what it reports.
constexpr std::uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string_view kind_name(FsEventKind k) {
    switch (k) {
        case FsEventKind::create:
            return "create";
        case FsEventKind::modify:
            return "modify";
        case FsEventKind::remove:
            return "remove";
        case FsEventKind::rename:
            return "rename";
        case FsEventKind::other:
            return "other";
    }
    return "other";
}

// Gives a root one spelling for use as a map key: "/a//" becomes "/a", while "/" stays as it is.
std::string trimmed(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Set on the coalescing thread when the watcher was released from inside its own sink: the
// thread must then end without touching the watcher again.
thread_local bool t_released_itself = false;

FsEvent event(FsEventKind kind, const std::string& path) {
    return FsEvent{kind, {lossy_utf8(path)}};
}

// Mixes the paths in order, so the same paths in another order usually hash differently; equality
// still decides whether two keys match.
struct KeyHash {
    std::size_t operator()(const std::pair<FsEventKind, std::vector<std::string>>& k) const {
        std::size_t h = std::hash<int>()(static_cast<int>(k.first));
        for (const auto& p : k.second) h = h * 1099511628211ull ^ std::hash<std::string>()(p);
        return h;
    }
};

}  // namespace

std::string events_json(const std::vector<FsEvent>& events) {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& e : events) {
        nlohmann::ordered_json o;
        o["kind"] = kind_name(e.kind);
        o["paths"] = e.paths;
        arr.push_back(std::move(o));
    }
    return vl::json_write::dump(arr);
}

// Works in two passes, because a removal late in the batch must also hide creates and modifies
// that came before it. For create, modify, remove of a file that no longer exists, only the remove
// is kept. If the file has been recreated by now, stat succeeds and all three stay.
std::vector<FsEvent> coalesce_batch(std::vector<FsEvent> batch) {
    std::unordered_set<std::string> gone;
    for (const auto& e : batch) {
        if (e.kind != FsEventKind::remove || e.paths.size() != 1) continue;
        struct stat st {};
        if (::stat(e.paths[0].c_str(), &st) != 0) gone.insert(e.paths[0]);
    }
    std::unordered_set<std::pair<FsEventKind, std::vector<std::string>>, KeyHash> seen;
    std::vector<FsEvent> kept;
    for (auto& e : batch) {
        if ((e.kind == FsEventKind::create || e.kind == FsEventKind::modify) &&
            e.paths.size() == 1 && !gone.empty() && gone.contains(e.paths[0]))
            continue;
        // The key is copied into the set before the event is moved out below. The first of several
        // equal events keeps its place in the order.
        if (!seen.insert({e.kind, e.paths}).second) continue;
        kept.push_back(std::move(e));
    }
    return kept;
}

Result<std::shared_ptr<FsWatcher>> FsWatcher::create(std::chrono::nanoseconds window, Sink sink) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<FsWatcher> w(new FsWatcher());
    w->window_ = window;
    w->sink_ = std::move(sink);
    w->inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!w->inotify_) return fail(ErrorCode::io, VlError::io(errno).message);
    w->wake_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!w->wake_) return fail(ErrorCode::io, VlError::io(errno).message);
    try {
        // The thread holds a plain pointer: close() (at the latest in the destructor) joins it.
        w->thread_ = std::thread([raw = w.get()] {
            pthread_setname_np(pthread_self(), "vl-fswatch");
            raw->run();
        });
    } catch (const std::system_error& e) {
        return fail(ErrorCode::io, e.code().message());
    }
    return w;
}

FsWatcher::~FsWatcher() {
    close();
}

void FsWatcher::close() {
    {
        // The lock covers only the flag. Holding it across the join below would deadlock with a
        // worker waiting for mu_ to read events.
        std::lock_guard lock(mu_);
        if (closed_) return;
        closed_ = true;
    }
    // Makes the eventfd readable, which ends a ppoll that may otherwise wait without a timeout.
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Released from inside its own sink: run() must not touch this object again.
            t_released_itself = true;
            thread_.detach();
        } else
            thread_.join();
    }
    std::lock_guard lock(mu_);
    dirs_.clear();
    wd_dirs_.clear();
    roots_.clear();
    // Closing the inotify descriptor also frees its kernel watches, so they need not be removed
    // one by one.
    inotify_.reset();
}

std::size_t FsWatcher::kernel_watch_count() const {
    std::lock_guard lock(mu_);
    // Counts kernel descriptors, not folder paths: two paths to one inode count once.
    return wd_dirs_.size();
}

// Expects mu_ to be held, as do the other private helpers that touch the maps. A folder already in
// dirs_ only gains an owner. An empty owner adds none, which is how a folder is watched just for
// single files in it.
int FsWatcher::add_dir(const std::string& dir, const std::string& owner, bool recursive) {
    auto it = dirs_.find(dir);
    if (it == dirs_.end()) {
        // ENOSPC is also what the kernel reports when its watch limit is reached, so callers treat
        // both alike; a limit of 0 turns this check off.
        if (test_limit_ && wd_dirs_.size() >= test_limit_) return ENOSPC;
        int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kDirMask);
        if (wd < 0) return errno;
        // The kernel returns the existing descriptor when the inode is already watched under
        // another path, so the new path joins that descriptor's list.
        auto& paths = wd_dirs_[wd];
        if (std::find(paths.begin(), paths.end(), dir) == paths.end()) paths.push_back(dir);
        it = dirs_.emplace(dir, Dir{}).first;
        it->second.wd = wd;
    }
    if (!owner.empty()) {
        it->second.owners.insert(owner);
        if (recursive) it->second.recursive.insert(owner);
    }
    return 0;
}

int FsWatcher::add_tree(const std::string& dir, const std::string& owner, bool recursive,
                        std::vector<FsEvent>* found) {
    // The watch is set before the folder is listed, so an entry created in between is seen at
    // least once; one seen both ways is thinned out by coalesce_batch.
    if (int e = add_dir(dir, owner, recursive)) return e;
    if (!recursive && !found) return 0;
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return 0;  // vanished or unreadable: nothing below to watch
    DIR* d = ::fdopendir(fd.get());
    if (!d) return 0;
    // The directory stream owns the descriptor now, and closedir closes it; keeping it in fd as
    // well would close it twice.
    fd.release();
    std::vector<std::string> subdirs;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        std::string path = file_io::join(dir, name);
        // Entries that appeared before their folder was watched would go unnoticed otherwise.
        if (found) found->push_back(event(FsEventKind::create, path));
        // Symbolic links are not counted as folders, so links that form a loop cannot make the
        // recursion endless.
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(st.st_mode);
        }
        if (is_dir && recursive) subdirs.push_back(std::move(path));
    }
    ::closedir(d);
    // Recursing after closedir keeps only one listing open at a time. A subfolder that vanished or
    // cannot be watched is skipped, but running out of watches ends the whole walk.
    for (const auto& s : subdirs)
        if (int e = add_tree(s, owner, recursive, found); e == ENOSPC) return e;
    return 0;
}

void FsWatcher::release_dir(const std::string& dir) {
    auto it = dirs_.find(dir);
    if (it == dirs_.end()) return;
    int wd = it->second.wd;
    dirs_.erase(it);
    auto w = wd_dirs_.find(wd);
    if (w == wd_dirs_.end()) return;
    std::erase(w->second, dir);
    // Other paths may still share this descriptor, so the kernel watch goes only with the last of
    // them.
    if (w->second.empty()) {
        ::inotify_rm_watch(inotify_.get(), wd);
        wd_dirs_.erase(w);
    }
}

// Does nothing unless the root is recorded in roots_. A folder's watch is released only when
// neither another root nor a single file still needs it.
void FsWatcher::drop_owner(const std::string& root) {
    auto r = roots_.find(root);
    if (r == roots_.end()) return;
    // Paths are collected first because release_dir erases from dirs_, which must not happen while
    // that map is being iterated.
    std::vector<std::string> unused;
    if (r->second.is_dir) {
        for (auto& [path, d] : dirs_) {
            d.owners.erase(root);
            d.recursive.erase(root);
            if (d.owners.empty() && d.file_names.empty()) unused.push_back(path);
        }
    } else {
        auto slash = root.rfind('/');
        std::string parent = slash == 0 ? "/" : root.substr(0, slash);
        auto d = dirs_.find(parent);
        if (d != dirs_.end()) {
            d->second.file_names.erase(root.substr(slash + 1));
            if (d->second.owners.empty() && d->second.file_names.empty()) unused.push_back(parent);
        }
    }
    for (const auto& p : unused) release_dir(p);
    roots_.erase(r);
}

Status FsWatcher::watch(const std::string& given, bool recursive) {
    std::lock_guard lock(mu_);
    std::string path = trimmed(given);
    auto error = [&](int e) {
        return fail(ErrorCode::io, VlError::io(e).message, lossy_utf8(given));
    };
    if (closed_) return fail(ErrorCode::io, "watcher is closed");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return error(errno);
    // Clears what an earlier watch of this path left, so going from recursive to flat also lets go
    // of the subfolders. It comes after stat, so a path that cannot be found leaves the earlier
    // watch in place.
    drop_owner(path);
    if (S_ISDIR(st.st_mode)) {
        if (int e = add_tree(path, path, recursive, nullptr)) {
            // Recorded even though adding failed, because drop_owner ignores unknown roots and the
            // folders added so far would otherwise stay watched.
            roots_[path] = Root{recursive, true};
            drop_owner(path);
            return error(e);
        }
        roots_[path] = Root{recursive, true};
        return {};
    }
    // A file is watched through its folder, so a rename over it (an atomic save) keeps it watched.
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return error(EINVAL);
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (int e = add_dir(parent, "", false)) return error(e);
    dirs_[parent].file_names.insert(path.substr(slash + 1));
    roots_[path] = Root{recursive, false};
    return {};
}

Status FsWatcher::unwatch(const std::string& given) {
    std::lock_guard lock(mu_);
    if (closed_) return fail(ErrorCode::io, "watcher is closed");
    std::string path = trimmed(given);
    if (!roots_.contains(path))
        return fail(ErrorCode::io, "path is not watched", lossy_utf8(given));
    drop_owner(path);
    return {};
}

void FsWatcher::read_events(std::vector<FsEvent>& batch) {
    // One read can return many events of varying length, each a header followed by len bytes of
    // name; the alignment lets the headers be read in place.
    alignas(struct inotify_event) char buf[65536];
    while (true) {
        ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The descriptor is non-blocking, so an emptied queue ends the loop here with EAGAIN.
        if (n <= 0) return;
        for (ssize_t off = 0; off < n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: every root needs a fresh look.
                for (const auto& [root, r] : roots_)
                    batch.push_back(event(FsEventKind::other, root));
                continue;
            }
            auto w = wd_dirs_.find(ev->wd);
            if (w == wd_dirs_.end()) continue;
            // The kernel has already dropped this watch, for example because the folder was
            // deleted, so only the maps need cleaning. After release_dir the descriptor is no
            // longer in wd_dirs_ and the check above skips the event.
            if (ev->mask & IN_IGNORED) {
                for (const auto& d : w->second) dirs_.erase(d);
                wd_dirs_.erase(w);
                continue;
            }
            // A copy, because add_tree and release_dir below can change wd_dirs_ and its lists
            // during the loop.
            std::vector<std::string> dir_paths = w->second;
            for (const auto& dir : dir_paths) {
                auto di = dirs_.find(dir);
                if (di == dirs_.end()) continue;
                // No name means the event is about the watched folder itself; it is reported only
                // when that folder is a root, as the parent's watch covers the others.
                if (ev->len == 0 || ev->name[0] == '\0') {
                    auto r = roots_.find(dir);
                    if (r != roots_.end() && r->second.is_dir) {
                        if (ev->mask & IN_DELETE_SELF)
                            batch.push_back(event(FsEventKind::remove, dir));
                        else if (ev->mask & IN_MOVE_SELF)
                            batch.push_back(event(FsEventKind::rename, dir));
                    }
                    continue;
                }
                std::string_view name(ev->name);
                std::string path = file_io::join(dir, name);
                bool wanted =
                    !di->second.owners.empty() || di->second.file_names.contains(std::string(name));
                if (wanted) {
                    if (ev->mask & IN_CREATE)
                        batch.push_back(event(FsEventKind::create, path));
                    else if (ev->mask & (IN_MOVED_FROM | IN_MOVED_TO))
                        batch.push_back(event(FsEventKind::rename, path));
                    else if (ev->mask & IN_DELETE)
                        batch.push_back(event(FsEventKind::remove, path));
                    else if (ev->mask & (IN_MODIFY | IN_ATTRIB))
                        batch.push_back(event(FsEventKind::modify, path));
                }
                if (!(ev->mask & IN_ISDIR)) continue;
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // Copied before add_tree, whose inserts into dirs_ may rehash the map and
                    // invalidate di; di is not used after this.
                    std::set<std::string> owners = di->second.recursive;
                    for (const auto& owner : owners) add_tree(path, owner, true, &batch);
                } else if (ev->mask & IN_MOVED_FROM) {
                    // The folder moved away: its watches would report under a stale path.
                    std::vector<std::string> below;
                    // The trailing slash keeps a sibling out: moving "/a/b" away must not release
                    // "/a/bc".
                    std::string prefix = path + "/";
                    for (auto& [p, d] : dirs_)
                        if ((p == path || p.starts_with(prefix)) && !roots_.contains(p))
                            below.push_back(p);
                    for (const auto& p : below) release_dir(p);
                }
            }
        }
    }
}

// No timeout is set while no window is open, so an idle watcher sleeps. The first events read open
// a window, and when its deadline passes the batch is delivered and the window closes.
void FsWatcher::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<FsEvent> batch;
    bool open = false;
    Clock::time_point deadline;
    while (true) {
        struct timespec ts {};
        struct timespec* timeout = nullptr;
        if (open) {
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                auto kept = coalesce_batch(std::move(batch));
                // Brings the moved-from vector back to a known empty state before the next window
                // fills it.
                batch.clear();
                open = false;
                if (!kept.empty() && sink_) {
                    Sink sink = sink_;  // the watcher may be released inside the call
                    sink(std::move(kept));
                    // The object may be gone by now, so this thread-local flag is checked before
                    // any member is used.
                    if (t_released_itself) return;
                }
                continue;
            }
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // ppoll wants seconds and nanoseconds apart: 1,500,000,000 ns left becomes 1 s and
            // 500,000,000 ns.
            ts.tv_sec = ns / 1'000'000'000;
            ts.tv_nsec = ns % 1'000'000'000;
            timeout = &ts;
        }
        struct pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        int r = ::ppoll(fds, 2, timeout, nullptr);
        if (r < 0 && errno != EINTR) return;
        if (fds[1].revents) return;  // closing: the open window's events are discarded
        if (r > 0 && (fds[0].revents & POLLIN)) {
            std::lock_guard lock(mu_);
            read_events(batch);
            if (!open) {
                open = true;
                deadline = Clock::now() + window_;  // fixed: later events do not extend it
            }
        }
    }
}

}  // namespace vl::watch
