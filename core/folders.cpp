/*
 * Lists one folder level, walks folder trees for files, and creates or renames entries without
 * replacing what is already there. A walk compiles the exclude patterns first and gives the walker
 * a filter built on them; visitors then gather the files that pass into batches for the caller's
 * sink, sharing one set of counters and stop flags. Renames go through a replaceable table of
 * system calls, and a change of letter case alone takes a detour over a temporary name. Failed
 * system calls come back as errors carrying the path, with ENOTDIR turned into an invalid-input
 * error.
 */
#include "core/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <glib.h>

#include "core/file_io.hpp"

namespace vl::folders {

namespace {

std::string_view kind_name(EntryKind k) {
    switch (k) {
        case EntryKind::file:
            return "file";
        case EntryKind::dir:
            return "dir";
        case EntryKind::symlink:
            return "symlink";
    }
    return "file";
}

// Milliseconds since the epoch with the fraction kept: 1 s and 500000000 ns give 1500.0. Times
// before 1970 become 0.
double mtime_ms(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    double ms =
        (static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9) *
        1000.0;
    return ms < 0 ? 0 : ms;
}

}  // namespace

nlohmann::ordered_json DirEntry::to_json() const {
    nlohmann::ordered_json j;
    j["name"] = name;
    j["path"] = path;
    j["kind"] = kind_name(kind);
    if (targetKind) j["targetKind"] = kind_name(*targetKind);
    j["size"] = size;
    j["mtimeMs"] = mtimeMs;
    j["hidden"] = hidden;
    return j;
}

// Entries come back in the order readdir yields them, unsorted. Names that are not valid UTF-8 are
// left out.
Result<std::vector<DirEntry>> list_dir(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno, path));
    // On success the stream owns fd: closedir closes it, and until then fstatat may still use it
    // to look up names relative to the folder.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // close may overwrite errno, so the cause is saved first.
        int e = errno;
        ::close(fd);
        return fail(os_error(e, path));
    }
    std::vector<DirEntry> out;
    while (true) {
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (!d) break;  // the end, or an entry the system cannot return
        std::string_view name(d->d_name);
        if (name == "." || name == ".." || !is_valid_utf8(name)) continue;
        struct stat own {};
        bool own_ok = ::fstatat(fd, d->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
        unsigned char type = d->d_type;
        // Some file systems do not fill in d_type, so the kind is taken from the entry's own
        // status instead. If that failed too, the kind is unknown and the entry is skipped; with a
        // known type it is still listed, but its size and time are left unset.
        if (type == DT_UNKNOWN) {
            if (!own_ok) continue;
            type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
        }
        DirEntry e;
        e.name = std::string(name);
        e.path = file_io::join(path, name);
        e.hidden = name[0] == '.';
        const struct stat* basis = own_ok ? &own : nullptr;
        struct stat target {};
        if (type == DT_DIR) {
            e.kind = EntryKind::dir;
        } else if (type == DT_LNK) {
            e.kind = EntryKind::symlink;
            // This lookup follows the link. When it fails, as for a broken link, targetKind stays
            // unset and the size and time are those of the link itself.
            if (::fstatat(fd, d->d_name, &target, 0) == 0) {
                e.targetKind = S_ISDIR(target.st_mode) ? EntryKind::dir : EntryKind::file;
                basis = &target;
            }
        } else {
            e.kind = EntryKind::file;
        }
        if (basis) {
            e.size = S_ISDIR(basis->st_mode) ? 0 : static_cast<std::uint64_t>(basis->st_size);
            e.mtimeMs = mtime_ms(*basis);
        }
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

// ---- Walks ----

Result<WalkOptions> WalkOptions::from_json(const nlohmann::json& j) {
    // Null gives the defaults, and unknown keys are ignored. A known key with the wrong type fails
    // the whole parse.
    WalkOptions o;
    if (j.is_null()) return o;
    if (!j.is_object())
        return fail(VlError::invalid_input("invalid walk options: expected an object"));
    auto bad = [](std::string_view key, std::string_view what) {
        return fail(VlError::invalid_input(
            fmt::format("invalid walk options: `{}` must be {}", key, what)));
    };
    for (auto it = j.begin(); it != j.end(); ++it) {
        const auto& v = it.value();
        if (it.key() == "respectGitignore") {
            if (!v.is_boolean()) return bad(it.key(), "a boolean");
            o.respectGitignore = v.get<bool>();
        } else if (it.key() == "includeHidden") {
            if (!v.is_boolean()) return bad(it.key(), "a boolean");
            o.includeHidden = v.get<bool>();
        } else if (it.key() == "maxFiles") {
            // The signed read catches negatives before the unsigned read could wrap them into
            // large values.
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 ||
                v.get<std::uint64_t>() > 0xFFFFFFFFu)
                return bad(it.key(), "an unsigned 32-bit integer");
            o.maxFiles = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        } else if (it.key() == "exclude") {
            if (!v.is_array()) return bad(it.key(), "a list of strings");
            for (const auto& p : v) {
                if (!p.is_string()) return bad(it.key(), "a list of strings");
                o.exclude.push_back(p.get<std::string>());
            }
        }
    }
    return o;
}

nlohmann::ordered_json WalkSummary::to_json() const {
    nlohmann::ordered_json j;
    j["files"] = files;
    j["truncated"] = truncated;
    j["cancelled"] = cancelled;
    return j;
}

Result<ExcludeMatcher> ExcludeMatcher::compile(const std::vector<std::string>& patterns) {
    ExcludeMatcher m;
    glob::Options opts;
    opts.case_insensitive = true;
    for (const auto& given : patterns) {
        std::string p(given);
        auto first = p.find_first_not_of(" \t\n\r\f\v");
        if (first == std::string::npos) continue;
        p = p.substr(first, p.find_last_not_of(" \t\n\r\f\v") - first + 1);
        for (auto& c : p)
            if (c == '\\') c = '/';
        bool dirs_only = p.ends_with('/');
        auto a = p.find_first_not_of('/');
        if (a == std::string::npos) continue;
        p = p.substr(a, p.find_last_not_of('/') - a + 1);
        auto g = glob::Glob::compile(p, opts);
        if (!g)
            return fail(VlError::invalid_input(fmt::format(
                "bad exclude pattern {}: {}", quoted_literal(given), g.error().message)));
        // Tested after the outer slashes are gone, so a leading or trailing slash does not turn a
        // name pattern into a path pattern.
        bool has_slash = p.find('/') != std::string::npos;
        auto& set = has_slash ? (dirs_only ? m.dir_paths_ : m.paths_)
                              : (dirs_only ? m.dir_names_ : m.names_);
        set.add(std::move(*g));
    }
    return m;
}

// `rel` matters to the path sets alone, which is why walk_files may pass it empty when there are
// no path patterns.
bool ExcludeMatcher::rejects(std::string_view name, std::string_view rel, bool is_dir) const {
    if (names_.matches(name)) return true;
    if (!paths_.empty() && paths_.matches(rel)) return true;
    if (!is_dir) return false;
    return dir_names_.matches(name) || dir_paths_.matches(rel);
}

namespace {

// Shared by every walker thread of one walk.
struct Builder {
    CancelFlag cancel;
    // A reference, so the sink must outlive the walk. Visitors call it without a lock, so it has
    // to cope with calls from several threads at once.
    const BatchSink& sink;
    // Counts files claimed, including those refused beyond the limit; `sent` counts what was
    // really handed to the sink and is what the summary reports.
    std::atomic<std::uint64_t> found{0};
    std::atomic<std::uint64_t> sent{0};
    std::uint32_t max_files;
    std::atomic<bool> truncated{false};
};

class BatchVisitor : public walk::Visitor {
  public:
    explicit BatchVisitor(Builder& b) : b_(b), last_flush_(std::chrono::steady_clock::now()) {
        batch_.reserve(kBatchSize);
    }

    walk::Next visit(const walk::Entry& e) override {
        if (b_.cancel->load(std::memory_order_relaxed) ||
            b_.truncated.load(std::memory_order_relaxed))
            return walk::Next::quit;
        bool regular = e.type == walk::EntryType::file ||
                       (e.type == walk::EntryType::symlink && e.target == walk::EntryType::file);
        if (!regular) return walk::Next::go_on;
        // fetch_add gives each file its own number, so threads cannot overshoot the limit
        // together. With max_files 2, the files numbered 0 and 1 pass and the third gets 2, which
        // sets truncated; exactly two files leave it false.
        if (b_.found.fetch_add(1, std::memory_order_relaxed) >= b_.max_files) {
            b_.truncated.store(true);
            return walk::Next::quit;
        }
        batch_.emplace_back(e.path);
        auto now = std::chrono::steady_clock::now();
        // The interval is checked when a file is added, not by a timer.
        if (batch_.size() >= kBatchSize || now - last_flush_ >= kFlushInterval) flush(now);
        return walk::Next::go_on;
    }

    // Hands on the last, partly filled batch, also after truncation, since those files were
    // counted within the limit.
    void finish() override { flush(std::chrono::steady_clock::now()); }

  private:
    void flush(std::chrono::steady_clock::time_point now) {
        // After a cancel the pending files are dropped and do not count as sent.
        if (b_.cancel->load()) {
            batch_.clear();
        } else if (!batch_.empty()) {
            b_.sent.fetch_add(batch_.size());
            std::vector<std::string> out;
            out.reserve(kBatchSize);
            // The swap leaves batch_ empty with its capacity already reserved for the next round.
            out.swap(batch_);
            b_.sink(std::move(out));
        }
        last_flush_ = now;
    }

    Builder& b_;
    std::vector<std::string> batch_;
    std::chrono::steady_clock::time_point last_flush_;
};

// Compares whole path parts: "/a/b" holds "/a/b" and "/a/b/c" but not "/a/bc". A root ending in a
// slash, such as "/", needs no further separator.
bool leading_part(std::string_view root, std::string_view path) {
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

}  // namespace

Result<WalkSummary> walk_files(const std::vector<std::string>& roots, const WalkOptions& options,
                               const CancelFlag& cancel, const BatchSink& sink,
                               const walk::Options* walker_overrides) {
    std::vector<std::string> kept;
    for (const auto& r : roots) {
        struct stat st {};
        // stat follows links, so a link to a folder is kept as a root; missing paths and
        // non-folders are dropped without an error.
        if (::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) kept.push_back(r);
    }
    if (kept.empty()) return WalkSummary{0, false, cancel->load()};
    auto matcher = ExcludeMatcher::compile(options.exclude);
    if (!matcher) return fail(matcher.error());
    if (cancel->load()) return WalkSummary{0, false, true};

    walk::Options wo;
    // The overrides are copied first, so the roots, the two option flags and the filter set below
    // win over them.
    if (walker_overrides) wo = *walker_overrides;
    wo.roots = kept;
    wo.include_hidden = options.includeHidden;
    wo.ignore_files = options.respectGitignore;
    const ExcludeMatcher& m = *matcher;
    // Captures `kept` and the matcher by reference; both are locals that live until walk::run has
    // returned.
    wo.filter = [&kept, &m](const walk::Entry& e) {
        if (!is_valid_utf8(e.name)) return false;
        if (!m.has_path_patterns()) return !m.rejects(e.name, {}, e.type == walk::EntryType::dir);
        // Path patterns see the path below the first root (in order) that holds the entry.
        std::string rel;
        for (const auto& r : kept) {
            if (!leading_part(r, e.path)) continue;
            // Root "/a/b" skips 4 + 1 characters, so "/a/b/c/d" gives "c/d"; root "/" skips 1. The
            // root itself gives an empty path.
            std::size_t skip = r.size() + (r.ends_with('/') ? 0 : 1);
            rel = lossy_utf8(e.path.size() > skip ? e.path.substr(skip) : std::string_view{});
            break;
        }
        // Folds backslashes just as compile does to the patterns, so the two sides agree.
        for (auto& c : rel)
            if (c == '\\') c = '/';
        return !m.rejects(e.name, rel, e.type == walk::EntryType::dir);
    };
    Builder b{cancel, sink, {}, {}, options.maxFiles, {}};
    walk::run(wo, [&b] { return std::make_unique<BatchVisitor>(b); });
    // The cast cannot lose anything: at most maxFiles files, a 32-bit number, are ever batched.
    return WalkSummary{static_cast<std::uint32_t>(b.sent.load()), b.truncated.load(),
                       cancel->load()};
}

// ---- Create and rename ----

VlError already_exists(std::string_view path) {
    return VlError(ErrorCode::alreadyExists, "a file or folder with this name already exists",
                   lossy_utf8(path));
}

VlError not_a_directory(std::string_view path) {
    return VlError(ErrorCode::invalidInput, "not a directory", lossy_utf8(path));
}

VlError os_error(int errnum, std::string_view path) {
    return errnum == ENOTDIR ? not_a_directory(path) : VlError::io(errnum, path);
}

Status ensure_existing_absolute(const std::string& path) {
    if (!path.starts_with('/'))
        return fail(ErrorCode::invalidInput, "not an absolute path", lossy_utf8(path));
    struct stat st {};
    // lstat does not follow a final link, so a broken symbolic link counts as existing.
    if (::lstat(path.c_str(), &st) != 0) return fail(os_error(errno, path));
    return {};
}

Status create_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return fail(os_error(errno, path));
    return {};
}

Status create_file(const std::string& path) {
    // O_EXCL also refuses a broken symbolic link at the path.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error(errno, path));
    ::close(fd);
    return {};
}

namespace {

int real_rename_noreplace(const std::string& from, const std::string& to) {
    // c_str() would end at an embedded NUL and the calls would act on a shorter, different path.
    if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) return EINVAL;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    // These three mean that the exclusive rename may be unsupported here; any other error, EEXIST
    // included, is the final answer.
    if (e != EINVAL && e != ENOTSUP && e != ENOSYS) return e;
    // The volume cannot rename exclusively. A file is linked under the new name (which fails
    // if the name is taken) and then unlinked; only folders fall back to check-then-rename.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            // For a moment both names refer to the file. If the old one cannot be removed, the new
            // one is taken away again and the unlink's errno is returned.
            if (::unlink(from.c_str()) == 0) return 0;
            int ue = errno;
            ::unlink(to.c_str());
            return ue;
        }
        int le = errno;
        if (le == EEXIST) return EEXIST;
        // These errors mean no hard link can be made here, so the entry goes on to the check and
        // rename below, as a folder does.
        if (le != EPERM && le != ENOTSUP && le != EOPNOTSUPP && le != EMLINK) return le;
    }
    // rename() would replace an existing file, hence the look at `to` first.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

