// The remote file commands as the page calls them, the same cases over every protocol: byte
// order and complete rows in listings, status, creating that never replaces, renames, deletes
// that never follow links, permission bits, and the root folder that cannot be deleted. The
// servers are instantiated in remote_files_sftp_test.cpp and remote_files_ftp_test.cpp.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/tests/remote_files_fixture.hpp"

namespace vl::app::testing {
namespace remote_files_commands_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. The tests therefore compare with text
// that is not empty, so a missing file fails them as well.
std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mask drops the file type and keeps setuid, setgid and sticky along with the nine permission
// bits. The struct starts zeroed, so a failed stat yields 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Builds the complete error text with its keys in the order code, message, path. Callers compare
// strings, so key order, spacing and additional keys all count.
std::string error_text(std::string_view code, std::string_view message, std::string_view path) {
    nlohmann::ordered_json j = {{"code", code}, {"message", message}, {"path", path}};
    return j.dump();
}

TEST_P(RemoteFileCommands, ListsInByteOrderWithEveryKey) {
    for (const char* name : {"b", "B", "a.txt", "a", "_x", "A", "alpha.txt"})
        put_file(local("list") / name, "x");
    fs::create_directories(local("list/zeta"));
    fs::create_directories(local("empty"));

    // The raw text is kept because the relative request further down must give the very same
    // bytes.
    const std::string raw = ok(run("remote_list", {{"path", remote("list")}}));
    // This check holds only while no name or path in the listing contains a space.
    EXPECT_EQ(raw.find(' '), std::string::npos) << "written compactly: " << raw;
    // An ordered_json keeps the keys as they were written; a plain json would sort them and hide a
    // change of order.
    auto rows = nlohmann::ordered_json::parse(raw);
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.push_back(row["name"]);
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.items()) keys.push_back(key);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"name", "path", "kind", "size", "mtimeMs",
                                            "permissions", "mode", "linkTarget", "targetIsDir"}));
        EXPECT_EQ(row["path"], remote("list/" + row["name"].get<std::string>()));
        // None of these entries is a link, so the key is there with a null value.
        EXPECT_TRUE(row["linkTarget"].is_null());
    }
    // No folder grouping, no case folding: the folder "zeta" comes after the file "alpha.txt".
    EXPECT_EQ(names,
              (std::vector<std::string>{"A", "B", "_x", "a", "a.txt", "alpha.txt", "b", "zeta"}));
    // Stops here on a wrong count, because the checks below index rows 0 and 7.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[7]["kind"], "dir");
    EXPECT_EQ(rows[0]["kind"], "file");
    EXPECT_EQ(rows[0]["size"], 1);

    // A relative path counts from the server's root; "." and ".." are resolved first.
    const std::string relative = remote("list/zeta/../.").substr(1);
    EXPECT_EQ(ok(run("remote_list", {{"path", relative}})), raw);

    EXPECT_EQ(ok(run("remote_list", {{"path", remote("empty")}})), "[]");
}

TEST_P(RemoteFileCommands, StatusOfFilesFoldersAndMissingPaths) {
    // Five bytes, the size expected below.
    put_file(local("s/f.txt"), "hello");
    auto file = nlohmann::json::parse(ok(run("remote_stat", {{"path", remote("s/f.txt")}})));
    EXPECT_EQ(file["size"], 5);
    EXPECT_GT(file["mtimeMs"].get<double>(), 0);
    EXPECT_FALSE(file.contains("isDir"));
    auto folder = nlohmann::json::parse(ok(run("remote_stat", {{"path", remote("s")}})));
    EXPECT_EQ(folder["isDir"], true);
    EXPECT_EQ(ok(run("remote_stat", {{"path", remote("s/none")}})), "null");
    // A missing parent folder gives null just as a missing file does.
    EXPECT_EQ(ok(run("remote_stat", {{"path", remote("none/none")}})), "null");
}

