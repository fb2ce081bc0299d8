// vlcall end to end: the same dispatcher, driven as a developer would from a shell.
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/build_bin.hpp"
#include "core/tests/store_packages.hpp"
#include "core/tests/temp_tree.hpp"

namespace vlcall_test {
namespace {

// Runs the built vlcall through a shell and checks its exit status and its output, with stderr
// merged into stdout. The tests put their input files into a temporary directory, quote the JSON
// arguments for the shell and compare what is printed. Each call of vlcall is a new process, so
// state such as an open file handle or a pending install is tested by chaining commands with "--"
// inside one call. Status 0 means success, 1 an error answered by a command, and 2 a call that was
// refused.
struct Run {
    int status;
    std::string out;
};

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Run vlcall(const std::string& args) {
    // args goes into the shell line as it is, so callers quote their values and may add a
    // redirection. The stderr redirection comes after it and follows stdout into the caller's
    // file.
    std::string cmd = vl::testing::build_bin_dir() + "/vlcall " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    Run r{-1, {}};
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    // The pipe has been read to its end by now, so pclose only collects the status; -1 stands for
    // an end other than a normal exit.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A large text is printed from shared memory by the kernel; an output it cannot write to that
// way (a file opened for appending) gets the same bytes written.
TEST(Vlcall, FileOpenPrintsALargeTextWhole) {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/vl-vlcall-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string bytes, text;
    // Both strings grow together until bytes reaches 3 MiB: the file gets CRLF line ends, while
    // the expected text has LF only.
    for (int i = 0; bytes.size() < (3u << 20); ++i) {
        const std::string line = "ligne " + std::to_string(i) + " — é";
        bytes += line + "\r\n";
        text += line + "\n";
    }
    const std::string path = dir + "/big.txt";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string args = "file_open " + quote(R"({"path":")" + path + R"("})");
    auto piped = vlcall(args);
    EXPECT_EQ(piped.status, 0);
    // vlcall ends the JSON header with a newline of its own, so everything behind the first
    // newline is the file's text.
    const std::size_t head_end = piped.out.find('\n');
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_NE(piped.out.find(R"("eol":"crlf")"), std::string::npos)
        << piped.out.substr(0, head_end);
    // A plain true or false check keeps a failure from printing megabytes of text.
    EXPECT_TRUE(piped.out.compare(head_end + 1, std::string::npos, text) == 0);

    const std::string appended = dir + "/out.txt";
    {
        FILE* f = std::fopen(appended.c_str(), "wb");
        // Existing content shows whether the output was really appended or written over the start
        // of the file.
        std::fputs("before\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(vlcall(args + " >>" + quote(appended)).status, 0);
    FILE* f = std::fopen(appended.c_str(), "rb");
    std::string got;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) got.append(buf.data(), n);
    std::fclose(f);
    // The piped run is the reference, so both ways of printing must give the same bytes, header
    // line included.
    EXPECT_TRUE(got == "before\n" + piped.out) << got.size() << " against " << piped.out.size();
    std::filesystem::remove_all(dir);
}

TEST(Vlcall, ConfigCommandsRoundTrip) {
    char tmpl[] = "/tmp/vl-vlcall-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string cfg = " --config-dir " + quote(dir);

    // data is a string that happens to hold JSON, hence the escaped quotes. The notes directory
    // does not exist yet, so the write has to create it.
    auto w = vlcall("config_write " + quote(R"({"name":"notes/a.json","data":"{\"k\":1}"})") + cfg);
    EXPECT_EQ(w.status, 0) << w.out;
    EXPECT_EQ(w.out, "null\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/notes/a.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto r = vlcall("config_read " + quote(R"({"name":"notes/a.json"})") + cfg);
    // The content comes back as a JSON string and not as an object, so its own quotes are printed
    // with backslashes.
    EXPECT_EQ(r.out, "\"{\\\"k\\\":1}\"\n");
    auto l = vlcall("config_list " + quote(R"({"dir":"notes"})") + cfg);
    EXPECT_EQ(l.out, "[\"a.json\"]\n");

    auto bad = vlcall("config_read " + quote(R"({"name":"../x"})") + cfg);
    // The name is refused by the command itself, which gives 1; its message was printed to stderr
    // and arrives here through the merged output.
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "{\"code\":\"invalidInput\",\"message\":\"invalid config name: ../x\"}\n");

    // Command names are matched with their case, so the capital C makes this an unknown command.
    auto unknown = vlcall("Config_read '{}'" + cfg);
    EXPECT_EQ(unknown.status, 2);
    std::filesystem::remove_all(dir);
}

// A byte reply goes to stdout as it is: the compare's flag and hunks as u32 LE words.
TEST(Vlcall, ComparePrintsTheReplyBytes) {
    char tmpl[] = "/tmp/vl-vlcall-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // Writes the values low byte first on any host: 1 becomes the bytes 01 00 00 00.
    auto words = [](std::initializer_list<std::uint32_t> values) {
        std::string out;
        for (auto v : values)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    {
        std::FILE* f = std::fopen((dir + "/body").c_str(), "wb");
        // Two counts of 3, then the sequences 1 2 3 and 1 4 3, which differ only at index 1.
        const std::string body = words({3, 3, 1, 2, 3, 1, 4, 3});
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    // The body is read from the file, while the meta text travels percent-encoded in a request
    // header.
    auto r = vlcall("compare_diff_lines --body " + quote(dir + "/body") + " --meta " +
                    quote(R"({"id":"j","budget":null})") + " --config-dir " + quote(dir));
    EXPECT_EQ(r.status, 0) << r.out;
    // The command is not among those that reply with a header frame, so nothing is stripped and no
    // newline is added.
    EXPECT_EQ(r.out, words({0, 1, 2, 1, 2}));
    std::filesystem::remove_all(dir);
}

// A job that streams messages and answers when it is done: its messages come first, in the
// order the back end sent them, and its reply last.
TEST(Vlcall, ChannelMessagesPrintInTheOrderSentAndTheReplyLast) {
    char tmpl[] = "/tmp/vl-vlcall-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    {
        FILE* f = std::fopen((dir + "/a.log").c_str(), "wb");
        // One line serves both cases: it contains GET for the search and has the form that the
        // analysis reports as "common".
        std::fputs("1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /a HTTP/1.0\" 200 2326\n", f);
        std::fclose(f);
    }
    struct Case {
        std::string call;
        std::string last_message;  // the start of the last channel message
        std::string reply;         // the start of the reply
    };
    const Case cases[] = {
        {"find_in_files_start " +
             quote(R"({"id":"s","request":{"directory":")" + dir + R"(","search":"GET"}})"),
         R"(onEvent: {"type":"done")", "null"},
        {"log_analyze " + quote(R"({"id":"l","path":")" + dir + R"(/a.log","options":{}})"),
         R"(onProgress: {"bytes":)", R"({"format":"common")"},
    };
    for (const auto& c : cases) {
        auto r = vlcall(c.call + " --config-dir " + quote(dir));
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines;
        // The newline that ends the output adds no empty entry, so the last entry is the reply
        // itself.
        for (std::size_t at = 0; at < r.out.size();) {
            std::size_t end = r.out.find('\n', at);
            if (end == std::string::npos) end = r.out.size();
            lines.push_back(r.out.substr(at, end - at));
            at = end + 1;
        }
        // At least one message and the reply; the access to the last but one entry below depends
        // on it.
        ASSERT_GE(lines.size(), 2u) << r.out;
        EXPECT_TRUE(lines.back().starts_with(c.reply)) << r.out;
        EXPECT_TRUE(lines[lines.size() - 2].starts_with(c.last_message)) << r.out;
        // Stops before the reply. A channel message is printed behind its channel's key, here
        // onEvent or onProgress.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with("on")) << r.out;
    }
    std::filesystem::remove_all(dir);
}

// The next chained command runs once the index is complete, so it sees every line.
TEST(Vlcall, ChainedCommandsWaitForTheLargeFileIndex) {
    char tmpl[] = "/tmp/vl-vlcall-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string path = dir + "/big.txt";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::string line(99, 'x');
        line += '\n';
        for (int i = 0; i < 300000; ++i) std::fwrite(line.data(), 1, line.size(), f);  // 30 MB
        std::fputs("last", f);
        std::fclose(f);
    }
    // The first file opened in a process gets handle 1, which is why the chained command can name
    // it in advance. Five lines are asked for where one is left, and only that one is returned.
    auto r = vlcall("largefile_open " + quote(R"({"path":")" + path + R"("})") +
                    " -- largefile_read_lines " + quote(R"({"id":1,"start":300000,"count":5})") +
                    " --config-dir " + quote(dir));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(R"("lines":[{"text":"last","more":0,"moreApprox":false}])"),
              std::string::npos)
        << r.out;
    // The end read backwards, numbered: the index is complete by then.
    r = vlcall("largefile_open " + quote(R"({"path":")" + path + R"("})") +
               " -- largefile_read_tail " + quote(R"({"id":1,"count":2,"maxChars":3})") +
               " --config-dir " + quote(dir));
    EXPECT_EQ(r.status, 0) << r.out;
    // The file has 300001 lines, so the last two start at 299999. With maxChars 3, the line of 99
    // characters has 96 more and "last" has 1 more.
    EXPECT_NE(r.out.find(R"({"start":299999,"lines":[{"text":"xxx","more":96,"moreApprox":false},)"
                         R"({"text":"las","more":1,"moreApprox":false}],"progress":)"),
              std::string::npos)
        << r.out;

    // A cancel that comes before its scan stops it at once; an unknown handle fails first.
    auto early = vlcall("largefile_cancel " + quote(R"({"scanId":"s"})") + " -- largefile_open " +
                        quote(R"({"path":")" + path + R"("})") + " -- largefile_search " +
                        quote(R"({"id":1,"scanId":"s","query":{"query":"last"}})") +
                        " --config-dir " + quote(dir));
    // The cancel has to succeed although no such scan exists yet, since a failure would stop the
    // chain before the search. The status 1 comes from the search.
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.out.find(R"({"code":"cancelled","message":"search cancelled"})"),
              std::string::npos)
        << early.out;
    // A new process knows nothing of the earlier cancel, so the scan id can be used again. The
    // query LAST finds "last": case is ignored unless asked for.
    auto found = vlcall(
        "largefile_open " + quote(R"({"path":")" + path + R"("})") + " -- largefile_search " +
        quote(R"({"id":1,"scanId":"s","query":{"query":"LAST"}})") + " -- largefile_count " +
        quote(R"({"id":2,"scanId":"t","query":{"query":"x"}})") + " --config-dir " + quote(dir));
    EXPECT_NE(found.out.find(R"({"line":300000,"column":0,"length":4})"), std::string::npos)
        << found.out;
    // The search's reply stays in the output although the count after it fails.
    EXPECT_NE(found.out.find("no open large file with handle 2"), std::string::npos) << found.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vlcall_test

namespace vlcall_test {
namespace {

// The clipboard formats are checked before the clipboard is looked for, so a program without a
// display still refuses bad RTF with the check's own message.
TEST(Vlcall, ClipboardFormatsAreCheckedWithoutADisplay) {
    char tmpl[] = "/tmp/vl-vlcall-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    struct Case {
        std::string formats;
        std::string out;
    };
    // The first text ends one letter short of the required start. The second holds U+0080, the
    // lowest character beyond 7 bits. The third is a string where an object is expected and fails
    // while the arguments are read.
    const Case cases[] = {
        {R"({"text":"x","rtf":"{\\rt"})",
         R"({"code":"invalidInput","message":"RTF data must start with {\\rtf"})"},
        {R"({"text":"x","rtf":"{\\rtf1 \u0080}"})",
         R"({"code":"invalidInput","message":"RTF data must be 7-bit ASCII"})"},
        {R"("text")",
         R"({"code":"invalidInput","message":"clipboard_write_formats: argument formats: expected an object, got the string \"text\""})"},
    };
    for (const auto& c : cases) {
        auto r = vlcall("clipboard_write_formats " + quote(R"({"formats":)" + c.formats + "}") +
                        " --config-dir " + quote(dir));
        EXPECT_EQ(r.status, 1) << c.formats;
        EXPECT_EQ(r.out, c.out + "\n") << c.formats;
    }
    std::filesystem::remove_all(dir);
}

// A pending install lives only in the process that prepared it: the chain hands its token on.
TEST(Vlcall, AChainedCommandTakesAKeyOfThePreviousReply) {
    vl::testing::TempDir dir;
    const std::string package = dir / "p.zip";
    (void)vl::testing::write_plugin_zip(package,
                                        vl::testing::plugin_manifest("my-plugin", "1.0.0"));
    const std::string cfg = " --config-dir " + quote(dir / "cfg");
    const std::string meta = R"({"source":{"kind":"path","path":")" + package + R"("}})";
    // --config-dir stands in the first group only, yet holds for the chain: the words of all
    // groups are read before a command runs. The token is filled in from the reply to the prepare.
    auto installed = vlcall("plugin_install_prepare --meta " + quote(meta) + cfg +
                            " -- plugin_install_commit " + quote(R"({"token":"@prev.token"})"));
    EXPECT_EQ(installed.status, 0) << installed.out;
    // previousVersion is null because no earlier version of the plugin was installed.
    EXPECT_NE(installed.out.find(R"({"id":"my-plugin","version":"1.0.0","previousVersion":null})"),
              std::string::npos)
        << installed.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "cfg/plugins/my-plugin/plugin.json"));

    struct Case {
        std::string first;
        std::string said;
    } cases[] = {
        // An object without the key, and a reply that is no object.
        {"plugin_install_prepare --meta " + quote(meta),
         "vlcall: @prev.tokn: the previous reply has no key `tokn`"},
        {"config_read " + quote(R"({"name":"none.json"})"),
         "vlcall: @prev.tokn: the previous reply has no key `tokn`"},
    };
    // The first command must succeed in both cases, even the read of a file that does not exist;
    // otherwise the chain would end there with that command's own status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto refused = vlcall(c.first + cfg + " -- plugin_install_commit " +
                              quote(R"({"token":"@prev.tokn"})"));
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.out.find(c.said), std::string::npos) << refused.out;
        // The commit was never run: the unfilled placeholder is not passed on as if it were a
        // token.
        EXPECT_EQ(refused.out.find("no longer pending"), std::string::npos) << refused.out;
    }
}

}  // namespace
}  // namespace vlcall_test
