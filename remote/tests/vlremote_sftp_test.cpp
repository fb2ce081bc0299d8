// vlremote against real SFTP servers, as a developer runs it from a shell.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/remote/path.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vlremote_sftp_test {
namespace {

using namespace vl;
using namespace vl::remote;
using namespace vl::remote::testing;

// Takes the folder from VL_BUILD_BIN, else build/bin below the current folder.
std::string bin() {
    const char* dir = std::getenv("VL_BUILD_BIN");
    return std::string(dir ? dir : "build/bin") + "/vlremote";
}

// `initial_dir` as JSON text.
std::string site_json(const RemoteSite& s, std::optional<std::string> initial_dir = {}) {
    nlohmann::json j = {
        {"id", s.id},     {"name", s.name}, {"protocol", "sftp"},       {"host", s.host},
        {"port", s.port}, {"user", s.user}, {"auth", to_string(s.auth)}};
    // Both keys are left out when unset rather than written as null.
    if (s.keyPath) j["keyPath"] = *s.keyPath;
    if (initial_dir) j["initialDir"] = *initial_dir;
    // dump() throws on a string that is not UTF-8, so a folder with odd bytes has to come in as
    // `name_text` gives it.
    return j.dump();
}

// The runs share nothing but the files on disk: trust written to `known` by one run is what lets
// the later ones connect.
TEST(VlremoteSftp, ConnectTrustAndOperations) {
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    const std::string site = site_json(sshd.site());
    const std::string known = sshd.dir / "known_hosts";

    // connect reports an unknown host key as an outcome with status 0, while the stat below has no
    // result to give and ends with 1.
    auto first = run_tool(bin(), {"--known-hosts", known, site, "connect"});
    EXPECT_EQ(first.status, 0);
    auto outcome = nlohmann::json::parse(first.out);
    EXPECT_EQ(outcome["kind"], "hostKeyUnknown");
    // An operation behind a refusal prints the refusal and fails.
    EXPECT_EQ(run_tool(bin(), {"--known-hosts", known, site, "stat", "/"}).status, 1);
    // The key goes back just as connect printed it, so the output of one command has to be valid
    // input for the other. ASSERT, since everything below needs the trust.
    ASSERT_EQ(run_tool(bin(), {"known-hosts", "trust", known, outcome["hostKey"].dump()}).status,
              0);
    auto connected = run_tool(bin(), {"--known-hosts", known, site, "connect"});
    EXPECT_EQ(connected.out, R"({"kind":"connected","home":")" + user_home() +
                                 R"(","keychain":"none"})"
                                 "\n");

    // The server works on this machine's own file system, so `w` serves both as the remote path
    // and as a local path for checking results.
    const std::string w = sshd.dir / "w";
    std::filesystem::create_directories(w);
    write_file(sshd.dir / "local.bin", std::string(600 * 1024, 'v'));
    auto up = run_tool(
        bin(), {"--known-hosts", known, site, "upload", w + "/up.bin", sshd.dir / "local.bin"});
    EXPECT_EQ(up.status, 0) << up.out;
    // Searched for rather than compared whole, since events for earlier parts may come first. The
    // last one has done equal to total: 600 * 1024 = 614400.
    EXPECT_NE(up.out.find(R"(onEvent: {"type":"progress","done":614400,"total":614400})"),
              std::string::npos)
        << up.out;
    EXPECT_EQ(read_file(w + "/up.bin"), std::string(600 * 1024, 'v'));

    auto listed = run_tool(bin(), {"--known-hosts", known, site, "list", w});
    EXPECT_EQ(listed.status, 0);
    // parse() accepts a single JSON value, so a second row, such as a leftover temporary file of
    // the upload, would fail here too.
    EXPECT_EQ(nlohmann::json::parse(listed.out)["name"], "up.bin");
    auto read = run_tool(bin(), {"--known-hosts", known, site, "read", w + "/up.bin", "700000"});
    EXPECT_EQ(read.out, std::string(600 * 1024, 'v'));
    // The number is a limit, not a length to cut at: 700000 lets the 614400 bytes through, while
    // 10 refuses the file instead of giving its first 10 bytes.
    auto over = run_tool(bin(), {"--known-hosts", known, site, "read", w + "/up.bin", "10"});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, R"({"code":"tooLarge","message":"file is 614400 bytes","path":")" + w +
                            R"(/up.bin"})"
                            "\n");

    // The target exists beforehand, so a cancelled download that truncated or replaced it would
    // show.
    write_file(sshd.dir / "mine", "previous");
    auto cut = run_tool(bin(), {"--known-hosts", known, "--cancel-after", "1", site, "download",
                                w + "/up.bin", sshd.dir / "mine"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, R"({"code":"cancelled","message":"transfer cancelled"})"
                       "\n");
    EXPECT_EQ(read_file(sshd.dir / "mine"), "previous");
    EXPECT_FALSE(std::filesystem::exists(sshd.dir / "mine.part"));

    // `w` still holds up.bin, so the delete has to empty the folder before removing it.
    EXPECT_EQ(run_tool(bin(), {"--known-hosts", known, site, "delete", w, "--recursive"}).out,
              "null\n");
    EXPECT_FALSE(std::filesystem::exists(w));
}

