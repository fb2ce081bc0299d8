// Find in files on real folders: walks against rg and git, filters, events, hits and excerpts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/search/search.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::search {
namespace search_files_test {
namespace {

using vl::testing::lines_of;
using vl::testing::run_output;
using vl::testing::shell_quote;
using vl::testing::TempDir;

// What one search gave back. `raw` keeps each event's text as it was sent, for tests of the exact
// bytes, and `events` the same events parsed, with their key order kept.
struct Run {
    Result<FindInFilesSummary> summary;
    std::vector<nlohmann::ordered_json> events;
    std::vector<std::string> raw;
    std::map<std::string, nlohmann::ordered_json> files;  // by path relative to the folder
};

// Runs one search in `dir` and collects its events. The request may be null or an object. The
// events are checked on the way: each reported path must lie below `dir` and may appear only once.
Run search(const std::string& dir, nlohmann::json request, CancelFlag cancel = nullptr) {
    // A caller that does not care about cancelling gets a flag that stays false.
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    // This also turns a null request, which is what `{}` gives, into an object.
    request["directory"] = dir;
    // Without a search text the test is about the walk. `^` matches at the start of a line, so
    // every searched file with text in it is reported, and `files` shows which files the walk
    // reached.
    if (!request.contains("search")) {
        request["search"] = "^";
        request["mode"] = "regex";
    }
    auto req = FindInFilesRequest::from_json(request);
    EXPECT_TRUE(req.has_value());
    Run run;
    std::mutex mu;
    // The lock lets the callback be called from several threads at once. The text is parsed before
    // it is moved into `raw`, since nothing is left to parse after the move.
    run.summary = search_files(*req, cancel, [&](std::string json) {
        std::lock_guard lock(mu);
        run.events.push_back(nlohmann::ordered_json::parse(json));
        run.raw.push_back(std::move(json));
    });
    for (const auto& e : run.events)
        if (e["type"] == "files")
            for (const auto& f : e["files"]) {
                std::string p = f["path"];
                EXPECT_TRUE(p.starts_with(dir + "/")) << p;
                // `emplace` reports false when the path is already there, which is how a file sent
                // twice is noticed.
                EXPECT_TRUE(run.files.emplace(p.substr(dir.size() + 1), f).second)
                    << "twice: " << p;
            }
    return run;
}

// A set of paths compares directly with the lines that rg or git printed, whatever order either
// side found them in.
std::set<std::string> keys(const std::map<std::string, nlohmann::ordered_json>& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m) out.insert(k);
    return out;
}

// Files whose content is one line with a word; hidden files and folders, nested ignore files.
void random_tree(const TempDir& d, unsigned seed) {
    // A given seed yields the same numbers again, so a tree that fails a test can be rebuilt.
    std::mt19937 rng(seed);
    // The folders mix hidden ones, nested ones and ones whose names differ only in case from those
    // in the filters, such as `src/Out/` against `out`.
    const char* dirs[] = {"",         "src/",    "src/gen/",        ".cache/",
                          "a/x/out/", "a/y/",    "node_modules/m/", "docs/.hidden/",
                          "Build/",   "src/Out/"};
    const char* names[] = {"main.c", "util.test.c", "README.md", ".env", "notes.TXT",
                           "x.log",  "Ünïcode.C",   "data.json", "out",  "b.h"};
    // The digit goes in front of the name, so `.env` becomes `3.env` and is not hidden, and a
    // filter can name `0main.c`. A path drawn twice is simply written again, so the tree may hold
    // fewer than 120 of these files.
    for (int i = 0; i < 120; ++i)
        d.write(std::string(dirs[rng() % std::size(dirs)]) + std::to_string(i % 7) +
                    names[rng() % std::size(names)],
                "line " + std::to_string(i) + "\n");
    // `/Build/` counts only at the top, and `!keep.log` takes back what `*.log` excluded, which
    // works because it comes later. The next file's `*.json` rule covers `src/` alone.
    d.write(".gitignore", "*.log\n/Build/\n!keep.log\nsrc/gen/\n");
    d.write("src/.gitignore", "*.json\n");
    d.write("keep.log", "keep\n");
    d.write(".ignore", "*.md\n");  // never read by find in files
}

// Lists the files that rg would search, as paths relative to `dir`; `sed` drops a leading "./" so
// they compare with the keys of `Run::files`. HOME points nowhere to keep out the user's own
// settings there. The flags go into the shell command as they are, so globs in them must already
// be quoted.
std::set<std::string> rg_files(const std::string& dir, const std::string& flags) {
    return lines_of(run_output("cd " + shell_quote(dir) + " && HOME=/nonexistent rg --files " +
                               flags + " | sed 's|^\\./||'"));
}

TEST(FindInFiles, WalksLikeRgWithTheClosestFlags) {
    TempDir d;
    random_tree(d, 1);
    // Each request is paired with the rg flags that should list the same files. Filters ignore
    // case, hence `--iglob`. In rg a later glob overrides an earlier one, so the rule against
    // hidden folders stands last. The rows also show that hidden files are searched by default
    // though hidden folders are not, that a bare `*` makes the other patterns beside it
    // irrelevant, and that slashes and backslashes both work in folder rules.
    struct Case {
        nlohmann::json request;
        std::string rg_flags;
    } table[] = {
        // "!.*/" keeps rg out of hidden folders even when a file glob would admit their files.
        {{}, "--no-ignore --hidden --glob '!.*/'"},
        {{{"inHiddenFolders", true}}, "--no-ignore --hidden"},
        {{{"inSubfolders", false}}, "--no-ignore --hidden --max-depth 1"},
        {{{"filters", "*.c !*.test.c"}},
         "--no-ignore --hidden --iglob '*.c' --iglob '!*.test.c' --glob '!.*/'"},
        {{{"filters", "*.txt"}}, "--no-ignore --hidden --iglob '*.txt' --glob '!.*/'"},
        {{{"filters", "* *.c"}}, "--no-ignore --hidden --glob '!.*/'"},
        {{{"filters", "!+\\node_modules;!+out"}},
         "--no-ignore --hidden --iglob '!node_modules/' --iglob '!out/' --glob '!.*/'"},
        {{{"filters", "!\\a\\*\\out !/src"}},
         "--no-ignore --hidden --iglob '!/a/*/out/' --iglob '!/src/' --glob '!.*/'"},
        {{{"filters", "\"0main.c\" 1*.md"}},
         "--no-ignore --hidden --iglob '0main.c' --iglob '1*.md' --glob '!.*/'"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.request.dump());
        auto run = search(d.path(), c.request);
        ASSERT_TRUE(run.summary.has_value()) << run.summary.error().message;
        auto expected = rg_files(d.path(), c.rg_flags);
        EXPECT_EQ(keys(run.files), expected);
        // Holds because every file of the tree has a line for `^` to match, so none is searched
        // without being reported.
        EXPECT_EQ(run.summary->filesSearched, run.files.size());
    }
}

TEST(FindInFiles, RespectsGitignoreLikeGitAlsoOutsideARepository) {
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // With XDG_CONFIG_HOME empty, git reads its global ignore file from this place under HOME.
    // HOME is set for this process as well, so the search must find the same file by itself.
    home.write(".config/git/ignore", "*.h\n");
    for (bool repo : {true, false}) {
        SCOPED_TRACE(repo ? "repository" : "plain folder");
        TempDir d;
        random_tree(d, 2);
        // `core.quotePath=false` makes git print names such as `Ünïcode.C` as they are; otherwise
        // it would quote and escape them and they would not match the search's paths. The system
        // configuration is left out so that the machine's settings cannot change the list.
        std::string git = "cd " + shell_quote(d.path()) + " && HOME=" + shell_quote(home.path()) +
                          " XDG_CONFIG_HOME= GIT_CONFIG_NOSYSTEM=1 git -c core.quotePath=false ";
        run_output(git + "init -q . 2>/dev/null");
        d.write(".git/info/exclude", "*.md\n");
        // Nothing is ever added to the index, so every file is untracked, and this lists those
        // that no ignore rule hides.
        auto expected = lines_of(run_output(git + "ls-files --others --exclude-standard"));
        // Removed only after git has made its list, as git needs the repository for that. The
        // search then sees the same files and ignore files in a folder that is no repository.
        if (!repo) std::filesystem::remove_all(d / ".git");
        auto run = search(d.path(), {{"respectGitignore", true}, {"inHiddenFolders", true}});
        ASSERT_TRUE(run.summary.has_value());
        if (repo) {
            EXPECT_EQ(keys(run.files), expected);
        } else {
            // The same as the repository minus the info/exclude rule: every listed file is found,
            // and what is found besides is only what info/exclude hid (*.md files).
            auto found = keys(run.files);
            for (const auto& f : expected) EXPECT_TRUE(found.contains(f)) << f;
            for (const auto& f : found) {
                if (!expected.contains(f)) {
                    EXPECT_TRUE(f.ends_with(".md")) << f;
                }
            }
        }
        // Even with hidden folders included, the repository's own data must stay out of the
        // results.
        for (const auto& f : keys(run.files)) EXPECT_FALSE(f.starts_with(".git/")) << f;
    }
}

TEST(FindInFiles, SymlinkToFileIsSearchedToFolderIsNot) {
    TempDir d, outside;
    outside.write("o.txt", "x\n");
    d.write("real.txt", "x\n");
    std::filesystem::create_symlink(outside.path(), d / "dirlink");
    std::filesystem::create_symlink(outside / "o.txt", d / "filelink.txt");
    ::mkfifo((d / "pipe.txt").c_str(), 0600);
    // `o.txt` would show up below `dirlink` if the walk followed links to folders. The pipe has no
    // writer, so reading it like a file could block the search.
    auto run = search(d.path(), {});
    EXPECT_EQ(keys(run.files), (std::set<std::string>{"real.txt", "filelink.txt"}));
}

TEST(FindInFiles, FilesThatReportNoSizeAreReadToTheirEnd) {
    // /proc files say 0 bytes; their text is still searched, and found where it is.
    TempDir d;
    std::filesystem::create_symlink("/proc/cpuinfo", d / "cpuinfo.txt");
    std::filesystem::create_symlink("/proc/self/status", d / "status.txt");
    // Holds both search words, so the exact key set below also proves that the `filters` value
    // picks a single file.
    d.write("plain.txt", "processor\nName:\n");
    // Counts by reading the file to its end through a stream, independent of the size that the
    // system reports for it.
    auto occurrences = [](const std::string& path, const std::string& word) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        int n = 0;
        for (auto at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* file;
        const char* word;
    } cases[] = {{"cpuinfo.txt", "processor"}, {"status.txt", "Name:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int expected = occurrences(d / c.file, c.word);
        // With no occurrences the comparison would prove nothing, so the word must be in the file
        // on the machine that runs the test.
        ASSERT_GT(expected, 0);
        // `matchCase` is on because `std::string::find`, which made the expected number, is
        // case-sensitive.
        auto run = search(d.path(), {{"search", c.word}, {"matchCase", true}, {"filters", c.file}});
        ASSERT_TRUE(run.summary);
        ASSERT_EQ(keys(run.files), (std::set<std::string>{c.file}));
        EXPECT_EQ(run.files[c.file]["matches"], expected);
    }
}

// Calls `search_file` directly on a pipe, as if a file seen by the walk had been replaced before
// it was opened. A plain blocking open for reading waits until a writer comes, and none ever does
// here, so a mistake shows up as a test that hangs.
TEST(FindInFiles, FileSwappedForAFifoDoesNotBlock) {
    TempDir d;
    std::string path = d / "was-a-file";
    ::mkfifo(path.c_str(), 0600);
    FindInFilesRequest req;
    req.search = "x";
    auto m = Matcher::compile("x", FindInFilesMode::normal, true, false, false);
    FileFilters filters;
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    Shared shared(req, filters, *m, cancel);
    ReadBuffer buffer;
    auto r = search_file(shared, path, buffer);
    ASSERT_TRUE(r.has_value());
    // The call succeeds but yields no file, and the pipe is not counted as searched.
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(shared.files_searched.load(), 0u);
}

TEST(FindInFiles, ValidationErrorsSendNoEvent) {
    TempDir d;
    std::string file = d.write("f.txt", "x");
    // An empty `message` means that any wording will do. The directory with a leading space shows
    // that a path is not trimmed: it fails as a different folder and is reported with the space. A
    // directory of only spaces counts as none given.
    struct Case {
        nlohmann::json request;
        std::string message;
        std::optional<std::string> path;
    } table[] = {
        {{{"directory", "   "}, {"search", "x"}}, "no folder to search in", std::nullopt},
        {{{"directory", file}, {"search", "x"}}, "not a folder", file},
        {{{"directory", " " + d.path()}, {"search", "x"}}, "", " " + d.path()},
        {{{"directory", d.path()}, {"search", ""}}, "the search text is empty", std::nullopt},
        {{{"directory", d.path()}, {"search", "("}, {"mode", "regex"}}, "", std::nullopt},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.request.dump());
        auto req = FindInFilesRequest::from_json(c.request);
        ASSERT_TRUE(req.has_value());
        // Counts the calls of the callback. A request that fails validation reports its error
        // through the return value alone, without even a "done" event.
        int events = 0;
        auto r = search_files(*req, std::make_shared<std::atomic<bool>>(false),
                              [&](std::string) { ++events; });
        ASSERT_FALSE(r.has_value());
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        EXPECT_EQ(r.error().path, c.path);
        EXPECT_EQ(events, 0);
    }
}

TEST(FindInFiles, RequestReader) {
    // Unknown keys are ignored, and an array may stop early, leaving the rest at their defaults.
    // 4294967296 is 2^32, one more than `maxHits` can hold, so it must be refused and not cut down
    // to 0.
    struct Case {
        nlohmann::json json;
        std::string error;  // empty: accepted
    } table[] = {
        {nlohmann::json::object(), ""},
        {{{"unknownKey", 1}, {"matchCase", true}}, ""},
        {nlohmann::json::array({"/d", "*.c", "x", "regex", true}), ""},
        {5,
         "expected an object with keys directory, filters, search, mode, matchCase, wholeWord, "
         "dotMatchesNewline, inSubfolders, inHiddenFolders, respectGitignore, maxFileSize, "
         "maxHits, detect or an array of up to 13 values, got the number 5"},
        {{{"mode", "fuzzy"}},
         "unknown value `fuzzy`, expected one of `normal`, `extended`, `regex`"},
        {{{"matchCase", "yes"}}, "expected a boolean, got the string \"yes\""},
        {{{"maxHits", 4294967296}},
         "expected a whole number from 0 to 4294967295, got the number 4294967296"},
        {{{"maxFileSize", -1}}, "expected a whole number 0 or more, got the number -1"},
        {{{"maxFileSize", 1.5}}, "expected a whole number 0 or more, got the number 1.5"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.json.dump());
        auto r = FindInFilesRequest::from_json(c.json);
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        }
    }
    auto defaults = FindInFilesRequest::from_json(nlohmann::json::object());
    // 104857600 is 100 * 1024 * 1024 bytes.
    EXPECT_EQ(defaults->maxFileSize, 104857600u);
    EXPECT_EQ(defaults->maxHits, 20000u);
    EXPECT_TRUE(defaults->inSubfolders);
    EXPECT_EQ(defaults->mode, FindInFilesMode::normal);
    auto arr =
        FindInFilesRequest::from_json(nlohmann::json::array({"/d", "*.c", "x", "regex", true}));
    EXPECT_EQ(arr->filters, "*.c");
    EXPECT_EQ(arr->mode, FindInFilesMode::regex);
    EXPECT_TRUE(arr->matchCase);
}

