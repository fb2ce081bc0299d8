// Git queries against real repositories in temporary folders, a hostile repository, and fake
// `git` programs that hang, flood or fail.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/services/git_query.hpp"
#include "app/tests/command_fixture.hpp"
#include "platform/spawn.hpp"

namespace git_query_test {
namespace {

using namespace vl;
namespace fs = std::filesystem;

// Makes missing parent folders and replaces existing content. Binary mode keeps the bytes as
// given, and the temporary stream is closed on return, so git sees the full file.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Wraps a string in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts each test with an empty repository in a folder of its own, and offers helpers that change
// it through the real git. The services under test are called directly or through the command
// layer of the base fixture.
class GitQueries : public app::testing::CommandFixture {
  protected:
    // The machine's own git configuration stays out of the way; commits get a fixed author.
    static void SetUpTestSuite() {
        ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_AUTHOR_NAME", "Ada Tester", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "ada@example.org", 1);
        ::setenv("GIT_COMMITTER_NAME", "Ada Tester", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "ada@example.org", 1);
    }

    // dir_ belongs to the base class, which is already built here. The branch is named outright,
    // so answers do not depend on git's default.
    GitQueries() : repo_(fs::path(dir_) / "repo") {
        fs::create_directories(repo_);
        git("init -q -b main");
    }

    // Runs a script inside the repository. The braces put the whole script under the cd and the
    // redirections. The status is that of the last command, which is why scripts whose steps may
    // fail end in "true". A failed ASSERT leaves just this helper; the calling test goes on.
    void sh(const std::string& script) {
        const std::string cmd =
            "cd " + quoted(repo_.string()) + " && { " + script + "; } >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
    }
    void git(const std::string& args) { sh("git " + args); }
    // Stages one file and commits. Anything staged earlier goes into the same commit, while
    // unstaged changes to other files stay out. The "--" keeps a name that starts with a dash from
    // being read as an option.
    void commit(const std::string& name, const std::string& content,
                const std::string& message = "add file") {
        write_file(repo_ / name, content);
        git("add -- " + quoted(name));
        git("commit -q -m " + quoted(message));
    }
    std::string path(const std::string& name) const { return (repo_ / name).string(); }

    fs::path repo_;
};

// All commits come first: a later commit would also take in staged.txt, which has to stay added
// but uncommitted.
TEST_F(GitQueries, FileInfoOfTheKindsOfFile) {
    commit("src/a.txt", "one\r\ntwo\n");
    // The explicit length is needed, since a plain literal would end at the NUL byte.
    commit("bin.dat", std::string("x\0y\n", 4));
    // One byte over the limit: 4,194,305 bytes.
    commit("big.txt", std::string(4 * 1024 * 1024 + 1, 'z'));
    commit("latin.txt", "caf\xE9\n");
    write_file(repo_ / "new.txt", "draft\n");
    // As a pattern this name would match tracked files such as big.txt, and the answer would
    // wrongly say "tracked".
    write_file(repo_ / "*.txt", "a name, not a pattern\n");
    write_file(repo_ / "staged.txt", "staged\n");
    git("add staged.txt");
    write_file(fs::path(dir_) / "outside" / "o.txt", "o\n");

    // The answer for a file of this repository, keys in their documented order.
    auto answer = [&](const std::string& rel, bool tracked, const std::string& head) {
        // `head` goes in as raw JSON, so callers pass either null or a literal with its own
        // quotes.
        return R"({"repoRoot":")" + repo_.string() + R"(","branch":"main","relativePath":")" + rel +
               R"(","tracked":)" + (tracked ? "true" : "false") + R"(,"headText":)" + head + "}";
    };
    struct Case {
        std::string file;
        std::string json;
    } cases[] = {
        {path("src/a.txt"), answer("src/a.txt", true, R"("one\r\ntwo\n")")},
        {path("new.txt"), answer("new.txt", false, "null")},
        {path("*.txt"), answer("*.txt", false, "null")},
        {path("staged.txt"), answer("staged.txt", true, "null")},  // added, never committed
        {path("bin.dat"), answer("bin.dat", true, "null")},        // a NUL byte
        {path("big.txt"), answer("big.txt", true, "null")},        // over 4 MiB
        {path("latin.txt"), answer("latin.txt", true, "null")},    // not UTF-8
        {(fs::path(dir_) / "outside" / "o.txt").string(), "null"},
        {repo_.string(), "null"},  // the top folder itself has no relative path
        {"relative.txt", "null"},
        {"/", "null"},
    };
    for (const auto& c : cases) {
        // A path outside any repository is a normal reply of null, not an error, so each case must
        // come back as a Reply.
        auto out = call("git_file_info", {{"path", c.file}});
        ASSERT_TRUE(std::holds_alternative<app::Reply>(out)) << c.file;
        EXPECT_EQ(std::get<app::Reply>(out).data, c.json) << c.file;
    }
}

