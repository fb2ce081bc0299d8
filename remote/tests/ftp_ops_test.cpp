// File operations on FTP connections against the pyftpdlib server: MLSD and LIST-only, plain
// and with explicit TLS.

#include "remote/ftp_ops.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "remote/tests/ftp_fixture.hpp"

namespace vl::remote::ftp {
namespace ftp_ops_test {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::read_file;
using testing::run_program;
using testing::TempFolder;
using testing::write_file;

// Used both in the server's --user switch and in the connect. The name "bob" in that switch has to
// match the default user of FtpServer::site(), or every login fails.
constexpr const char* kPassword = "ops-pw";

// One way to run the server. list_only also sets what the client must find out: open() expects
// conn.mlst to be its opposite.
struct Mode {
    const char* name;
    bool list_only;
    bool tls;
};

// A server with its folder, log and trusted certificates. Fields are destroyed from last to first,
// so the process is gone before dir_ removes the folder, key and certificate. The log and key
// files lie beside root_ and are not served.
class Server {
  public:
    explicit Server(const Mode& mode, std::vector<std::string> more = {}) : mode_(mode) {
        root_ = dir_.path() / "root";
        fs::create_directories(root_);
        std::vector<std::string> args{std::string("--user=bob:") + kPassword};
        if (mode.list_only) args.push_back("--list-only");
        if (mode.tls) {
            const std::string key = (dir_.path() / "k.pem").string();
            const std::string crt = (dir_.path() / "c.pem").string();
            // Makes a fresh self-signed certificate for each server. It has to be finished before
            // the server starts, which holds because run_program waits for the process to end.
            run_program("openssl",
                        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=ftp"});
            args.insert(args.end(), {"--tls=explicit", "--cert=" + crt, "--key=" + key});
        }
        // Switches of the single test come last, after the ones that follow from the mode.
        args.insert(args.end(), more.begin(), more.end());
        server_ = std::make_unique<FtpServer>(root_, dir_.path() / "log", args);
    }

    bool up() const { return server_->up(); }
    std::string errors() const { return server_->errors(); }
    const fs::path& root() const { return root_; }
    const FtpServer& server() const { return *server_; }

    // A logged-in connection, the server's certificate trusted.
    FtpConn open() {
        auto site = server_->site(mode_.tls ? RemoteProtocol::ftpsExplicit : RemoteProtocol::ftp);
        auto result = ftp_connect(site, std::string(kPassword), known_);
        EXPECT_TRUE(result) << (result ? "" : result.error().to_json_text());
        // No known host matches a new self-signed certificate, so the first TLS connect comes back
        // as a Refusal that carries the key. Trusting that key and connecting again gives the
        // session. known_ keeps it, so a later open() on the same Server needs only one attempt.
        if (result && std::holds_alternative<Refusal>(*result)) {
            known_.trust(std::get<HostKeyRefusal>(std::get<Refusal>(*result)).key);
            result = ftp_connect(site, std::string(kPassword), known_);
        }
        if (!result || !std::holds_alternative<FtpOpened>(*result)) {
            ADD_FAILURE() << "no connection";
            // The empty connection has no stream. ADD_FAILURE does not stop the caller, which is
            // why each test asserts conn.stream right after open().
            return {};
        }
        FtpConn conn = std::move(std::get<FtpOpened>(*result).conn);
        EXPECT_EQ(conn.mlst, !mode_.list_only);
        return conn;
    }

  private:
    Mode mode_;
    TempFolder dir_;
    fs::path root_;
    std::unique_ptr<FtpServer> server_;
    KnownHosts known_;
};

// The names become part of the test names through the suite below, so they must be unique and made
// of letters and digits.
const Mode kModes[] = {
    {"Mlsd", false, false},
    {"ListOnly", true, false},
    {"MlsdTls", false, true},
};

class FtpOps : public ::testing::TestWithParam<Mode> {};

// Empty on success, so that error() is only asked for when there is one.
std::string message(const Status& s) {
    return s ? "" : s.error().to_json_text();
}

TEST_P(FtpOps, ListStatAndLinks) {
    Server s(GetParam());
    ASSERT_TRUE(s.up()) << s.errors();
    fs::create_directories(s.root() / "d");
    write_file(s.root() / "d" / "in.txt", "inside");
    write_file(s.root() / "f.txt", "12345");
    fs::create_directory_symlink("d", s.root() / "ld");
    fs::create_symlink("f.txt", s.root() / "lf");
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);

