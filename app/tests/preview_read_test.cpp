// mdpreview_read_bytes: whole files under the smaller of the caller's cap and 64 MiB.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tests/command_fixture.hpp"

namespace preview_read_test {
namespace {

using namespace vl;
using namespace vl::app;

// Checks the byte-reading command at its limits: the caller's size cap, the fixed upper cap and
// the optional folder that confines the path. Each test builds its files under the fixture's
// directory and calls the command in process. Table rows with bytes set expect a successful reply,
// and rows without them expect one exact error. The confinement test lays out links and look-alike
// names first, because its rows depend on where each path really leads.
class PreviewRead : public vl::app::testing::CommandFixture {};

TEST_F(PreviewRead, ReadsBytesUnderTheCap) {
    const std::string path = dir_ + "/data.bin";
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would end after the first letter.
    std::ofstream(path, std::ios::binary) << std::string("a\0b\xFF", 4);
    const std::string empty = dir_ + "/empty.bin";
    // Opening the stream creates the file, and nothing is written, so its size is 0.
    std::ofstream(empty, std::ios::binary).flush();
    struct Case {
        std::string path;
        // The cap is inclusive: the 4-byte file passes at 4 and fails at 3, and a cap of 0 still
        // admits the empty file.
        std::uint64_t max_bytes;
        std::optional<std::string> bytes;
        VlError error;
    } cases[] = {
        {path, 4, std::string("a\0b\xFF", 4), {}},
        {path, 3, std::nullopt, {ErrorCode::tooLarge, "the file is larger than 3 bytes", path}},
        {path, 1ull << 40, std::string("a\0b\xFF", 4), {}},
        {empty, 0, std::string(), {}},
        {path, 0, std::nullopt, {ErrorCode::tooLarge, "the file is larger than 0 bytes", path}},
        {dir_, 10, std::nullopt, {ErrorCode::isDirectory, "the path is a folder", dir_}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.max_bytes));
        auto out = call("mdpreview_read_bytes", {{"path", c.path}, {"maxBytes", c.max_bytes}});
        if (c.bytes) {
            ASSERT_TRUE(std::holds_alternative<Reply>(out));
            EXPECT_EQ(std::get<Reply>(out).kind, Reply::Kind::bytes);
            EXPECT_EQ(std::get<Reply>(out).data, *c.bytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<VlError>(out));
            EXPECT_EQ(std::get<VlError>(out), c.error);
        }
    }
    auto missing = call("mdpreview_read_bytes", {{"path", dir_ + "/none"}, {"maxBytes", 10u}});
    // If the call succeeded instead, std::get would throw and the test would still fail.
    EXPECT_EQ(std::get<VlError>(missing).code, ErrorCode::notFound);
}

TEST_F(PreviewRead, CapsAtSixtyFourMebibytes) {
    const std::string path = dir_ + "/big.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // Seeking to 67108864 and writing one byte gives a size of 67108865, one over the limit,
        // without writing the data in between. The enclosing block closes the stream before the
        // command looks at the file.
        out.seekp((64ll << 20));
        out.put('x');
    }
    auto out = call("mdpreview_read_bytes", {{"path", path}, {"maxBytes", 1ull << 40}});
    ASSERT_TRUE(std::holds_alternative<VlError>(out));
    // The message names the cap that applied, not the far larger one the caller asked for.
    EXPECT_EQ(std::get<VlError>(out).message, "the file is larger than 67108864 bytes");
}

// With "within", only files inside the folder after links and ".." are resolved are read.
TEST_F(PreviewRead, WithinReadsOnlyTheFolderAfterResolvingLinks) {
    namespace fs = std::filesystem;
    const fs::path site = fs::path(dir_) / "site";
    fs::create_directories(site / "css");
    // Its path begins with the whole path of the site folder, so comparing plain string prefixes
    // without a separator would wrongly accept files in it.
    fs::create_directories(fs::path(dir_) / "site-old");
    std::ofstream(site / "css" / "a.css") << "inside";
    std::ofstream(fs::path(dir_) / "secret.css") << "secret";
    std::ofstream(fs::path(dir_) / "site-old" / "b.css") << "sibling";
    fs::create_symlink(fs::path(dir_) / "secret.css", site / "out.css");
    // This link points to the parent of the site folder, so a path through it looks inside but
    // resolves outside.
    fs::create_symlink(fs::path(dir_), site / "up");
    fs::create_symlink(site / "css" / "a.css", site / "in.css");
    fs::create_symlink(fs::path(dir_) / "site-old", fs::path(dir_) / "alias");
    const std::string s = site.string();
    struct Case {
        std::string path;
        std::string within;
        std::optional<std::string> bytes;
    } cases[] = {
        {s + "/css/a.css", s, "inside"},
        {s + "/in.css", s, "inside"},           // a link that stays inside
        {s + "/css/a.css", s + "/", "inside"},  // the folder with a trailing slash
        {s + "/css/../css/a.css", s, "inside"},
        {s + "/out.css", s, std::nullopt},            // a link leading out
        {s + "/up/secret.css", s, std::nullopt},      // a linked folder leading out
        {s + "/../secret.css", s, std::nullopt},      // ".." out of the folder
        {dir_ + "/secret.css", s, std::nullopt},      // an absolute path elsewhere
        {dir_ + "/site-old/b.css", s, std::nullopt},  // a sibling sharing the name's start
        {dir_ + "/alias/b.css", s, std::nullopt},
        {dir_ + "/site-old/b.css", dir_ + "/alias", "sibling"},  // the folder is resolved too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " within " + c.within);
        auto out = call("mdpreview_read_bytes",
                        {{"path", c.path}, {"maxBytes", 100u}, {"within", c.within}});
        if (c.bytes) {
            ASSERT_TRUE(std::holds_alternative<Reply>(out));
            EXPECT_EQ(std::get<Reply>(out).data, *c.bytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<VlError>(out));
            // The error carries the path as the caller wrote it, not the place it resolves to, so
            // a refusal does not show where a link leads.
            EXPECT_EQ(std::get<VlError>(out),
                      (VlError{ErrorCode::permissionDenied,
                               "the file is outside the document's folder", c.path}));
        }
    }
    // The folder itself is not a file in it, and a missing folder refuses everything.
    auto folder = call("mdpreview_read_bytes", {{"path", s}, {"maxBytes", 100u}, {"within", s}});
    // The folder passes the confinement check against itself, then fails for being a folder, so
    // the code is not permissionDenied.
    EXPECT_EQ(std::get<VlError>(folder).code, ErrorCode::isDirectory);
    auto gone = call("mdpreview_read_bytes",
                     {{"path", s + "/css/a.css"}, {"maxBytes", 100u}, {"within", dir_ + "/none"}});
    // The requested file does exist here, so notFound comes from the missing folder.
    EXPECT_EQ(std::get<VlError>(gone).code, ErrorCode::notFound);
}

}  // namespace
}  // namespace preview_read_test
