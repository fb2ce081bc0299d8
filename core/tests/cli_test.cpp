/*
 * Checks how command-line words, piped standard input and file URLs become open requests. The
 * fixture tests hand argument lists to parse_args with a temporary directory as the working
 * directory, and most compare the JSON dump of the requests with an exact string, so a field that
 * should be absent fails the test just as a wrong value does. The stdin test pushes a real pipe
 * through read_stdin_text and then hands separate text to fill_stdin_text.
 */
#include "core/cli.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace vl::cli {
namespace cli_test {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; tests within one
        // process reuse the name, which works because TearDown removes the directory after each.
        dir_ = fs::temp_directory_path() / ("vl-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        cwd_ = dir_.string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call looks for it.
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
    std::string json_of(std::vector<std::string> args) {
        return to_json(parse_args(args, cwd_).requests).dump();
    }
    std::string p(const std::string& name) { return cwd_ + "/" + name; }

    fs::path dir_;
    std::string cwd_;
};

TEST_F(CliTest, OptionsApplyToLaterPathsOnly) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // with {} standing for the working directory
    };
    const std::vector<Case> cases = {
        {{"-n5", "a", "b"}, R"([{"path":"{}/a","line":5},{"path":"{}/b","line":5}])"},
        {{"a", "-n5", "b"}, R"([{"path":"{}/a"},{"path":"{}/b","line":5}])"},
        {{"-N5", "-RO", "--HEX", "a"}, R"([{"path":"{}/a","line":5,"readOnly":true,"hex":true}])"},
        {{"-Lmarkdown", "a"}, R"([{"path":"{}/a"}])"},
        {{"-lMarkdown", "a"}, R"([{"path":"{}/a","language":"markdown"}])"},
        {{"-n+7", "a"}, R"([{"path":"{}/a","line":7}])"},
        {{"-n-7", "-n", "-nx", "-n4294967296", "-c", "-l", "a"}, R"([{"path":"{}/a"}])"},
        {{"-n4294967295", "-c0", "a"}, R"([{"path":"{}/a","line":4294967295,"column":0}])"},
        {{"-readonly", "--ro", "-hexview", "-monitor", "a"}, R"([{"path":"{}/a","monitor":true}])"},
        {{"-d", "a", "b", "c"}, R"([{"path":"{}/a","diffWith":"{}/b"},{"path":"{}/c"}])"},
        {{"-d", "a"}, R"([{"path":"{}/a"}])"},
        {{"-d"}, R"([])"},
        {{"-d", "a", "-d", "b", "c"}, R"([{"path":"{}/b","diffWith":"{}/c"}])"},
        {{"-d", "a", "b:7"}, R"([{"path":"{}/a","line":7,"diffWith":"{}/b"}])"},
        {{"-hex", "-monitor", "-ro", "--diff", "a", "b"},
         R"([{"path":"{}/a","readOnly":true,"diffWith":"{}/b"}])"},
        {{"--", "-n5", "-"}, R"([{"path":"{}/-n5"},{"path":"{}/-"}])"},
        {{"notes.txt:12:5"}, R"([{"path":"{}/notes.txt","line":12,"column":5}])"},
        {{"-n3", "-c4", "a:b:12"}, R"([{"path":"{}/a:b","line":12,"column":4}])"},
        {{"notes.txt:12:x"}, R"([{"path":"{}/notes.txt:12:x"}])"},
        {{":12", "file:"}, R"([{"path":"{}/:12"},{"path":"{}/file:"}])"},
        {{"/a/./b/../c", "/..", "//x//y/"}, R"([{"path":"/a/c"},{"path":"/"},{"path":"/x/y"}])"},
        {{"", "-unknown", "-x"}, R"([])"},
        {{"-n2", "-l", "-lrust", "-ro", "-"},
         R"([{"path":"","line":2,"readOnly":true,"language":"rust","inlineText":""}])"},
    };
    for (const auto& c : cases) {
        std::string expected = c.expected;
        // Each search restarts at the front, so the loop ends only if cwd_ contains no {} itself.
        // The path goes in unescaped and must need no JSON escapes.
        for (auto pos = expected.find("{}"); pos != std::string::npos; pos = expected.find("{}"))
            expected.replace(pos, 2, cwd_);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(json_of(c.args), expected) << "args: " << joined;
    }
}

