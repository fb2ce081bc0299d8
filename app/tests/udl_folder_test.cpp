// udl_folder: the folder of user-defined languages under the configuration directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/tests/command_fixture.hpp"

namespace udl_folder_test {
namespace {

using namespace vl;
using namespace vl::app;
namespace fs = std::filesystem;

// Sends udl_folder through the dispatcher and compares its answer with what is on disk afterwards.
// Each test first calls install, which gives the application a configuration root below dir_ and
// returns the folder path to expect. The command then answers with that path as a JSON string, or
// with an io error that carries it.
class UdlFolder : public vl::app::testing::CommandFixture {
  protected:
    // The configuration root does not exist yet: the command creates it with the folder.
    std::string install(const std::string& root) {
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(root)));
        return root + "/userDefineLangs";
    }
};

TEST_F(UdlFolder, CreatesTheFolderWithItsParentsAndNamesIt) {
    const std::string folder = install(dir_ + "/cfg/io.fennimar.plus");
    // The umask belongs to the whole process. Fixing it at 022 makes the expected mode 0777 less
    // 022, that is 0755, whatever the caller's setting; it is put back after the calls.
    const mode_t old_mask = ::umask(022);
    for (int round = 0; round < 2; ++round) {  // the second call finds it in place
        SCOPED_TRACE(round);
        auto out = call("udl_folder", nlohmann::json::object());
        ASSERT_TRUE(std::holds_alternative<Reply>(out));
        EXPECT_EQ(std::get<Reply>(out).json_text(), nlohmann::json(folder).dump());
        EXPECT_TRUE(fs::is_directory(folder));
    }
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(UdlFolder, ANameThatIsNotUtf8IsAnsweredLossily) {
    // A lone E9 byte is not valid UTF-8, though a Linux file name may contain it.
    const std::string root = dir_ + "/caf\xE9";
    const std::string folder = install(root);
    auto out = call("udl_folder", nlohmann::json::object());
    ASSERT_TRUE(std::holds_alternative<Reply>(out));
    // The bad byte is answered as U+FFFD, so the reply no longer names the real folder; the check
    // on disk uses the raw bytes.
    EXPECT_EQ(std::get<Reply>(out).json_text(),
              nlohmann::json(dir_ + "/caf\xEF\xBF\xBD/userDefineLangs").dump());
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(UdlFolder, AFileInItsPlaceIsAnIoErrorNamingTheFolder) {
    const std::string folder = install(dir_ + "/cfg");
    // The parent must exist for the file to be written, and it leaves the last path component as
    // the only obstacle.
    fs::create_directories(dir_ + "/cfg");
    std::ofstream(folder) << "not a folder";
    auto out = call("udl_folder", nlohmann::json::object());
    ASSERT_TRUE(std::holds_alternative<VlError>(out));
    const auto& e = std::get<VlError>(out);
    EXPECT_EQ(e.code, ErrorCode::io);
    EXPECT_EQ(e.path, folder);
    EXPECT_NE(e.message.find("(os error"), std::string::npos) << e.message;
    EXPECT_TRUE(fs::is_regular_file(folder));  // left as it was
}

}  // namespace
}  // namespace udl_folder_test