const RenameCalls kRealCalls{&::lstat, &real_rename_noreplace};
std::atomic<const RenameCalls*> g_calls{&kRealCalls};

// "/a//./b/" gives "a" and "b". ".." is kept, since dropping it could change the meaning where
// links are involved. The views point into `p`, which must outlive them.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= p.size()) {
        auto j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        auto c = p.substr(i, j - i);
        if (!c.empty() && c != ".") out.push_back(c);
        i = j + 1;
    }
    return out;
}

std::string unicode_lower(std::string_view s) {
    // g_utf8_strdown needs valid UTF-8, so invalid bytes are replaced first.
    std::string valid = lossy_utf8(s);
    gchar* low = g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size()));
    std::string out(low);
    g_free(low);
    return out;
}

VlError target_error(int e, const std::string& to) {
    return e == EEXIST ? already_exists(to) : os_error(e, to);
}

}  // namespace

int rename_noreplace(const std::string& from, const std::string& to) {
    return g_calls.load()->rename_noreplace(from, to);
}

// The pointer is stored, not the table, so `calls` must stay alive while in use; null restores the
// real calls.
void set_rename_calls_for_testing(const RenameCalls* calls) {
    g_calls.store(calls ? calls : &kRealCalls);
}

// Compares text alone, without asking the file system. A relative path never equals an absolute
// one.
bool same_path(std::string_view a, std::string_view b) {
    if (a.starts_with('/') != b.starts_with('/')) return false;
    return components(a) == components(b);
}