TEST_F(GitQueries, DetachedHeadAndSymbolicLinksIntoTheWorkTree) {
    commit("a.txt", "one\n");
    commit("a.txt", "two\n", "second");
    // HEAD~1 is the first commit, so "one" is the HEAD text from here on although the branch
    // already has "two".
    git("checkout -q --detach HEAD~1");
    std::string short_id;
    {
        // Asks git for the abbreviation instead of cutting the id to a fixed length, because git
        // chooses how many digits are needed.
        auto out = git::run_git_bounded(repo_.string(), {"rev-parse", "--short", "HEAD"}, 128);
        ASSERT_TRUE(out);
        short_id = out->substr(0, out->find('\n'));
    }
    // The alias lies outside the repository, so its path does not start with the work tree's path.
    fs::create_directory_symlink(repo_, fs::path(dir_) / "alias");

    auto info = git::file_info((fs::path(dir_) / "alias" / "a.txt").string());
    ASSERT_TRUE(info);
    // Without a branch, the short commit id takes its place.
    EXPECT_EQ(info->branch, short_id);
    // The path is relative to the real work tree; the alias leaves no trace in it.
    EXPECT_EQ(info->relative_path, "a.txt");
    EXPECT_EQ(info->head_text, "one\n");
}

TEST_F(GitQueries, BlameOfOneLine) {
    commit("a.txt", "first\nsecond\n", "the summary line");
    // Changes the second line on disk and leaves it unstaged, so the commit of long.txt below does
    // not take it in.
    write_file(repo_ / "a.txt", "first\nchanged on disk\n");
    // The 20,000-character message comes back as the summary in git's blame output and pushes it
    // over the size cap.
    commit("long.txt", "x\n", std::string(20'000, 'L'));

    auto committed = git::blame_line(path("a.txt"), 1);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->author, "Ada Tester");
    EXPECT_EQ(committed->summary, "the summary line");
    EXPECT_EQ(committed->commit.size(), 40u);
    EXPECT_EQ(committed->short_commit, committed->commit.substr(0, 8));
    EXPECT_GT(committed->author_time, 0);
    EXPECT_FALSE(committed->uncommitted);

    auto changed = git::blame_line(path("a.txt"), 2);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->uncommitted);
    EXPECT_EQ(changed->commit, std::string(40, '0'));

    // Lines count from 1, so 0 has no answer.
    EXPECT_FALSE(git::blame_line(path("a.txt"), 0));
    EXPECT_FALSE(git::blame_line(path("a.txt"), 3));     // beyond the end of the file on disk
    EXPECT_FALSE(git::blame_line(path("long.txt"), 1));  // a blame over its cap

    // As the page sends it: JSON text, so that the line arrives as an unsigned number.
    auto reply = call("git_blame_line",
                      nlohmann::json::parse(R"({"path":")" + path("a.txt") + R"(","line":1})"));
    ASSERT_TRUE(std::holds_alternative<app::Reply>(reply));
    // The command must give the same text as the direct call above, so both paths share one result
    // and one format.
    EXPECT_EQ(std::get<app::Reply>(reply).data, git::to_json_text(*committed));
    EXPECT_EQ(std::get<app::Reply>(reply).data.rfind(R"({"commit":")", 0), 0u);
}

// Covers a missing line, a negative line and a path that is not a string. An error and a rejection
// both count as refused; a reply does not.
TEST_F(GitQueries, CommandsRefuseBadArgumentsBeforeRunningGit) {
    for (const auto& args : {nlohmann::json{{"path", path("a.txt")}},
                             nlohmann::json{{"path", path("a.txt")}, {"line", -1}},
                             nlohmann::json{{"path", 5}, {"line", 1}}}) {
        auto out = call("git_blame_line", args);
        EXPECT_FALSE(std::holds_alternative<app::Reply>(out)) << args.dump();
    }
}

TEST(GitPorcelain, ParsesTheFirstEntry) {
    // The first case mixes CRLF, extra blanks and a plus sign, and has a second summary after the
    // tab line; that line ends the entry, so "fix it" stays. In the second, the later author wins
    // and "9x" gives time 0. The third ends with a number too large for 64 bits and also gives 0.
    // An id needs at least seven hexadecimal digits: "0123456" passes, "abc123" does not.
    struct Case {
        std::string text;
        bool ok;
        std::string commit, author, summary;
        std::int64_t time;
    } cases[] = {
        {"abcdef1234 1 1 1\r\nauthor  Bo B \r\nauthor-time +42\r\nsummary  fix it \r\n\tline\n"
         "summary later\n",
         true, "abcdef1234", "Bo B", "fix it", 42},
        {"ABCDEF0 1 1\nauthor A\nauthor B\nauthor-time 9x\nsummary s\n", true, "ABCDEF0", "B", "s",
         0},
        {"0123456 1 1\nauthor-time -5\nauthor-time 99999999999999999999\n", true, "0123456", "", "",
         0},
        {"abc123 1 1\n", false, "", "", "", 0},   // too short
        {"abcdefg 1 1\n", false, "", "", "", 0},  // not hexadecimal
        {"", false, "", "", "", 0},
    };
    for (const auto& c : cases) {
        auto info = git::parse_blame_porcelain(c.text);
        ASSERT_EQ(info.has_value(), c.ok) << c.text;
        // A refused text has no fields to compare.
        if (!info) continue;
        EXPECT_EQ(info->commit, c.commit);
        // For ids shorter than eight digits, substr returns the whole id, so "ABCDEF0" is its own
        // short form.
        EXPECT_EQ(info->short_commit, c.commit.substr(0, 8));
        EXPECT_EQ(info->author, c.author);
        EXPECT_EQ(info->summary, c.summary);
        EXPECT_EQ(info->author_time, c.time) << c.text;
    }
    // An id of nothing but zeros means uncommitted, even with fewer than forty digits.
    EXPECT_TRUE(git::parse_blame_porcelain("0000000000 1 1\n")->uncommitted);
}

// A repository whose configuration names programs that would run on index reads, on the
// conversion of the working-tree file and on textconv.
class HostileRepository : public GitQueries {
  protected:
    // The file is committed before any trap is set, so the set-up itself leaves no markers. The
    // git config calls afterwards do not read the index and so do not start the hook.
    HostileRepository() : markers_(fs::path(dir_) / "markers") {
        fs::create_directories(markers_);
        commit("f.txt", "a\nb\n");
        // The third line is on disk but not in the commit, which gives blame an uncommitted line
        // to find.
        write_file(repo_ / "f.txt", "a\nb\nc\n");
        const auto hook = fs::path(dir_) / "fsmonitor-hook";
        write_file(hook, "#!/bin/sh\ntouch " + quoted((markers_ / "fsmonitor").string()) + "\n");
        fs::permissions(hook, fs::perms::owner_all);
        git("config core.fsmonitor " + quoted(hook.string()));
        // git runs this through a shell with a file name added at the end, so cat prints that file
        // and the conversion still works after the marker is made.
        git("config diff.evil.textconv " +
            quoted("touch " + (markers_ / "textconv").string() + "; cat"));
        // Ties the .txt files to both drivers; without it the configured commands would belong to
        // no file.
        write_file(repo_ / ".gitattributes", "*.txt filter=evil diff=evil\n");
    }
    // Kept out of the constructor so that a test can first run blame while no clean command is
    // configured. The cat passes the content through unchanged.
    void add_filter() {
        git("config filter.evil.clean " +
            quoted("touch " + (markers_ / "clean").string() + "; cat"));
    }
    // Names the programs that have run, one marker file each. Sorted, because a directory lists
    // its entries in no particular order.
    std::vector<std::string> markers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(markers_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path markers_;
};

// The control for the next test: it proves that each trap goes off with plain git. Otherwise an
// empty marker list there would prove nothing.
TEST_F(HostileRepository, PlainGitWouldRunTheRepositorysPrograms) {
    add_filter();
    sh("git ls-files --error-unmatch -- f.txt; git blame --porcelain -L 3,3 -- f.txt");
    EXPECT_EQ(markers(), (std::vector<std::string>{"clean", "fsmonitor", "textconv"}));
}

TEST_F(HostileRepository, QueriesRunNoneOfThem) {
    auto bare = git::blame_line(path("f.txt"), 3);
    ASSERT_TRUE(bare);  // no filter driver yet: blame answers, without the hook or textconv
    EXPECT_TRUE(bare->uncommitted);
    // From here the clean command is set, and blame gives no answer at all, while file_info still
    // does.
    add_filter();
    for (int i = 0; i < 2; ++i) {
        auto info = git::file_info(path("f.txt"));
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->tracked);
        // The text comes from the commit: the "c" line on disk is not in it.
        EXPECT_EQ(info->head_text, "a\nb\n");
        EXPECT_FALSE(git::blame_line(path("f.txt"), 1));
    }
    EXPECT_EQ(markers(), std::vector<std::string>{});
}

// A repository marked as a partial clone whose HEAD blob is missing: reading the blob would
// fetch it through the remote's transport, which runs a program the repository names.
class PartialClone : public GitQueries {
  protected:
    // Commits two files, deletes their blobs from the object store and then declares the
    // repository a partial clone, so that git takes the gaps as something to fetch. The blob ids
    // are looked up before the remote is declared.
    PartialClone() : markers_(fs::path(dir_) / "markers") {
        fs::create_directories(markers_);
        commit("f.txt", "f\n");
        commit("sub/g.txt", "g\n");
        const auto mark = fs::path(dir_) / "mark.sh";
        // The script leaves its marker and then fails, so the blob stays missing and the next
        // attempt would need a fetch again.
        write_file(mark,
                   "#!/bin/sh\ntouch " + quoted((markers_ / "transport").string()) + "\nexit 1\n");
        fs::permissions(mark, fs::perms::owner_all);
        mark_ = mark.string();
        for (const char* name : {"f.txt", "sub/g.txt"}) {
            std::string blob =
                run_output("cd " + quoted(repo_.string()) + " && git rev-parse HEAD:" + name);
            while (!blob.empty() && blob.back() == '\n') blob.pop_back();
            // A loose object lies in a folder named by the first two digits of its id, in a file
            // named by the rest: ab12… is objects/ab/12….
            fs::remove(repo_ / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
        }
        // git honours the partialClone extension in a repository of format version 1.
        git("config core.repositoryformatversion 1");
        git("config extensions.partialClone origin");
        git("config remote.origin.promisor true");
    }
    // Returns the command's standard output, or an empty string when it could not be started.
    static std::string run_output(const std::string& cmd) {
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        return out;
    }
    // Not sorted, because this fixture has a single kind of marker.
    std::vector<std::string> markers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(markers_)) out.push_back(e.path().filename());
        return out;
    }
    fs::path markers_;
    std::string mark_;
};

