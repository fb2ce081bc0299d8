/*
 * Turns the bytes of a ZIP package into an unpacked plugin folder that waits in the staging
 * folder, or into an error. stage() walks the central directory itself beside the archive reader,
 * turns each member into an Entry, and passes the entries through the collision, layout, manifest
 * and reference checks before it creates a package folder. Unpacker then writes the files and
 * measures the real bytes again, since header sizes are only claims. An entry keeps its archive
 * index throughout, because both the reader and the table of declared sizes are addressed by it.
 */
#include "core/store/stage.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/store/entry_names.hpp"
#include "core/store/errors.hpp"
#include "core/store/plugins.hpp"
#include "core/store/staging.hpp"
#include "core/store/zip.hpp"

namespace vl::store {

namespace {

constexpr std::size_t kCopyChunk = 64 << 10;
// The ZIP method numbers that stage() accepts for file members; folders are not tested, as their
// data is never read.
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// The unqualified fail builds a VlError, while vl::fail turns such an error into a failed result;
// the helpers here return the former, so callers wrap them.
VlError limit_error(std::string detail) {
    return fail("limit", detail, ErrorCode::tooLarge);
}

VlError too_much_unpacked() {
    return limit_error(
        fmt::format("the package unpacks to more than {} MB", kMaxUnpackedBytes >> 20));
}

VlError too_compressed(std::string_view name) {
    return limit_error(
        fmt::format("the package entry \"{}\" is compressed more than {} times (a zip bomb?)", name,
                    kMaxRatio));
}

// The division drops the remainder, so with 20000 compressed bytes a size of 2000000 gives 100 and
// passes, while 2020000 gives 101 and is refused. Raising compressed to at least 1 avoids a
// division by zero: a member claiming 2 MiB out of 0 bytes is refused. Up to 1 MiB the ratio is
// not looked at.
bool exceeds_ratio(std::uint64_t size, std::uint64_t compressed) {
    return size > kRatioCheckedFrom && size / std::max<std::uint64_t>(compressed, 1) > kMaxRatio;
}

// What a file member's header promises, by member index.
struct DeclaredSizes {
    // Both sizes stay zero for folders and for members that stage() skips, so the table can still
    // be indexed by every archive index.
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
};

// What the external attributes say a member is.
enum class MemberType { none, file, folder, link, special };

// The upper 16 bits are read as a Unix mode: 0x81A40000 gives 0x81A4, octal 100644, a regular
// file. Without a mode the MS-DOS folder bit decides, but only if the host system is MS-DOS. The
// answer none means that the attributes do not tell, and stage() then relies on the path alone.
MemberType member_type(const ZipMember& m) {
    if (m.external_attributes == 0) return MemberType::none;
    const std::uint32_t mode = m.external_attributes >> 16;
    if (mode == 0) {
        constexpr std::uint8_t kMsDos = 0;
        if (m.host_system != kMsDos) return MemberType::none;
        return (m.external_attributes & 0x10) ? MemberType::folder : MemberType::file;
    }
    switch (mode & S_IFMT) {
        // Permission bits alone, as some writers give them, say nothing of the type.
        case 0:
            return MemberType::none;
        case S_IFREG:
            return MemberType::file;
        case S_IFDIR:
            return MemberType::folder;
        case S_IFLNK:
            return MemberType::link;
        default:
            return MemberType::special;
    }
}

// Plain ASCII takes the short way and needs no ICU conversion. Other text is lowered with the root
// locale, so that the result does not depend on the language of the machine, as it would for the
// Turkish dotless i. The result may differ in length from the input, so it serves for comparing
// only.
std::string lower_case(std::string_view path) {
    if (std::ranges::all_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(path);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// Two paths that differ only in case would be one file on some file systems, and a file may not
// also be a folder.
Status check_collisions(const std::vector<Entry>& entries) {
    // Holds the listed folders and each parent implied by a path: "A/b/c.txt" adds "a" and "a/b".
    // Repeated folders are harmless here, unlike repeated files.
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string> files;
    // Points at the lowered paths inside the set, which spares a second lowering. Elements of an
    // unordered_set keep their address when it rehashes, so the pointers stay valid while more are
    // inserted. Folders keep a null pointer.
    std::vector<const std::string*> file_paths(entries.size(), nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string lower = lower_case(e.path);
        for (std::size_t slash = lower.find('/'); slash != std::string::npos;
             slash = lower.find('/', slash + 1))
            folders.insert(lower.substr(0, slash));
        if (e.is_dir) {
            folders.insert(std::move(lower));
            continue;
        }
        auto [it, added] = files.insert(std::move(lower));
        if (!added) return vl::fail(unsafe_entry(e.name, "appears twice in the package"));
        file_paths[i] = &*it;
    }
    if (folders.empty()) return {};
    // A second pass is needed because a file can come before the entry that makes its path a
    // folder: with "a" and then "A/b.txt", the folder "a" is known only after the file was taken
    // in.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (file_paths[i] && folders.contains(*file_paths[i]))
            return vl::fail(unsafe_entry(entries[i].name, "is both a file and a folder"));
    return {};
}

// The entries below the plugin's root: the top of the package, or its only folder when
// "plugin.json" is there.
Result<std::vector<Entry>> plugin_layout(std::vector<Entry> entries) {
    // Both successful returns guarantee a file entry named exactly "plugin.json"; stage()
    // dereferences its search for that entry without testing it.
    const auto is_manifest = [](const Entry& e, std::string_view path) {
        return !e.is_dir && e.path == path;
    };
    if (std::ranges::any_of(entries, [&](const Entry& e) { return is_manifest(e, "plugin.json"); }))
        return entries;
    // A file at the top counts as a first part as well, so "demo/plugin.json" beside "README"
    // gives two parts and is refused. The parts are compared with their case.
    std::set<std::string_view> first_parts;
    for (const Entry& e : entries)
        first_parts.insert(std::string_view(e.path).substr(0, e.path.find('/')));
    // Copied out of the views, since the loop below edits and moves the paths they point into.
    const std::string folder = first_parts.size() == 1 ? std::string(*first_parts.begin()) : "";
    if (folder.empty() || !std::ranges::any_of(entries, [&](const Entry& e) {
            return is_manifest(e, folder + "/plugin.json");
        }))
        return vl::fail(package_error(
            "plugin.json is missing: it must be at the top of the package or inside its only "
            "folder"));
    std::vector<Entry> inside;
    for (Entry& e : entries) {
        // Leaves out the entry of the wrapping folder itself, which has no trailing part. For the
        // others the prefix is cut: "demo/js/a.js" becomes "js/a.js".
        if (!e.path.starts_with(folder + "/")) continue;
        e.path.erase(0, folder.size() + 1);
        inside.push_back(std::move(e));
    }
    if (!std::ranges::any_of(inside, [&](const Entry& e) { return is_manifest(e, "plugin.json"); }))
        return vl::fail(package_error("plugin.json is missing"));
    return inside;
}

// Reads the manifest into memory, so that it can be judged before the disk is touched; unpacking
// later writes it again like any other file. The declared size only allows an early refusal, the
// bytes really read decide.
Result<std::string> read_manifest(const ZipArchive& archive, const Entry& entry,
                                  std::uint64_t declared_size) {
    const auto too_large = [] {
        return vl::fail(package_error(
            fmt::format("plugin.json is larger than {} MB", kMaxManifestBytes >> 20)));
    };
    auto reader = archive.open_member(entry.index);
    if (!reader) return vl::fail(zip_error(reader.error()));
    if (declared_size > kMaxManifestBytes) return too_large();
    // The one byte above the limit tells a manifest of exactly 1 MiB, which is accepted, from a
    // longer one. The loop ends when the buffer is full, so a false header cannot make it grow.
    std::string text(kMaxManifestBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        // A read may return less than was asked for, hence the loop; zero bytes mark the end of
        // the member.
        auto n = reader->read(text.data() + got, text.size() - got);
        if (!n) return vl::fail(package_error("plugin.json cannot be read: " + n.error()));
        if (*n == 0) break;
        got += *n;
    }
    if (got > kMaxManifestBytes) return too_large();
    text.resize(got);
    if (!is_valid_utf8(text)) return vl::fail(package_error("plugin.json is not UTF-8 text"));
    return text;
}

// Draws six characters after "i-". A byte of 130 gives 130 % 62 = 6, the letter G; bytes from 248
// up are thrown away and drawn again, as is a failed or interrupted getrandom call.
std::string random_folder_name() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "i-";
    while (name.size() < 8) {
        unsigned char b = 0;
        if (::getrandom(&b, 1, 0) != 1) continue;
        // 248 = 4 * 62: taking only bytes below it keeps every character equally likely.
        if (b < 248) name.push_back(kAlphabet[b % kAlphabet.size()]);
    }
    return name;
}

// Creates folders and files below one folder this call made, always relative to its descriptor
// and never through a link (there are none in it), so no entry can land elsewhere.
class Unpacker {
  public:
    // Takes over the root descriptor but only refers to the archive and the declared sizes, so
    // both must outlive the unpacker.
    Unpacker(const ZipArchive& archive, UniqueFd root_fd, std::string root_path,
             const std::vector<DeclaredSizes>& declared)
        : archive_(archive),
          root_fd_(std::move(root_fd)),
          root_path_(std::move(root_path)),
          declared_(declared),
          buffer_(kCopyChunk) {}

    // Writes one entry, creating missing parents, so entries may come in any order. On an error a
    // partly written file stays behind; the caller has to discard the whole package folder.
    Status unpack(const Entry& e) {
        if (e.is_dir) {
            auto dir = folder(e.path);
            return dir ? Status{} : vl::fail(dir.error());
        }
        const std::size_t slash = e.path.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
        const std::string leaf = e.path.substr(slash == std::string::npos ? 0 : slash + 1);
        auto dir = folder(parent);
        if (!dir) return vl::fail(dir.error());
        auto reader = archive_.open_member(e.index);
        if (!reader) return vl::fail(zip_error(reader.error()));
        // O_EXCL makes a name that already exists an error instead of overwriting it, which also
        // catches names that only the file system considers equal. The mode is fixed, so
        // permission bits from the archive are not applied.
        UniqueFd out(::openat(*dir, leaf.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out) return fail_errno(errno, target(e.path));
        const auto [declared, compressed] = declared_[e.index];
        // One byte more than declared is enough to tell that the header lies; reading on to the
        // end lets the reader check the CRC.
        const std::uint64_t cap =
            declared == std::numeric_limits<std::uint64_t>::max() ? declared : declared + 1;
        std::uint64_t got = 0;
        while (got < cap) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, cap - got));
            auto n = reader->read(buffer_.data(), want);
            if (!n)
                return vl::fail(package_error(fmt::format(
                    "the package entry \"{}\" cannot be unpacked: {}", e.name, n.error())));
            if (*n == 0) break;
            got += *n;
            // Counts over all files of the package, while got covers just this one. Each limit is
            // tested before the chunk is written, so the chunk that breaks a limit does not reach
            // the disk.
            total_ += *n;
            if (got > declared)
                return vl::fail(package_error(fmt::format(
                    "the package entry \"{}\" is larger than its header says", e.name)));
            if (total_ > kMaxUnpackedBytes) return vl::fail(too_much_unpacked());
            if (exceeds_ratio(got, compressed)) return vl::fail(too_compressed(e.name));
            if (int err = file_io::write_all(out.get(), std::string_view(buffer_.data(), *n)))
                return fail_errno(err, target(e.path));
        }
        // Reached only by a complete file; folders are not counted.
        ++files_;
        return {};
    }

