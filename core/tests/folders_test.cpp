// Listings, create and rename on real folders; globs and ignore-file parsing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "core/default_apps.hpp"
#include "core/folders.hpp"
#include "core/glob.hpp"
#include "core/ignore.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::folders {
namespace folders_test {
namespace {

using vl::testing::TempDir;

TEST(Glob, Matching) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
        bool icase = false;
    } cases[] = {
        {"*.c", "a.c", true},
        {"*.c", "d/a.c", false},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"**/tmp", "tmp", true},
        {"**/tmp", "a/b/tmp", true},
        {"a/**", "a/x/y", true},
        {"a/**", "a", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"**", "any/thing", true},
        {"{src,lib}/*.h", "lib/x.h", true},
        {"{src,lib}/*.h", "inc/x.h", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "bx", false},
        {"[!a-c]x", "dx", true},
        {"[[:digit:]]z", "7z", true},
        {"BUILD", "build", true, true},
        {"BUILD", "build", false},
        {"*.LOG", "x.log", true, true},
        {"é?", "éa", true},
        {"?", "é", true},
    };
    for (auto& c : cases) {
        glob::Options o;
        o.case_insensitive = c.icase;
        auto g = glob::Glob::compile(c.pattern, o);
        ASSERT_TRUE(g) << c.pattern;
        EXPECT_EQ(g->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
    }
    // A malformed pattern fails in compile, before any matching, and the exact wording is pinned.
    // "**" is refused next to other characters, as in "a**".
    std::map<std::string, std::string> errors = {
        {"[a", "unclosed character class; missing ']'"},
        {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
        {"a}", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
        {"{a,{b}}", "nested alternate groups are not allowed"},
        {"[z-a]", "invalid range; 'z' > 'a'"},
        {"a**", "invalid use of **; must be one path component"},
    };
    for (auto& [p, msg] : errors) {
        auto g = glob::Glob::compile(p);
        ASSERT_FALSE(g) << p;
        EXPECT_EQ(g.error().message, msg);
    }
}

TEST(Ignore, GitConfigExcludesFile) {
    using ignore::excludes_file_in_config;
    // The value comes back as written: "~" is not expanded here.
    EXPECT_EQ(excludes_file_in_config("[core]\n  excludesfile = ~/x\n"), "~/x");
    EXPECT_EQ(
        excludes_file_in_config("[Core]\nexcludesFile=\"a b\" # c\n[core]\nExcludesFile = last\n"),
        "last");
    EXPECT_EQ(
        excludes_file_in_config("[core \"sub\"]\nexcludesfile = no\n[user]\nexcludesfile = no\n"),
        std::nullopt);
    ignore::GitEnv env{"/home/u", ""};
    EXPECT_EQ(ignore::global_excludes_path(env), "/home/u/.config/git/ignore");
}

TEST(ListDir, EntriesKindsAndTimes) {
    TempDir t;
    t.write("file.txt", "12345");
    t.write(".env", "");
    t.mkdir("folder");
    // The byte 0xff cannot occur in UTF-8, so this name could not be passed on as text.
    t.write("bad\xff", "");
    ::symlink((t / "folder").c_str(), (t / "to-dir").c_str());
    ::symlink("nowhere", (t / "broken").c_str());
    std::string old = t.write("old", "");
    // 100 seconds before the epoch; the listing is expected to report 0 and not a negative time.
    struct timespec times[2] = {{-100, 0}, {-100, 0}};
    ::utimensat(AT_FDCWD, old.c_str(), times, 0);

    auto list = list_dir(t.path());
    ASSERT_TRUE(list);
    std::map<std::string, DirEntry> by;
    // Looking up a missing name with [] inserts an empty entry, so the size is checked before the
    // first lookup. Seven entries were made and one is skipped, which leaves 6.
    for (auto& e : *list) by[e.name] = e;
    EXPECT_EQ(by.size(), 6u) << "the name that is not UTF-8 is skipped";
    EXPECT_EQ(by["file.txt"].size, 5u);
    EXPECT_EQ(by["file.txt"].path, t / "file.txt");
    EXPECT_TRUE(by[".env"].hidden);
    EXPECT_EQ(by["folder"].kind, EntryKind::dir);
    EXPECT_EQ(by["folder"].size, 0u);
    EXPECT_EQ(by["to-dir"].kind, EntryKind::symlink);
    // A link reports its own kind and its target's separately, while size and time follow the
    // target: 0 for a folder, and the folder's mtime.
    EXPECT_EQ(by["to-dir"].targetKind, EntryKind::dir);
    EXPECT_EQ(by["to-dir"].size, 0u);
    EXPECT_EQ(by["to-dir"].mtimeMs, by["folder"].mtimeMs);
    EXPECT_FALSE(by["broken"].targetKind);
    // 7 is the length of the link text "nowhere".
    EXPECT_EQ(by["broken"].size, 7u) << "a broken link has its own size";
    EXPECT_EQ(by["old"].mtimeMs, 0);
    EXPECT_GT(by["file.txt"].mtimeMs, 1.6e12);
    std::vector<std::string> keys;
    auto json = by["to-dir"].to_json();
    for (auto& [k, v] : json.items()) keys.push_back(k);
    // The order of keys is part of the check. A plain nlohmann::json sorts its keys, which would
    // put "hidden" first, so to_json has to keep them as inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "kind", "targetKind", "size",
                                              "mtimeMs", "hidden"}));
    EXPECT_FALSE(by["broken"].to_json().contains("targetKind"));

    struct Case {
        std::string path;
        ErrorCode code;
        // Compared with the whole message, not just its beginning.
        std::string message_start;
    } cases[] = {{t / "missing", ErrorCode::notFound, "No such file or directory (os error 2)"},
                 {t / "file.txt", ErrorCode::invalidInput, "not a directory"}};
    for (auto& c : cases) {
        auto r = list_dir(c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message_start);
        EXPECT_EQ(r.error().path, c.path);
    }
}