Status rename_path(const std::string& from, const std::string& to) {
    // Loaded once, so that one rename uses the same table throughout.
    const RenameCalls& sys = *g_calls.load();
    struct stat from_st {};
    if (sys.lstat(from.c_str(), &from_st) != 0) return fail(os_error(errno, from));
    // Comes after the lstat, so a missing source is an error even when both paths are the same.
    if (same_path(from, to)) return {};
    struct stat to_st {};
    if (sys.lstat(to.c_str(), &to_st) != 0) {
        if (int e = sys.rename_noreplace(from, to)) return fail(target_error(e, to));
        return {};
    }
    // Something is at `to`: only the same entry seen under another letter case may go on.
    std::string lf = unicode_lower(from), lt = unicode_lower(to);
    bool case_only = lossy_utf8(from) != lossy_utf8(to) && lf == lt;
    // On a volume that ignores case, "Foo" and "foo" reach the same device and inode. Differing
    // numbers mean another entry holds the name, which must not be replaced.
    if (!case_only || from_st.st_dev != to_st.st_dev || from_st.st_ino != to_st.st_ino)
        return fail(already_exists(to));

    auto slash = from.rfind('/');
    // Keeping the folder prefix puts the temporary name beside the entry: "/d/Foo" in process 42
    // first tries "/d/.Foo.vl-rename-42-0".
    std::string parent = slash == std::string::npos ? std::string() : from.substr(0, slash + 1);
    std::string last =
        lossy_utf8(slash == std::string::npos ? std::string_view(from)
                                              : std::string_view(from).substr(slash + 1));
    std::string temp;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate =
            fmt::format("{}.{}.vl-rename-{}-{}", parent, last, ::getpid(), attempt);
        struct stat st {};
        // A failed lstat is taken as a free name; if something appears there meanwhile,
        // rename_noreplace still refuses it.
        if (sys.lstat(candidate.c_str(), &st) != 0) {
            temp = std::move(candidate);
            break;
        }
    }
    if (temp.empty()) return fail(ErrorCode::io, "no temporary name available", lossy_utf8(from));
    if (int e = sys.rename_noreplace(from, temp)) return fail(os_error(e, from));
    // If `to` still exists once the entry has moved away, as with two hard links differing in
    // case, this fails with EEXIST and the entry is moved back. When that fails as well, the
    // message says where it was left.
    if (int e = sys.rename_noreplace(temp, to)) {
        VlError err = target_error(e, to);
        if (sys.rename_noreplace(temp, from) != 0)
            err.message += fmt::format("; the entry was left as {}", lossy_utf8(temp));
        return fail(std::move(err));
    }
    return {};
}

}  // namespace vl::folders