TEST_F(CliTest, FlagsAndStdin) {
    auto r = parse_args({"-multiInst", "--NOSESSION", "-"}, cwd_);
    EXPECT_TRUE(r.multiInst);
    EXPECT_TRUE(r.noSession);
    EXPECT_TRUE(r.stdin_requested);
    // After -- each word is a path, so the dash names a file and the flag has no effect.
    auto paths_only = parse_args({"--", "-", "-multiinst"}, cwd_);
    EXPECT_FALSE(paths_only.stdin_requested);
    EXPECT_FALSE(paths_only.multiInst);
}

TEST_F(CliTest, ExistingPathKeepsItsColonSuffix) {
    touch("file:12");
    EXPECT_EQ(json_of({"file:12"}), R"([{"path":")" + p("file:12") + R"("}])");
}

TEST_F(CliTest, RelativePathsWithoutWorkingDirectoryStayRelative) {
    // With nothing above it to remove, a leading .. is dropped, so ../x becomes x.
    auto r = parse_args({"a/../b/./c", "../x"}, "");
    ASSERT_EQ(r.requests.size(), 2u);
    EXPECT_EQ(r.requests[0].path, "b/c");
    EXPECT_EQ(r.requests[1].path, "x");
}

TEST_F(CliTest, InvalidUtf8ArgumentIsReplacedNotFatal) {
    auto r = parse_args({"bad\xff.txt"}, "/t");
    ASSERT_EQ(r.requests.size(), 1u);
    EXPECT_EQ(r.requests[0].path, "/t/bad\xEF\xBF\xBD.txt");
}

TEST(CliStdin, ReadsAtMostTheLimitAndReplacesInvalidBytes) {
    ::signal(SIGPIPE, SIG_IGN);  // the writer outlives the reader
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // More than the limit, so the reader stops while the writer still has data to send.
    const std::size_t total = 20u << 20;
    // A pipe holds far less than this, so writing on the test's own thread would block before the
    // read began.
    std::thread writer([&] {
        std::string chunk(1 << 16, 'a');
        chunk[0] = '\xff';
        for (std::size_t sent = 0; sent < total; sent += chunk.size())
            if (::write(fds[1], chunk.data(), chunk.size()) < 0) break;
        ::close(fds[1]);
    });
    std::string text = read_stdin_text(fds[0], kStdinLimit);
    ::close(fds[0]);
    // The read end must be closed before this join: a writer blocked on a full pipe then gets an
    // error and leaves its loop instead of waiting forever.
    writer.join();
    // 256 invalid bytes (one per 64 KiB) each become the three bytes of U+FFFD.
    EXPECT_EQ(text.size(), kStdinLimit + 256 * 2);
    // The literal is split so that the letter a is not taken as another digit of the hex escape
    // before it.
    EXPECT_EQ(text.substr(0, 4),
              "\xEF\xBF\xBD"
              "a");

    // Only a request whose inlineText is already set receives the piped text; the plain path stays
    // without any.
    std::vector<OpenRequest> reqs(2);
    reqs[0].inlineText = "";
    reqs[1].path = "/x";
    fill_stdin_text(reqs, "piped");
    EXPECT_EQ(reqs[0].inlineText, "piped");
    EXPECT_FALSE(reqs[1].inlineText);
}

TEST(CliUrls, OnlyLocalFileUrlsBecomeRequests) {
    // An empty host and localhost both count as local, and %20 is decoded to a space. The other
    // entries are skipped without an error, and the order of the rest is kept.
    auto r = requests_from_file_urls({"file:///tmp/a%20b.txt", "file://otherhost/x",
                                      "https://example.com/x", "file://localhost/etc/hosts",
                                      "not a url"});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(to_json(r).dump(), R"([{"path":"/tmp/a b.txt"},{"path":"/etc/hosts"}])");
}

}  // namespace
}  // namespace cli_test
}  // namespace vl::cli
