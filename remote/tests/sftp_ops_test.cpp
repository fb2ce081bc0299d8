// SFTP file operations against OpenSSH (key login, the current user, inside a temporary
// folder) and the paramiko server for the faults OpenSSH does not show.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include <future>

#include <gtest/gtest.h>

#include "core/remote/path.hpp"
#include "remote/sftp.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace sftp_ops_test {
namespace {

using namespace vl;
using namespace vl::remote;
using namespace vl::remote::testing;
namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The struct starts
// zeroed, so a path that does not exist gives 0 instead of stack garbage. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits: 0100640 becomes 0640.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Looks at the direct children of the folder and does not descend. The marker may sit anywhere in
// the name, so both a temporary file such as ".doc.txt.vl-….tmp" and its ".tmp.old" backup count.
bool leftovers(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".vl-") != std::string::npos) return true;
    return false;
}

// A clock that moves 1 s per reading, so that every report gets through the throttle.
Progress::Clock::time_point ticking() {
    // The counter is shared by every Progress that is given this clock and is not reset between
    // tests, so readings keep rising for the whole run. It is atomic so that readings from
    // different threads stay distinct.
    static std::atomic<int> n{0};
    return Progress::Clock::time_point(std::chrono::seconds(++n));
}

class MemSource final : public UploadSource {
  public:
    explicit MemSource(std::string bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t> read(std::span<char> b) override {
        // pos_ grows by at most what is left, so it cannot pass bytes_.size() and the subtraction
        // cannot wrap. At the end, or with empty contents, n is 0, which is how the reader learns
        // that the source is exhausted.
        std::size_t n = std::min(b.size(), bytes_.size() - pos_);
        std::copy_n(bytes_.data() + pos_, n, b.data());
        pos_ += n;
        return n;
    }
    // Puts the source back at its first byte, so the same object can deliver its whole contents a
    // second time.
    Status rewind() override {
        pos_ = 0;
        return {};
    }

  private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// One OpenSSH server and one connection serve the whole suite, while each test gets its own
// fixture object and with it a new folder. A test that breaks the connection therefore makes the
// ones after it fail in SetUp, so faults that kill a link belong in a test with its own server.
class OpenSshOps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sshd_ = new Sshd();
        // A failed ASSERT leaves this function at once, so opened_ stays null. SetUp tests the
        // pointer before it follows it for that reason.
        ASSERT_TRUE(sshd_->start());
        RemoteSite site = sshd_->site();
        opened_ = new Opened(open_or_fail(trusting(site), site, std::nullopt));
    }
    static void TearDownTestSuite() {
        // The connection goes before the server it talks to. Deleting a null pointer does nothing,
        // so this also works after a failed set-up.
        delete opened_;
        delete sshd_;
    }
    void SetUp() override {
        ASSERT_TRUE(opened_ && opened_->conn && opened_->conn->alive());
        fs::create_directories(dir);
    }
    SftpConn& conn() { return *opened_->conn; }

    vl::testing::TempDir temp;
    // Built from temp, so it must stay declared below it: members are initialised in the order of
    // their declaration. SetUp creates the folder itself.
    std::string dir = temp / "w";
    static Sshd* sshd_;
    static Opened* opened_;
};
Sshd* OpenSshOps::sshd_ = nullptr;
Opened* OpenSshOps::opened_ = nullptr;