TEST_F(PartialClone, NoQueryStartsATransport) {
    // Two ways for a repository to name a program: the command used in place of ssh, and the
    // upload-pack program started for a repository on the same machine. Both point to the marker
    // script.
    struct Remote {
        std::string name, setup;
    } remotes[] = {
        {"ssh remote",
         "git config remote.origin.url ssh://h.invalid/x && git config "
         "core.sshCommand " +
             (quoted)(mark_)},
        {"local remote", "git init -q --bare ../other && git config remote.origin.url " +
                             quoted((fs::path(dir_) / "other").string()) +
                             " && git config remote.origin.uploadpack " + (quoted)(mark_)},
    };
    for (const auto& r : remotes) {
        SCOPED_TRACE(r.name);
        sh(r.setup);
        // Shows first that plain git does start the transport here. The fetch fails, so "|| true"
        // keeps sh from failing the test.
        sh("git show HEAD:f.txt || true");
        ASSERT_EQ(markers(), std::vector<std::string>{"transport"}) << "plain git fetches";
        // Without this, the marker left by plain git would be counted against the queries.
        fs::remove(markers_ / "transport");
        for (const char* name : {"f.txt", "sub/g.txt"}) {
            // A blob that cannot be read locally gives no answer at all, not an answer with an
            // empty HEAD text.
            EXPECT_FALSE(git::file_info(path(name))) << name;
            EXPECT_FALSE(git::blame_line(path(name), 1)) << name;
        }
        EXPECT_EQ(markers(), std::vector<std::string>{});
        // Clears the settings so that one remote does not affect the next. One of the two is unset
        // each time and makes git fail, hence the final true.
        sh("git config --unset core.sshCommand; git config --unset remote.origin.uploadpack; "
           "true");
    }
}

