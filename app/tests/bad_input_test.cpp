// Hostile and malformed input through vlcall, one table per kind of input: every case must
// answer with a clear error (or the right result) within the deadline and leave the files
// around it as they were.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/tests/build_bin.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::app {
namespace bad_input_test {
namespace {

using vl::testing::run_output;
using vl::testing::shell_quote;
using vl::testing::TempDir;

// The outcome of one vlcall run. The status stays -1 when the output holds no exit line.
struct Run {
    int status = -1;  // 124 when the deadline passed, 128 + n when signal n ended it
    std::string out;  // standard output and error together
};

// One table row. Empty `args`, `meta` or `body` leave that part off the command line. A row that
// names just a command and its arguments expects exit status 1, and an empty `expect` matches any
// output.
struct Case {
    std::string command;
    std::string args;       // JSON text, given as it stands (keys may repeat)
    std::string meta = "";  // for raw-body commands
    std::string body = "";  // a file sent as the raw body
    int status = 1;
    std::string expect = "";  // a piece of the output
    std::string shell = "";   // run before vlcall in the same shell
};

// A temporary folder with `cfg` as the configuration directory and `x/keep.txt` as the file that
// refused commands must not change. Tests add their own files through `t`, run a table with
// expect_all and then look at what is on disk.
class Sandbox {
  public:
    Sandbox() {
        t.mkdir("cfg");
        t.mkdir("x");
        t.write("x/keep.txt", "keep");
    }

    // `X` in a case's text stands for the sandbox folder.
    std::string expand(std::string text) const {
        // With the sandbox at /tmp/ab, {"path":"X/x/keep.txt"} becomes
        // {"path":"/tmp/ab/x/keep.txt"}. A bare X/x/keep.txt, as given for a body, is replaced too
        // because its X is at position 0.
        for (auto at = text.find('X'); at != std::string::npos; at = text.find('X', at + 1)) {
            if (at > 0 && text[at - 1] != '"') continue;  // only at the start of a string
            text.replace(at, 1, t.path());
            // Moves to the last character of the inserted path, so the search goes on behind it
            // and an X in the folder's own name is not expanded again.
            at += t.path().size() - 1;
        }
        return text;
    }

    // Builds one shell line, runs it and splits the result into output and exit status.
    Run vlcall(const Case& c) const {
        std::string exe = vl::testing::build_bin_dir() + "/vlcall";
        // HOME and XDG_DATA_HOME point into the sandbox, so trashed files land in `share/Trash`
        // there and not in the user's own Trash. `c.shell` comes first in the same shell, so that
        // a `ulimit` in it also binds vlcall. `timeout` ends a hanging command after 120 s with
        // status 124, which fails the row.
        std::string cmd = c.shell + " env HOME=" + shell_quote(t.path()) +
                          " XDG_DATA_HOME=" + shell_quote(t / "share") +
                          " GIO_USE_VFS=local timeout 120 " + shell_quote(exe) + " " + c.command;
        if (!c.args.empty()) cmd += " " + shell_quote(expand(c.args));
        if (!c.meta.empty()) cmd += " --meta " + shell_quote(expand(c.meta));
        if (!c.body.empty()) cmd += " --body " + shell_quote(expand(c.body));
        // The status travels as a last line of text behind the merged output, because run_output
        // returns only a string.
        cmd += " --config-dir " + shell_quote(t / "cfg") + " 2>&1; echo \"exit=$?\"";
        std::string out = run_output(cmd);
        Run r;
        // Searched from the end: the command's own output may contain "exit=" as well, and the
        // echoed line is the last one.
        auto at = out.rfind("exit=");
        if (at != std::string::npos) {
            r.status = std::atoi(out.c_str() + at + 5);
            out.resize(at);
        }
        r.out = std::move(out);
        return r;
    }

    void expect_all(const std::vector<Case>& cases) const {
        for (const auto& c : cases) {
            // Names the row in a failure message, since all rows share the same two checks.
            SCOPED_TRACE(c.command + " " + c.args);
            Run r = vlcall(c);
            EXPECT_EQ(r.status, c.status) << r.out;
            EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        }
    }