TEST_F(OpenSshOps, ListAndStat) {
    write_file(dir + "/a.txt", "abc");
    fs::create_directory(dir + "/sub");
    fs::create_symlink("sub", dir + "/l");
    fs::create_symlink("gone", dir + "/dangling");

    auto rows = conn().list(dir);
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    std::map<std::string, RemoteEntry> by_name;
    for (const auto& r : *rows) by_name[r.name] = r;
    // The exact count shows that "." and ".." are not among the rows. It has to come before the
    // lookups below, because operator[] on a map adds an empty entry for a name that is absent.
    ASSERT_EQ(by_name.size(), 4u);
    EXPECT_EQ(by_name["a.txt"].kind, EntryKind::file);
    EXPECT_EQ(by_name["a.txt"].size, 3u);
    EXPECT_EQ(by_name["a.txt"].path, dir + "/a.txt");
    EXPECT_EQ(by_name["sub"].kind, EntryKind::dir);
    EXPECT_EQ(by_name["l"].kind, EntryKind::symlink);
    EXPECT_EQ(by_name["l"].linkTarget, "sub");
    EXPECT_TRUE(by_name["l"].targetIsDir);
    EXPECT_EQ(by_name["dangling"].kind, EntryKind::symlink);
    EXPECT_EQ(by_name["dangling"].linkTarget, "gone");
    EXPECT_FALSE(by_name["dangling"].targetIsDir);

    // A missing path is not an error for stat: the result succeeds and holds an empty optional,
    // hence the two checks. list, further down, reports the same path as notFound.
    auto missing = conn().stat(dir + "/nope");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto folder = conn().stat(dir + "/sub");
    ASSERT_TRUE(folder && *folder);
    EXPECT_TRUE((*folder)->isDir);
    EXPECT_FALSE((*folder)->readonly);
    EXPECT_GT((*folder)->mtimeMs, 0);
    // stat follows the link and describes the folder behind it, while the listing above gave the
    // same name as a symlink with its target.
    auto through = conn().stat(dir + "/l");
    ASSERT_TRUE(through && *through);
    EXPECT_TRUE((*through)->isDir);
    auto listing_missing = conn().list(dir + "/nope");
    ASSERT_FALSE(listing_missing);
    EXPECT_EQ(listing_missing.error().code, ErrorCode::notFound);
    EXPECT_EQ(listing_missing.error().path, dir + "/nope");
}

TEST_F(OpenSshOps, Delete) {
    write_file(dir + "/tree/a/b/c.txt", "c");
    write_file(dir + "/tree/top.txt", "t");
    write_file(dir + "/kept/inside.txt", "i");
    fs::create_directory_symlink("kept", dir + "/link");
    // Links inside the tree go as links: one back up to the tree, one out to "kept".
    fs::create_directory_symlink("../..", dir + "/tree/a/up");
    // The target is relative to the link's own folder: from tree/a, two steps up is dir, so it
    // leads to dir/kept. A recursive delete that followed it would take inside.txt along, which
    // the check after the delete would show.
    fs::create_directory_symlink("../../kept", dir + "/tree/a/out");

    auto refused = conn().remove(dir + "/tree", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::io);
    EXPECT_EQ(refused.error().message, "Failure");  // OpenSSH's text for a folder not empty
    EXPECT_EQ(refused.error().path, dir + "/tree");
    EXPECT_TRUE(fs::exists(dir + "/tree/a/b/c.txt"));

    ASSERT_TRUE(conn().remove(dir + "/tree", true));
    EXPECT_FALSE(fs::exists(dir + "/tree"));
    EXPECT_EQ(read_file(dir + "/kept/inside.txt"), "i");
    // Deleting a link recursively must take the link and leave the folder behind it. The next
    // check uses is_symlink because exists would follow the link and so tell of "kept", not of the
    // link.
    ASSERT_TRUE(conn().remove(dir + "/link", true));
    EXPECT_FALSE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(read_file(dir + "/kept/inside.txt"), "i");

    // Deleting something already gone is reported as notFound, not passed over as done.
    auto gone = conn().remove(dir + "/tree", true);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), VlError(ErrorCode::notFound, "no such file", dir + "/tree"));
}

