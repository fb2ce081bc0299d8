/*
 * Checks that saving a file either puts the whole new content in place or leaves the old content
 * and no temporary file behind. Most tests build a temporary folder, save into it and then read
 * back content, mode, inode or error. Failures are provoked by a source that stops, a file size
 * limit in a child process, a replaced open call and a volume that is really full. Where a test
 * changes process-wide state such as the umask, the current folder or the open hook, it puts it
 * back before the assertions that could leave the test early.
 */
#include "core/file_io.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config_store.hpp"
#include "core/tests/test_support.hpp"

namespace vl {
namespace file_io_test {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Goes by the name prefix alone and looks at the folder itself, not below it.
bool has_temp_files(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".vl-")) return true;
    return false;
}

TEST(AtomicWrite, NewFileGetsCallerModeLessUmask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before any ASSERT can return. 0666
    // less 022 gives 0644, while 0600 has no bits for 022 to remove.
    mode_t old = ::umask(022);
    auto st = file_io::write_atomic_with_mode(dir / "a.txt", "hello", 0666);
    auto st2 = file_io::write_atomic_with_mode(dir / "b.json", "{}", 0600);
    ::umask(old);
    ASSERT_TRUE(st) << st.error().message;
    ASSERT_TRUE(st2);
    EXPECT_EQ(read_file(dir / "a.txt"), "hello");
    EXPECT_EQ(st->size, 5u);
    EXPECT_EQ(mode_of(dir / "a.txt"), 0644u);
    EXPECT_EQ(mode_of(dir / "b.json"), 0600u);
    EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(AtomicWrite, ExistingFileKeepsPermissionsAndGetsNewInode) {
    TempDir dir;
    write_file(dir / "c.json", "old");
    ::chmod((dir / "c.json").c_str(), 0644);
    struct stat before {};
    ::stat((dir / "c.json").c_str(), &before);
    // The requested 0600 applies to new files; here the existing 0644 has to survive, although the
    // content arrives in a new inode.
    ASSERT_TRUE(file_io::write_atomic_with_mode(dir / "c.json", "new", 0600));
    struct stat after {};
    ::stat((dir / "c.json").c_str(), &after);
    EXPECT_EQ(read_file(dir / "c.json"), "new");
    EXPECT_EQ(mode_of(dir / "c.json"), 0644u);
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename
}

TEST(AtomicWrite, SymlinkWritesTargetAndKeepsLink) {
    TempDir dir;
    write_file(dir / "real.txt", "old");
    // A rename onto the link's own path would replace the link with a regular file and leave
    // real.txt old, so the save has to resolve the link first.
    std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
    auto st = file_io::write_atomic_with_mode(dir / "link.txt", "through link", 0666);
    ASSERT_TRUE(st);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "real.txt"), "through link");
    EXPECT_EQ(st->size, 12u);
}

TEST(AtomicWrite, HardLinkedFileIsRewrittenInPlace) {
    TempDir dir;
    write_file(dir / "one.txt", "old");
    ASSERT_EQ(::link((dir / "one.txt").c_str(), (dir / "two.txt").c_str()), 0);
    struct stat before {};
    ::stat((dir / "one.txt").c_str(), &before);
    // A rename would give one.txt a new inode and leave two.txt with the old content. Keeping the
    // inode is what lets both names see the new bytes.
    ASSERT_TRUE(file_io::write_atomic_with_mode(dir / "one.txt", "shared", 0666));
    struct stat after {};
    ::stat((dir / "one.txt").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(dir / "two.txt"), "shared");
}