TEST_P(RemoteFileCommands, CreatingNeverReplaces) {
    fs::create_directories(local("docs"));
    // A relative path names the same file from the root.
    EXPECT_EQ(ok(run("remote_create_file", {{"path", remote("docs/new.txt").substr(1)}})), "null");
    // Fatal, because file_size throws when the file is not there.
    ASSERT_TRUE(fs::is_regular_file(local("docs/new.txt")));
    EXPECT_EQ(fs::file_size(local("docs/new.txt")), 0u);

    put_file(local("docs/keep.txt"), "keep");
    EXPECT_EQ(error(run("remote_create_file", {{"path", remote("docs/keep.txt")}})),
              error_text("alreadyExists", "already exists", remote("docs/keep.txt")));
    EXPECT_EQ(content(local("docs/keep.txt")), "keep");

    EXPECT_EQ(ok(run("remote_mkdir", {{"path", remote("docs/sub")}})), "null");
    EXPECT_TRUE(fs::is_directory(local("docs/sub")));
    // A file in the way is reported just like a folder of that name.
    for (const char* existing : {"docs/sub", "docs/keep.txt"}) {
        SCOPED_TRACE(existing);
        EXPECT_EQ(error(run("remote_mkdir", {{"path", remote(existing)}})),
                  error_text("alreadyExists", "already exists", remote(existing)));
    }
    EXPECT_EQ(error(run("remote_mkdir", {{"path", "/"}})),
              error_text("alreadyExists", "already exists", "/"));
    // Parent folders are never made.
    auto deep = nlohmann::json::parse(error(run("remote_mkdir", {{"path", remote("no/sub")}})));
    // Only the path is checked, so this test does not fix the code or message for a missing
    // parent.
    EXPECT_EQ(deep["path"], remote("no/sub"));
    EXPECT_FALSE(fs::exists(local("no")));
}

TEST_P(RemoteFileCommands, RenameNeverReplaces) {
    put_file(local("r/a.txt"), "a");
    put_file(local("r/b.txt"), "b");
    const std::string a = remote("r/a.txt");
    // "r/x/../a.txt" resolves to the source itself, even though r/x does not exist. Renaming a
    // file onto itself counts as a taken target, and the error names the resolved path.
    EXPECT_EQ(error(run("remote_rename", {{"from", a}, {"to", remote("r/x/../a.txt")}})),
              error_text("alreadyExists", "already exists", a));
    EXPECT_EQ(error(run("remote_rename", {{"from", a}, {"to", remote("r/b.txt")}})),
              error_text("alreadyExists", "already exists", remote("r/b.txt")));
    EXPECT_EQ(content(local("r/a.txt")), "a");
    EXPECT_EQ(content(local("r/b.txt")), "b");

    EXPECT_EQ(ok(run("remote_rename", {{"from", a}, {"to", remote("r/c.txt")}})), "null");
    EXPECT_FALSE(fs::exists(local("r/a.txt")));
    EXPECT_EQ(content(local("r/c.txt")), "a");

    // A NUL would cut either name short: nothing is renamed.
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL; a plain literal would end there and the case
    // would test nothing. Cut short, the first pair would name the existing r/c.txt and the second
    // the free target r/e.txt, so either rename could succeed unnoticed. The checks after the loop
    // look for exactly that.
    for (const auto& [from, to] : {std::pair{remote("r/c.txt\0.x"s), remote("r/e.txt")},
                                   std::pair{remote("r/c.txt"), remote("r/e.txt\0.x"s)}}) {
        EXPECT_EQ(error(run("remote_rename", {{"from", from}, {"to", to}})),
                  R"({"code":"invalidInput","message":"path contains a NUL character"})");
    }
    EXPECT_EQ(content(local("r/c.txt")), "a");
    EXPECT_FALSE(fs::exists(local("r/e.txt")));

    // A missing source is the server's refusal, about "from".
    auto missing = nlohmann::json::parse(
        error(run("remote_rename", {{"from", remote("r/gone")}, {"to", remote("r/d")}})));
    // Code and path are compared but not the message, which this test leaves open.
    EXPECT_EQ(missing["code"], "notFound") << missing.dump();
    EXPECT_EQ(missing["path"], remote("r/gone"));
}

TEST_P(RemoteFileCommands, ChmodSendsThePermissionBitsOnly) {
    put_file(local("m/f"), "x");
    ::chmod(local("m/f").c_str(), 0600);
    struct Case {
        std::uint32_t mode;
        unsigned bits;
        const char* octal;
    };
    // The low twelve bits must survive and the rest must go: 0100755 loses its file type and
    // becomes 0755, 04755 keeps setuid, and 01000640 loses a bit above the type and becomes 0640.
    for (const Case& c :
         {Case{0100755, 0755, "755"}, Case{04755, 04755, "4755"}, Case{01000640, 0640, "640"}}) {
        SCOPED_TRACE(c.octal);
        EXPECT_EQ(ok(run("remote_chmod", {{"path", remote("m/f")}, {"mode", c.mode}})), "null");
        // Read from the disk, so a reply of success alone is not enough.
        EXPECT_EQ(mode_of(local("m/f")), c.bits);
        if (site_->is_ftp()) {
            // The newlines on both sides make the search match a whole log line, so extra digits
            // or a leading zero in the mode would fail.
            const std::string line = fmt::format("\nSITE CHMOD {} {}\n", c.octal, remote("m/f"));
            EXPECT_NE(site_->log().find(line), std::string::npos) << site_->log();
        }
    }
    auto missing = nlohmann::json::parse(
        error(run("remote_chmod", {{"path", remote("m/none")}, {"mode", 0644u}})));
    EXPECT_EQ(missing["code"], "notFound") << missing.dump();
    EXPECT_EQ(missing["path"], remote("m/none"));
}

