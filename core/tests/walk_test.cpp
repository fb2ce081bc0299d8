// Folder walks checked against real git and ripgrep on generated trees.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>

#include "core/folders.hpp"
#include "core/tests/temp_tree.hpp"
#include "core/walk.hpp"

namespace vl::folders {
namespace walk_test {
namespace {

using vl::testing::lines_of;
using vl::testing::run_output;
using vl::testing::shell_quote;
using vl::testing::TempDir;

// Result of one walk. The paths are kept in a set so that tests can compare them whatever order
// the batches came in, while the two counters show how the sink was called.
struct WalkRun {
    Result<WalkSummary> summary;
    std::set<std::string> paths;  // relative to `strip`
    std::size_t batches = 0;
    std::size_t largest_batch = 0;
};

// Runs walk_files to its end and gathers what it hands out. Pass `strip` with its trailing slash
// to get paths relative to a root; with the default empty string the full paths are kept. `home`
// takes the place of the user's home folder, so git settings come from the test.
WalkRun walk(const std::vector<std::string>& roots, WalkOptions opts, const std::string& home,
             const std::string& strip = "", CancelFlag cancel = nullptr, unsigned threads = 0) {
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    WalkRun out{WalkSummary{}, {}, 0, 0};
    // Batches may arrive from several worker threads, so the sink updates the counters and the set
    // under this lock.
    std::mutex mu;
    walk::Options wo;
    wo.git_env = {home, ""};
    wo.threads = threads;
    // The sink and the options refer to locals of this function, so the helper relies on
    // walk_files not calling the sink again once it has returned.
    out.summary = walk_files(
        roots, opts, cancel,
        [&](std::vector<std::string> batch) {
            std::lock_guard lock(mu);
            ++out.batches;
            out.largest_batch = std::max(out.largest_batch, batch.size());
            for (auto& p : batch) {
                EXPECT_TRUE(p.starts_with(strip)) << p;
                // A set would silently swallow a path delivered twice, so the result of the insert
                // is checked: `second` is false for a repeat.
                EXPECT_TRUE(out.paths.insert(p.substr(strip.size())).second) << "twice: " << p;
            }
        },
        &wo);
    return out;
}

// A home folder with nothing in it, so neither git nor the walker sees the user's settings.
struct Sandbox {
    TempDir home;
    TempDir work;
    // Runs git inside the work folder and returns its standard output. Error text is thrown away,
    // so a command that fails shows up only as missing output.
    std::string git(const std::string& args) const {
        return run_output("cd " + shell_quote(work.path()) +
                          " && HOME=" + shell_quote(home.path()) +
                          " XDG_CONFIG_HOME= GIT_CONFIG_NOSYSTEM=1 git " + args + " 2>/dev/null");
    }
};

// Random trees with nested ignore files: names, negations, anchored and folder-only rules,
// "**", classes and escapes.
void generate_tree(const TempDir& t, unsigned seed, bool dot_ignore) {
    // The C++ standard fixes the number sequence of mt19937, and `pick` reduces it with % instead
    // of a library distribution, whose results may differ between implementations. A seed printed
    // by a failing test therefore rebuilds the same tree.
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    const std::vector<std::string> dirs = {"src", "lib", "build", "docs",         "gen", "out",
                                           "tmp", "a",   "b",     "node_modules", "Sub"};
    const std::vector<std::string> files = {
        "main.c", "x.o",   "notes.md", "README", "data.json", "a.log",       "b.LOG", "keep.o",
        "z.tmp",  "#hash", "!bang",    "sp ace", ".env",      "file[1].txt", "c.d"};
    const std::vector<std::string> rules = {
        "*.o",         "!keep.o",      "build/",     "/out",      "*.log",     "docs/*.md",
        "**/tmp",      "gen/**",       "a/**/z.tmp", "[ab].json", "data.json", "!data.json",
        "\\#hash",     "\\!bang",      "sp\\ ace",   "Sub/",      "!src/",     "*",
        "!*/",         "!*.c",         "lib/*.md",   "**/a.log",  "c.?",       "README",
        "/Sub/README", "node_modules", "!/lib",      "*.[oa]",    "x.*",       "file\\[1\\].txt"};
    // The empty string stands for the top folder. It must be there from the start, since `pick`
    // takes a remainder by the list's size and needs at least one parent to choose.
    std::vector<std::string> all_dirs = {""};
    // Each try hangs a name below a folder already in the list, which is how nesting arises:
    // parent "src" and name "lib" give "src/lib". Repeats and paths of 60 characters or more are
    // skipped, so a tree has at most 41 folders, counting the top.
    for (int i = 0; i < 40; ++i) {
        std::string parent = pick(all_dirs);
        std::string d = (parent.empty() ? "" : parent + "/") + pick(dirs);
        if (std::find(all_dirs.begin(), all_dirs.end(), d) == all_dirs.end() && d.size() < 60)
            all_dirs.push_back(d);
    }
    for (const auto& d : all_dirs) {
        t.mkdir(d.empty() ? "." : d);
        // The same name can be picked twice in a folder and is then just written again, so a
        // folder gets one to four files. No file name here equals a folder name, so the two kinds
        // cannot collide.
        for (int i = 0; i < 4; ++i) t.write((d.empty() ? "" : d + "/") + pick(files), "x");
        auto ignore_file = [&](const std::string& name) {
            std::string content;
            int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) content += pick(rules) + "\n";
            // "*" with no re-include hides everything; keep it rare.
            if (content.find("*\n") == 0) content = "!*/\n" + content;
            t.write((d.empty() ? "" : d + "/") + name, content);
        };
        // About a third of the folders get a .gitignore. The draw for .ignore happens only when
        // `dot_ignore` is set, so the same seed gives different trees with and without it.
        if (rng() % 3 == 0) ignore_file(".gitignore");
        if (dot_ignore && rng() % 4 == 0) ignore_file(".ignore");
    }
}

// For each seed, compares the walker with git's own listing from the top of the repository and
// then from a folder inside it.
TEST(WalkOracle, MatchesGitOnGeneratedTrees) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Sandbox s;
        generate_tree(s.work, seed, /*dot_ignore=*/false);
        s.git("init -q .");
        // In git these rules rank below every .gitignore, so a "!data.json" in the tree can bring
        // back a file that "*.json" hides here.
        s.work.write(".git/info/exclude", "*.json\n!README\n");
        // Nothing has been added to the index, so the result comes from --others: untracked files
        // that the standard ignore sources leave visible.
        auto expected = lines_of(s.git("ls-files --cached --others --exclude-standard"));
        WalkOptions opts;
        // Git does not list its own folder, but the walker reports hidden entries by default, so
        // .git has to be excluded by hand for the two sets to agree.
        opts.exclude = {".git"};
        auto got = walk({s.work.path()}, opts, s.home.path(), s.work.path() + "/");
        ASSERT_TRUE(got.summary) << got.summary.error().message;
        EXPECT_EQ(got.paths, expected) << "seed " << seed;
        EXPECT_EQ(got.summary->files, expected.size());
        // The tree must exercise the rules: something is ignored and something is kept.
        opts.respectGitignore = false;
        auto all = walk({s.work.path()}, opts, s.home.path(), s.work.path() + "/");
        EXPECT_FALSE(expected.empty());
        EXPECT_LT(expected.size(), all.paths.size());