// Large contents go out in pieces with write-back started as they go: every byte lands in its
// place whichever way the file is written.
TEST(AtomicWrite, LargeContentArrivesWholeOnEveryRoute) {
    // The length, 16 MiB plus 12345 bytes, is no multiple of a round piece size, so a short last
    // piece is written too. The varying byte pattern makes a shifted, swapped or missing piece
    // show up.
    std::string big((16 << 20) + 12345, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 24);
    struct Case {
        const char* name;
        bool exists;
        bool hard_link;
    };
    for (const Case& c : {Case{"new file", false, false}, Case{"replaced", true, false},
                          Case{"hard-linked, in place", true, true}}) {
        TempDir dir;
        if (c.exists) write_file(dir / "f.bin", "old");
        if (c.hard_link) {
            ASSERT_EQ(::link((dir / "f.bin").c_str(), (dir / "g.bin").c_str()), 0);
        }
        // Whole, and made in odd-sized pieces whose borders straddle the write-back pieces.
        for (bool in_pieces : {false, true}) {
            if (c.exists) write_file(dir / "f.bin", "old");
            // A source returns 0 or an errno value and passes on at once what the sink reports.
            // Here it makes 17 calls: 16 of 999983 bytes and, as substr stops at the end, a last
            // one of 789833.
            auto pieces = [&](const file_io::ByteSink& sink) {
                for (std::size_t at = 0; at < big.size(); at += 999'983)
                    if (int e = sink(std::string_view(big).substr(at, 999'983))) return e;
                return 0;
            };
            auto st = in_pieces ? file_io::write_atomic_from(dir / "f.bin", pieces, 0666)
                                : file_io::write_atomic_with_mode(dir / "f.bin", big, 0666);
            ASSERT_TRUE(st) << c.name;
            EXPECT_EQ(st->size, big.size()) << c.name;
            // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 16 MiB.
            EXPECT_TRUE(read_file(dir / "f.bin") == big) << c.name;
            if (c.hard_link) {
                EXPECT_TRUE(read_file(dir / "g.bin") == big) << c.name;
            }
            EXPECT_FALSE(has_temp_files(dir.path())) << c.name;
        }
    }
}

// A source that stops with an error part-way leaves the good file as it was.
TEST(AtomicWrite, SourceFailureLeavesTargetIntact) {
    TempDir dir;
    write_file(dir / "doc.txt", "good");
    // The source delivers 10 MiB without trouble and only then reports ENOSPC. The bytes already
    // taken must therefore not have reached doc.txt, and their temporary file must be gone.
    auto r = file_io::write_atomic_from(
        dir / "doc.txt",
        [](const file_io::ByteSink& sink) {
            if (int e = sink(std::string(10 << 20, 'n'))) return e;
            return ENOSPC;
        },
        0666);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::io);
    EXPECT_EQ(read_file(dir / "doc.txt"), "good");
    EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(AtomicWrite, RefusesReadOnlyFileAndFolder) {
    TempDir dir;
    write_file(dir / "ro.txt", "keep");
    ::chmod((dir / "ro.txt").c_str(), 0444);
    // Replacing by rename needs write permission on the folder, not on the file, so a read-only
    // file would be overwritten unless the save looks at the file itself.
    auto r = file_io::write_atomic_with_mode(dir / "ro.txt", "x", 0666);
    ASSERT_FALSE(r);
    // Comparing the whole object also pins that no further keys appear in the JSON.
    EXPECT_EQ(r.error().to_json(), nlohmann::json({{"code", "permissionDenied"},
                                                   {"message", "file is read-only"},
                                                   {"path", dir / "ro.txt"}}));
    EXPECT_EQ(read_file(dir / "ro.txt"), "keep");

    std::filesystem::create_directory(dir / "sub");
    auto d = file_io::write_atomic_with_mode(dir / "sub", "x", 0666);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, ErrorCode::isDirectory);
    EXPECT_EQ(d.error().message, "path is a directory");
}

TEST(AtomicWrite, UnwritableFolderFallsBackToInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    write_file(dir / "sub/f.txt", "old");
    ::chmod((dir / "sub").c_str(), 0555);
    // With mode 0555 the folder takes no new file, but the file in it stays writable, so rewriting
    // it in place still works. The folder's mode is put back before the ASSERT, since entries of
    // an unwritable folder cannot be deleted.
    auto r = file_io::write_atomic_with_mode(dir / "sub/f.txt", "new", 0666);
    ::chmod((dir / "sub").c_str(), 0755);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(read_file(dir / "sub/f.txt"), "new");
}

TEST(AtomicWrite, NewFileInMissingFolderIsNotFound) {
    TempDir dir;
    auto r = file_io::write_atomic_with_mode(dir / "nope/f.txt", "x", 0666);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::notFound);
    // The error names the path the caller asked for, not that of a temporary file.
    EXPECT_EQ(r.error().path, dir / "nope/f.txt");
}

// A full disk while the temporary file is written must leave the good file untouched.
// RLIMIT_FSIZE in a child makes every write past the limit fail the way a full disk does.
TEST(AtomicWrite, WriteFailureLeavesTargetIntact) {
    TempDir dir;
    const std::string good(600 * 1024, 'g');
    write_file(dir / "doc.txt", good);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The limit stays in force for a process, so the child takes it and the parent can go on
    // writing. SIGXFSZ has to be ignored, as its default action kills the process before write can
    // return an error. The child ends with _exit, which runs no destructors; otherwise its copy of
    // TempDir could delete the folder the parent still checks.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 700 KiB lies between the old 600 KiB and the new 900 KiB, so the save fails part-way
        // with a good deal already written.
        rlimit lim{700 * 1024, 700 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto r =
            file_io::write_atomic_with_mode(dir / "doc.txt", std::string(900 * 1024, 'n'), 0666);
        // Exit 0 only for the expected outcome: an io error naming the file.
        bool ok = !r && r.error().code == ErrorCode::io && r.error().path == dir / "doc.txt" &&
                  r.error().message.find("os error") != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "doc.txt"), good);
    EXPECT_FALSE(has_temp_files(dir.path()));
}

// Only a folder that refuses new files lets the save rewrite the file in place; every other
// failure to create the temporary file leaves the good file as it was.
int g_fake_errno = 0;
// Stands in for the call that opens the temporary file and fails the way open does, with -1 and
// errno. It is handed over as a plain function, which cannot capture, so the error number comes
// from a global.
int refuse_temp(const char*, int, mode_t) {
    errno = g_fake_errno;
    return -1;
}

TEST(AtomicWrite, TemporaryFileRefusedFallsBackOnlyForPermission) {
    struct Row {
        int err;
        // True where the save is expected to succeed by rewriting the file directly; false where
        // the error must reach the caller and the old content must stay.
        bool in_place;
        ErrorCode code;
    };
    const Row rows[] = {
        {EACCES, true, ErrorCode::io},  {EPERM, true, ErrorCode::io},
        {ENOSPC, false, ErrorCode::io}, {EDQUOT, false, ErrorCode::io},
        {EIO, false, ErrorCode::io},    {EROFS, false, ErrorCode::io},
        {EMFILE, false, ErrorCode::io}, {ENAMETOOLONG, false, ErrorCode::io},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::strerror(row.err));
        TempDir dir;
        write_file(dir / "doc.txt", "good");
        g_fake_errno = row.err;
        file_io::set_open_temp_for_testing(refuse_temp);
        auto r = file_io::write_atomic_with_mode(dir / "doc.txt", "new content", 0666);
        // Taken out before the assertions: an ASSERT returns from the test, and the refusal would
        // otherwise stay active for later tests.
        file_io::set_open_temp_for_testing(nullptr);
        if (row.in_place) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(read_file(dir / "doc.txt"), "new content");
        } else {
            ASSERT_FALSE(r);
            // The original error number must come through unchanged, attached to the document's
            // path.
            EXPECT_EQ(r.error(), VlError::io(row.err, dir / "doc.txt"));
            EXPECT_EQ(read_file(dir / "doc.txt"), "good");
        }
        EXPECT_FALSE(has_temp_files(dir.path()));
    }
}