TEST(CreateAndRename, CreateDirAndFile) {
    TempDir t;
    t.write("plain", "x");
    ASSERT_TRUE(create_dir(t / "d"));
    auto again = create_dir(t / "d");
    EXPECT_EQ(again.error(),
              VlError(ErrorCode::alreadyExists, "File exists (os error 17)", t / "d"));
    // A missing parent and a parent that is a plain file are told apart: notFound for the first,
    // invalidInput for the second.
    EXPECT_EQ(create_dir(t / "no/d").error().code, ErrorCode::notFound);
    EXPECT_EQ(create_dir(t / "plain/d").error(),
              VlError(ErrorCode::invalidInput, "not a directory", t / "plain/d"));

    ASSERT_TRUE(create_file(t / "new"));
    struct stat st {};
    ASSERT_EQ(::stat((t / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    ::symlink("nowhere", (t / "broken").c_str());
    // "broken" is a link to nothing. An open that merely creates would follow it and make
    // "nowhere"; the name must count as taken instead.
    for (auto name : {"plain", "d", "broken"})
        EXPECT_EQ(create_file(t / name).error().code, ErrorCode::alreadyExists) << name;
    // The refused create_file must not have emptied the existing file.
    EXPECT_EQ(vl::testing::run_output("cat " + vl::testing::shell_quote(t / "plain")), "x");
}

TEST(CreateAndRename, RenameNeverReplaces) {
    TempDir t;
    t.write("a.txt", "a");
    t.write("A.txt", "upper");
    t.write("dir/inner", "");
    ASSERT_TRUE(rename_path(t / "dir", t / "dir2"));
    ASSERT_TRUE(rename_path(t / "dir2", t / "dir2/"));  // the same path
    // "." components and doubled slashes do not make a different path, so these renames succeed
    // without hitting the rule against replacing.
    ASSERT_TRUE(rename_path(t / "dir2/./inner", t / "dir2//inner"));
    EXPECT_EQ(rename_path(t / "a.txt", t / "A.txt").error(),
              VlError(ErrorCode::alreadyExists, "a file or folder with this name already exists",
                      t / "A.txt"));
    EXPECT_EQ(vl::testing::run_output("cat " + vl::testing::shell_quote(t / "A.txt")), "upper");
    EXPECT_EQ(rename_path(t / "missing", t / "x").error().code, ErrorCode::notFound);
    // The path in the error shows which side was at fault: the source when it is missing, the
    // target when its folder is missing or is not a folder.
    EXPECT_EQ(rename_path(t / "missing", t / "x").error().path, t / "missing");
    EXPECT_EQ(rename_path(t / "a.txt", t / "a.txt/b").error(), not_a_directory(t / "a.txt/b"));
    EXPECT_EQ(rename_path(t / "a.txt", t / "nodir/b").error().path, t / "nodir/b");

    // Across file systems nothing is copied.
    struct stat here {
    }, shm{};
    // Runs only where /dev/shm exists, is writable and lies on another device than the test
    // folder; elsewhere this part is passed over.
    if (::stat("/dev/shm", &shm) == 0 && ::stat(t.path().c_str(), &here) == 0 &&
        here.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0) {
        auto r = rename_path(t / "a.txt", "/dev/shm/vl-rename-test-target");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::crossDevice);
        EXPECT_EQ(r.error().path, "/dev/shm/vl-rename-test-target");
    }
    EXPECT_TRUE(ensure_existing_absolute(t / "a.txt"));
    EXPECT_EQ(ensure_existing_absolute("rel").error(),
              VlError(ErrorCode::invalidInput, "not an absolute path", "rel"));
    ::symlink("nowhere", (t / "dangling").c_str());
    // A dangling link counts as existing, so the check has to look at the entry itself and not
    // follow it.
    EXPECT_TRUE(ensure_existing_absolute(t / "dangling"));
}

// A case-insensitive volume, simulated: Linux test machines have none that can be mounted
// without privileges. Paths are folded to lower case; one entry per folded name.
struct FoldingVolume {
    static inline std::map<std::string, std::string> entries;  // folded path -> name as stored
    static inline int fail_second_step = 0;  // errno for renames out of a temp name
    static inline int fail_put_back = 0;
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 give where char is signed.
    static std::string fold(std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // The inode number is a hash of the folded path, so "/v/Readme.md" and "/v/README.md" report
    // the same device and inode. That is how one entry under two spellings looks to a caller.
    static int lstat(const char* p, struct ::stat* st) {
        auto it = entries.find(fold(p));
        if (it == entries.end()) {
            errno = ENOENT;
            return -1;
        }
        *st = {};
        st->st_dev = 1;
        st->st_ino = std::hash<std::string>()(it->first);
        return 0;
    }
    // Returns 0 or an errno value instead of setting errno. A taken target gives EEXIST even when
    // it is the source under another spelling, so a direct Readme.md to README.md fails and a step
    // through a temporary name is needed.
    static int rename(const std::string& from, const std::string& to) {
        bool from_temp = from.find(".vl-rename-") != std::string::npos;
        if (from_temp && to.find(".vl-rename-") == std::string::npos) {
            // Tells the two renames out of a temporary name apart. Going back to a free name
            // spelled "Readme" is the put-back; going to "README" is the second step. Each can be
            // made to fail on its own.
            bool put_back = entries.count(fold(to)) == 0 && to.find("Readme") != std::string::npos;
            if (!put_back && fail_second_step) return fail_second_step;
            if (put_back && fail_put_back) return fail_put_back;
        }
        auto it = entries.find(fold(from));
        if (it == entries.end()) return ENOENT;
        if (entries.count(fold(to))) return EEXIST;
        entries.erase(it);
        entries[fold(to)] = to;
        return 0;
    }
};

TEST(CreateAndRename, CaseOnlyRenameThroughATemporaryName) {
    RenameCalls calls{&FoldingVolume::lstat, &FoldingVolume::rename};
    set_rename_calls_for_testing(&calls);
    FoldingVolume::entries = {{"/v/readme.md", "/v/Readme.md"}};
    // The entry goes from Readme.md to a temporary name and from there to README.md. Its folded
    // key ends up the same; only the stored spelling changes.
    ASSERT_TRUE(rename_path("/v/Readme.md", "/v/README.md"));
    EXPECT_EQ(FoldingVolume::entries,
              (std::map<std::string, std::string>{{"/v/readme.md", "/v/README.md"}}));

    // The second step fails and so does the put-back: the error names where the entry is.
    FoldingVolume::entries = {{"/v/readme.md", "/v/Readme.md"}};
    FoldingVolume::fail_second_step = EIO;
    FoldingVolume::fail_put_back = EIO;
    auto r = rename_path("/v/Readme.md", "/v/README.md");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::io);
    EXPECT_EQ(r.error().path, "/v/README.md");
    // The temporary name is hidden by a leading dot and carries the old name, the process id and a
    // counter, which starts at 0.
    std::string temp = "/v/.Readme.md.vl-rename-" + std::to_string(::getpid()) + "-0";
    EXPECT_NE(r.error().message.find("; the entry was left as " + temp), std::string::npos)
        << r.error().message;

    // With the put-back working the entry is where it was and the message is the system's.
    FoldingVolume::entries = {{"/v/readme.md", "/v/Readme.md"}};
    FoldingVolume::fail_put_back = 0;
    r = rename_path("/v/Readme.md", "/v/README.md");
    EXPECT_EQ(r.error().message, "Input/output error (os error 5)");
    EXPECT_EQ(FoldingVolume::entries.begin()->second, "/v/Readme.md");
    // The switches and entries are static and outlive the test body, so the failure is turned off
    // before the next scenario.
    FoldingVolume::fail_second_step = 0;

    // All 1000 temporary names taken.
    FoldingVolume::entries = {{"/v/readme.md", "/v/Readme.md"}};
    // Fills the counter values 0 to 999. With none left the rename has to give up before moving
    // anything, and the error names the source.
    for (int i = 0; i < 1000; ++i) {
        std::string n =
            "/v/.Readme.md.vl-rename-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        FoldingVolume::entries[FoldingVolume::fold(n)] = n;
    }
    EXPECT_EQ(rename_path("/v/Readme.md", "/v/README.md").error(),
              VlError(ErrorCode::io, "no temporary name available", "/v/Readme.md"));
    // The hook was given the address of a local, so it is cleared before calls goes out of scope.
    set_rename_calls_for_testing(nullptr);
}

TEST(DefaultApps, Extensions) {
    using default_apps::checked;
    // Surrounding spaces and leading dots are dropped and letters lowered, while "+", "_" and "-"
    // inside are kept.
    EXPECT_EQ(*checked({" .MD ", "c++", "..Tar_Gz-1"}),
              (std::vector<std::string>{"md", "c++", "tar_gz-1"}));
    // One bad entry refuses the whole list, and the message names the first: "a.b" for its inner
    // dot, not the later "é".
    EXPECT_EQ(checked({"md", "a.b", "é"}).error(),
              VlError::invalid_input("not a file extension: \"a.b\""));
    // Quotes and line breaks are escaped in the message, so it stays on one line.
    EXPECT_EQ(checked({"x\"\n"}).error().message, "not a file extension: \"x\\\"\\n\"");
    EXPECT_EQ(checked({""}).error().message, "not a file extension: \"\"");
    EXPECT_EQ(checked({std::string(33, 'a')}).error().code, ErrorCode::invalidInput);
    // The limit is 256 entries and counts duplicates: 257 times "md" is refused, 256 times is
    // accepted.
    EXPECT_EQ(checked(std::vector<std::string>(257, "md")).error().message, "too many extensions");
    EXPECT_TRUE(checked(std::vector<std::string>(256, "md")));
}

}  // namespace
}  // namespace folders_test
}  // namespace vl::folders