    std::uint64_t files() const { return files_; }
    std::uint64_t size() const { return total_; }

  private:
    // Full path for error messages only; the work itself goes through descriptors.
    std::string target(std::string_view relative) const {
        return relative.empty() ? root_path_ : file_io::join(root_path_, relative);
    }

    // The folder at `relative` (created with its parents), as a descriptor. The last one is
    // kept, since the members of one folder usually follow each other.
    Result<int> folder(const std::string& relative) {
        // The descriptor returned here is borrowed from root_fd_ or cached_fd_: the caller must
        // not close it, and must use it before the next call of folder(), which may replace the
        // cached one.
        if (relative.empty()) return root_fd_.get();
        if (cached_fd_ && relative == cached_path_) return cached_fd_.get();
        UniqueFd current;
        std::size_t start = 0;
        // Goes down one part at a time: for "a/b/c" it makes and opens "a" below the root, then
        // "b" below "a", then "c" below "b". Opening the whole path at once would apply O_NOFOLLOW
        // to the last part only.
        for (;;) {
            const std::size_t slash = relative.find('/', start);
            const std::string part = relative.substr(
                start, slash == std::string::npos ? std::string::npos : slash - start);
            const int at = current ? current.get() : root_fd_.get();
            const std::string shown = target(relative.substr(0, slash));
            // An existing name is expected, because files share parents and folders may be listed
            // too. The openat below then insists that it is a real folder and not a link.
            if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST)
                return fail_errno(errno, shown);
            UniqueFd next(
                ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) return fail_errno(errno, shown);
            // Replaced only now, because the descriptor in at belongs to current and was needed
            // for both calls above.
            current = std::move(next);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // The descriptor and its path change together and only after the whole walk succeeded, so
        // a failure leaves the earlier pair usable.
        cached_fd_ = std::move(current);
        cached_path_ = relative;
        return cached_fd_.get();
    }

