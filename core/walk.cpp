/*
 * Walks folder trees with several threads that share one stack of folders still to be listed.
 * run() pushes the roots and starts the threads; each Worker pops a folder, reads all its names,
 * hands the entries that pass to its own visitor and pushes the subfolders back. Ignore rules form
 * a chain of nodes from a folder up to its ancestors, and is_ignored() climbs it for each entry it
 * is asked about. The walk ends when the stack is empty and no worker is busy, or as soon as a
 * visitor quits or a listing throws.
 */
#include "core/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/file_io.hpp"

namespace vl::walk {

namespace {

using ignore::IgnoreFile;
using ignore::Match;

// The ignore rules in force in one folder: its own files, then its parent's, up to the
// folders above the root.
struct IgnoreNode {
    // Shared by every folder queued below this one, which keeps the chain alive. Nodes are const
    // once handed out, so threads read them without a lock.
    std::shared_ptr<const IgnoreNode> parent;
    IgnoreFile dot_ignore;
    IgnoreFile git_ignore;
    IgnoreFile git_exclude;  // .git/info/exclude, at a repository's top folder
    bool repo_root = false;
    bool above_root = false;
    std::string prefix;  // above the root: the path from this folder to the root, ending in "/"
    std::size_t rel_len = 0;  // below the root: length of this folder's path below the root
};

// Turns a path below the root into one as seen from the node's folder. Above the root, prefix
// "src/" and "a.c" give "src/a.c"; below it, rel_len 3 for "lib" turns "lib/x.c" into "x.c", the
// extra 1 skipping the slash. The result may point into `scratch`, so it lasts only until that is
// next written.
std::string_view rel_for(const IgnoreNode& n, std::string_view rel, std::string& scratch) {
    if (n.above_root) {
        scratch.assign(n.prefix);
        scratch.append(rel);
        return scratch;
    }
    return n.rel_len == 0 ? rel : rel.substr(n.rel_len + 1);
}

Match match_file(const IgnoreFile& f, const IgnoreNode& n, std::string_view rel,
                 std::string_view name, bool is_dir, std::string& scratch) {
    if (f.empty()) return Match::none;
    // Without anchored patterns the bare name is passed as the path too, which spares working out
    // the relative one.
    return f.matched(f.has_anchored() ? rel_for(n, rel, scratch) : name, name, is_dir);
}

// Precedence: .ignore files (deepest first), .gitignore files (deepest first), the repository's
// info/exclude, the global excludes file.
bool is_ignored(const IgnoreNode* top, const IgnoreFile* global, std::string_view rel,
                std::string_view name, bool is_dir) {
    std::string scratch;
    // The first file with any match decides. A match other than Match::ignore therefore returns
    // false and shields the entry from all the later rules.
    for (auto* n = top; n; n = n->parent.get())
        if (auto m = match_file(n->dot_ignore, *n, rel, name, is_dir, scratch); m != Match::none)
            return m == Match::ignore;
    for (auto* n = top; n; n = n->parent.get())
        if (auto m = match_file(n->git_ignore, *n, rel, name, is_dir, scratch); m != Match::none)
            return m == Match::ignore;
    // The folder the global rules are matched from: the nearest repository top or, failing that,
    // the root's own node. The loop goes on past the root's node, since a repository top above it
    // takes its place.
    const IgnoreNode* base = nullptr;
    for (auto* n = top; n; n = n->parent.get()) {
        if (n->repo_root) {
            base = n;
            break;
        }
        if (!n->above_root && n->rel_len == 0 && !base) base = n;
    }
    if (base && base->repo_root)
        if (auto m = match_file(base->git_exclude, *base, rel, name, is_dir, scratch);
            m != Match::none)
            return m == Match::ignore;
    static const IgnoreNode
        walk_root;  // without a repository the global rules see paths below the root
    if (global)
        if (auto m = match_file(*global, base ? *base : walk_root, rel, name, is_dir, scratch);
            m != Match::none)
            return m == Match::ignore;
    return false;
}

struct Work {
    std::string path;
    // For root "/a" this is 3, one past the end of the root's own path; for "/a/b" the path below
    // the root is then "b".
    std::size_t rel_start = 0;  // where the path below the root begins in `path`
    std::size_t root_index = 0;
    std::shared_ptr<const IgnoreNode> ignore;
    unsigned depth = 0;  // 0 for a root
};

bool has_entry(const std::string& dir, const char* name, bool* is_dir = nullptr) {
    // lstat does not follow links, so a `.git` that is a link counts as present but not as a
    // folder. On failure `is_dir` is left unwritten.
    struct stat st {};
    if (::lstat(file_io::join(dir, name).c_str(), &st) != 0) return false;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode);
    return true;
}

// Nodes for the folders above a root, up to the first repository top (git reads nothing above it).
std::shared_ptr<const IgnoreNode> parent_nodes(const std::string& root, bool dot_ignore) {
    // Climbing by cutting at slashes needs an absolute path without links or "..". A root that
    // cannot be resolved simply gets no parent rules.
    char* real = ::realpath(root.c_str(), nullptr);
    if (!real) return nullptr;
    std::string r(real);
    std::free(real);
    if (has_entry(r, ".git")) return nullptr;
    std::vector<std::string> chain;  // nearest first
    std::string dir = r;
    while (dir != "/") {
        auto slash = dir.rfind('/');
        // "/a/b" leads to "/a" and then "/", which ends the loop after being added itself.
        dir = slash == 0 ? "/" : dir.substr(0, slash);
        chain.push_back(dir);
        if (has_entry(dir, ".git")) break;
    }
    std::shared_ptr<const IgnoreNode> node;
    // Goes from the outermost folder inwards, because each node needs its parent to exist already.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto n = std::make_shared<IgnoreNode>();
        n->parent = node;
        n->above_root = true;
        // For root "/a/b/c", the folder "/a" gets "b/c/" and "/" gets "a/b/c/"; "/" is a case of
        // its own because it already ends in the slash to be skipped.
        n->prefix = r.substr(it->size() == 1 ? 1 : it->size() + 1) + "/";
        if (dot_ignore) n->dot_ignore = IgnoreFile::read(file_io::join(*it, ".ignore"));
        n->git_ignore = IgnoreFile::read(file_io::join(*it, ".gitignore"));
        bool git_dir = false;
        if (has_entry(*it, ".git", &git_dir)) {
            n->repo_root = true;
            if (git_dir) n->git_exclude = IgnoreFile::read(file_io::join(*it, ".git/info/exclude"));
        }
        // A folder without rules adds no link to the chain. A repository top stays even when its
        // files are empty, as is_ignored() looks for it.
        if (n->dot_ignore.empty() && n->git_ignore.empty() && n->git_exclude.empty() &&
            !n->repo_root)
            continue;
        node = std::move(n);
    }
    return node;
}