        // A root inside the repository: the ignore files above it and info/exclude still apply.
        std::string sub;
        // Each match overwrites `sub`, so it ends as the top folder of the last listed path that
        // has a slash: "src/lib/x.o" gives "src". If git kept files only at the top, there is no
        // such folder and the seed's second half is skipped.
        for (const auto& p : expected)
            if (auto slash = p.find('/'); slash != std::string::npos) sub = p.substr(0, slash);
        if (sub.empty()) continue;
        std::set<std::string> expected_sub;
        // Makes git's answer relative to the inner root. With sub "src", "src/lib/x.o" becomes
        // "lib/x.o"; the extra 1 drops the slash.
        for (const auto& p : expected)
            if (p.starts_with(sub + "/")) expected_sub.insert(p.substr(sub.size() + 1));
        opts.respectGitignore = true;
        auto got_sub = walk({s.work / sub}, opts, s.home.path(), s.work / sub + "/");
        EXPECT_EQ(got_sub.paths, expected_sub) << "seed " << seed << " root " << sub;
    }
}

TEST(WalkOracle, MatchesRipgrepWithIgnoreFilesOutsideARepository) {
    for (unsigned seed = 100; seed <= 110; ++seed) {
        Sandbox s;
        generate_tree(s.work, seed, /*dot_ignore=*/true);
        // The flags bring ripgrep in line with the walker's defaults: hidden files are listed,
        // .gitignore counts without a repository, and no user configuration is read. Given ".",
        // ripgrep prints paths starting with "./", which sed removes before the comparison.
        auto expected = lines_of(run_output(
            "cd " + shell_quote(s.work.path()) + " && HOME=" + shell_quote(s.home.path()) +
            " rg --files --hidden --no-require-git --no-config . | sed 's|^\\./||'"));
        auto got = walk({s.work.path()}, WalkOptions{}, s.home.path(), s.work.path() + "/");
        ASSERT_TRUE(got.summary);
        EXPECT_EQ(got.paths, expected) << "seed " << seed;
    }
}