    const ZipArchive& archive_;
    UniqueFd root_fd_;
    std::string root_path_;
    const std::vector<DeclaredSizes>& declared_;
    std::vector<char> buffer_;
    UniqueFd cached_fd_;
    std::string cached_path_;
    std::uint64_t files_ = 0;
    std::uint64_t total_ = 0;
};

// A new "i-XXXXXX" folder in the staging folder; a name taken already draws another.
Result<std::string> make_package_folder(const std::string& staging) {
    // mkdir both tests and claims the name in one step, so a success means that the folder is new
    // and belongs to this call. Any error other than a taken name ends the loop.
    for (;;) {
        std::string dir = file_io::join(staging, random_folder_name());
        if (::mkdir(dir.c_str(), 0777) == 0) return dir;
        if (errno != EEXIST) return fail_errno(errno);
    }
}

}  // namespace

// Uses the same lossy UTF-8 form that clean_staging() compares entry names with, so a pending
// token protects its folder. A dir ending in "/.staging/i-Ab3xYz" gives "i-Ab3xYz".
std::string StagedPackage::token() const {
    const std::size_t slash = dir.find_last_of('/');
    return lossy_utf8(slash == std::string::npos ? dir : std::string_view(dir).substr(slash + 1));
}

// With expected_id set, a package holding another plugin is refused. On success the folder is left
// in place, and whoever holds the result decides what becomes of it.
Result<StagedPackage> stage(const config_store::ConfigStore& store, std::string_view bytes,
                            std::optional<std::string_view> expected_id) {
    if (bytes.size() > kMaxPackageBytes)
        return vl::fail(
            limit_error(fmt::format("the package is larger than {} MB", kMaxPackageBytes >> 20)));
    auto archive = ZipArchive::open(bytes);
    if (!archive) return vl::fail(zip_error(archive.error()));

    const CentralWalk walk =
        walk_central_directory(bytes, archive->central_directory_offset(), kMaxPackageEntries);
    if (walk.stop == WalkStop::too_many)
        return vl::fail(
            limit_error(fmt::format("the package has more than {} entries", kMaxPackageEntries)));
    if (walk.stop == WalkStop::cut_short)
        return vl::fail(zip_error("its central directory is cut short"));
    {
        // Compares the raw names from the directory walk, before any cleaning; check_collisions()
        // later compares the cleaned paths without regard to case.
        std::unordered_set<std::string_view> names;
        for (const auto& h : walk.headers)
            if (!names.insert(h.name).second)
                return vl::fail(unsafe_entry(lossy_utf8(h.name), "appears twice in the package"));
    }
    const std::uint64_t listed = archive->member_count();
    // The loop below reads walk.headers[i] and archive->member(i) as the same member, so the
    // counts must agree before either is indexed.
    if (walk.headers.size() != listed)
        return vl::fail(fail("unsafe",
                             fmt::format("the package lists {} entries, but only {} of them can "
                                         "be read",
                                         walk.headers.size(), listed),
                             ErrorCode::invalidInput));

    std::vector<Entry> entries;
    std::vector<DeclaredSizes> declared(listed);
    std::uint64_t declared_total = 0;
    for (std::uint64_t i = 0; i < listed; ++i) {
        auto member = archive->member(i);
        if (!member) return vl::fail(zip_error(member.error()));
        if (!has_local_header(bytes, walk.headers[i].local_header_offset))
            return vl::fail(zip_error(
                fmt::format("the data of \"{}\" is not where its header says", member->name)));
        // The reader's names end at a NUL byte; the name rules must see the rest too.
        if (walk.headers[i].name.find('\0') != std::string_view::npos)
            member->name = lossy_utf8(walk.headers[i].name);
        auto path = entry_path(member->name);
        if (!path) return vl::fail(path.error());
        // A name may pass the rules and still yield no path; such a member is left out, though it
        // counts towards the entry limit and keeps its place in declared.
        if (!*path) continue;
        const MemberType type = member_type(*member);
        if (type == MemberType::link)
            return vl::fail(unsafe_entry(member->name, "is a symbolic link"));
        if (type == MemberType::special)
            return vl::fail(unsafe_entry(member->name, "is a device or another special file"));
        if (member->encrypted)
            return vl::fail(
                package_error(fmt::format("the package entry \"{}\" is encrypted", member->name)));
        // Either sign is enough: the form of the name or the attributes. A folder skips the method
        // and size checks, because only its name is used when unpacking.
        const bool is_dir = (*path)->is_dir || type == MemberType::folder;
        if (!is_dir) {
            if (member->method != kStored && member->method != kDeflated)
                return vl::fail(package_error(
                    fmt::format("the package entry \"{}\" uses an unsupported compression method",
                                member->name)));
            if (exceeds_ratio(member->size, member->compressed_size))
                return vl::fail(too_compressed(member->name));
            // Compared before adding, so that no sum of sizes can wrap around.
            if (member->size > kMaxUnpackedBytes - declared_total)
                return vl::fail(too_much_unpacked());
            declared_total += member->size;
            declared[i] = {member->size, member->compressed_size};
        }
        // Stores the archive index i, not the position in entries, since skipped members and
        // plugin_layout() shift the positions.
        entries.push_back({std::move(member->name), std::move((*path)->path), i, is_dir});
    }
    // Must see all entries under their full paths, before plugin_layout() cuts the wrapping folder
    // off.
    if (auto ok = check_collisions(entries); !ok) return vl::fail(ok.error());
    auto layout = plugin_layout(std::move(entries));
    if (!layout) return vl::fail(layout.error());

    const Entry& manifest_entry = *std::ranges::find_if(
        *layout, [](const Entry& e) { return !e.is_dir && e.path == "plugin.json"; });
    auto manifest = read_manifest(*archive, manifest_entry, declared[manifest_entry.index].size);
    if (!manifest) return vl::fail(manifest.error());
    auto info = parse_manifest(*manifest);
    if (!info) return vl::fail(info.error());
    if (expected_id && *expected_id != info->id)
        return vl::fail(package_error(fmt::format("the package holds the plugin \"{}\", not \"{}\"",
                                                  info->id, *expected_id)));
    if (auto ok = check_references(info->manifest, *layout); !ok) return vl::fail(ok.error());

    // The first step that writes to the disk; the checks above work on the bytes in memory.
    auto staging = staging_root(store);
    if (!staging) return vl::fail(staging.error());
    auto dir = make_package_folder(*staging);
    if (!dir) return vl::fail(dir.error());
    // From here on a failure takes the package's folder with it.
    const auto discard = [&](VlError e) {
        remove_entry(*dir);
        return vl::fail(std::move(e));
    };
    std::string root = file_io::join(*dir, info->id);
    UniqueFd dir_fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir_fd) return discard(VlError::io(errno, *dir));
    // The package folder is brand new, so even an existing name counts as an error here, unlike in
    // Unpacker.
    if (::mkdirat(dir_fd.get(), info->id.c_str(), 0777) != 0)
        return discard(VlError::io(errno, root));
    UniqueFd root_fd(
        ::openat(dir_fd.get(), info->id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root_fd) return discard(VlError::io(errno, root));

    // Takes the descriptor but a copy of root, which is still needed for the locales and the
    // result.
    Unpacker unpacker(*archive, std::move(root_fd), root, declared);
    for (const Entry& e : *layout)
        if (auto ok = unpacker.unpack(e); !ok) return discard(ok.error());

    StagedPackage staged;
    staged.locales = read_locales(info->manifest, *layout, root);
    auto installed = plugins::plugin_dir(store, info->id);
    if (!installed) return vl::fail(installed.error());
    struct stat st {};
    // lstat looks at the entry itself, so a plugin installed as a link counts as present even if
    // its target is gone. With nothing there, previous_version stays empty.
    if (::lstat(installed->c_str(), &st) == 0)
        staged.previous_version = installed_version(*installed);
    // The moves come last because the steps above still use the id and the root path.
    staged.dir = std::move(*dir);
    staged.root = std::move(root);
    staged.id = std::move(info->id);
    staged.version = std::move(info->version);
    staged.manifest = std::move(*manifest);
    staged.files = unpacker.files();
    staged.size = unpacker.size();
    return staged;
}

}  // namespace vl::store