// Names are bytes: a folder, a file and a link target that are not UTF-8 list, stat, read,
// download and delete by the names the listing gave, and their JSON reads back to them.
TEST_F(OpenSshOps, NamesThatAreNotUtf8) {
    // A hex escape runs on for as long as hex digits follow, so the character after it matters:
    // "m" here and "." below end it, whereas a letter from a to f would be taken into the escape.
    // The byte FF occurs nowhere in valid UTF-8, and C3 at the end of a name is a lead byte
    // without its continuation.
    const std::string folder = dir + "/h\xFFme";
    const std::string file = folder + "/bad\xFF.txt";
    write_file(file, "odd");
    fs::create_symlink("bad\xFF.txt", folder + "/l\xC3");
    fs::create_symlink("gone\xFE", folder + "/dangling");

    auto rows = conn().list(folder);
    ASSERT_TRUE(rows) << rows.error().to_json_text();
    std::map<std::string, RemoteEntry> by_name;
    for (const auto& r : *rows) by_name[r.name] = r;
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["bad\xFF.txt"].path, file);
    EXPECT_EQ(by_name["l\xC3"].linkTarget, "bad\xFF.txt");
    EXPECT_EQ(by_name["dangling"].linkTarget, "gone\xFE");
    for (const auto& [name, row] : by_name) {
        // With its default settings dump throws on a string that is not valid UTF-8, so getting
        // past it shows that to_json has encoded the raw bytes. name_bytes must then turn the
        // encoded text back into exactly the bytes of the listing.
        auto j = nlohmann::json::parse(row.to_json().dump());
        EXPECT_EQ(name_bytes(j["name"].get<std::string>()), name);
        EXPECT_EQ(name_bytes(j["path"].get<std::string>()), row.path);
        if (row.linkTarget) {
            EXPECT_EQ(name_bytes(j["linkTarget"].get<std::string>()), *row.linkTarget);
        }
    }

    auto st = conn().stat(by_name["bad\xFF.txt"].path);
    ASSERT_TRUE(st && *st);
    EXPECT_EQ((*st)->size, 3u);
    auto read = conn().read(by_name["l\xC3"].path, 100);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes, "odd");
    ASSERT_TRUE(conn().download(file, temp / "mine\xFF", nullptr));
    EXPECT_EQ(read_file(temp / "mine\xFF"), "odd");
    ASSERT_TRUE(conn().write(file, "saved"));
    EXPECT_EQ(read_file(file), "saved");
    EXPECT_FALSE(leftovers(folder));
    ASSERT_TRUE(conn().remove(folder, true));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OpenSshOps, UploadToReportsEachChunkAndStopsOnCancel) {
    // 600 KiB is two full chunks of 256 KiB and a rest of 88 KiB, so the running totals reported
    // are 256, 512 and 600 KiB. The last one shows that a short final chunk is reported too.
    const std::string data(600 * 1024, 'u');
    std::vector<std::uint64_t> seen;
    Progress progress(
        nullptr, [&](std::uint64_t done, auto) { seen.push_back(done); }, ticking);
    MemSource source(data);
    ASSERT_TRUE(conn().upload_to(dir + "/up.bin", source, data.size(), &progress));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{256 * 1024, 512 * 1024, 600 * 1024}));
    EXPECT_EQ(read_file(dir + "/up.bin"), data);

    // Both callbacks append to the same vector by reference, so the totals of the first upload
    // must go before the second one starts.
    seen.clear();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Progress cancelling(
        flag,
        [&](std::uint64_t done, auto) {
            seen.push_back(done);
            *flag = true;
        },
        ticking);
    MemSource again(data);
    auto stopped = conn().upload_to(dir + "/cut.bin", again, data.size(), &cancelling);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
    // The flag is raised inside the first report, at 256 KiB. No second total appears, so the
    // upload looks at the flag between chunks and does not run on to the end.
    EXPECT_EQ(seen, std::vector<std::uint64_t>{256 * 1024});

    // With no bytes there is no chunk to send, yet the file must still be created. The null
    // pointer shows that progress is optional.
    MemSource empty("");
    ASSERT_TRUE(conn().upload_to(dir + "/empty", empty, 0, nullptr));
    EXPECT_TRUE(fs::exists(dir + "/empty"));
    EXPECT_EQ(fs::file_size(dir + "/empty"), 0u);
}