    auto rows = list(conn, "/");
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    std::map<std::string, RemoteEntry> by_name;
    for (auto& r : *rows) by_name[r.name] = r;
    ASSERT_EQ(by_name.size(), 4u);
    EXPECT_EQ(by_name["d"].kind, EntryKind::dir);
    EXPECT_EQ(by_name["f.txt"].size, 5u);
    EXPECT_EQ(by_name["f.txt"].path, "/f.txt");
    // In a listing a link stays a link, and targetIsDir says whether it leads to a folder. stat()
    // below follows it instead: /ld is reported as a folder there.
    EXPECT_EQ(by_name["ld"].kind, EntryKind::symlink);
    EXPECT_TRUE(by_name["ld"].targetIsDir);
    EXPECT_EQ(by_name["lf"].kind, EntryKind::symlink);
    EXPECT_FALSE(by_name["lf"].targetIsDir);

    struct Case {
        const char* path;
        std::optional<FileStat> expected;
    };
    // A missing path is a successful stat with no value, not an error, whether its parent exists
    // (/d/none) or not (/missing/x). "/d/" checks that a trailing slash does no harm. The zero
    // times are placeholders: the loop only asks that a file's time is above 0.
    const Case cases[] = {
        {"/f.txt", FileStat{5, 0, false, false}},
        {"/d/", FileStat{0, 0, false, true}},
        {"/ld", FileStat{0, 0, false, true}},
        {"/missing/x", std::nullopt},
        {"/d/none", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto st = stat(conn, c.path);
        ASSERT_TRUE(st) << st.error().to_json_text();
        ASSERT_EQ(st->has_value(), c.expected.has_value());
        if (!c.expected) continue;
        EXPECT_EQ((*st)->isDir, c.expected->isDir);
        if (!c.expected->isDir) {
            EXPECT_EQ((*st)->size, c.expected->size);
            EXPECT_GT((*st)->mtimeMs, 0);
        }
    }
    // The root needs no traffic at all.
    s.server().clear_log();
    auto root = stat(conn, "/");
    ASSERT_TRUE(root && *root);
    EXPECT_TRUE((*root)->isDir);
    EXPECT_EQ(s.server().log(), "");
}

TEST_P(FtpOps, DeleteRecursivelyAndOnlyInside) {
    // Every listing ends with a row named "../victim", which must never be followed.
    Server s(GetParam(), {"--extra-list=drwxr-xr-x 2 u g 0 Jan 01 2020 ../victim",
                          "--extra-mlsd=type=dir;modify=20200101000000; ../victim"});
    ASSERT_TRUE(s.up()) << s.errors();
    fs::create_directories(s.root() / "t" / "a" / "b");
    write_file(s.root() / "t" / "a" / "b" / "x.txt", "x");
    write_file(s.root() / "t" / "c.txt", "c");
    // In the listing of /t the extra row would lead to /t/../victim, which is this folder. If the
    // delete joined that name to the path and followed it, keep.txt would be gone.
    fs::create_directories(s.root() / "victim");
    write_file(s.root() / "victim" / "keep.txt", "keep");
    fs::create_directories(s.root() / "target");
    write_file(s.root() / "target" / "keep.txt", "keep");
    fs::create_directory_symlink("target", s.root() / "link");
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);

    // Without the flag the server's RMD decides: the folder is not empty.
    EXPECT_FALSE(remove(conn, "/t", false));
    EXPECT_TRUE(fs::exists(s.root() / "t" / "c.txt"));

    // The streamed part of an assertion is evaluated only when it fails, so a passing run sends
    // one delete. On a failure the text printed comes from a second attempt.
    ASSERT_TRUE(remove(conn, "/t", true)) << message(remove(conn, "/t", true));
    EXPECT_FALSE(fs::exists(s.root() / "t"));
    EXPECT_TRUE(fs::exists(s.root() / "victim" / "keep.txt"));