TEST(FindInFiles, EventsInExactKeyOrderAndOneDoneLast) {
    TempDir d;
    d.write("a.txt", "one foo\r\ntwo\r\nfoo foo\r\n");
    d.write("b.txt", "nothing\n");
    // The length is given because a string built from the bare literal would end at the first zero
    // byte.
    d.write("bin.dat", std::string("foo\0\0\0", 6));
    // 2000 + 4 bytes is over the limit of 1000 set below, so this file counts as skipped although
    // it contains the word.
    d.write("big.txt", std::string(2000, 'x') + "foo\n");
    auto run = search(d.path(), {{"search", "foo"}, {"maxFileSize", 1000}});
    ASSERT_TRUE(run.summary.has_value());
    ASSERT_FALSE(run.raw.empty());
    // Two files are searched, `a.txt` and `b.txt`; only the first matches. The binary file and the
    // one that is too large have their own counters and are not in `filesSearched`.
    EXPECT_EQ(run.raw.back(),
              "{\"type\":\"done\",\"filesSearched\":2,\"filesMatched\":1,\"matches\":3,"
              "\"skipped\":1,\"binary\":1,\"cancelled\":false,\"truncated\":false,\"errors\":[],"
              "\"errorCount\":0}");
    int done = 0;
    for (const auto& e : run.events) done += e["type"] == "done";
    EXPECT_EQ(done, 1);
    auto files = std::find_if(run.raw.begin(), run.raw.end(), [](const std::string& r) {
        return r.starts_with("{\"type\":\"files\"");
    });
    ASSERT_NE(files, run.raw.end());
    // Two matches on one line give one hit with two ranges, so the three matches make two hits.
    // `col` and `len` describe the first match of the line, and the CR before each LF is not part
    // of the text.
    EXPECT_EQ(
        *files,
        "{\"type\":\"files\",\"files\":[{\"path\":\"" + d.path() +
            "/a.txt\",\"encoding\":\"utf-8\",\"matches\":3,\"hits\":["
            "{\"line\":1,\"col\":4,\"len\":3,\"text\":\"one foo\",\"ranges\":[[4,7]]},"
            "{\"line\":3,\"col\":0,\"len\":3,\"text\":\"foo foo\",\"ranges\":[[0,3],[4,7]]}]}]}");
}