// An upload and a download on one connection at once: the download's reads run between the
// upload's writes, both with requests in flight, and each gets its own answers.
TEST_F(OpenSshOps, UploadAndDownloadAtOnceOnOneConnection) {
    std::string up_data(6 * 1024 * 1024, '\0'), down_data(6 * 1024 * 1024, '\0');
    // The two patterns differ, so an answer handed to the wrong transfer changes the result: byte
    // 100 is 140 in one and 27 in the other. The first repeats every 1280 bytes, which does not
    // divide 256 KiB, so a chunk written one place too far shows as well.
    for (std::size_t i = 0; i < up_data.size(); ++i) {
        up_data[i] = static_cast<char>(i * 7 / 5);
        down_data[i] = static_cast<char>(i * 3 / 11);
    }
    write_file(dir + "/down.bin", down_data);
    for (int round = 0; round < 3; ++round) {
        auto up = std::async(std::launch::async, [&] {
            MemSource source(up_data);
            return conn().upload_to(dir + "/up.bin", source, up_data.size(), nullptr);
        });
        auto down = conn().download(dir + "/down.bin", temp / "down.bin", nullptr);
        // Waits for the upload before any ASSERT can leave the test, since the lambda works on
        // locals it holds by reference.
        auto uploaded = up.get();
        ASSERT_TRUE(uploaded) << uploaded.error().to_json_text();
        ASSERT_TRUE(down) << down.error().to_json_text();
        // Compares inside EXPECT_TRUE and not with EXPECT_EQ, which would print both 6 MiB strings
        // on a mismatch.
        EXPECT_TRUE(read_file(dir + "/up.bin") == up_data);
        EXPECT_TRUE(read_file(temp / "down.bin") == down_data);
    }
}

// Two downloads on one connection at once: each takes the channel's answers itself only while
// no other reads are in flight, and neither loses or swaps an answer of the other.
TEST_F(OpenSshOps, TwoDownloadsAtOnceOnOneConnection) {
    // The sizes lie 7 and 3 bytes past a whole MiB, so each download ends in a short piece. They
    // also differ from each other, so the two transfers do not share an end offset.
    std::string a(5 * 1024 * 1024 + 7, '\0'), b(6 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i < a.size()) a[i] = static_cast<char>(i * 5 / 3);
        b[i] = static_cast<char>(i * 11 / 7);
    }
    write_file(dir + "/a.bin", a);
    write_file(dir + "/b.bin", b);
    for (int round = 0; round < 3; ++round) {
        auto first = std::async(std::launch::async, [&] {
            return conn().download(dir + "/a.bin", temp / "a.bin", nullptr);
        });
        auto second = conn().download(dir + "/b.bin", temp / "b.bin", nullptr);
        auto got = first.get();
        ASSERT_TRUE(got) << got.error().to_json_text();
        ASSERT_TRUE(second) << second.error().to_json_text();
        EXPECT_TRUE(read_file(temp / "a.bin") == a);
        EXPECT_TRUE(read_file(temp / "b.bin") == b);
    }
}