// The error number that best names what a failed listing threw.
int errno_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::system_error& e) {
        // Only these two categories carry errno values; a code from another one falls through to
        // ECANCELED.
        if (e.code().category() == std::generic_category() ||
            e.code().category() == std::system_category())
            return e.code().value();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
    }
    return ECANCELED;
}

// `mu` guards `stack` and `active`. `quit` is atomic so that list() can look at it without the
// lock, and `global` is set before the threads start and only read afterwards.
struct Shared {
    const Options& options;
    std::shared_ptr<const IgnoreFile> global;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Work> stack;
    // Folders popped whose subfolders are not yet on the stack; while this is above 0, an empty
    // stack does not mean the walk is over.
    std::size_t active = 0;
    std::atomic<bool> quit{false};
};

struct RawEntry {
    // An offset rather than a pointer, because the buffer of names may move as it grows.
    std::size_t name_at;
    std::size_t name_len;
    unsigned char d_type;
};

class Worker {
  public:
    Worker(Shared& s, Visitor& v) : s_(s), v_(v) {}

    void run() {
        std::vector<Work> children;
        while (true) {
            Work w;
            {
                std::unique_lock lock(s_.mu);
                s_.cv.wait(lock,
                           [&] { return s_.quit.load() || !s_.stack.empty() || s_.active == 0; });
                // `quit` wins over work still on the stack, which is then dropped. Notifying again
                // passes the end on to workers that are still waiting.
                if (s_.quit.load() || s_.stack.empty()) {
                    s_.cv.notify_all();
                    return;
                }
                w = std::move(s_.stack.back());
                s_.stack.pop_back();
                // Counted under the same lock as the pop; otherwise another worker could see an
                // empty stack with nobody active and leave early.
                ++s_.active;
            }
            try {
                list(w, children);
            } catch (...) {
                // Nothing can be trusted to go on after this, so the whole walk ends; the
                // visitor hears which folder it ended in and why.
                s_.quit.store(true);
                v_.error(w.path, errno_of(std::current_exception()));
            }
            std::lock_guard lock(s_.mu);
            --s_.active;
            // The subfolders are pushed under the lock that lowers `active`, so no waiter can see
            // both at zero while there are folders to come.
            for (auto& c : children) s_.stack.push_back(std::move(c));
            children.clear();
            if (!s_.stack.empty() || s_.active == 0 || s_.quit.load()) s_.cv.notify_all();
        }
    }