    // A link goes, its target stays.
    ASSERT_TRUE(remove(conn, "/link", true));
    // symlink_status looks at the link itself, so a link left behind is seen whatever its target
    // is.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.root() / "link")));
    EXPECT_TRUE(fs::exists(s.root() / "target" / "keep.txt"));

    auto missing = remove(conn, "/nothing", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), VlError(ErrorCode::notFound, "no such file", "/nothing"));
}

TEST_P(FtpOps, ReadWriteCreateRenameChmod) {
    Server s(GetParam());
    ASSERT_TRUE(s.up()) << s.errors();
    fs::create_directories(s.root() / "d");
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);

    std::string big(700 * 1024, 'q');
    auto saved = write(conn, "/d/a.txt", big);
    ASSERT_TRUE(saved) << saved.error().to_json_text();
    EXPECT_EQ(saved->size, big.size());
    EXPECT_EQ(read_file(s.root() / "d" / "a.txt"), big);
    // Three bytes over a file of 716,800: the save must replace the content as a whole, with no
    // tail of the old one left.
    ASSERT_TRUE(write(conn, "/d/a.txt", "new"));
    EXPECT_EQ(read_file(s.root() / "d" / "a.txt"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(s.root() / "d"), {}), 1);  // no leftovers

    // The limit is inclusive. A file of 3 bytes is read with a limit of 3, and the first failure
    // case refuses it with a limit of 2.
    auto bytes = read(conn, "/d/a.txt", 3);
    ASSERT_TRUE(bytes) << bytes.error().to_json_text();
    EXPECT_EQ(bytes->bytes, "new");
    struct Case {
        const char* path;
        std::uint64_t limit;
        VlError error;
    };
    const Case failures[] = {
        {"/d/a.txt", 2, {ErrorCode::tooLarge, "file is 3 bytes", "/d/a.txt"}},
        {"/d", 10, {ErrorCode::isDirectory, "path is a folder", "/d"}},
        {"/d/none", 10, {ErrorCode::notFound, "no such file", "/d/none"}},
    };
    for (const Case& c : failures) {
        auto r = read(conn, c.path, c.limit);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error(), c.error);
    }

    ASSERT_TRUE(create_file(conn, "/d/empty"));
    EXPECT_EQ(read_file(s.root() / "d" / "empty"), "");
    EXPECT_EQ(create_file(conn, "/d/empty").error().code, ErrorCode::alreadyExists);
    ASSERT_TRUE(mkdir(conn, "/d/sub"));
    EXPECT_EQ(mkdir(conn, "/d/sub").error().code, ErrorCode::alreadyExists);
    // The client has to refuse the taken name, since a rename on the server could silently replace
    // the file there. The error carries the new path, not the old one.
    auto clash = rename(conn, "/d/empty", "/d/a.txt");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), VlError(ErrorCode::alreadyExists, "already exists", "/d/a.txt"));
    ASSERT_TRUE(rename(conn, "/d/empty", "/d/sub/moved"));
    EXPECT_TRUE(fs::exists(s.root() / "d" / "sub" / "moved"));

    s.server().clear_log();
    // 0100644 is a full mode, with the bits for a regular file above the permissions. Only the
    // permission part may reach the server, so the command must say 644.
    ASSERT_TRUE(chmod(conn, "/d/a.txt", 0100644)) << message(chmod(conn, "/d/a.txt", 0100644));
    EXPECT_NE(s.server().log().find("SITE CHMOD 644 /d/a.txt"), std::string::npos);
    EXPECT_EQ(fs::status(s.root() / "d" / "a.txt").permissions(), fs::perms(0644));
}