TEST(Walk, GlobalExcludesAndParentIgnoreFilesApplyWithoutARepository) {
    Sandbox s;
    s.home.write(".config/git/ignore", "*.secret\n");
    // The leading slash anchors the first rule to the folder holding this file, which lies above
    // the root walked below. The walker must therefore match "/proj/skipped.txt" against the
    // parent's paths, not against those relative to proj.
    s.work.write(".gitignore", "/proj/skipped.txt\nparent-rule-*\n");
    s.work.write("proj/x.secret");
    s.work.write("proj/skipped.txt");
    s.work.write("proj/parent-rule-1");
    s.work.write("proj/kept.txt");
    auto got = walk({s.work / "proj"}, WalkOptions{}, s.home.path(), s.work / "proj/");
    EXPECT_EQ(got.paths, (std::set<std::string>{"kept.txt"}));

    // core.excludesFile in ~/.gitconfig takes over from the default location.
    s.home.write(".gitconfig",
                 "[user]\n\tname = x\n[core]\n\texcludesFile = \"~/my ignores\" ; comment\n");
    // To find this file the walker has to expand "~" to the test's home, keep the space inside the
    // quotes and drop the comment after the semicolon.
    s.home.write("my ignores", "kept.txt\n");
    got = walk({s.work / "proj"}, WalkOptions{}, s.home.path(), s.work / "proj/");
    // The two results swap: "*.secret" from the default location no longer counts, so x.secret
    // appears, while the new file hides kept.txt. The parent's .gitignore still hides the other
    // two.
    EXPECT_EQ(got.paths, (std::set<std::string>{"x.secret"}));

    // Turning the option off must silence the global file and the parent's .gitignore alike, so
    // all four files come back.
    WalkOptions off;
    off.respectGitignore = false;
    got = walk({s.work / "proj"}, off, s.home.path(), s.work / "proj/");
    EXPECT_EQ(got.paths.size(), 4u);
}

TEST(Walk, ExcludePatterns) {
    TempDir home, t;
    for (auto f : {"build/a.c", "BUILD/b.c", "src/build", "x.log", "deep/y/z.LOG", "docs/a.md",
                   "docs/sub/b.md", "top/docs/c.md", "tmp/t", "deep/tmp/u", "src/gen/g.c",
                   "src/genx/h.c", "keep.c"})
        t.write(f);
    WalkOptions o;
    o.respectGitignore = false;
    o.exclude = {"build/", "*.log", "docs/*.md", "**/tmp", "src\\gen", "", "  ", "/"};
    auto got = walk({t.path()}, o, home.path(), t.path() + "/");
    ASSERT_TRUE(got.summary);
    EXPECT_EQ(got.paths, (std::set<std::string>{"src/build", "docs/sub/b.md", "top/docs/c.md",
                                                "src/genx/h.c", "keep.c"}));
}

