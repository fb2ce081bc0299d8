// Saving and reading texts over SFTP: the requests of a save as the paramiko server logs them,
// the failures that must leave the good file whole, a link dropped in the middle of a save
// (OpenSSH's connection process killed, the paramiko server hanging up between two renames),
// and a server whose status lies about a file's size.
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "remote/pool.hpp"
#include "remote/tests/pool_fixture.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::remote {
namespace sftp_text_test {
namespace {

using namespace testing;
namespace fs = std::filesystem;

unsigned mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The file requests of the server's log, in order, from the first one naming a temporary file:
// "open <path> write", "write <path>", "setstat <path> <mode>", "rename <from> <to>",
// "remove <path>"; the temporary file's path becomes "T".
std::vector<std::string> save_requests(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string temp;
    for (std::string line; std::getline(in, line);) {
        static const char* kinds[] = {"open ", "write ", "setstat ", "rename ", "remove "};
        if (std::none_of(std::begin(kinds), std::end(kinds),
                         [&](const char* k) { return line.starts_with(k); }))
            continue;
        if (temp.empty()) {
            // The first path naming a temporary file, whole.
            std::istringstream words(line);
            for (std::string w; words >> w;)
                if (w.find(".vl-") != std::string::npos && w.ends_with(".tmp")) temp = w;
            if (temp.empty()) continue;
        }
        for (auto at = line.find(temp); at != std::string::npos; at = line.find(temp, at + 1))
            line.replace(at, temp.size(), "T");
        out.push_back(line);
    }
    return out;
}

struct PySite {
    explicit PySite(std::vector<std::string> switches) : server(std::move(switches)) {
        started = server.start();
        if (started) opened = open_or_fail(trusting(server.site()), server.site(), "secret");
    }
    std::string home() const { return server.root() + "/home/u"; }