    bool exists(std::string_view rel) const {
        // `lstat` looks at the entry itself, so a dangling link counts as existing.
        struct stat st {};
        return ::lstat((t / rel).c_str(), &st) == 0;
    }
    std::string read(std::string_view rel) const {
        return run_output("cat " + shell_quote(t / rel));
    }
    mode_t type_of(std::string_view rel) const {
        struct stat st {};
        // 0 equals none of the S_IF types, so a missing entry fails every type comparison.
        if (::lstat((t / rel).c_str(), &st) != 0) return 0;
        return st.st_mode & S_IFMT;
    }

    TempDir t;
};

// A piece of JSON without outer braces. The file_save rows put it behind their path and add the
// closing brace.
const std::string kTarget = R"("target":{"encoding":"utf-8","bom":false,"eol":"lf"})";

// Each path names something usable up to the NUL. Code that passed it on as a C string would act
// on that shorter path, for example trash keep.txt when asked for keep.txt, NUL, zzz. The checks
// after the table look for such traces.
TEST(BadInput, PathsWithNulAreRefusedAndNothingIsTouched) {
    Sandbox s;
    // Six plain characters, a backslash and u0000, which the JSON parser turns into a NUL. A real
    // NUL could not be passed in a command-line argument.
    const std::string nul = "\\u0000";
    const std::string invalid =
        R"("code":"invalidInput","message":"path contains a NUL character")";
    std::vector<Case> cases = {
        {"fs_trash", R"({"path":"X/x/keep.txt)" + nul + R"(zzz"})"},
        {"file_save", "", R"({"path":"X/x/a.txt)" + nul + R"(.bak",)" + kTarget + "}",
         "X/x/keep.txt"},
        {"fs_create_dir", R"({"path":"X/x/newdir)" + nul + R"(z"})"},
        {"fs_create_file", R"({"path":"X/x/newfile)" + nul + R"(z"})"},
        {"fs_rename", R"({"from":"X/x/keep.txt)" + nul + R"(z","to":"X/x/moved.txt"})"},
        {"fs_open_path", R"({"path":"X/x/keep.txt)" + nul + R"(z"})"},
        {"fs_open_terminal", R"({"dir":"X/x)" + nul + R"(z"})"},
        {"file_stat", R"({"path":"X/x/keep.txt)" + nul + R"(z"})"},
        {"file_open", R"({"path":"X/x/keep.txt)" + nul + R"(z"})"},
        {"fs_list_dir", R"({"path":"X/x)" + nul + R"(z"})"},
        {"fs_walk_files", R"({"id":"w","roots":["X/x)" + nul + R"(z"]})"},
        {"watch_start", R"({"id":"w","paths":["X/x)" + nul + R"(z"],"recursive":false})"},
        {"hash_files",
         R"({"id":"h","paths":["X/x/keep.txt)" + nul + R"(z"],"algorithm":"sha256"})"},
        {"config_write", R"({"name":"a.json)" + nul + R"(z","data":"{}"})"},
    };
    // For the config commands only the error code is compared, not the message.
    for (auto& c : cases) c.expect = c.command.starts_with("config_") ? "invalidInput" : invalid;
    s.expect_all(cases);
    EXPECT_EQ(s.read("x/keep.txt"), "keep");
    // These are the names that the save, create and rename rows would have produced if cut at the
    // NUL, and the Trash folder that the first row would have created.
    for (const char* gone : {"x/a.txt", "x/newdir", "x/newfile", "x/moved.txt", "share/Trash"})
        EXPECT_FALSE(s.exists(gone)) << gone;
}

// NUL in any string that names a file, folder or program, also inside a nested request.
TEST(BadInput, NamesWithNulAreRefusedWhereverTheySit) {
    Sandbox s;
    const std::string nul = "\\u0000";
    // Here the braces belong to the expected text, so the error object must hold exactly these two
    // keys; the table above matches without them.
    const std::string invalid =
        R"({"code":"invalidInput","message":"path contains a NUL character"})";
    std::vector<Case> cases = {
        {"tail_read", R"({"path":"X/x/keep.txt)" + nul + R"(z","offset":0,"encoding":"utf-8"})"},
        {"hex_read_slice", R"({"path":"X/x/keep.txt)" + nul + R"(z","offset":0,"length":4})"},
        {"hex_find_bytes",
         R"({"path":"X/x/keep.txt)" + nul + R"(z","needle":[107],"startOffset":0})"},
        {"plugin_real_path", R"({"path":"X/x)" + nul + R"(z"})"},
        {"plugin_files", R"({"id":"ab)" + nul + R"(z"})"},
        {"plugin_read", R"({"id":"ab)" + nul + R"(z","path":"main.js"})"},
        {"plugin_read", R"({"id":"ab","path":"main.js)" + nul + R"(z"})"},
        {"plugin_remove", R"({"id":"ab)" + nul + R"(z"})"},
        {"pty_which", R"({"program":"sh)" + nul + R"(z"})"},
        {"git_file_info", R"({"path":"X/x/keep.txt)" + nul + R"(z"})"},
        {"find_in_files_start",
         R"({"id":"s","request":{"directory":"X/x)" + nul + R"(zz","search":"x"}})"},
        {"process_run", R"({"id":"r","request":{"commandLine":"true","cwd":"X/x)" + nul +
                            R"(z","capture":true}})"},
        {"process_run", R"({"id":"r","request":{"commandLine":"true","shell":"/bin/sh)" + nul +
                            R"(z","capture":true}})"},
        {"pty_spawn", R"({"id":"p","request":{"cwd":"X/x)" + nul + R"(z"}})"},
        {"pty_spawn", R"({"id":"p","request":{"shell":"/bin/sh)" + nul + R"(z"}})"},
        {"pty_spawn", R"({"id":"p","request":{"command":"/bin/true)" + nul + R"(z"}})"},
    };
    // With a real plugin `ab` in place, an id or path cut at the NUL would find something to read
    // or remove. The refusal therefore cannot come from a missing plugin.
    s.t.write("cfg/plugins/ab/main.js", "main");
    for (auto& c : cases) c.expect = invalid;
    s.expect_all(cases);
    EXPECT_EQ(s.read("x/keep.txt"), "keep");
    EXPECT_EQ(s.read("cfg/plugins/ab/main.js"), "main");
}