TEST_P(FtpOps, UploadAndDownloadWithProgressAndCancel) {
    Server s(GetParam());
    ASSERT_TRUE(s.up()) << s.errors();
    TempFolder local;
    // The odd length leaves a last piece that is not full for any even chunk size.
    std::string data(1024 * 1024 + 17, '\0');
    // i * 7 alone would repeat every 256 bytes. The term i / 251 shifts the pattern: byte 0 is 0,
    // while byte 256 is 1792 + 1, which is 1 in its low byte. Chunks swapped or sent twice
    // therefore show up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    write_file(local.path() / "up.bin", data);
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);

    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> reports;
    Progress progress(nullptr, [&](auto done, auto total) { reports.emplace_back(done, total); });
    auto up = upload(conn, "/up.bin", (local.path() / "up.bin").string(), &progress);
    ASSERT_TRUE(up) << up.error().to_json_text();
    EXPECT_EQ(up->size, data.size());
    EXPECT_EQ(read_file(s.root() / "up.bin"), data);
    ASSERT_FALSE(reports.empty());
    // The last report must show the full size as done and as total, so a progress display ends at
    // 100 percent.
    EXPECT_EQ(reports.back(),
              std::pair(std::uint64_t(data.size()), std::optional(std::uint64_t(data.size()))));

    write_file(local.path() / "down.bin", "old");
    ASSERT_TRUE(download(conn, "/up.bin", (local.path() / "down.bin").string(), nullptr));
    EXPECT_EQ(read_file(local.path() / "down.bin"), data);

    // Cancelled after the first chunk: the transfer is ended properly and the connection
    // still works.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The first progress report sets the flag, so the transfer is cancelled after exactly one
    // chunk whatever the speed of the machine.
    Progress cancelling(flag, [&](auto, auto) { flag->store(true); });
    // Hands out the data piece by piece and returns 0 once it is used up, which marks the end. The
    // lambda is mutable because its position moves on with each call.
    ChunkReader source =
        [&, at = std::size_t(0)](std::span<char> into) mutable -> Result<std::size_t> {
        std::size_t n = std::min(into.size(), data.size() - at);
        std::copy_n(data.data() + at, n, into.data());
        at += n;
        return n;
    };
    auto cancelled_put = put(conn, "/part.bin", source, &cancelling, data.size());
    ASSERT_FALSE(cancelled_put);
    EXPECT_EQ(cancelled_put.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
    EXPECT_FALSE(conn.dead);
    auto after = list(conn, "/");
    ASSERT_TRUE(after) << after.error().to_json_text();
    // put() stores under the given name without a temporary file, so the one chunk sent before the
    // cancel stays on the server.
    EXPECT_EQ(fs::file_size(s.root() / "part.bin"), kTransferChunk);
}

TEST_P(FtpOps, IdleConnectionsAreProbed) {
    Server s(GetParam());
    ASSERT_TRUE(s.up()) << s.errors();
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);
    auto now = Clock::now();
    // A fixed clock makes the idle time exact: the test sets last_used back and does not have to
    // wait.
    conn.now = [&] { return now; };
    struct Case {
        std::chrono::seconds idle;
        bool noop;
    };
    // The probe comes only after more than 30 seconds: 30 sends none, 31 does. With -5, last_used
    // lies in the future, as after a clock that stepped back, and this must not count as idle.
    for (Case c : {Case{std::chrono::seconds(30), false}, Case{std::chrono::seconds(31), true},
                   Case{std::chrono::seconds(-5), false}}) {
        SCOPED_TRACE(c.idle.count());
        conn.last_used = now - c.idle;
        s.server().clear_log();
        ASSERT_TRUE(chmod(conn, "/", 0755));
        auto lines = s.server().log_lines();
        ASSERT_FALSE(lines.empty());
        // The first logged command tells: NOOP goes ahead of the operation when the connection was
        // idle too long, otherwise the operation itself comes first. Either way last_used moves to
        // the current time.
        EXPECT_EQ(lines.front() == "NOOP", c.noop) << lines.front();
        EXPECT_EQ(conn.last_used, now);
    }
}