TEST_F(OpenSshOps, SavingKeepsModeAndLinks) {
    write_file(dir + "/doc.txt", "old");
    ::chmod((dir + "/doc.txt").c_str(), 0640);
    auto saved = conn().write(dir + "/doc.txt", "new text");
    ASSERT_TRUE(saved) << saved.error().to_json_text();
    EXPECT_EQ(saved->size, 8u);
    EXPECT_EQ(read_file(dir + "/doc.txt"), "new text");
    EXPECT_EQ(mode_of(dir + "/doc.txt"), 0640u);
    EXPECT_FALSE(leftovers(dir));

    // Saving through a link must replace the contents of its target. A rename onto the link's own
    // path would turn "via" into a plain file and leave doc.txt with the old text, which the two
    // checks after the save would catch.
    fs::create_symlink("doc.txt", dir + "/via");
    ASSERT_TRUE(conn().write(dir + "/via", "through the link"));
    EXPECT_TRUE(fs::is_symlink(dir + "/via"));
    EXPECT_EQ(read_file(dir + "/doc.txt"), "through the link");

    auto onto_folder = conn().write(dir, "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error(), VlError(ErrorCode::isDirectory, "path is a folder", dir));

    ASSERT_TRUE(conn().write(dir + "/fresh.txt", "created"));
    EXPECT_EQ(read_file(dir + "/fresh.txt"), "created");
    EXPECT_FALSE(leftovers(dir));
}

TEST_F(OpenSshOps, SavingInAReadOnlyFolderWritesInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions (see PyServerOps)";
    write_file(dir + "/locked/doc.txt", "old");
    ::chmod((dir + "/locked").c_str(), 0555);
    // Mode 0555 on the folder prevents a new temporary file, but doc.txt itself stays writable, so
    // the save can still go straight into it. The mode is put back before the result is asserted,
    // so that a failure does not leave a locked folder behind for the clean-up.
    auto saved = conn().write(dir + "/locked/doc.txt", "in place");
    ::chmod((dir + "/locked").c_str(), 0755);
    ASSERT_TRUE(saved) << saved.error().to_json_text();
    EXPECT_EQ(read_file(dir + "/locked/doc.txt"), "in place");
}

TEST_F(OpenSshOps, ReadCreateMkdirRenameChmod) {
    write_file(dir + "/ten", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9, and the error
    // names the real size.
    auto at_limit = conn().read(dir + "/ten", 10);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->bytes, "0123456789");
    EXPECT_EQ(at_limit->stat.size, 10u);
    EXPECT_EQ(conn().read(dir + "/ten", 9).error(),
              VlError(ErrorCode::tooLarge, "file is 10 bytes", dir + "/ten"));
    EXPECT_EQ(conn().read(dir + "/none", 9).error(),
              VlError(ErrorCode::notFound, "no such file", dir + "/none"));
    EXPECT_EQ(conn().read(dir, 9).error(),
              VlError(ErrorCode::isDirectory, "path is a folder", dir));

    EXPECT_EQ(conn().create_file(dir + "/ten").error(),
              VlError(ErrorCode::alreadyExists, "already exists", dir + "/ten"));
    EXPECT_EQ(read_file(dir + "/ten"), "0123456789");
    ASSERT_TRUE(conn().create_file(dir + "/new"));
    EXPECT_EQ(fs::file_size(dir + "/new"), 0u);

    ASSERT_TRUE(conn().mkdir(dir + "/m"));
    EXPECT_TRUE(fs::is_directory(dir + "/m"));
    EXPECT_EQ(conn().mkdir(dir + "/m").error().code, ErrorCode::alreadyExists);

    // Renaming onto an existing file is refused, not treated as a replacement. "new" is still
    // there afterwards, and the next rename depends on that.
    EXPECT_EQ(conn().rename(dir + "/new", dir + "/ten").error(),
              VlError(ErrorCode::alreadyExists, "already exists", dir + "/ten"));
    ASSERT_TRUE(conn().rename(dir + "/new", dir + "/renamed"));
    EXPECT_TRUE(fs::exists(dir + "/renamed"));
    EXPECT_EQ(conn().rename(dir + "/nope", dir + "/x").error().path, dir + "/nope");

    // The mode is passed with the regular-file type bit, as a stat would give it. The permission
    // bits 0604 are what must arrive.
    ASSERT_TRUE(conn().chmod(dir + "/ten", 0100604));
    EXPECT_EQ(mode_of(dir + "/ten"), 0604u);
}

TEST_F(OpenSshOps, UploadAndDownload) {
    std::string data(700 * 1024 + 7, '\0');
    // i * 7 alone repeats every 256 bytes, so a block displaced by a multiple of 256 would go
    // unnoticed. The i / 1000 term breaks that: byte 0 is 0, while byte 1024 is 7168 + 1, which is
    // 1 after the cut to a char.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 1000);
    write_file(temp / "local.bin", data);
    write_file(dir + "/target.bin", "old");
    ::chmod((dir + "/target.bin").c_str(), 0640);

    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> events;
    // No clock is given here, so reports are throttled by real time and their number depends on
    // speed. That is why the checks on the large transfers look at the last event alone.
    Progress progress(nullptr, [&](auto d, auto t) { events.emplace_back(d, t); });
    auto up = conn().upload(dir + "/target.bin", temp / "local.bin", &progress);
    ASSERT_TRUE(up) << up.error().to_json_text();
    EXPECT_EQ(up->size, data.size());
    EXPECT_EQ(read_file(dir + "/target.bin"), data);
    EXPECT_EQ(mode_of(dir + "/target.bin"), 0640u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, data.size());
    EXPECT_FALSE(leftovers(dir));

    write_file(temp / "mine.bin", "my previous copy");
    events.clear();
    ASSERT_TRUE(conn().download(dir + "/target.bin", temp / "mine.bin", &progress));
    EXPECT_EQ(read_file(temp / "mine.bin"), data);
    EXPECT_EQ(events.back(), std::make_pair(std::uint64_t(data.size()),
                                            std::optional<std::uint64_t>(data.size())));

    // Cancelled halfway: the previous local file stays byte for byte, no ".part" is left.
    write_file(temp / "mine.bin", "my previous copy");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Progress cancelling(flag, [&](auto, auto) { *flag = true; });
    auto cut = conn().download(dir + "/target.bin", temp / "mine.bin", &cancelling);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, ErrorCode::cancelled);
    EXPECT_EQ(read_file(temp / "mine.bin"), "my previous copy");
    EXPECT_FALSE(fs::exists(temp / "mine.bin.part"));

    // A download whose remote file does not exist must fail before it touches the local file of
    // the same name.
    auto missing = conn().download(dir + "/nope", temp / "mine.bin", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::notFound);
    EXPECT_EQ(read_file(temp / "mine.bin"), "my previous copy");

    write_file(dir + "/empty", "");
    events.clear();
    ASSERT_TRUE(conn().download(dir + "/empty", temp / "empty", &progress));
    EXPECT_EQ(fs::file_size(temp / "empty"), 0u);
    // An empty file still gives one report, so a listener learns of the transfer although no data
    // moved.
    EXPECT_EQ(events.size(), 1u);
}