// Names that are not UTF-8 print as JSON text, and the printed text names the same file
// again: the home folder, a listing's paths, then a download and a delete by those paths. A
// download never writes through a link planted at its part file's name.
TEST(VlremoteSftp, NamesThatAreNotUtf8AndPlantedLinks) {
    Sshd sshd;
    ASSERT_TRUE(sshd.start());
    const std::string known = sshd.dir / "known_hosts";
    // The server's key is trusted up front, so the first connect goes straight through.
    write_file(known, trusting(sshd.site()).to_text());
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so neither name can stand in JSON as
    // it is.
    const std::string home = sshd.dir / "h\xFFme";
    write_file(home + "/bad\xFE.txt", "remote content");
    // The start folder is given as text, and connect must turn it back into the raw bytes to find
    // the folder, then print the same text as `home`.
    const std::string site = site_json(sshd.site(), name_text(home));

    auto connected = run_tool(bin(), {"--known-hosts", known, site, "connect"});
    ASSERT_EQ(connected.status, 0) << connected.err;
    auto outcome = nlohmann::json::parse(connected.out);
    EXPECT_EQ(outcome["home"], name_text(home));

    auto listed = run_tool(bin(), {"--known-hosts", known, site, "list", name_text(home)});
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto row = nlohmann::json::parse(listed.out);
    EXPECT_EQ(row["name"], name_text("bad\xFE.txt"));
    // Used unchanged for the download and the deletes below, so the round trip rests on the tool's
    // own output and not on a path built here.
    const std::string printed = row["path"];

    const std::string local = sshd.dir / "t.txt", outside = sshd.dir / "outside.txt";
    write_file(outside, "outside\n");
    // Writing through this link would overwrite outside.txt, which is why that file's content is
    // checked after the download.
    std::filesystem::create_symlink(outside, local + ".part");
    auto down = run_tool(bin(), {"--known-hosts", known, site, "download", printed, local});
    ASSERT_EQ(down.status, 0) << down.err;
    // Moving the planted link into place would leave `local` a link; it has to be a file of its
    // own.
    EXPECT_FALSE(std::filesystem::is_symlink(local));
    EXPECT_EQ(read_file(local), "remote content");
    EXPECT_EQ(read_file(outside), "outside\n");
    // symlink_status looks at the link itself, so a leftover link counts even if its target is
    // gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(local + ".part")));

    // Errors name such paths the same way.
    auto missing =
        run_tool(bin(), {"--known-hosts", known, site, "stat", printed + "\xEF\x9F\xBF/x"});
    // stat answers null with status 0 for a path that does not exist, whereas the delete of a
    // missing file below fails with 1.
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "null\n");
    auto gone = run_tool(bin(), {"--known-hosts", known, site, "delete", printed + "x"});
    EXPECT_EQ(gone.status, 1);
    // The error repeats the path in its text form, equal to the argument, so it can be passed on
    // again.
    EXPECT_EQ(nlohmann::json::parse(gone.err)["path"], printed + "x");

    EXPECT_EQ(run_tool(bin(), {"--known-hosts", known, site, "delete", printed}).out, "null\n");
    EXPECT_FALSE(std::filesystem::exists(home + "/bad\xFE.txt"));
}

// The newline after the right password must not count as part of it; the wrong one has no newline,
// so it fails by its content alone.
TEST(VlremoteSftp, SecretFromAFile) {
    PyServer server;
    ASSERT_TRUE(server.start());
    RemoteSite site = server.site();
    KnownHosts known = trusting(site);
    write_file(server.dir / "known_hosts", known.to_text());
    write_file(server.dir / "secret", "secret\n");
    write_file(server.dir / "wrong", "nope");
    auto ok = run_tool(bin(), {"--known-hosts", server.dir / "known_hosts", "--secret-file",
                               server.dir / "secret", site_json(site), "connect"});
    EXPECT_EQ(ok.out, R"({"kind":"connected","home":"/home/u","keychain":"none"})"
                      "\n");
    auto wrong = run_tool(bin(), {"--known-hosts", server.dir / "known_hosts", "--secret-file",
                                  server.dir / "wrong", site_json(site), "connect"});
    // `rejected` is true because a password was tried and refused; without one on offer it would
    // be false. connect asks again instead of reporting an error.
    EXPECT_EQ(wrong.out, R"({"kind":"needSecret","secret":"password","rejected":true})"
                         "\n");
    // Read after both runs, so it covers the accepted login as well as the refused one.
    EXPECT_EQ(server.log().find("secret"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace vlremote_sftp_test