TEST_P(FtpOps, NamesACommandCannotCarryAreNeverSent) {
    Server s(GetParam());
    ASSERT_TRUE(s.up()) << s.errors();
    write_file(s.root() / "keep.txt", "k");
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);
    using namespace std::string_literals;
    // Sent as it is, the first name would end the command at the line break and start a second
    // one, DELE /keep.txt. The s suffix on the last name keeps the bytes after the NUL; a plain
    // literal would stop there, name the real file /keep.txt, and the chmod would work.
    const std::pair<std::string, const char*> cases[] = {
        {"/a\nDELE /keep.txt", "encoded FTP command must not contain CR or LF"},
        {"/a\rDELE /keep.txt", "encoded FTP command must not contain CR or LF"},
        {"/keep.txt\0.bak"s, "encoded FTP command must not contain NUL"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(text);
        s.server().clear_log();
        auto r = chmod(conn, name, 0644);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, text);
        EXPECT_EQ(s.server().log(), "");
        EXPECT_TRUE(fs::exists(s.root() / "keep.txt"));
        // Nothing was sent, so the connection is in step and stays in use.
        EXPECT_FALSE(conn.dead);
        auto rows = list(conn, "/");
        ASSERT_TRUE(rows) << rows.error().to_json_text();
        EXPECT_EQ(rows->size(), 1u);
    }
}

// Runs each TEST_P above once per mode and uses the mode's name instead of a number, so a failure
// shows which kind of server it came from.
INSTANTIATE_TEST_SUITE_P(Modes, FtpOps, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Servers that refuse parts of the atomic save.
TEST(FtpSave, ServersThatRefuseTheUsualRoute) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool saved;
        std::string content;  // of the target afterwards
        std::size_t files;    // in the folder afterwards
        const char* log_has;
    };
    // The patterns pick the step that fails. "^\." refuses a STOR to the hidden temporary name.
    // "\.tmp$" refuses to rename the new file but allows the one that ends in .tmp.old, so the old
    // content can return. "^\." on the rename source blocks both of them, while f.txt itself could
    // still step aside, so two files remain.
    const Case cases[] = {
        {"hidden names refused: stored directly",
         {"--refuse-stor=^\\."},
         true,
         "new",
         1,
         "STOR /f.txt"},
        {"no rename onto existing files: the old file steps aside",
         {"--refuse-rnto-existing"},
         true,
         "new",
         1,
         ".tmp.old"},
        {"the new file cannot take the place: the old one comes back",
         {"--refuse-rnto-from=\\.tmp$"},
         false,
         "old",
         1,
         "RNTO"},
        {"nothing can be renamed back: both files kept",
         {"--refuse-rnto-from=^\\."},
         false,
         "",
         2,
         "RNTO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server s(Mode{"Mlsd", false, false}, c.switches);
        ASSERT_TRUE(s.up()) << s.errors();
        write_file(s.root() / "f.txt", "old");
        FtpConn conn = s.open();
        ASSERT_TRUE(conn.stream);
        auto r = write(conn, "/f.txt", "new");
        EXPECT_EQ(r.has_value(), c.saved) << (r ? "" : r.error().to_json_text());
        EXPECT_FALSE(conn.dead);
        std::size_t files = std::distance(fs::directory_iterator(s.root()), {});
        EXPECT_EQ(files, c.files);
        EXPECT_NE(s.server().log().find(c.log_has), std::string::npos);
        // An empty content means that the target does not exist under its own name afterwards,
        // which holds only for the last case.
        if (!c.content.empty()) {
            EXPECT_EQ(read_file(s.root() / "f.txt"), c.content);
            continue;
        }
        // The error names both files; the old content waits in one, the new in the other.
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find(".old"), std::string::npos) << r.error().message;
        // The names of the two files are not fixed here, so the contents are compared as a set:
        // neither the old nor the new text may be lost.
        std::set<std::string> contents;
        for (const auto& e : fs::directory_iterator(s.root())) contents.insert(read_file(e.path()));
        EXPECT_EQ(contents, (std::set<std::string>{"old", "new"}));
    }
}