  private:
    // Gathers the whole listing before any entry is judged: an ignore file may come last in it,
    // yet its rules apply to the names before it.
    bool read_entries(int fd) {
        names_.clear();
        raw_.clear();
        alignas(8) char buf[32768];
        while (true) {
            long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n == 0;
            for (long off = 0; off < n;) {
                auto* d = reinterpret_cast<struct dirent64*>(buf + off);
                // Records vary in length, so each one tells how far away the next is.
                off += d->d_reclen;
                std::string_view name(d->d_name);
                if (name == "." || name == "..") continue;
                raw_.push_back({names_.size(), name.size(), d->d_type});
                names_.append(name);
                names_.push_back('\0');  // so each name can be passed to the *at calls as it is
            }
        }
    }

    // Works from the names read_entries() has just gathered, so a folder without rule files costs
    // no further system call and shares its parent's node.
    std::shared_ptr<const IgnoreNode> node_for(const Work& w, int fd) {
        bool has_gitignore = false, has_ignore = false, has_git = false, git_is_dir = false;
        for (auto& r : raw_) {
            std::string_view name(names_.data() + r.name_at, r.name_len);
            if (name == ".gitignore")
                has_gitignore = true;
            else if (name == ".ignore")
                has_ignore = s_.options.dot_ignore_files;
            else if (name == ".git") {
                has_git = true;
                git_is_dir = r.d_type == DT_DIR;
                // Some file systems do not report the type in the listing, so it has to be asked
                // for.
                if (r.d_type == DT_UNKNOWN) {
                    struct stat st {};
                    git_is_dir =
                        ::fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
            }
        }
        if (!has_gitignore && !has_ignore && !has_git) return w.ignore;
        auto n = std::make_shared<IgnoreNode>();
        n->parent = w.ignore;
        // The root's own path can be shorter than rel_start ("/a" is 2 against 3), which gives 0.
        // "/a/lib" gives 6 - 3 = 3, the length of "lib".
        n->rel_len = w.path.size() >= w.rel_start ? w.path.size() - w.rel_start : 0;
        if (has_ignore) n->dot_ignore = IgnoreFile::read_at(fd, ".ignore");
        if (has_gitignore) n->git_ignore = IgnoreFile::read_at(fd, ".gitignore");
        if (has_git) {
            n->repo_root = true;
            if (git_is_dir) n->git_exclude = IgnoreFile::read_at(fd, ".git/info/exclude");
        }
        return n;
    }

    // Folders go to the filter but not to visit(): they are queued in `children`, which run() puts
    // on the shared stack. Everything else that passes the checks is visited here, on the worker's
    // own thread.
    void list(const Work& w, std::vector<Work>& children) {
        if (s_.quit.load(std::memory_order_relaxed)) return;
        UniqueFd fd(::open(w.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            const int err = errno;
            v_.error(w.path, err);  // the visitor decides whether this is worth a report
            return;
        }
        read_entries(fd.get());
        const Options& o = s_.options;
        std::shared_ptr<const IgnoreNode> node = o.ignore_files ? node_for(w, fd.get()) : nullptr;
        for (auto& r : raw_) {
            std::string_view name(names_.data() + r.name_at, r.name_len);
            if (!o.include_hidden && name[0] == '.') continue;
            EntryType type;
            switch (r.d_type) {
                case DT_DIR:
                    type = EntryType::dir;
                    break;
                case DT_REG:
                    type = EntryType::file;
                    break;
                case DT_LNK:
                    type = EntryType::symlink;
                    break;
                case DT_UNKNOWN: {
                    struct stat st {};
                    // An entry that cannot be examined, for instance because it has just been
                    // deleted, is passed over; `continue` here moves on to the next entry, not
                    // just out of the switch.
                    if (::fstatat(fd.get(), names_.c_str() + r.name_at, &st, AT_SYMLINK_NOFOLLOW) !=
                        0)
                        continue;
                    type = S_ISDIR(st.st_mode)   ? EntryType::dir
                           : S_ISREG(st.st_mode) ? EntryType::file
                           : S_ISLNK(st.st_mode) ? EntryType::symlink
                                                 : EntryType::other;
                    break;
                }
                default:
                    type = EntryType::other;
            }
            std::string path = file_io::join(w.path, name);
            // A view into `path`, so it must not be used once `path` has been moved into a Work
            // below.
            std::string_view rel =
                std::string_view(path).substr(std::min(w.rel_start, path.size()));
            bool is_dir = type == EntryType::dir;
            // An ignored folder is never queued, so a rule further down cannot bring back anything
            // inside it.
            if ((node || s_.global) && is_ignored(node.get(), s_.global.get(), rel, name, is_dir))
                continue;
            Entry e{path, std::string_view(path).substr(path.size() - name.size()),
                    rel,  w.root_index,
                    type, EntryType::other};
            if (o.filter && !o.filter(e)) continue;
            if (is_dir) {
                // Roots have depth 0 and a limit of 0 means none. With max_depth 1 the test is 0 +
                // 1 < 1, so only the entries directly in the root are seen.
                if (o.max_depth == 0 || w.depth + 1 < o.max_depth)
                    children.push_back(
                        Work{std::move(path), w.rel_start, w.root_index, node, w.depth + 1});
                continue;
            }
            if (type == EntryType::symlink) {
                struct stat st {};
                // Flags of 0 follow the link. A dangling one fails here and keeps EntryType::other
                // as its target; a link to a folder is visited but not entered.
                if (::fstatat(fd.get(), names_.c_str() + r.name_at, &st, 0) == 0)
                    e.target = S_ISDIR(st.st_mode)   ? EntryType::dir
                               : S_ISREG(st.st_mode) ? EntryType::file
                                                     : EntryType::other;
            }
            if (v_.visit(e) == Next::quit) {
                s_.quit.store(true);
                return;
            }
        }
    }

    Shared& s_;
    Visitor& v_;
    std::string names_;
    std::vector<RawEntry> raw_;
};

}  // namespace

unsigned default_threads() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown, which becomes 1 here.
    return std::clamp(n, 1u, 12u);
}

