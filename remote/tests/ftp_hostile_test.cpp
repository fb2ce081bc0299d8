// FTP against servers that misbehave: silence, endless lines, huge replies, stores that fail
// midway, folders that repeat, names that are not UTF-8. The server is fixtures/hostile_ftp.py
// on plain sockets, started on 127.0.0.1 by each case.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "remote/ftp_ops.hpp"
#include "remote/tests/ftp_fixture.hpp"

namespace vl::remote::ftp {
namespace ftp_hostile_test {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Short limits for the cases that wait on a silent server; the others keep the defaults.
constexpr Limits kShort{std::chrono::milliseconds(500), std::chrono::milliseconds(500)};
// For a stalling data connection: only the idle limit is short.
constexpr Limits kShortIdle{kPhaseLimit, std::chrono::milliseconds(500)};

// A hostile server with its own folder. The log lies beside root_, not in it, so it never shows up
// in listings or in counts of leftovers. The order of the fields matters: they are destroyed from
// last to first, so the server is killed before its folder is removed.
class Hostile {
  public:
    // `prepare` fills the served folder before the server starts.
    explicit Hostile(std::vector<std::string> switches,
                     const std::function<void(const fs::path&)>& prepare = {}) {
        root_ = dir_.path() / "root";
        fs::create_directories(root_);
        if (prepare) prepare(root_);
        server_ = std::make_unique<FtpServer>(root_, dir_.path() / "log", std::move(switches),
                                              "hostile_ftp.py");
    }
    bool up() const { return server_->up(); }
    std::string errors() const { return server_->errors(); }
    const fs::path& root() const { return root_; }
    std::string log() const { return server_->log(); }
    // Compares whole log lines, so "STOR /f.txt" is not matched by a store to a longer name or to
    // a temporary one.
    bool logged(std::string_view line) const {
        for (const auto& l : server_->log_lines())
            if (l == line) return true;
        return false;
    }

    // Hands back the raw result, for cases that expect the connect to fail. The empty KnownHosts
    // is enough because site() asks for plain FTP by default, where no certificate has to be
    // trusted.
    Result<std::variant<FtpOpened, Refusal>> connect(const Limits& limits = {}) const {
        return ftp_connect(server_->site(), std::string("pw"), KnownHosts{}, limits);
    }
    // A logged-in connection and its home folder.
    std::optional<FtpOpened> open(const Limits& limits = {}) const {
        auto result = connect(limits);
        // Either an error or a Refusal ends here as a test failure. ADD_FAILURE does not leave the
        // calling test, so each caller has to assert the optional before it uses the connection.
        if (!result || !std::holds_alternative<FtpOpened>(*result)) {
            ADD_FAILURE() << "no connection: " << (result ? "refused" : result.error().message);
            return std::nullopt;
        }
        return std::move(std::get<FtpOpened>(*result));
    }

  private:
    TempFolder dir_;
    fs::path root_;
    std::unique_ptr<FtpServer> server_;
};

std::string message_of(const VlError& e) {
    return e.message + (e.path ? " [" + *e.path + "]" : "");
}

TEST(FtpHostile, EveryWaitOnASilentServerHasItsLimit) {
    // Where the server falls silent; the connect fails, or the operation after it.
    struct Case {
        const char* silent;
        bool connects;
        const char* last_command;  // the command the server got and never answered
    };
    // When the server is silent at the greeting, no command has been sent, so there is no log line
    // to look for. With "transfer" the login succeeds and the MLSD of list() is the wait that runs
    // out.
    const Case cases[] = {
        {"greeting", false, nullptr}, {"TYPE", false, "TYPE I"},    {"FEAT", false, "FEAT"},
        {"PWD", false, "PWD"},        {"transfer", true, "MLSD /"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent);
        Hostile s({std::string("--silent=") + c.silent});
        ASSERT_TRUE(s.up()) << s.errors();
        auto result = s.connect(kShort);
        if (!c.connects) {
            ASSERT_FALSE(result);
            // A timeout during the connect names the host, while one on an open connection gives
            // the general deadline text and also marks the connection dead.
            EXPECT_EQ(result.error().message, "timeout: 127.0.0.1 did not answer");
        } else {
            ASSERT_TRUE(result) << result.error().message;
            auto& conn = std::get<FtpOpened>(*result).conn;
            auto rows = list(conn, "/");
            ASSERT_FALSE(rows);
            EXPECT_EQ(rows.error().message, "timeout: deadline has elapsed");
            EXPECT_TRUE(conn.dead);
        }
        if (c.last_command) {
            EXPECT_TRUE(s.logged(c.last_command)) << s.log();
        }
    }
}

TEST(FtpHostile, AStalledTransferEndsItAndTheConnection) {
    Hostile s({"--stall-data"},
              [](const fs::path& root) { write_file(root / "f.txt", std::string(4096, 'f')); });
    ASSERT_TRUE(s.up()) << s.errors();
    auto opened = s.open(kShortIdle);
    ASSERT_TRUE(opened);
    FtpConn& conn = opened->conn;
    // The listing stalls after its first line.
    auto rows = list(conn, "/");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message, "timeout: deadline has elapsed");
    EXPECT_TRUE(conn.dead);