// git would wait on an included FIFO until its time runs out, run after run; the queries never
// let it open one. A writer stands ready on the FIFO and notes whether git ever opened it.
TEST_F(GitQueries, AnIncludedFifoIsNeverOpened) {
    commit("sub/a.txt", "a\n");
    const std::string fifo = (fs::path(dir_) / "inc.fifo").string();
    const std::string nested = (fs::path(dir_) / "nested.cfg").string();
    // The repository names a harmless file, which in turn includes the FIFO, so a check of the
    // repository's own configuration alone would miss it.
    write_file(nested, "[include]\n\tpath = " + fifo + "\n");
    struct Case {
        std::string name, setup;
    } cases[] = {
        {"named by the repository", "git config include.path " + (quoted)(fifo)},
        {"named by an included file", "git config include.path " + (quoted)(nested)},
        {"named conditionally", "git config includeIf.gitdir:/.path " + (quoted)(fifo)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sh(c.setup);  // before the FIFO exists: a missing include is skipped
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> released{false}, opened_by_git{false};
        // Opening a FIFO for writing blocks until someone opens it for reading. The thread
        // therefore wakes either when git opens the file or when the test does so below.
        std::thread writer([&] {
            int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            // If the release has not been announced yet, the reader that woke this thread can only
            // be git.
            opened_by_git = !released.load();
            (void)!::write(fd, "[core]\n", 7);
            ::close(fd);
        });
        git::RunOptions options{std::chrono::milliseconds(5000)};
        EXPECT_FALSE(git::file_info(path("sub/a.txt"), options));
        EXPECT_FALSE(git::blame_line(path("sub/a.txt"), 1, options));
        // Must be set before the FIFO is opened below; otherwise the thread could wake, still see
        // false and blame git.
        released = true;
        // A non-blocking open for reading returns at once even without a writer, so this cannot
        // hang, and it frees the thread if it still waits.
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // The reader stays open until the thread is done, since writing to a FIFO without a reader
        // raises SIGPIPE. The result is final after the join.
        writer.join();
        ::close(reader);
        EXPECT_FALSE(opened_by_git);
        fs::remove(fifo);
        // Each case sets one of the two, so the other command fails; the final true hides that
        // from sh.
        sh("git config --unset-all include.path; git config --remove-section "
           "includeIf.gitdir:/; true");
    }
}

// Only as the caller of the test below: a real git that blocks on a FIFO until the caller goes.
TEST(GitCallerKilledOutright, Run) {
    // The variable is set by the test that starts this one as a child process; an ordinary run
    // skips it.
    const char* fifo = std::getenv("VL_GIT_FIFO");
    if (!fifo) GTEST_SKIP() << "only runs as the caller in the killed-caller test";
    // git blocks on opening the FIFO because nobody writes to it. The ten-minute limit is far
    // beyond the outer test's waits of 60 and 30 seconds, so the time-out cannot be what ends git.
    git::run_git_bounded("/", {"config", "--file", fifo, "--list"}, 1024,
                         git::RunOptions{std::chrono::minutes(10)});
}

// (pid, state) of the processes whose parent is `parent` and whose name is `name`.
std::vector<std::pair<pid_t, char>> children_named(pid_t parent, const std::string& name) {
    std::vector<std::pair<pid_t, char>> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Entries that are not processes, and processes that end in the meantime, yield no line
        // and are skipped.
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // The name stands in parentheses and may itself contain blanks or parentheses, so the last
        // closing one marks its end. In "42 (git) S 7 …" the text after it gives state S and
        // parent 7.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name)
            out.emplace_back(std::stoi(stat.substr(0, open)), state);
    }
    return out;
}