TEST_P(RemoteFileCommands, DeleteRemovesLinksAndNeverFollowsThem) {
    put_file(local("t/a/b/x.txt"), "x");
    put_file(local("t/c.txt"), "c");
    put_file(local("target/keep.txt"), "keep");
    // A relative link target counts from the folder that holds the link, so "../target" inside t
    // and "target" beside it both lead to the same folder. The link inside t tests the recursive
    // walk, the other one a link named directly.
    fs::create_directory_symlink("../target", local("t/inner"));
    fs::create_directory_symlink("target", local("link"));

    // Without the flag the server refuses a folder that holds entries; nothing goes.
    auto refused = nlohmann::json::parse(
        error(run("remote_delete", {{"path", remote("t")}, {"recursive", false}})));
    EXPECT_EQ(refused["path"], remote("t")) << refused.dump();
    EXPECT_TRUE(fs::exists(local("t/c.txt")));
    EXPECT_TRUE(fs::exists(local("t/a/b/x.txt")));

    // A link to a folder goes as a link, even recursively.
    EXPECT_EQ(ok(run("remote_delete", {{"path", remote("link")}, {"recursive", true}})), "null");
    // symlink_status looks at the link itself. Plain exists would follow it and miss a link left
    // dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(local("link"))));
    EXPECT_EQ(content(local("target/keep.txt")), "keep");

    EXPECT_EQ(ok(run("remote_delete", {{"path", remote("t")}, {"recursive", true}})), "null");
    EXPECT_FALSE(fs::exists(fs::symlink_status(local("t"))));
    // Deleting t went past t/inner; had the walk entered that link, this file would be gone.
    EXPECT_EQ(content(local("target/keep.txt")), "keep");

    EXPECT_EQ(ok(run("remote_delete", {{"path", remote("target/keep.txt")}, {"recursive", false}})),
              "null");
    EXPECT_FALSE(fs::exists(local("target/keep.txt")));
    // The recursive flag does not turn a missing path into a success.
    EXPECT_EQ(error(run("remote_delete", {{"path", remote("none")}, {"recursive", true}})),
              error_text("notFound", "no such file", remote("none")));
}

// The server's log without the keepalives that an idle connection may send at any time.
std::string requests_in(const std::string& log) {
    std::stringstream in(log);
    std::string kept;
    // Drops each line that contains "keepalive" and ends each kept line with a newline, even if
    // the log's last line had none. Both logs that are compared go through here, so that
    // difference cancels out.
    for (std::string line; std::getline(in, line);)
        if (line.find("keepalive") == std::string::npos) kept += line + "\n";
    return kept;
}

TEST_P(RemoteFileCommands, TheRootIsNeverDeleted) {
    // Taken before the loop, so that requests from connecting are on both sides of the comparison.
    const std::string before = requests_in(site_->log());
    // Each of these resolves to "/", the empty path included, and the error names "/" whatever
    // spelling was sent. "a/.." is resolved as text, so no folder "a" is needed.
    for (const char* path : {"", "/", ".", "a/..", "/tmp/..", "//./"}) {
        for (bool recursive : {false, true}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(error(run("remote_delete", {{"path", path}, {"recursive", recursive}})),
                      error_text("permissionDenied", "the root folder cannot be deleted", "/"));
        }
    }
    // Refused before the pool: the server saw nothing, and an unknown site changes nothing.
    EXPECT_EQ(requests_in(site_->log()), before);
    // Uses call() with its own siteId in place of the connected site. If the connection were
    // looked up first, the answer would be the notConnected error and not this one.
    EXPECT_EQ(
        error(call("remote_delete", {{"siteId", "nobody"}, {"path", "/"}, {"recursive", true}})),
        error_text("permissionDenied", "the root folder cannot be deleted", "/"));
}

}  // namespace
}  // namespace remote_files_commands_test
}  // namespace vl::app::testing