    // The file stalls after its first half.
    auto next = s.open(kShortIdle);
    // A second connection is needed because the stalled listing left the first one dead. This part
    // works on the Client directly, to see each step of the transfer apart from the others.
    ASSERT_TRUE(next);
    Client& client = *next->conn.stream;
    ASSERT_TRUE(client.start_transfer("RETR /f.txt"));
    std::vector<char> buffer(kTransferChunk);
    // A read of 0 bytes would be a normal end of the file, and an error ends the loop too. The
    // assertion after the loop tells them apart: the stall must come out as an error. Of the 4096
    // bytes served, the first half arrives, hence 2048.
    std::size_t got = 0;
    FtpResult<std::size_t> n;
    while ((n = client.data_read(buffer)) && *n > 0) got += *n;
    ASSERT_FALSE(n);
    EXPECT_TRUE(is_timeout(n.error()));
    EXPECT_EQ(got, 2048u);
    // No second wait for a final reply: the control connection goes with the data one.
    auto finished = client.finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(is_timeout(finished.error()));
    EXPECT_FALSE(client.command("NOOP"));
}

TEST(FtpHostile, OversizedRepliesAndListingsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool connects;
        std::string error;
    };
    // Each case goes over one limit and stays under the others. Lines of 60,000 bytes are below
    // 65,536, but about 18 of them pass the 1,048,576 bytes allowed for one reply. Two lines of
    // 70,000 bytes stay below that total, but each is too long by itself. The last case sends
    // 1,000,001 lines, one more than allowed.
    const Case cases[] = {
        {"a FEAT of 10,000 lines of 60 KB",
         {"--feat-lines=10000", "--feat-line-bytes=60000"},
         false,
         "protocol: bad reply: more than 1048576 bytes in one reply"},
        {"a FEAT line of 70 KB",
         {"--feat-lines=2", "--feat-line-bytes=70000"},
         false,
         "protocol: bad reply: line longer than 65536 bytes"},
        {"an MLSD line without end",
         {"--endless-mlsd-line"},
         true,
         "protocol: bad reply: listing of more than 536870912 bytes"},
        {"an MLSD listing without end",
         {"--mlsd-junk-lines=1000001"},
         true,
         "protocol: bad reply: listing of more than 1000000 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hostile s(c.switches);
        ASSERT_TRUE(s.up()) << s.errors();
        // The default limits will do, since this server keeps sending and the size bounds have to
        // stop it.
        auto result = s.connect();
        // FEAT is part of the connect, so an oversized answer to it means there is no connection
        // at all. The listing cases get a connection first and lose it in list().
        if (!c.connects) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        auto& conn = std::get<FtpOpened>(*result).conn;
        auto rows = list(conn, "/");
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error().message, c.error);
        EXPECT_TRUE(conn.dead);
    }
}

TEST(FtpHostile, AListingLineTooLongIsDroppedAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
    };
    // The long line is placed between entries, at the very end without a line end, and at a length
    // that spans several reads, because the reader must find the start of the next line, or the
    // end of the data, in each of these. MLSD and LIST are both covered.
    const Case cases[] = {
        {"MLSD, between entries", {"--long-line=70000"}},
        {"MLSD, last without a line end", {"--long-line=70000", "--long-line-last"}},
        {"MLSD, longer than one read", {"--long-line=300000"}},
        {"LIST, between entries", {"--long-line=70000", "--list-only"}},
        {"LIST, last without a line end",
         {"--long-line=200000", "--long-line-last", "--list-only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hostile s(c.switches, [](const fs::path& root) {
            write_file(root / "a.txt", "a");
            write_file(root / "b.txt", "bb");
            write_file(root / "c.txt", "ccc");
        });
        ASSERT_TRUE(s.up()) << s.errors();
        auto opened = s.open();
        ASSERT_TRUE(opened);
        FtpConn& conn = opened->conn;
        auto rows = list(conn, "/");
        ASSERT_TRUE(rows) << message_of(rows.error());
        std::vector<std::string> names;
        for (const auto& row : *rows) names.push_back(row.name);
        // Comparing whole vectors also checks the order and the count, so a neighbour that was
        // lost, doubled or cut by the skipping fails the case.
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
        EXPECT_FALSE(conn.dead);
    }
}

