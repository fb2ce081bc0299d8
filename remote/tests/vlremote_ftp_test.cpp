// vlremote against a real FTP server: connect, then one operation per run.

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "remote/tests/ftp_fixture.hpp"

namespace vl::remote {
namespace vlremote_ftp_test {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::read_file;
using testing::run_program;
using testing::TempFolder;
using testing::write_file;

// Without VL_BUILD_BIN the path is relative, so the test then has to be started from the folder
// that holds build/bin.
std::string vlremote() {
    const char* bin = std::getenv("VL_BUILD_BIN");
    return std::string(bin ? bin : "build/bin") + "/vlremote";
}

// Every step starts a new process, so no login carries over: each run gets the site and the secret
// file again.
TEST(VlremoteFtp, ConnectsAndRunsOperations) {
    TempFolder dir;
    fs::create_directories(dir.path() / "root");
    write_file(dir.path() / "root" / "a.txt", "alpha");
    FtpServer server(dir.path() / "root", dir.path() / "log", {"--user=bob:pw-7f3k"});
    ASSERT_TRUE(server.up()) << server.errors();
    // The newline is not part of bob's password, so the login below works only if it is dropped.
    write_file(dir.path() / "secret", "pw-7f3k\n");
    const std::string site = fmt::format(
        R"({{"id":"s","name":"s","protocol":"ftp","host":"127.0.0.1","port":{},"user":"bob","auth":"password"}})",
        server.port());
    const std::string secret = (dir.path() / "secret").string();

    // A missing password is an outcome of connect, not a failure, hence status 0; `rejected` is
    // false because none was tried.
    auto [rc, out] = run_program(vlremote(), {site, "connect"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "{\"kind\":\"needSecret\",\"secret\":\"password\",\"rejected\":false}\n");

    std::tie(rc, out) = run_program(vlremote(), {"--secret-file", secret, site, "connect"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "{\"kind\":\"connected\",\"home\":\"/\",\"keychain\":\"none\"}\n");

    std::tie(rc, out) =
        run_program(vlremote(), {"--secret-file", secret, site, "read", "/a.txt", "100"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "alpha");

    // 600 * 1024 is 614400 bytes, so the first progress event at 262144 leaves 352256 bytes to
    // send and the cancel lands in mid-file.
    std::string big(600 * 1024, 'b');
    write_file(dir.path() / "big", big);
    std::tie(rc, out) =
        run_program(vlremote(), {"--secret-file", secret, "--cancel-after", "1", site, "upload",
                                 "/big", (dir.path() / "big").string()});
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(out.starts_with("onEvent: {\"type\":\"progress\",\"done\":262144,")) << out;
    // The server's root is a local folder, so the test can look there directly for a partial file
    // under the final name.
    EXPECT_FALSE(fs::exists(dir.path() / "root" / "big"));

    // The same target again, without the cancel: the upload that was cut must not stand in the way
    // of a later one.
    std::tie(rc, out) = run_program(vlremote(), {"--secret-file", secret, site, "upload", "/big",
                                                 (dir.path() / "big").string()});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(read_file(dir.path() / "root" / "big"), big);
    // The password never reaches the server's log in another command.
    EXPECT_EQ(server.log().find("pw-7f3k"), std::string::npos);
}

}  // namespace
}  // namespace vlremote_ftp_test
}  // namespace vl::remote