// The paramiko server: a folder that refuses new files, renames that refuse an existing
// target, a hostile listing, and a server that stops answering.
TEST(PyServerOps, FaultsTheServerShows) {
    PyServer server({"--refuse-rename-existing", "--read-only-folder", "/home/u/ro", "--hostile",
                     "/home/u/box"});
    ASSERT_TRUE(server.start());
    auto opened = open_or_fail(trusting(server.site()), server.site(), "secret");
    ASSERT_TRUE(opened.conn);
    SftpConn& conn = *opened.conn;
    // The server shows the folder root() as "/", so "/home/u/doc.txt" on the connection is home +
    // "/doc.txt" on disk. The checks below read the disk directly, independent of the client.
    const std::string home = server.root() + "/home/u";

    // Renaming onto an existing file is refused: the old file goes aside first.
    write_file(home + "/doc.txt", "old");
    ::chmod((home + "/doc.txt").c_str(), 0640);
    auto saved = conn.write("/home/u/doc.txt", "new");
    ASSERT_TRUE(saved) << saved.error().to_json_text();
    EXPECT_EQ(read_file(home + "/doc.txt"), "new");
    EXPECT_EQ(mode_of(home + "/doc.txt"), 0640u);
    EXPECT_FALSE(leftovers(home));
    // The right contents alone would not tell which way the save went. The log entry proves that
    // the old file was moved to the ".tmp.old" name, and the check before it that this backup was
    // removed afterwards.
    EXPECT_NE(server.log().find(".tmp.old"), std::string::npos) << server.log();

    // No new file may be created in the folder, the file itself is writable: in place.
    write_file(home + "/ro/doc.txt", "old");
    auto in_place = conn.write("/home/u/ro/doc.txt", "in place");
    ASSERT_TRUE(in_place) << in_place.error().to_json_text();
    EXPECT_EQ(read_file(home + "/ro/doc.txt"), "in place");
    EXPECT_NE(server.log().find("refused to create /home/u/ro/.doc.txt.vl-"), std::string::npos);
    write_file(server.dir / "up.bin", std::string(300 * 1024, 'p'));
    auto uploaded = conn.upload("/home/u/ro/doc.txt", server.dir / "up.bin", nullptr);
    ASSERT_TRUE(uploaded) << uploaded.error().to_json_text();
    EXPECT_EQ(uploaded->size, 300u * 1024);
    // A server without the OpenSSH limits extension gets the smaller requests both ways.
    ASSERT_TRUE(conn.download("/home/u/ro/doc.txt", server.dir / "down.bin", nullptr));
    EXPECT_EQ(read_file(server.dir / "down.bin"), std::string(300 * 1024, 'p'));

    // Names with slashes in a listing never take a delete outside the folder.
    write_file(server.root() + "/victim", "v");
    write_file(home + "/victim", "v");
    write_file(home + "/box/a/b", "inside");
    write_file(home + "/box/x.txt", "x");
    auto rows = conn.list("/home/u/box");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2u);  // "a" and "x.txt"
    ASSERT_TRUE(conn.remove("/home/u/box", true));
    EXPECT_FALSE(fs::exists(home + "/box"));
    EXPECT_EQ(read_file(server.root() + "/victim"), "v");
    EXPECT_EQ(read_file(home + "/victim"), "v");
    // The log is searched besides the disk, because a delete that was sent but did not succeed
    // would leave the files intact and still be wrong.
    EXPECT_EQ(server.log().find("remove /victim"), std::string::npos);
    EXPECT_EQ(server.log().find("remove /home/u/victim"), std::string::npos);
}