void run(const Options& options, const std::function<std::unique_ptr<Visitor>()>& make_visitor) {
    Shared shared{options, nullptr, {}, {}, {}, 0, {}};
    if (options.ignore_files) {
        if (auto p = ignore::global_excludes_path(options.git_env)) {
            auto g = std::make_shared<IgnoreFile>(IgnoreFile::read(*p));
            // An empty excludes file leaves the pointer null, so without other rules the ignore
            // check is skipped altogether.
            if (!g->empty()) shared.global = std::move(g);
        }
    }
    // Pushed in reverse because workers pop from the back: the first root is taken first.
    for (std::size_t i = options.roots.size(); i-- > 0;) {
        const std::string& root = options.roots[i];
        std::size_t rel_start = root.empty() || root.back() != '/' ? root.size() + 1 : root.size();
        shared.stack.push_back(
            Work{root, rel_start, i,
                 options.ignore_files ? parent_nodes(root, options.dot_ignore_files) : nullptr, 0});
    }
    unsigned n = options.threads ? options.threads : default_threads();
    std::vector<std::unique_ptr<Visitor>> visitors;
    // All visitors are made on the calling thread before any worker starts, so `make_visitor`
    // needs no locking of its own.
    for (unsigned i = 0; i < n; ++i) visitors.push_back(make_visitor());
    std::vector<std::thread> threads;
    auto body = [&shared](Visitor* v) {
        pthread_setname_np(pthread_self(), "vl-walk");
        Worker(shared, *v).run();
        // Runs on the worker's thread once its loop ends, also after a quit, and other workers may
        // still be busy then.
        v->finish();
    };
    for (unsigned i = 0; i < n; ++i) threads.emplace_back(body, visitors[i].get());
    // The threads use `shared` and the visitors, which live in this function, so it must not
    // return before they are done.
    for (auto& t : threads) t.join();
}

}  // namespace vl::walk