// The newer readers: FIFOs and devices are refused without blocking, and counts past what one
// reply may hold are clear errors rather than memory or time spent.
TEST(BadInput, NewerReadersRefuseNonRegularFilesAndOversizedCounts) {
    Sandbox s;
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would wait until
    // the deadline and give status 124.
    ASSERT_EQ(::mkfifo((s.t / "x/fifo").c_str(), 0600), 0);
    // 2^40 bytes, the 1099511627776 that the slice row expects as totalSize. The file is sparse
    // and reads as zeros.
    std::filesystem::resize_file(s.t.write("x/huge.log"), std::uintmax_t{1} << 40);
    const std::string not_regular = "path is not a regular file";
    // Starts with one number and gains 256 more, giving a needle of 257 bytes.
    std::string long_needle = "1";
    for (int i = 1; i < 257; ++i) long_needle += ",1";
    // The two large counts end differently. A tail_read with maxBytes 2^64 - 1 is an error, while
    // a hex_read_slice with length 2^32 - 1 succeeds, and its row checks only how the reply
    // begins. The search for byte 1 among the zeros of huge.log, with maxBytes set to 1 MiB,
    // answers null.
    s.expect_all({
        {"tail_read", R"({"path":"X/x/fifo","offset":0,"encoding":"utf-8"})", "", "", 1,
         not_regular},
        {"tail_read", R"({"path":"/dev/zero","offset":0,"encoding":"utf-8"})", "", "", 1,
         not_regular},
        {"hex_read_slice", R"({"path":"X/x/fifo","offset":0,"length":4})", "", "", 1, not_regular},
        {"hex_find_bytes", R"({"path":"/dev/zero","needle":[1],"startOffset":0})", "", "", 1,
         not_regular},
        {"hex_find_bytes", R"({"path":"X/x/fifo","needle":[1],"startOffset":0})", "", "", 1,
         not_regular},
        {"hash_files", R"({"id":"h","paths":["X/x/keep.txt"],"algorithm":"sha3"})", "", "", 1,
         R"("code":"invalidInput")"},
        {"tail_read",
         R"({"path":"X/x/huge.log","offset":0,"encoding":"utf-8","maxBytes":18446744073709551615})",
         "", "", 1, R"("code":"tooLarge")"},
        {"hex_read_slice", R"({"path":"X/x/huge.log","offset":0,"length":4294967295})", "", "", 0,
         R"({"totalSize":1099511627776,"offset":0,"bytes":[0,)"},
        {"hex_find_bytes",
         R"({"path":"X/x/huge.log","needle":[1],"startOffset":0,"maxBytes":1048576})", "", "", 0,
         "null"},
        {"hex_find_bytes",
         R"({"path":"X/x/keep.txt","startOffset":0,"needle":[)" + long_needle + "]}", "", "", 1,
         "invalid binary search pattern length"},
    });
}