TEST(Walk, BadExcludePatternFailsOnlyWhenARootExists) {
    TempDir home, t;
    t.write("a");
    WalkOptions o;
    o.exclude = {"ok", "[a"};
    auto got = walk({t.path()}, o, home.path());
    ASSERT_FALSE(got.summary);
    EXPECT_EQ(got.summary.error().code, ErrorCode::invalidInput);
    EXPECT_EQ(got.summary.error().message,
              "bad exclude pattern \"[a\": unclosed character class; missing ']'");
    // The fault lies in the pattern and not in a file, so the error carries no path.
    EXPECT_FALSE(got.summary.error().path);
    EXPECT_EQ(got.batches, 0u);

    // One root is missing and the other is a plain file, so there is no folder to walk. The result
    // is then an empty success, even though the bad pattern is still in the options.
    auto none = walk({t / "missing", t / "a"}, o, home.path());
    ASSERT_TRUE(none.summary);
    EXPECT_EQ(*none.summary, (WalkSummary{0, false, false}));
}

TEST(Walk, HiddenNamesAndNamesThatAreNotUtf8) {
    TempDir home, t;
    t.write(".env");
    t.write(".hidden/in");
    t.write("ok");
    // The bytes 0xFF and 0xFE never occur in UTF-8. A folder with such a name takes its contents
    // with it, so "inside" is left out although its own name is plain ASCII.
    t.write("bad\xff/inside");
    t.write("bad\xfe");
    WalkOptions o;
    auto got = walk({t.path()}, o, home.path(), t.path() + "/");
    EXPECT_EQ(got.paths, (std::set<std::string>{".env", ".hidden/in", "ok"}));
    o.includeHidden = false;
    got = walk({t.path()}, o, home.path(), t.path() + "/");
    EXPECT_EQ(got.paths, (std::set<std::string>{"ok"}));
}

TEST(Walk, LinksToFilesAreReportedButNeverFollowedIntoFolders) {
    TempDir home, t;
    t.write("real/f");
    ::symlink((t / "real/f").c_str(), (t / "link-to-file").c_str());
    ::symlink((t / "real").c_str(), (t / "link-to-dir").c_str());
    ::symlink((t / "nowhere").c_str(), (t / "broken").c_str());
    ::mkfifo((t / "fifo").c_str(), 0600);
    auto got = walk({t.path()}, WalkOptions{}, home.path(), t.path() + "/");
    // The link to a file appears under its own name. The link to a folder, the broken link and the
    // FIFO give no path at all, and real/f is reported once, through its real folder.
    EXPECT_EQ(got.paths, (std::set<std::string>{"real/f", "link-to-file"}));
}

TEST(Walk, MaxFilesTruncates) {
    TempDir home, t;
    for (int i = 0; i < 1500; ++i) t.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    // The edge is at 1500, the exact number of files: a limit equal to the count leaves nothing
    // out and so is not truncated, while a limit of 0 reports truncation without delivering a
    // file.
    struct Case {
        std::uint32_t max;
        std::uint32_t files;
        bool truncated;
    } cases[] = {
        {0, 0, true}, {1, 1, true}, {1000, 1000, true}, {1500, 1500, false}, {200000, 1500, false}};
    for (auto c : cases) {
        WalkOptions o;
        o.maxFiles = c.max;
        auto got = walk({t.path()}, o, home.path());
        ASSERT_TRUE(got.summary);
        EXPECT_EQ(*got.summary, (WalkSummary{c.files, c.truncated, false})) << c.max;
        EXPECT_EQ(got.paths.size(), c.files);
        EXPECT_LE(got.largest_batch, kBatchSize);
    }
}