// Directory order is unspecified, so the names are sorted to make them comparable. Hidden names
// come first, as "." sorts before letters, and the stuck.txt check below relies on that.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A save whose temporary file was created never falls back to writing in place: a failure
// while writing it (here the server process's file-size limit) leaves the good file and no
// temporary file; a save that cannot even put the old file back keeps both and names them.
TEST(PyServerOps, FailedSavesKeepTheGoodFile) {
    PyServer server({"--file-size-limit", "65536", "--refuse-rename-to", "/home/u/stuck.txt"});
    ASSERT_TRUE(server.start());
    auto opened = open_or_fail(trusting(server.site()), server.site(), "secret");
    ASSERT_TRUE(opened.conn);
    SftpConn& conn = *opened.conn;
    const std::string home = server.root() + "/home/u";
    // 200 KiB is well over the server's limit of 65536 bytes, so the temporary file can be created
    // and the failure comes in the middle of writing it.
    const std::string big(200 * 1024, 'n');

    write_file(home + "/doc.txt", "good content\n");
    write_file(server.dir / "big.txt", big);
    struct Case {
        const char* name;
        std::function<Result<FileStat>()> save;
    };
    const Case cases[] = {
        {"text save", [&] { return conn.write("/home/u/doc.txt", big); }},
        {"upload", [&] { return conn.upload("/home/u/doc.txt", server.dir / "big.txt", nullptr); }},
    };
    for (const auto& c : cases) {
        auto saved = c.save();
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().code, ErrorCode::io) << c.name;
        EXPECT_NE(saved.error().message, "atomic upload not possible") << c.name;
        EXPECT_EQ(saved.error().path, "/home/u/doc.txt") << c.name;
        EXPECT_EQ(read_file(home + "/doc.txt"), "good content\n") << c.name;
        // Nothing but the target may remain, so the partly written temporary file has to be
        // removed on the failure path, for a text save and an upload alike.
        EXPECT_EQ(names_in(home), std::vector<std::string>{"doc.txt"}) << c.name;
    }
    ASSERT_TRUE(conn.alive());

    // Every rename onto stuck.txt is refused: the old file went aside and cannot come back.
    write_file(home + "/stuck.txt", "old\n");
    auto stuck = conn.write("/home/u/stuck.txt", "new\n");
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().path, "/home/u/stuck.txt");
    auto names = names_in(home);
    ASSERT_EQ(names.size(), 3u);  // doc.txt and the two copies of stuck.txt
    // The sorted order fixes which is which: ".….tmp" is a prefix of ".….tmp.old" and so comes
    // before it, and both come before "doc.txt".
    const std::string fresh = names[0], backup = names[1];
    EXPECT_TRUE(fresh.starts_with(".stuck.txt.vl-") && fresh.ends_with(".tmp")) << fresh;
    EXPECT_EQ(backup, fresh + ".old");
    EXPECT_EQ(read_file(home + "/" + backup), "old\n");
    EXPECT_EQ(read_file(home + "/" + fresh), "new\n");
    EXPECT_NE(stuck.error().message.find("the old file is kept as /home/u/" + backup +
                                         " and the new one as /home/u/" + fresh),
              std::string::npos)
        << stuck.error().message;
}