// Covers FIFOs, a socket and devices as sources and as save targets. Besides the refusal, each
// special file in the sandbox must keep its type.
TEST(BadInput, NonRegularFilesAreRefusedWithoutBlocking) {
    Sandbox s;
    ASSERT_EQ(::mkfifo((s.t / "cfg/fifo.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((s.t / "x/fifo").c_str(), 0600), 0);
    // A socket bound by the test, and a FIFO where a walk looks for ignore rules.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = s.t / "x/sock";
    // `sun_path` is a short fixed array. A long temporary folder name would overflow it in the
    // copy below, which also takes the terminating NUL.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Binding is what creates the socket entry in the file system.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    s.t.write("w/f.txt", "x");
    // The walk must neither block on this FIFO while looking for ignore rules nor count it: its
    // row expects one file, f.txt.
    ASSERT_EQ(::mkfifo((s.t / "w/.gitignore").c_str(), 0600), 0);
    // Creating a device node needs privileges that a normal user lacks. Without them the row and
    // the check for `x/null` are left out and the test still runs.
    const bool may_mknod = ::mknod((s.t / "x/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    const std::string not_regular = "path is not a regular file";
    // The hash_files rows expect status 0: the command itself succeeds and the refusal of the file
    // appears inside its reply.
    std::vector<Case> cases = {
        {"config_read", R"({"name":"fifo.json"})", "", "", 1, not_regular},
        {"config_write", R"({"name":"fifo.json","data":"{}"})", "", "", 1, not_regular},
        {"file_open", R"({"path":"X/x/fifo"})", "", "", 1, not_regular},
        {"hash_files", R"({"id":"h","paths":["X/x/fifo"],"algorithm":"md5"})", "", "", 0,
         not_regular},
        {"hash_files", R"({"id":"h","paths":["/dev/zero"],"algorithm":"md5"})", "", "", 0,
         not_regular},
        {"fs_walk_files", R"({"id":"w","roots":["X/w"]})", "", "", 0, R"({"files":1,)"},
        {"file_save", "", R"({"path":"X/x/fifo",)" + kTarget + "}", "X/x/keep.txt", 1, not_regular},
        {"file_save", "", R"({"path":"X/x/sock",)" + kTarget + "}", "X/x/keep.txt", 1, not_regular},
    };
    if (may_mknod)
        cases.push_back({"file_save", "", R"({"path":"X/x/null",)" + kTarget + "}", "X/x/keep.txt",
                         1, not_regular});
    s.expect_all(cases);
    ::close(sock);
    // A save that wrote a new file and renamed it over the target would leave a regular file here.
    EXPECT_EQ(s.type_of("cfg/fifo.json"), S_IFIFO);
    EXPECT_EQ(s.type_of("x/fifo"), S_IFIFO);
    EXPECT_EQ(s.type_of("x/sock"), S_IFSOCK);
    if (may_mknod) {
        EXPECT_EQ(s.type_of("x/null"), S_IFCHR);
    }
}

// Three kinds of link lie in the store: `out` to a folder, `p.json` to a file and `z.json` to a
// device that never ends. Reading, writing, deleting and listing through them must all be refused.
TEST(BadInput, LinksOutOfTheConfigurationStoreAreRefused) {
    Sandbox s;
    s.t.write("outside/keep.json", "outside");
    s.t.write("secret.txt", "secret");
    std::filesystem::create_symlink(s.t / "outside", s.t / "cfg/out");
    std::filesystem::create_symlink(s.t / "secret.txt", s.t / "cfg/p.json");
    std::filesystem::create_symlink("/dev/zero", s.t / "cfg/z.json");
    const std::string refused = "symbolic links are not followed in the configuration store";
    // The last row writes to an ordinary subfolder and succeeds, which shows that the earlier
    // refusals are due to the links and not to names with a slash.
    s.expect_all({
        {"config_write", R"({"name":"out/x.json","data":"{}"})", "", "", 1, refused},
        {"config_read", R"({"name":"out/keep.json"})", "", "", 1, refused},
        {"config_delete", R"({"name":"out/keep.json"})", "", "", 1, refused},
        {"config_list", R"({"dir":"out"})", "", "", 1, refused},
        {"config_read", R"({"name":"p.json"})", "", "", 1, refused},
        {"config_write", R"({"name":"p.json","data":"{}"})", "", "", 1, refused},
        {"config_read", R"({"name":"z.json"})", "", "", 1, refused},
        {"config_write", R"({"name":"in/ok.json","data":"{}"})", "", "", 0, "null"},
    });
    EXPECT_FALSE(s.exists("outside/x.json"));
    EXPECT_EQ(s.read("outside/keep.json"), "outside");
    EXPECT_EQ(s.read("secret.txt"), "secret");
    // Still a link, so the refused write did not replace it with a regular file either.
    EXPECT_EQ(s.type_of("cfg/p.json"), S_IFLNK);
    EXPECT_EQ(s.read("cfg/in/ok.json"), "{}");
}

// `t1/lk` links to `other`, so the kernel takes `t1/lk/..` as the parent of `other`, the sandbox
// itself. Shortening the path as text would give `t1` instead.
TEST(BadInput, TrashMovesExactlyTheEntryThatWasChecked) {
    Sandbox s;
    // Two files named f with different content, so that the one found in the Trash tells which
    // path was really followed: "outer" for the kernel's reading, "inner" for the textual one.
    s.t.write("t1/f", "inner");
    s.t.write("f", "outer");
    s.t.mkdir("other");
    std::filesystem::create_symlink(s.t / "other", s.t / "t1/lk");
    const std::string refused = "cannot move . or .. to the Trash";
    s.expect_all({
        {"fs_trash", R"({"path":"X/t1/lk/.."})", "", "", 1, refused},
        {"fs_trash", R"({"path":"X/t1/."})", "", "", 1, refused},
        {"fs_trash", R"({"path":"X/t1/lk/../"})", "", "", 1, refused},
        // "t1/lk/.." is the sandbox itself for the file system, whatever the text says.
        {"fs_trash", R"({"path":"X/t1/lk/../f"})", "", "", 0, "null"},
    });
    EXPECT_EQ(s.read("t1/f"), "inner");
    EXPECT_FALSE(s.exists("f"));
    EXPECT_EQ(s.read("share/Trash/files/f"), "outer");
    EXPECT_EQ(s.type_of("t1/lk"), S_IFLNK);
}

// A parser that silently kept one of two equal keys could check one value and use the other. The
// rows repeat keys at the top level and in nested objects.
TEST(BadInput, KeysGivenTwiceAreRefused) {
    Sandbox s;
    s.t.write("w/a.txt", "a");
    s.t.write("w/b.txt", "b");
    // A repeated key in the arguments ends with status 2, one in the `--meta` text with status 1.
    s.expect_all({
        {"config_read", R"({"name":"../../x","name":"ok.json"})", "", "", 2,
         "key `name` is given twice"},
        {"fs_walk_files", R"({"id":"w","roots":["X/w"],"options":{"maxFiles":1,"maxFiles":5}})", "",
         "", 2, "key `maxFiles` is given twice"},
        {"file_open",
         R"({"path":"X/x/keep.txt","options":{"detect":{"ansi":"x","ansi":"windows-1252"}}})", "",
         "", 2, "key `ansi` is given twice"},
        {"file_save", "", R"({"path":"X/x/keep.txt","path":"X/x/other.txt",)" + kTarget + "}",
         "X/w/a.txt", 1, "key `path` is given twice"},
    });
    // Covers both choices of `path`: neither the first file was overwritten nor the second
    // created.
    EXPECT_EQ(s.read("x/keep.txt"), "keep");
    EXPECT_FALSE(s.exists("x/other.txt"));
}

// Checks that repeated wildcards finish in time and still match correctly. Both trees hold the
// same four files, but only `g` gets an ignore file, so exclude options and ignore rules are
// tested apart.
TEST(BadInput, HostileGlobsFinish) {
    Sandbox s;
    for (const char* root : {"w", "g"}) {
        s.t.write(std::string(root) + "/src/a/b.c", "x");
        s.t.write(std::string(root) + "/src/c.txt", "x");
        s.t.write(std::string(root) + "/lib/x", "x");
        // Sixty times the letter a and no b: a matcher that backtracks through every split of the
        // many-star pattern would run past the deadline on this name.
        s.t.write(std::string(root) + "/" + std::string(60, 'a'), "x");
    }
    s.t.write("g/.gitignore", "src/**/**\n*a*a*a*a*a*a*a*a*b\n**/**/x\n");
    // `exclude` is placed in the array as it stands, so it must bring its own JSON quotes, and an
    // empty string gives an empty list.
    auto walk = [](std::string root, std::string exclude) {
        return R"({"id":"w","roots":["X/)" + root + R"("],"options":{"exclude":[)" + exclude +
               "]}}";
    };
    s.expect_all({
        {"fs_walk_files", walk("w", R"("**/**")"), "", "", 0, R"({"files":0,)"},
        {"fs_walk_files", walk("w", R"("src/**/**")"), "", "", 0, R"({"files":2,)"},
        {"fs_walk_files", walk("w", R"("a/**/**")"), "", "", 0, R"({"files":4,)"},
        {"fs_walk_files", walk("w", R"("**/**/x")"), "", "", 0, R"({"files":3,)"},
        {"fs_walk_files", walk("w", R"("*a*a*a*a*a*a*a*a*b")"), "", "", 0, R"({"files":4,)"},
        // What is left in g: the ignore file itself and the long name.
        {"fs_walk_files", walk("g", ""), "", "", 0, R"({"files":2,)"},
    });
}

TEST(BadInput, HugeSizesAndTheFileSizeLimitAreClearErrors) {
    Sandbox s;
    s.t.write("x/big.txt", "good");
    s.t.write("x/body.txt", std::string(1 << 20, 'b'));
    s.t.write("cfg/settings.json", "{}");
    // Past the file-size limit the kernel sends SIGXFSZ, which would end the process.
    const std::string limit = "ulimit -f 64;";
    const std::string too_big = "File too large";
    // Sparse: no disk space is used.
    std::filesystem::resize_file(s.t.write("x/huge.bin"), std::uintmax_t{4} << 40);
    // 2 GiB for the configuration file; the one above is 4 TiB.
    std::filesystem::resize_file(s.t.write("cfg/huge.json"), std::uintmax_t{2} << 30);
    // The first two rows run the same command because a row compares one piece of text: first the
    // error code, then the path named in the error. The 120000 characters exceed the file limit
    // yet stay below the 128 KiB that Linux allows for a single argument.
    s.expect_all({
        {"file_open", R"({"path":"X/x/huge.bin"})", "", "", 1, R"("code":"tooLarge")"},
        {"file_open", R"({"path":"X/x/huge.bin"})", "", "", 1, "/x/huge.bin\""},
        {"config_read", R"({"name":"huge.json"})", "", "", 1, R"("code":"tooLarge")"},
        {"file_save", "", R"({"path":"X/x/big.txt",)" + kTarget + "}", "X/x/body.txt", 1, too_big,
         limit},
        {"config_write", R"({"name":"settings.json","data":")" + std::string(120000, 's') + "\"}",
         "", "", 1, too_big, limit},
    });
    // A write that fails halfway must leave the earlier content whole, neither cut short nor
    // partly replaced.
    EXPECT_EQ(s.read("x/big.txt"), "good");
    EXPECT_EQ(s.read("cfg/settings.json"), "{}");
}

}  // namespace
}  // namespace bad_input_test
}  // namespace vl::app
