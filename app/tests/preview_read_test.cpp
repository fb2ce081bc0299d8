// mdpreview_read_bytes: whole files under the smaller of the caller's cap and 64 MiB.

#include <gtest/gtest.h>

#include <fstream>

#include "app/tests/command_fixture.hpp"

using namespace vl;
using namespace vl::app;

namespace {

class PreviewRead : public vl::app::testing::CommandFixture {};

TEST_F(PreviewRead, ReadsBytesUnderTheCap) {
    const std::string path = dir_ + "/data.bin";
    std::ofstream(path, std::ios::binary) << std::string("a\0b\xFF", 4);
    const std::string empty = dir_ + "/empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    struct Case {
        std::string path;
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
    EXPECT_EQ(std::get<VlError>(missing).code, ErrorCode::notFound);
}

TEST_F(PreviewRead, CapsAtSixtyFourMebibytes) {
    const std::string path = dir_ + "/big.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp((64ll << 20));
        out.put('x');
    }
    auto out = call("mdpreview_read_bytes", {{"path", path}, {"maxBytes", 1ull << 40}});
    ASSERT_TRUE(std::holds_alternative<VlError>(out));
    EXPECT_EQ(std::get<VlError>(out).message, "the file is larger than 67108864 bytes");
}

}  // namespace