TEST(Walk, CancelBeforeAndDuring) {
    TempDir home, t;
    for (int i = 0; i < 5000; ++i) t.write("d" + std::to_string(i % 50) + "/f" + std::to_string(i));
    // With the flag set before the start, the walk still returns a summary and not an error: zero
    // files, marked as cancelled, and the sink is not called.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    auto got = walk({t.path()}, WalkOptions{}, home.path(), "", flag);
    EXPECT_EQ(*got.summary, (WalkSummary{0, false, true}));
    EXPECT_EQ(got.batches, 0u);

    // Cancelled from inside the first batch: later batches are dropped.
    flag = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> seen{0};
    walk::Options wo;
    wo.git_env = {home.path(), ""};
    auto s = walk_files(
        {t.path()}, WalkOptions{}, flag,
        [&](std::vector<std::string> b) {
            seen += static_cast<int>(b.size());
            flag->store(true);
        },
        &wo);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->cancelled);
    EXPECT_LT(s->files, 5000u);
    // The summary must count just the files that reached the sink, not those found and then
    // dropped by the cancel.
    EXPECT_EQ(static_cast<int>(s->files), seen.load());
}

TEST(Walk, NestedRootsMatchPathPatternsAgainstTheFirstContainingRoot) {
    TempDir home, t;
    t.write("a/b/c/x.txt");
    t.write("a/c/x.txt");
    WalkOptions o;
    o.respectGitignore = false;
    o.exclude = {"c/x.txt"};
    // Entries below a/b are relative to a/b (listed first), so a/b/c/x.txt is excluded; a/c/x.txt
    // too.
    auto got = walk({t / "a/b", t / "a"}, o, home.path(), t.path() + "/");
    EXPECT_EQ(got.paths, (std::set<std::string>{}));
    // With a listed first, a/b/c/x.txt is seen as b/c/x.txt and is excluded. The later root a/b
    // must not bring it back as c/x.txt, which the pattern would not match. a/c/x.txt is c/x.txt
    // below a, so it stays.
    o.exclude = {"b/c/x.txt"};
    got = walk({t / "a", t / "a/b"}, o, home.path(), t.path() + "/");
    EXPECT_EQ(got.paths, (std::set<std::string>{"a/c/x.txt"}));
}

// A failure while listing a folder ends the whole walk; the visitor hears where and why.
TEST(Walk, AFailureThatEndsTheWalkIsReported) {
    // Pairs an exception thrown by the filter with the errno the visitor should get: ENOMEM for
    // bad_alloc, the carried code for system_error, and ECANCELED for an exception that has no
    // code of its own.
    struct Case {
        std::function<void()> thrower;
        int errnum;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, ENOMEM},
        {[] { throw std::system_error(EACCES, std::generic_category()); }, EACCES},
        {[] { throw std::runtime_error("filter broke"); }, ECANCELED},
    };
    TempDir home, t;
    t.write("sub/deeper/x.txt");
    t.write("y.txt");
    for (const auto& c : cases) {
        // The walk gets its visitors from a factory and may ask for more than one, so they hold
        // references to one shared lock and one shared list instead of lists of their own.
        struct Recorder : walk::Visitor {
            std::mutex& mu;
            std::vector<std::pair<std::string, int>>& errors;
            Recorder(std::mutex& m, std::vector<std::pair<std::string, int>>& e)
                : mu(m), errors(e) {}
            walk::Next visit(const walk::Entry&) override { return walk::Next::go_on; }
            void error(std::string_view path, int errnum) override {
                std::lock_guard lock(mu);
                errors.emplace_back(std::string(path), errnum);
            }
        };
        std::mutex mu;
        std::vector<std::pair<std::string, int>> errors;
        std::atomic<int> entered_sub{0};
        walk::Options o;
        o.roots = {t.path()};
        o.git_env = {home.path(), ""};
        o.threads = 2;
        // The filter sees "sub/deeper" while "sub" is being listed, which is why the error below
        // is expected for "sub". The counter would rise if the walk went on into the folder whose
        // check had thrown.
        o.filter = [&](const walk::Entry& e) {
            if (e.rel == "sub/deeper") c.thrower();
            if (e.rel.starts_with("sub/deeper/")) ++entered_sub;
            return true;
        };
        walk::run(o, [&] { return std::make_unique<Recorder>(mu, errors); });
        ASSERT_EQ(errors.size(), 1u) << c.errnum;
        EXPECT_EQ(errors[0].first, t / "sub");
        EXPECT_EQ(errors[0].second, c.errnum);
        EXPECT_EQ(entered_sub.load(), 0);
    }
}

}  // namespace
}  // namespace walk_test
}  // namespace vl::folders