TEST(FtpHostile, AFailedSaveLeavesTheGoodFile) {
    const std::string old_text = "the good file\n";
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::size_t size;  // of the new content
        bool by_upload;    // else a text save
        bool saved;
    };
    // All sizes are above 1024 bytes, so each failing store breaks after some data was accepted. 2
    // << 20 is 2 MiB, against 3000 bytes for the small save. In the last two cases the pattern
    // refuses names that begin with a dot, so the temporary file fails before any byte is stored.
    const Case cases[] = {
        {"writes fail after 1 KiB, small save", {"--stor-fail-after=1024"}, 3000, false, false},
        {"writes fail after 1 KiB, large save", {"--stor-fail-after=1024"}, 2 << 20, false, false},
        {"writes fail after 1 KiB, upload", {"--stor-fail-after=1024"}, 2 << 20, true, false},
        // The temporary file cannot be created: the only case for the direct store.
        {"temporary names refused", {"--refuse-stor=^\\."}, 3000, false, true},
        {"temporary names refused, upload", {"--refuse-stor=^\\."}, 3000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hostile s(c.switches, [&](const fs::path& root) { write_file(root / "f.txt", old_text); });
        ASSERT_TRUE(s.up()) << s.errors();
        auto opened = s.open();
        ASSERT_TRUE(opened);
        FtpConn& conn = opened->conn;
        const std::string text(c.size, 'n');
        // The local source has a folder of its own. Inside the served root it would be counted as
        // a leftover below.
        TempFolder local;
        write_file(local.path() / "up.txt", text);
        auto r = c.by_upload ? upload(conn, "/f.txt", (local.path() / "up.txt").string(), nullptr)
                             : write(conn, "/f.txt", text);
        EXPECT_EQ(r.has_value(), c.saved) << (r ? "" : message_of(r.error()));
        EXPECT_FALSE(conn.dead);
        // Only f.txt may be left in the root. A temporary file that was not cleaned up would make
        // this 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(s.root()), {}), 1) << "leftovers";
        if (c.saved) {
            EXPECT_EQ(read_file(s.root() / "f.txt"), text);
            EXPECT_TRUE(s.logged("STOR /f.txt")) << s.log();
            continue;
        }
        EXPECT_EQ(read_file(s.root() / "f.txt"), old_text);
        // A direct store would have cut the good file short before failing, so its absence from
        // the log matters as much as the old content. The error must also give the real cause and
        // not the text about the atomic route.
        EXPECT_FALSE(s.logged("STOR /f.txt")) << s.log();
        EXPECT_NE(r.error().message, "atomic upload not possible");
        // The connection is still good for the next operation.
        EXPECT_TRUE(list(conn, "/"));
    }
}