// Once the temporary file took bytes, a failure is reported and the target left whole: a disk
// that fills after 1 KiB, or a transfer the server closes with 451 after every byte. Only a STOR
// refused before any byte (hidden names) writes the target in place.
TEST(FtpSave, FailuresAfterTheFirstByteKeepTheTarget) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool saved;
        const char* content;  // of the target afterwards
    };
    // 3001 bytes with a NUL in the middle, so old content cut off at the NUL, at 1500 bytes, would
    // not pass as whole.
    const std::string good = std::string(1500, 'g') + '\0' + std::string(1500, 'g');
    const Case cases[] = {
        {"disk full after 1 KiB", {"--stor-full-after=1024"}, false, nullptr},
        {"451 after the data", {"--finish-451=STOR"}, false, nullptr},
        {"STOR of the temporary name refused", {"--refuse-stor=^\\."}, true, "new text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server s(Mode{"Mlsd", false, false}, c.switches);
        ASSERT_TRUE(s.up()) << s.errors();
        write_file(s.root() / "f.txt", good);
        FtpConn conn = s.open();
        ASSERT_TRUE(conn.stream);
        s.server().clear_log();
        // The failing cases send 4096 bytes, well over the 1024 at which the disk is full, so the
        // error comes after data was accepted.
        auto r = write(conn, "/f.txt", c.saved ? "new text" : std::string(4096, 'n'));
        EXPECT_EQ(r.has_value(), c.saved) << (r ? "" : r.error().to_json_text());
        EXPECT_EQ(read_file(s.root() / "f.txt"), c.content ? std::string(c.content) : good);
        EXPECT_EQ(std::distance(fs::directory_iterator(s.root()), {}), 1);
        const auto lines = s.server().log_lines();
        // Counts stores to the target itself. One is right when the temporary name was refused,
        // and none when the temporary file had already taken bytes.
        const auto direct = std::count(lines.begin(), lines.end(), "STOR /f.txt");
        EXPECT_EQ(direct, c.saved ? 1 : 0) << s.server().log();
        if (!r) {
            EXPECT_EQ(r.error().code, ErrorCode::io);
            // The error names the file the caller asked for, not the temporary one that the server
            // complained about.
            EXPECT_EQ(r.error().path, "/f.txt");
            EXPECT_NE(r.error().message, "atomic upload not possible");
        }
        EXPECT_FALSE(conn.dead);
        EXPECT_TRUE(list(conn, "/")) << "the control connection is in step";
    }
}

// A read whose closing reply fails after every byte arrived is a failure, and the connection
// stays usable; a size the listing gave as the limit is read, one byte more is refused.
TEST(FtpRead, ClosingReplyAndLimits) {
    Server s(Mode{"Mlsd", false, false}, {"--finish-451=RETR"});
    ASSERT_TRUE(s.up()) << s.errors();
    write_file(s.root() / "f.txt", "0123456789");
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);
    // The limit equals the size, so the read goes ahead and fails only on the closing 451. With 9
    // the same server gives tooLarge instead, so the size refusal wins over the failing transfer.
    auto r = read(conn, "/f.txt", 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::io);
    EXPECT_EQ(r.error().path, "/f.txt");
    EXPECT_NE(r.error().message.find("451"), std::string::npos) << r.error().message;
    EXPECT_FALSE(conn.dead);
    EXPECT_EQ(read(conn, "/f.txt", 9).error(),
              VlError(ErrorCode::tooLarge, "file is 10 bytes", "/f.txt"));
}

TEST(FtpDownload, AnAbortedTransferLeavesTheLocalFile) {
    Server s(Mode{"Mlsd", false, false}, {"--abort-retr"});
    ASSERT_TRUE(s.up()) << s.errors();
    std::string remote(600 * 1024, 'r');
    write_file(s.root() / "f.bin", remote);
    TempFolder local;
    const std::string previous = "the user's own copy\n";
    write_file(local.path() / "f.bin", previous);
    FtpConn conn = s.open();
    ASSERT_TRUE(conn.stream);
    auto r = download(conn, "/f.bin", (local.path() / "f.bin").string(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(read_file(local.path() / "f.bin"), previous);
    // Neither the target nor a partial file beside it may show that the download was tried: the
    // user's copy keeps its content and f.bin.part is gone.
    EXPECT_FALSE(fs::exists(local.path() / "f.bin.part"));
    EXPECT_FALSE(conn.dead);
    auto after = list(conn, "/");
    // after.error() is valid here because the streamed text is evaluated only when the listing
    // failed. The error of the download is added to show what the connection went through before.
    EXPECT_TRUE(after) << after.error().to_json_text() << r.error().to_json_text();
}

}  // namespace
}  // namespace ftp_ops_test
}  // namespace vl::remote::ftp