TEST(FindInFiles, EncodingsAndByteOrderMarks) {
    TempDir d;
    d.write("bom.txt", "\xEF\xBB\xBFna\xC3\xAFve foo");
    d.write("latin1.txt", "caf\xE9 foo, caf\xE9 bar et caf\xE9 plus");
    // Starts with the little-endian byte order mark; each ASCII character is then followed by a
    // zero byte. Those zeros must not make the file count as binary.
    std::string u16 = "\xFF\xFE";
    for (char c : std::string("xx foo")) u16 += std::string{c, '\0'};
    d.write("utf16.txt", u16);
    auto run = search(d.path(), {{"search", "foo"}, {"matchCase", true}});
    ASSERT_EQ(run.files.size(), 3u);
    // Columns count UTF-16 units after the byte order mark: in "naïve foo" the word starts at 6,
    // though it is 7 bytes in because ï takes two.
    EXPECT_EQ(run.files["bom.txt"]["hits"][0]["col"], 6);
    EXPECT_EQ(run.files["utf16.txt"]["encoding"], "utf-16le");
    EXPECT_EQ(run.files["utf16.txt"]["hits"][0]["col"], 3);
    // The file holds the single byte 0xE9, which is not valid UTF-8, and the search text is an
    // escape for é. They can meet only if the file is decoded before it is matched.
    auto e =
        search(d.path(), {{"search", "\\u00E9"}, {"mode", "extended"}, {"filters", "latin1.txt"}});
    ASSERT_EQ(e.files.size(), 1u);
    EXPECT_EQ(e.files["latin1.txt"]["matches"], 3);
}