TEST(FtpHostile, RecursiveDeleteNeverLoopsNorEntersLinks) {
    // The tree: /t with a file, /t/sub, which holds "loop", a link to /t, and (where links are
    // listed as links) a link to /keep. Servers that follow links show "loop" as a folder:
    // /t/sub/loop/sub/loop/... without end.
    auto tree = [](bool follow) {
        return [follow](const fs::path& root) {
            fs::create_directories(root / "t" / "sub");
            fs::create_directories(root / "keep");
            write_file(root / "keep" / "k.txt", "k");
            write_file(root / "t" / "a.txt", "a");
            // Link targets are relative to the folder that holds the link: "../keep" in /t leads
            // to /keep, and ".." in /t/sub leads back to /t.
            if (!follow) fs::create_directory_symlink("../keep", root / "t" / "ln");
            fs::create_directory_symlink("..", root / "t" / "sub" / "loop");
        };
    };
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::string error;  // empty: deleted
        const char* path;   // of the error
    };
    // Every level costs data connections: a shallow bound spares the machine's ports.
    constexpr std::size_t kDepth = 12;
    const std::string too_deep = fmt::format("folder tree deeper than {} levels", kDepth);
    // With unique=inode the server gives "loop" the same identity as /t, so the loop is found on
    // first sight, at /t/sub/loop. Where the fact is missing, or differs for each path, nothing
    // shows the repeat and only the depth bound ends the walk.
    const Case cases[] = {
        {"links listed as links (MLSD)", {}, "", nullptr},
        {"links listed as links (LIST)", {"--list-only"}, "", nullptr},
        {"a folder shown twice (MLSD unique)",
         {"--follow-links", "--unique=inode"},
         "folder loop: the same folder as /t",
         "/t/sub/loop"},
        {"no unique facts (MLSD)", {"--follow-links", "--unique=none"}, too_deep, nullptr},
        {"a new unique at every level (MLSD)",
         {"--follow-links", "--unique=path"},
         too_deep,
         nullptr},
        {"no unique facts (LIST)", {"--follow-links", "--list-only"}, too_deep, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In this table the cases that expect an error are exactly those with --follow-links, so
        // the error text also decides which tree is built.
        const bool follow = !c.error.empty();
        Hostile s(c.switches, tree(follow));
        ASSERT_TRUE(s.up()) << s.errors();
        auto opened = s.open();
        ASSERT_TRUE(opened);
        // Checks the default before lowering it, so the shallow bound of this test cannot hide a
        // change to the normal one.
        EXPECT_EQ(opened->conn.delete_depth, kMaxDeleteDepth);
        opened->conn.delete_depth = kDepth;
        auto r = remove(opened->conn, "/t", true);
        // Nothing outside /t is ever touched, and a link is never entered.
        EXPECT_TRUE(fs::exists(s.root() / "keep" / "k.txt"));
        // The trailing slash looks for paths below the link. The link itself may appear in the
        // log, since it has to be removed by name with DELE.
        EXPECT_EQ(s.log().find("/t/ln/"), std::string::npos);
        EXPECT_FALSE(s.logged("MLSD /t/ln"));
        if (c.error.empty()) {
            ASSERT_TRUE(r) << message_of(r.error());
            EXPECT_FALSE(fs::exists(fs::symlink_status(s.root() / "t")));
            EXPECT_TRUE(s.logged("DELE /t/ln"));
            EXPECT_TRUE(s.logged("DELE /t/sub/loop"));
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
        if (c.path) {
            EXPECT_EQ(r.error().path, c.path);
        }
        EXPECT_FALSE(opened->conn.dead);
        // The loop was never removed: RMD reached no folder of the tree.
        EXPECT_TRUE(fs::exists(s.root() / "t" / "sub"));
        // A folder can only be removed once it is empty, so RMD comes after the walk of its
        // contents. The walk fails inside the loop, before it is done with any folder. Only RMD is
        // checked here, not whether files were deleted on the way.
        EXPECT_EQ(s.log().find("RMD"), std::string::npos) << s.log();
    }
}

TEST(FtpHostile, NamesThatAreNotUtf8TravelAsBytes) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so a conversion anywhere on the way
    // would change the name or fail.
    const std::string home = "/h\xffme";
    const std::string name = "bad\xff.txt";
    for (bool list_only : {false, true}) {
        SCOPED_TRACE(list_only ? "LIST" : "MLSD");
        std::vector<std::string> switches{"--home=" + home};
        if (list_only) switches.push_back("--list-only");
        Hostile s(switches, [&](const fs::path& root) {
            // The leading slash is cut because joining an fs::path with an absolute path drops the
            // left side: root / "/x" is "/x", outside the served folder.
            fs::create_directories(root / home.substr(1));
            write_file(root / home.substr(1) / name, "x");
        });
        ASSERT_TRUE(s.up()) << s.errors();
        auto opened = s.open();
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->home, home);
        FtpConn& conn = opened->conn;

        auto rows = list(conn, home);
        ASSERT_TRUE(rows) << message_of(rows.error());
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].name, name);
        // The path is built from the same raw bytes as the name, so it can go straight back into
        // read(), write() and remove(), as the steps below do.
        EXPECT_EQ((*rows)[0].path, home + "/" + name);
        auto bytes = read(conn, home + "/" + name, 100);
        ASSERT_TRUE(bytes) << message_of(bytes.error());
        EXPECT_EQ(bytes->bytes, "x");
        const std::string other = home + "/n\xfe.txt";
        auto saved = write(conn, other, "new");
        ASSERT_TRUE(saved) << message_of(saved.error());
        EXPECT_EQ(read_file(s.root() / other.substr(1)), "new");
        ASSERT_TRUE(remove(conn, home, true));
        EXPECT_FALSE(fs::exists(s.root() / home.substr(1)));
    }
}

}  // namespace
}  // namespace ftp_hostile_test
}  // namespace vl::remote::ftp