// A real file system with no free inode and no free block, on a loop device.
class FullVolume {
  public:
    // Sets mount_ as the last step, so an empty mount_ means there is no volume: not root, or mkfs
    // or mount failed. The image is 8 MiB with 1 KiB blocks and 64 inodes, small enough to fill
    // quickly, and -m 0 holds no blocks back.
    FullVolume() {
        if (::geteuid() != 0) return;
        std::string img = dir_ / "volume.img", mnt = dir_ / "mnt";
        std::filesystem::create_directory(mnt);
        std::filesystem::resize_file(write_path(img), 8 << 20);
        if (std::system(
                ("mkfs.ext4 -q -F -N 64 -b 1024 -m 0 " + img + " >/dev/null 2>&1").c_str()) != 0 ||
            std::system(("mount -o loop " + img + " " + mnt + " >/dev/null 2>&1").c_str()) != 0)
            return;
        mount_ = mnt;
    }
    // The body of a destructor runs before the members are destroyed, so the volume is unmounted
    // before dir_, which holds the image and the mount point, goes away.
    ~FullVolume() {
        if (!mount_.empty()) std::system(("umount " + mount_).c_str());
    }
    const std::string& mount() const { return mount_; }

    // Fills every block, then every inode.
    void fill() const {
        {
            std::ofstream filler(mount_ + "/filler", std::ios::binary);
            std::string block(64 * 1024, 'f');
            // Flushing after each write pushes the data out of the stream buffer, so a full volume
            // ends the loop.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
                   filler.flush()) {
            }
        }
        for (int i = 0; i < 100000; ++i) {
            int fd = ::open((mount_ + "/i" + std::to_string(i)).c_str(),
                            O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) break;
            ::close(fd);
        }
    }

  private:
    static std::string write_path(const std::string& p) {
        write_file(p, "");
        return p;
    }
    TempDir dir_;
    std::string mount_;
};