TEST(FindInFiles, HitBudgetTruncatesAcrossFiles) {
    TempDir d;
    d.write("a.txt", "foo\nfoo\n");
    d.write("b.txt", "foo\nfoo foo\n");
    auto run = search(d.path(), {{"search", "foo"}, {"maxHits", 3}});
    ASSERT_TRUE(run.summary.has_value());
    EXPECT_TRUE(run.summary->truncated);
    // All five matches are counted, although the budget lets only three hits through.
    EXPECT_EQ(run.summary->matches, 5u);
    std::size_t hits = 0;
    for (auto& [p, f] : run.files) hits += f["hits"].size();
    EXPECT_EQ(hits, 3u);
    EXPECT_EQ(run.files["a.txt"]["matches"], 2);
    EXPECT_EQ(run.files["b.txt"]["matches"], 3);
}

TEST(FindInFiles, ManyMatchingFilesArriveInBatchesOfAtMost256) {
    TempDir d;
    for (int i = 0; i < 300; ++i) d.write("f" + std::to_string(i) + ".txt", "needle\n");
    auto run = search(d.path(), {{"search", "needle"}});
    ASSERT_TRUE(run.summary.has_value());
    std::size_t total = 0, batches = 0;
    for (const auto& e : run.events)
        if (e["type"] == "files") {
            ++batches;
            EXPECT_LE(e["files"].size(), 256u);
            EXPECT_GE(e["files"].size(), 1u);
            total += e["files"].size();
        }
    EXPECT_EQ(total, 300u);
    // A batch may hold fewer files than the maximum, so their number is not fixed, but 300 files
    // cannot fit into one batch of 256.
    EXPECT_GE(batches, 2u);
    EXPECT_EQ(run.summary->filesMatched, 300u);
}