    PyServer server;
    ::testing::AssertionResult started = ::testing::AssertionFailure();
    Opened opened;
};

// The save's requests, one server per kind of rename it allows.
TEST(SftpTextSave, RequestsOfASave) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool existing;  // a 0640 file is replaced, else one is created
        std::vector<std::string> requests;
    };
    const std::string d = "/home/u/doc.txt";
    const Case cases[] = {
        {"renames onto an existing file refused: the old file steps aside",
         {"--refuse-rename-existing"},
         true,
         {"open T write", "write T", "setstat T 640", "rename T " + d, "rename " + d + " T.old",
          "rename T " + d, "remove T.old"}},
        {"renames onto an existing file allowed: no backup",
         {},
         true,
         {"open T write", "write T", "setstat T 640", "rename T " + d}},
        {"a new file: one rename, no mode set",
         {},
         false,
         {"open T write", "write T", "rename T " + d}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PySite site(c.switches);
        ASSERT_TRUE(site.started);
        ASSERT_TRUE(site.opened.conn);
        if (c.existing) {
            write_file(site.home() + "/doc.txt", "old");
            ::chmod((site.home() + "/doc.txt").c_str(), 0640);
        }
        auto saved = site.opened.conn->write(d, "new text");
        ASSERT_TRUE(saved) << saved.error().to_json_text();
        EXPECT_EQ(saved->size, 8u);
        EXPECT_EQ(save_requests(site.server.log()), c.requests) << site.server.log();
        EXPECT_EQ(read_file(site.home() + "/doc.txt"), "new text");
        if (c.existing) {
            EXPECT_EQ(mode_of(site.home() + "/doc.txt"), 0640u);
        }
        EXPECT_EQ(names_in(site.home()), std::vector<std::string>{"doc.txt"});
    }
}

// Only a temporary file the folder refuses sends the save to the target itself; a WRITE that
// fails once the temporary file exists is reported, and the target stays byte for byte.
TEST(SftpTextSave, InPlaceOnlyWhenNoTemporaryFileCanBeMade) {
    PySite site({"--read-only-folder", "/home/u/ro", "--fail-write-after", "1024"});
    ASSERT_TRUE(site.started);
    ASSERT_TRUE(site.opened.conn);
    SftpConn& conn = *site.opened.conn;

    write_file(site.home() + "/ro/doc.txt", "old");
    auto in_place = conn.write("/home/u/ro/doc.txt", "in place");
    ASSERT_TRUE(in_place) << in_place.error().to_json_text();
    EXPECT_EQ(read_file(site.home() + "/ro/doc.txt"), "in place");
    EXPECT_EQ(save_requests(site.server.log()),
              (std::vector<std::string>{"open T write", "remove T", "open /home/u/ro/doc.txt write",
                                        "write /home/u/ro/doc.txt"}));

    std::string good(3000, 'g');
    good[1500] = '\0';
    write_file(site.home() + "/doc.txt", good);
    const std::size_t log_before = site.server.log().size();
    auto cut = conn.write("/home/u/doc.txt", std::string(4096, 'n'));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, ErrorCode::io);
    EXPECT_NE(cut.error().message, "atomic upload not possible");
    EXPECT_EQ(cut.error().path, "/home/u/doc.txt");
    EXPECT_TRUE(read_file(site.home() + "/doc.txt") == good);
    EXPECT_EQ(names_in(site.home()), (std::vector<std::string>{"doc.txt", "ro"}));
    const std::string log = site.server.log().substr(log_before);
    EXPECT_NE(log.find("write refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("open /home/u/doc.txt write"), std::string::npos) << log;
    EXPECT_TRUE(conn.alive());
}

// The link drops after the old file went aside and before the new one took its place: the pool
// saves again on a new connection, and the old content's name is logged once.
TEST(SftpTextSave, LinkDroppedBetweenTheRenamesNamesTheOldFile) {
    PyServer server({"--refuse-rename-existing", "--drop-between-renames"});
    ASSERT_TRUE(server.start());
    TempDir temp;
    const std::string known_hosts = temp / "known_hosts";
    write_file(known_hosts, trusting(server.site()).to_text());
    RemotePool pool;
    connect_or_fail(pool, server.site(), known_hosts, "secret");
    const std::string home = server.root() + "/home/u";
    write_file(home + "/doc.txt", "old\n");

    ::testing::internal::CaptureStderr();
    auto saved = pool.write(server.site().id, "/home/u/doc.txt",
                            std::make_shared<const std::string>("new\n"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved) << saved.error().to_json_text();
    EXPECT_EQ(read_file(home + "/doc.txt"), "new\n");

    std::string backup;
    for (const auto& name : names_in(home))
        if (name.ends_with(".tmp.old")) backup = name;
    ASSERT_FALSE(backup.empty()) << server.log();
    EXPECT_EQ(read_file(home + "/" + backup), "old\n");
    EXPECT_EQ(count_of(said, "\n"), 1u) << said;
    EXPECT_NE(said.find("saving /home/u/doc.txt: the old file is kept as /home/u/" + backup),
              std::string::npos)
        << said;
}

TEST(SftpTextRead, SizeThatGrowsPastTheLimit) {
    PySite site({"--size-lie", "/home/u/grows.txt", "100"});
    ASSERT_TRUE(site.started);
    ASSERT_TRUE(site.opened.conn);
    write_file(site.home() + "/grows.txt", std::string(200, 'x'));
    auto r = site.opened.conn->read("/home/u/grows.txt", 150);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), VlError(ErrorCode::tooLarge, "file grew too large", "/home/u/grows.txt"));
    // Within the limit, the bytes the server sends count, not the size it reported.
    auto whole = site.opened.conn->read("/home/u/grows.txt", 200);
    ASSERT_TRUE(whole) << whole.error().to_json_text();
    EXPECT_EQ(whole->bytes, std::string(200, 'x'));
    EXPECT_EQ(whole->stat.size, 100u);
}

// OpenSSH's connection process is killed while the temporary file is being written: the save
// reports the dropped link and never writes the target in place.
TEST(SftpTextSave, KilledConnectionDuringTheTemporaryWrite) {
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    auto opened = open_or_fail(trusting(sshd.site()), sshd.site(), std::nullopt);
    ASSERT_TRUE(opened.conn);
    TempDir temp;
    const std::string dir = temp / "w";
    fs::create_directories(dir);
    write_file(dir + "/doc.txt", "good\n");
    const std::string big(64 << 20, 'n');

    std::atomic<bool> stop{false};
    std::thread killer([&] {
        // Stops the server once the temporary file holds part of the text; a file complete by
        // then cannot be cut short, and the test says so below.
        while (!stop) {
            for (const auto& e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename();
                if (!name.ends_with(".tmp")) continue;
                std::error_code ec;
                if (fs::file_size(e.path(), ec) == 0 || ec) continue;
                const auto pids = descendants(sshd.pid);
                signal_all(pids, SIGSTOP);
                const bool partial = fs::file_size(e.path(), ec) < big.size();
                signal_all(pids, SIGKILL);
                signal_all(pids, SIGCONT);
                EXPECT_TRUE(partial) << "the temporary file was complete before the kill";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto r = opened.conn->write(dir + "/doc.txt", big);
    stop = true;
    killer.join();
    ASSERT_FALSE(r);
    expect_error(r.error(), ErrorCode::io, "notConnected: the connection dropped");
    EXPECT_EQ(read_file(dir + "/doc.txt"), "good\n");
    EXPECT_FALSE(opened.conn->alive());
}

}  // namespace
}  // namespace sftp_text_test
}  // namespace vl::remote