// A server that shows a folder inside every folder: the recursive delete stops at a bounded
// depth with an error and removes nothing.
TEST(PyServerOps, EndlessFolderTreeIsBounded) {
    PyServer server({"--endless", "/home/u/endless"});
    ASSERT_TRUE(server.start());
    fs::create_directories(server.root() + "/home/u/endless");
    auto opened = open_or_fail(trusting(server.site()), server.site(), "secret");
    ASSERT_TRUE(opened.conn);
    auto r = opened.conn->remove("/home/u/endless", true);
    ASSERT_FALSE(r);
    std::string deepest = "/home/u/endless";
    // The error names the folder at which the delete gave up, which is the start folder with "/d"
    // added 256 times.
    for (int i = 0; i < 256; ++i) deepest += "/d";
    EXPECT_EQ(r.error(), VlError(ErrorCode::io, "folders nested more than 256 deep", deepest));
    const std::string log = server.log();
    std::size_t lists = 0;
    for (auto at = log.find("sftp list\n"); at != std::string::npos;
         at = log.find("sftp list\n", at + 1))
        ++lists;
    // The start folder and the 255 levels below it are listed, which makes 256. The folder at
    // level 256 is refused before a listing is asked for.
    EXPECT_EQ(lists, 256u);
    EXPECT_EQ(log.find("rmdir"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(server.root() + "/home/u/endless"));
    EXPECT_TRUE(opened.conn->alive());
}

TEST(PyServerOps, StatusRepliesAndSilence) {
    {
        PyServer server({"--fail", "mkdir", "3", "--max-read", "10000"});
        ASSERT_TRUE(server.start());
        auto opened = open_or_fail(trusting(server.site()), server.site(), "secret");
        ASSERT_TRUE(opened.conn);
        // Every read answered short: the download still gets every byte in order.
        std::string data(100 * 1000 + 3, '\0');
        // 251 does not divide the 10000 bytes that a read may return: 10000 leaves a remainder of
        // 211. A piece that is lost, repeated or swapped with its neighbour therefore changes the
        // contents. The 100003 bytes need at least eleven answers.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
        write_file(server.root() + "/home/u/data.bin", data);
        ASSERT_TRUE(opened.conn->download("/home/u/data.bin", server.dir / "data.bin", nullptr));
        EXPECT_TRUE(read_file(server.dir / "data.bin") == data);
        auto r = opened.conn->mkdir("/home/u/new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::permissionDenied);
        EXPECT_EQ(r.error().path, "/home/u/new");
    }
    PyServer server({"--stall", "list"});
    ASSERT_TRUE(server.start());
    SshTiming timing;
    // Half a second keeps the test short, since the server does not answer the listing and the
    // full time is waited out.
    timing.request_timeout = std::chrono::milliseconds(500);
    auto opened = open_or_fail(trusting(server.site()), server.site(), "secret", timing);
    ASSERT_TRUE(opened.conn);
    auto r = opened.conn->list("/home/u");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "timeout: the server did not answer in time");
    // A timeout ends the whole connection, not just the one request, so a caller must open a new
    // one before going on.
    EXPECT_FALSE(opened.conn->alive());
}

}  // namespace
}  // namespace sftp_ops_test