// Unreadable files and folders are counted, the first 100 kept; run as another user when root.
TEST(FindInFiles, UnreadableFilesAndFoldersAreReportedAndTheWalkGoesOn) {
    const char* bin = std::getenv("VL_BUILD_BIN");
    // The search has to run in a process of its own, as another user if need be, so this test
    // needs the built `vlcall` program.
    if (!bin) GTEST_SKIP() << "VL_BUILD_BIN is not set";
    std::string prefix;
    // Permission bits do not stop root, so the unreadable files would be read after all. The
    // command then runs under an unprivileged user and group id.
    if (::geteuid() == 0) {
        if (run_output("command -v setpriv").empty()) GTEST_SKIP() << "setpriv is missing";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // Runs a whole search through `vlcall` and returns its "done" event. The event is cut from the
    // output up to the end of its line. Error output is included, so a failed start shows in the
    // test's message.
    auto done_of = [&](const std::string& dir) {
        nlohmann::json args = {{"id", "u"}, {"request", {{"directory", dir}, {"search", "foo"}}}};
        std::string out = run_output(prefix + shell_quote(std::string(bin) + "/vlcall") +
                                     " find_in_files_start " + shell_quote(args.dump()) +
                                     " --config-dir /tmp 2>&1");
        auto at = out.find("{\"type\":\"done\"");
        EXPECT_NE(at, std::string::npos) << out;
        if (at == std::string::npos) return nlohmann::json();
        return nlohmann::json::parse(out.substr(at, out.find('\n', at) - at));
    };
    {
        // The folder itself is opened to everyone, since the search may run as another user and
        // has to be able to enter it.
        TempDir d;
        ::chmod(d.path().c_str(), 0755);
        for (int i = 0; i < 150; ++i)
            ::chmod(d.write("u" + std::to_string(i) + ".txt", "foo").c_str(), 0);
        d.write("ok.txt", "foo");
        auto done = done_of(d.path());
        EXPECT_EQ(done["errorCount"], 150);
        // Every failure is counted, but the list stops at 100. The readable file is still found,
        // so the errors do not end the search.
        EXPECT_EQ(done["errors"].size(), 100u);
        EXPECT_EQ(done["filesMatched"], 1);
        EXPECT_TRUE(done["errors"][0]["path"].get<std::string>().starts_with(d.path()));
    }
    {
        TempDir d;
        ::chmod(d.path().c_str(), 0755);
        d.write("ok.txt", "foo");
        // Unlike the files above, a whole folder is closed here, so `inner.txt` is never reached
        // and the folder gives a single error. Its mode is restored at the end so that the folder
        // can be opened and emptied again.
        d.write("locked/inner.txt", "foo");
        ::chmod((d / "locked").c_str(), 0);
        auto done = done_of(d.path());
        EXPECT_EQ(done["errorCount"], 1);
        EXPECT_EQ(done["filesMatched"], 1);
        ASSERT_EQ(done["errors"].size(), 1u);
        // An error from the walk leaves `path` empty and puts the folder's path at the start of
        // the message.
        EXPECT_EQ(done["errors"][0]["path"], "");
        EXPECT_TRUE(
            done["errors"][0]["message"].get<std::string>().starts_with(d / "locked" + ": "))
            << done.dump();
        ::chmod((d / "locked").c_str(), 0755);
    }
}

TEST(FindInFiles, CancelledSearchStillEndsWithOneDone) {
    TempDir d;
    for (int i = 0; i < 50; ++i) d.write("f" + std::to_string(i) + ".txt", "foo\n");
    // Already set before the search starts, so the result does not depend on timing. Cancelling is
    // not an error: the summary still comes back, with its flag set.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    auto run = search(d.path(), {{"search", "foo"}}, cancel);
    ASSERT_TRUE(run.summary.has_value());
    EXPECT_TRUE(run.summary->cancelled);
    EXPECT_EQ(run.events.back()["type"], "done");
    EXPECT_TRUE(run.events.back()["cancelled"].get<bool>());
}

TEST(FindInFiles, MatchesAcrossTheWindowEdgeAreReportedOnceAndWhole) {
    TempDir d;
    // One line longer than two windows, so no line end helps to cut the first window.
    std::string line(4194304 - 10, 'x');
    line += "AAA" + std::string(20, 'x') + "BBB" + std::string(5000000, 'y') + "\n";
    d.write("long.txt", line);
    auto run = search(d.path(), {{"search", "AAAx+BBB"}, {"mode", "regex"}, {"matchCase", true}});
    ASSERT_EQ(run.files.size(), 1u);
    auto& f = run.files["long.txt"];
    EXPECT_EQ(f["matches"], 1);
    EXPECT_EQ(f["hits"][0]["col"], 4194294);
    EXPECT_EQ(f["hits"][0]["len"], 26);
    // A match longer than any window grows the window until it fits.
    auto whole = search(d.path(), {{"search", "y+"}, {"mode", "regex"}, {"matchCase", true}});
    ASSERT_EQ(whole.files.size(), 1u);
    EXPECT_EQ(whole.files["long.txt"]["matches"], 1);
    EXPECT_EQ(whole.files["long.txt"]["hits"][0]["len"], 5000000);
}

// Another program truncating and rewriting a file during the search: no crash, one done.
TEST(FindInFiles, FileTruncatedWhileBeingSearched) {
    TempDir d;
    std::string big = d / "rotating.log";
    std::string content;
    // Comes to more than 8 million bytes, so that reading takes long enough for the other thread
    // to cut the file meanwhile.
    for (int i = 0; i < 400000; ++i) content += "line " + std::to_string(i) + " worker ok\n";
    // Read by the other thread while this one sets it, hence atomic.
    std::atomic<bool> stop{false};
    { std::ofstream(big, std::ios::binary) << content; }
    std::thread rotator([&] {
        while (!stop.load()) {
            ::truncate(big.c_str(), 0);
            // The stream is a temporary and closes at the end of the statement, so the text is
            // written out before the next truncation.
            std::ofstream(big, std::ios::binary | std::ios::app) << content;
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto run = search(d.path(), {{"search", "worker"}, {"maxHits", 10}});
        ASSERT_TRUE(run.summary.has_value());
        EXPECT_EQ(run.events.back()["type"], "done");
        // A file that shrinks while it is being read is not an error; the search works with what
        // it could read.
        EXPECT_EQ(run.summary->errorCount, 0u);
    }
    // The thread uses the flag, the path and the content by reference, so it must have ended
    // before they go out of scope.
    stop = true;
    rotator.join();
}

// Large files are read in chunks that end at line breaks, and split into stretches searched
// side by side; the results equal those of reading the file whole. Small chunks and stretches
// here make every edge case happen on small files.
TEST(FindInFiles, ChunkedReadingGivesTheSameHits) {
    TempDir d;
    std::mt19937 rng(9);
    // Pieces that are awkward at a border: each kind of line end, characters of two and four
    // bytes, and words that form or hide a match depending on what comes next to them.
    const char* bits[] = {"foo",  "Foo", "bar", " ",      "\t",   "é", "\U0001F600",
                          "\r\n", "\n",  "\r",  "foobar", "_foo", "x", ""};
    // Several of these depend on what surrounds a match, such as whole words, `^`, `\b` and the
    // lookbehind, so a chunk searched without its neighbouring text would give other results. `^`
    // and `x*` also match without taking up any characters.
    struct Query {
        const char* search;
        FindInFilesMode mode;
        bool match_case, whole_word;
    } queries[] = {
        {"foo", FindInFilesMode::normal, true, false},
        {"foo", FindInFilesMode::normal, false, true},
        {"^bar", FindInFilesMode::regex, true, false},
        {"^", FindInFilesMode::regex, true, false},
        {"x*", FindInFilesMode::regex, true, false},
        {"(?<=é)foo", FindInFilesMode::regex, false, false},
        {"o\\b", FindInFilesMode::regex, true, false},
    };
    for (int round = 0; round < 40; ++round) {
        // Every third round starts with a byte order mark, which must not shift the positions in
        // any way of reading.
        std::string text = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
        std::size_t parts = 20 + rng() % 400;
        for (std::size_t i = 0; i < parts; ++i) text += bits[rng() % std::size(bits)];
        if (round % 5 == 0) text += std::string(300, 'y') + "foo";  // a line longer than a chunk
        std::string path = d.write("f" + std::to_string(round) + ".txt", text);
        for (const auto& q : queries) {
            SCOPED_TRACE(std::to_string(round) + " " + q.search);
            FindInFilesRequest req;
            req.search = q.search;
            req.mode = q.mode;
            auto m = Matcher::compile(q.search, q.mode, q.match_case, q.whole_word, false);
            ASSERT_TRUE(m.has_value());
            FileFilters filters;
            CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
            if (round % 4 == 1) req.maxHits = 3;  // the hit limit met across segments
            // Searches the file once with the given chunk size and number of stretches, and
            // returns its event as JSON with the number of files searched. Each call builds a new
            // `Shared`, so no counts carry over from the run before.
            auto run = [&](std::uint64_t chunk_from, std::size_t chunk_size,
                           std::size_t segments = 1) {
                Shared shared(req, filters, *m, cancel);
                shared.chunk_from = chunk_from;
                shared.chunk_size = chunk_size;
                // Zero removes the lower size limit for splitting, so even these small files are
                // split when `segments` is more than one.
                shared.parallel_from = 0;
                shared.segments = segments;
                ReadBuffer buffer;
                auto r = search_file(shared, path, buffer);
                EXPECT_TRUE(r.has_value());
                // Stays null when the file has no match, so two runs without a result compare as
                // equal.
                nlohmann::json out = nullptr;
                if (r && *r) {
                    std::vector<FindInFilesFile> one{std::move(**r)};
                    out = nlohmann::json::parse(files_event_json(one));
                }
                return std::pair{out, shared.files_searched.load()};
            };
            // The reference result: no file reaches a `chunk_from` of UINT64_MAX, so this run
            // reads the file whole.
            auto whole = run(UINT64_MAX, 0);
            for (std::size_t chunk : {16u, 37u, 100u}) {
                auto chunks = run(0, chunk);
                EXPECT_EQ(chunks.first, whole.first) << "chunk " << chunk;
                EXPECT_EQ(chunks.second, whole.second);
                // Split into stretches searched side by side: borders after CR LF, lone CR
                // and LF, next to multi-byte characters, hits merged in order within the limit.
                for (std::size_t segments : {2u, 3u, 7u}) {
                    auto split = run(0, chunk, segments);
                    EXPECT_EQ(split.first, whole.first) << "chunk " << chunk << " x" << segments;
                    EXPECT_EQ(split.second, whole.second);
                }
            }
        }
    }
}

TEST(HitCollector, ExcerptsAndUtf16Positions) {
    // Feeds byte ranges of one line to a collector and returns the single hit they make. The
    // ranges go in from left to right, and `flush` must come before the hits are read, as it
    // finishes the last line. An empty hit is returned on failure, so nothing is read past the
    // end.
    auto hit_of = [](const std::string& text, std::vector<std::pair<std::size_t, std::size_t>> ms) {
        HitCollector c(text, 100);
        for (auto [s, e] : ms) c.push(s, e);
        c.flush();
        EXPECT_EQ(c.hits().size(), 1u);
        return c.hits().empty() ? FindInFilesHit{} : c.hits()[0];
    };
    {  // eight tabs, match at col 10: the excerpt starts at the first non-blank character
        std::string t = std::string(8, '\t') + "abfoo rest";
        auto h = hit_of(t, {{10, 13}});
        EXPECT_EQ(h.col, 10u);
        EXPECT_EQ(h.text, "abfoo rest");
        // `col` still counts the eight tabs, while ranges count from the start of the excerpt: 10
        // - 8 = 2.
        EXPECT_EQ(h.ranges, (decltype(h.ranges){{2, 5}}));
    }
    {  // match at col 500: starts at unit 440 with a leading "…"; the first range at 61
        std::string t = std::string(500, 'a') + "foo" + std::string(400, 'b');
        auto h = hit_of(t, {{500, 503}});
        EXPECT_EQ(h.col, 500u);
        EXPECT_TRUE(h.text.starts_with("\u2026" + std::string(60, 'a') + "foo"));
        EXPECT_TRUE(h.text.ends_with("\u2026"));
        // The match is 60 units after the start at 440, and the "…" takes one unit more, which
        // gives 61.
        EXPECT_EQ(h.ranges, (decltype(h.ranges){{61, 64}}));
        // 300 units of the line plus one "…" at each end.
        EXPECT_EQ(utf16_length(h.text), 302u);
    }
    {  // an emoji is two units; an excerpt edge never splits it
        std::string t = "ab\U0001F600cd \U0001F600";
        // These are byte offsets, and the emoji takes four bytes. In UTF-16 units the second one
        // starts at 7 and not at 9, as the first shortens the count by two.
        auto h = hit_of(t, {{2, 6}, {9, 13}});
        EXPECT_EQ(h.col, 2u);
        EXPECT_EQ(h.len, 2u);
        EXPECT_EQ(h.ranges, (decltype(h.ranges){{2, 4}, {7, 9}}));
        // The Z is at byte 70 + 4 + 59 = 133 but at unit 70 + 2 + 59 = 131. Going back 60 gives
        // unit 71, the second half of the emoji, so the excerpt has to start at 70.
        std::string pre = std::string(70, 'x') + "\U0001F600" + std::string(59, 'y') + "Z";
        auto e = hit_of(pre, {{133, 134}});  // col 131: 60 units back is inside the pair
        EXPECT_EQ(e.col, 131u);
        EXPECT_TRUE(e.text.starts_with("\u2026\U0001F600")) << e.text;
    }
    {  // empty matches at 0, 1, 2 of "ab"
        // Matches without length keep their own ranges, including the one at the very end of the
        // line.
        auto h = hit_of("ab", {{0, 0}, {1, 1}, {2, 2}});
        EXPECT_EQ(h.ranges, (decltype(h.ranges){{0, 0}, {1, 1}, {2, 2}}));
    }
    {  // a match from line 2 into line 3 is one hit on line 2
        HitCollector c("x\nab\ncd\n", 10);
        c.push(3, 6);
        c.flush();
        ASSERT_EQ(c.hits().size(), 1u);
        EXPECT_EQ(c.hits()[0].line, 2u);
        EXPECT_EQ(c.hits()[0].len, 3u);
        EXPECT_EQ(c.hits()[0].text, "ab");
        EXPECT_EQ(c.hits()[0].ranges, (decltype(c.hits()[0].ranges){{1, 2}}));
    }
    {  // the limit stops new ranges but every match is counted
        HitCollector c("a\na\na\n", 2);
        c.push(0, 1);
        c.push(2, 3);
        c.push(4, 5);
        c.flush();
        EXPECT_EQ(c.hits().size(), 2u);
        EXPECT_EQ(c.matches(), 3u);
        EXPECT_TRUE(c.truncated());
    }
}

TEST(HitCollector, LineCountingAgreesWithAPlainCount) {
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        std::string t;
        std::size_t n = rng() % 200;
        for (std::size_t i = 0; i < n; ++i) t.push_back(rng() % 4 == 0 ? '\n' : 'a');
        // `from` may be anything from 0 to n and `to` anything from there to n, so empty stretches
        // and the end of the text are tried as well.
        std::size_t from = n ? rng() % (n + 1) : 0;
        std::size_t to = from + (n - from ? rng() % (n - from + 1) : 0);
        // 12345 lies outside any text made here. If the stretch has no LF, `count_lf` must leave
        // `last` as it was, and both sides still hold that number. Otherwise `last` is the
        // position just after the final LF.
        std::size_t last = 12345, expected_last = 12345, expected = 0;
        for (std::size_t i = from; i < to; ++i)
            if (t[i] == '\n') {
                ++expected;
                expected_last = i + 1;
            }
        ASSERT_EQ(count_lf(t, from, to, last), expected) << from << ".." << to;
        ASSERT_EQ(last, expected_last) << from << ".." << to;
    }
}

// Tokens end at semicolons and at white space, including the ideographic space U+3000, while
// quotes keep a name with a space together.
TEST(FileFilters, TokensAndNameGlobs) {
    EXPECT_EQ(tokenize("*.txt;\"my notes.md\"  a\u3000b"),
              (std::vector<std::string>{"*.txt", "my notes.md", "a", "b"}));
    // A glob has to cover the whole name and ignores case beyond ASCII too. The lower case of `İ`
    // is an i followed by a combining dot, so one character of the pattern has to match two in the
    // name.
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } table[] = {
        {"*.TXT", "notes.txt", true},
        {"*.c", "a.cc", false},
        {"a?c", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"*x", "xyz", false},
        {"ÄB*", "äbc", true},
        {"*", "", true},
        {"İ*", "i̇x", true},
        {"**a", "bba", true},
    };
    for (auto c : table)
        EXPECT_EQ(NameGlob(c.pattern).matches(c.name), c.match) << c.pattern << " " << c.name;
    // `!/` and `!+` name no folder and must exclude nothing, which the empty path, the search
    // folder itself, checks below. Folder names are compared whole and without case: `OUT` is
    // excluded, `outer` and `out2` are not.
    auto f = FileFilters::parse("!+\\build\\out !\\a\\*\\out !/ !+ *.c");
    EXPECT_TRUE(f.excludes_dir({"x", "OUT"}));
    EXPECT_TRUE(f.excludes_dir({"a", "z", "out"}));
    EXPECT_FALSE(f.excludes_dir({"a", "outer"}));
    EXPECT_FALSE(f.excludes_dir({"b", "z", "out2"}));
    EXPECT_FALSE(f.excludes_dir({}));
    EXPECT_TRUE(f.admits_file("m.C"));
    EXPECT_FALSE(f.admits_file("m.h"));
}

}  // namespace
}  // namespace search_files_test
}  // namespace vl::search