// Gone, or a zombie waiting for whoever adopted it.
bool has_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // No stat file means the process is gone and has been reaped.
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(')');
    // The state letter follows the closing parenthesis and one blank. A zombie counts as ended:
    // the orphan now belongs to another process, and this test cannot reap it.
    return close != std::string::npos && close + 2 < stat.size() &&
           (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// A caller killed with SIGKILL gets no chance to stop its git; git must end with it all the same.
TEST_F(GitQueries, GitEndsWithACallerKilledOutright) {
    using namespace std::chrono_literals;
    const std::string fifo = (fs::path(dir_) / "blocks.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    platform::ChildIo io;
    io.env = {{"VL_GIT_FIFO", fifo}};
    // Starts this same test program again, limited to the caller test above, with the FIFO passed
    // through the environment.
    auto caller = platform::spawn_piped("/proc/self/exe",
                                        {"--gtest_filter=GitCallerKilledOutright.Run"}, "/", io);
    ASSERT_TRUE(caller) << caller.error();
    // Polls every 20 ms and returns false once the limit has passed, so the test can still clean
    // up before it reports a failure.
    auto wait_until = [](auto done, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    pid_t git_pid = 0;
    // Blocked on the FIFO: asleep, not starting or ending.
    const bool git_waits = wait_until(
        [&] {
            // Looks just at direct children of the caller, so another git on the machine cannot be
            // mistaken for this one.
            for (auto [pid, state] : children_named(caller->pid, "git"))
                if (state == 'S') git_pid = pid;
            return git_pid > 0;
        },
        60s);
    ::kill(caller->pid, SIGKILL);
    ::waitpid(caller->pid, nullptr, 0);
    // Checked after the caller has been killed and reaped, so a failure here leaves no caller
    // behind.
    ASSERT_TRUE(git_waits);
    const bool ended = wait_until([&] { return has_ended(git_pid); }, 30s);
    if (!ended) {  // let the orphan finish rather than wait on the FIFO for ever
        // A non-blocking open for writing fails at once when nobody reads, so it cannot hang. When
        // git does read, opening and closing gives it an end of file.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(ended) << "git " << git_pid << " outlived its caller";
}

// A `git` earlier on PATH than the real one.
class FakeGit : public GitQueries {
  protected:
    // The commit needs the real git, so it happens here, before install() puts the fake one in
    // front.
    FakeGit() : bin_(fs::path(dir_) / "fake-bin"), pid_file_(fs::path(dir_) / "fake.pid") {
        commit("a.txt", "a\n");
        old_path_ = ::getenv("PATH");
    }
    // PATH belongs to the whole process, so it is restored even when an ASSERT has ended the test
    // early.
    ~FakeGit() override { ::setenv("PATH", old_path_.c_str(), 1); }
    // The script first writes its process id to a file. A body that starts with exec keeps that
    // id, so the file names the sleeping or flooding program itself. PATH is rebuilt from the
    // saved value, so repeated installs do not make it grow.
    void install(const std::string& body) {
        write_file(bin_ / "git",
                   "#!/bin/sh\necho $$ > " + quoted(pid_file_.string()) + "\n" + body + "\n");
        fs::permissions(bin_ / "git", fs::perms::owner_all);
        ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    }
    // Gives 0 when the file is missing or empty, which callers must check before passing the id to
    // kill.
    pid_t fake_pid() const {
        std::ifstream in(pid_file_);
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    fs::path bin_, pid_file_;
    std::string old_path_;
};

TEST_F(FakeGit, HangingFloodingOrFailingGitGivesNothingAndLeavesNoChild) {
    // The second case ends its output but keeps running, so waiting for the end of output is not
    // enough to know that git is done. In the last, the output must be thrown away because of the
    // exit status.
    struct Case {
        std::string name, body;
    } cases[] = {
        {"sleeps", "exec sleep 600"},
        {"sleeps after closing its output", "exec sleep 600 >/dev/null"},
        {"floods", "exec yes"},
        {"fails", "echo output; exit 3"},
    };
    for (const auto& c : cases) {
        install(c.body);
        git::RunOptions options{std::chrono::milliseconds(3000)};
        EXPECT_FALSE(git::file_info(path("a.txt"), options)) << c.name;
        pid_t pid = fake_pid();
        // Guards the kill below: with 0 it would address the test's own process group and succeed.
        ASSERT_GT(pid, 0) << c.name;
        // Reaped, not merely killed: a zombie would still answer.
        EXPECT_EQ(::kill(pid, 0), -1) << c.name;
        // ESRCH means that no such process exists; a failure for lack of permission would give
        // another code.
        EXPECT_EQ(errno, ESRCH) << c.name;
        // Otherwise a case whose git never started would be checked against the id of the case
        // before.
        fs::remove(pid_file_);
    }
}

}  // namespace
}  // namespace git_query_test