TEST(AtomicWrite, FullVolumeLeavesDocumentsAndSettingsIntact) {
    FullVolume volume;
    if (volume.mount().empty()) GTEST_SKIP() << "no loop mounts here (needs root)";
    const std::string good(48 * 1024, 'g');
    // Both files must exist before fill(), as nothing can be created afterwards.
    write_file(volume.mount() + "/doc.txt", good);
    write_file(volume.mount() + "/settings.json", good);
    volume.fill();
    struct Row {
        const char* what;
        std::function<Status()> save;
        std::string file;
    };
    const std::string bigger(200 * 1024, 'n');
    config_store::ConfigStore store(volume.mount());
    const Row rows[] = {
        {"document",
         [&]() -> Status {
             // The save returns file details on success, which a Status cannot hold, so only an
             // error is passed on.
             auto r = file_io::write_atomic_with_mode(volume.mount() + "/doc.txt", bigger, 0666);
             if (!r) return fail(r.error());
             return {};
         },
         "doc.txt"},
        {"settings", [&] { return store.write("settings.json", bigger); }, "settings.json"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = row.save();
        ASSERT_FALSE(r);
        // Creating the temporary file fails with ENOSPC, which is not a permission error. The save
        // must report it and not rewrite in place, since 200 KiB would not fit and the old 48 KiB
        // would be lost.
        EXPECT_EQ(r.error(), VlError::io(ENOSPC, volume.mount() + "/" + row.file));
        EXPECT_EQ(read_file(volume.mount() + "/" + row.file), good);
        EXPECT_FALSE(has_temp_files(volume.mount()));
    }
}

// Moves access and modification time back from now by the given age. The change time cannot be set
// this way, and a symlink is aged itself rather than its target.
bool set_age(const std::string& path, std::chrono::seconds age) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

TEST(AtomicWrite, StaleTemporaryFilesGoOnTheNextSaveIntoTheFolder) {
    TempDir dir;
    using std::chrono::hours;
    using std::chrono::minutes;
    struct Row {
        std::string name;
        std::chrono::seconds age;
        bool removed;
    };
    // A removable name is ".vl-", six letters or digits, then ".tmp". The kept names break that
    // with five characters, a trailing "~", a "-" among the six, or no prefix. The rows place the
    // age limit somewhere between 5 minutes and 2 hours.
    const Row rows[] = {
        {".vl-Ab3dE9.tmp", hours(2), true},    {".vl-zzzzzz.tmp", hours(30), true},
        {".vl-Ab3dE8.tmp", minutes(5), false},  // a save that may still be running
        {".vl-Ab3dE.tmp", hours(2), false},     // not our naming
        {".vl-Ab3dE9.tmp~", hours(2), false},  {".vl-Ab-dE9.tmp", hours(2), false},
        {"notes.tmp", hours(2), false},
    };
    for (const auto& row : rows) {
        write_file(dir / row.name, "partial");
        ASSERT_TRUE(set_age(dir / row.name, row.age));
    }
    // "Folder" has six letters, so name and age both qualify; it has to stay because it is a
    // directory.
    std::filesystem::create_directory(dir / ".vl-Folder.tmp");
    ASSERT_TRUE(set_age(dir / ".vl-Folder.tmp", hours(2)));
    ASSERT_TRUE(file_io::write_atomic_with_mode(dir / "doc.txt", "saved", 0666));
    for (const auto& row : rows)
        EXPECT_EQ(std::filesystem::exists(dir / row.name), !row.removed) << row.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".vl-Folder.tmp"));
}

// A save killed while it writes leaves its temporary file; once that is old, the next save into
// the folder removes it.
TEST(AtomicWrite, TemporaryFileOfAKilledSaveIsRemovedLater) {
    TempDir dir;
    auto temps = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(".vl-")) out.push_back(e.path());
        return out;
    };
    std::vector<std::string> left;
    // The kill can land just after a rename, when no temporary file exists, so up to 20 children
    // are tried until one leaves something.
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // 32 MiB keeps each save writing long enough to be caught, and the loop gives the
            // parent another chance if it misses one.
            const std::string bytes(32 << 20, 'b');
            while (true) (void)file_io::write_atomic_with_mode(dir / "big.txt", bytes, 0666);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The deadline keeps the test from hanging if no temporary file ever shows up. SIGKILL
        // cannot be caught, so the child has no chance to clean up, and the folder is read again
        // after waitpid, when nothing can change it any more.
        while (temps().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        left = temps();
    }
    ASSERT_FALSE(left.empty()) << "no save was caught while writing";
    for (const auto& t : left) ASSERT_TRUE(set_age(t, std::chrono::hours(2)));
    // The save goes to another file name: the clean-up covers the folder, not just leftovers of
    // the same document.
    ASSERT_TRUE(file_io::write_atomic_with_mode(dir / "other.txt", "x", 0666));
    EXPECT_TRUE(temps().empty());
}

TEST(AtomicWrite, BareFileNameUsesCurrentFolder) {
    TempDir dir;
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A bare name has no folder part, so the temporary file has to be made in the current folder.
    // That folder is process-wide and is set back before the ASSERT.
    auto r = file_io::write_atomic_with_mode("bare.txt", "here", 0666);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(r);
    EXPECT_EQ(read_file(dir / "bare.txt"), "here");
}

TEST(FileStatJson, FolderHasIsDirFileDoesNot) {
    TempDir dir;
    write_file(dir / "f", "abc");
    ::chmod((dir / "f").c_str(), 0444);
    auto f = file_io::stat(dir / "f");
    auto d = file_io::stat(dir.path());
    ASSERT_TRUE(f && d);
    auto fj = f->to_json();
    EXPECT_EQ(fj["size"], 3);
    EXPECT_EQ(fj["readonly"], true);
    // For a plain file the key is left out rather than set to false.
    EXPECT_FALSE(fj.contains("isDir"));
    // The bound tells milliseconds from seconds: a present time in seconds is about a thousand
    // times smaller and would fail.
    EXPECT_GT(fj["mtimeMs"].get<double>(), 1.6e12);
    EXPECT_EQ(d->to_json()["isDir"], true);
    auto missing = file_io::stat(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::notFound);
}

}  // namespace
}  // namespace file_io_test
}  // namespace vl
