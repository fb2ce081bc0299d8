// tail_read and plugin_real_path through the dispatcher: argument reading and the reply forms.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/tests/command_fixture.hpp"

namespace tail_commands_test {
namespace {

using namespace vl;
using namespace vl::app;

// Calls tail_read and plugin_real_path by name with JSON arguments and checks the outcome, which
// holds either a Reply or a VlError. Files are made with write below the fixture's dir_, and
// unframe splits a tail_read reply into its JSON header and its text. The header's newOffset tells
// how far the read came, which may be short of the file's size.
class TailCommands : public vl::app::testing::CommandFixture {
  protected:
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

// Splits a byte frame into its JSON header and payload.
std::pair<std::string, std::string> unframe(const std::string& bytes) {
    // The first four bytes give the header's length in the host's byte order; the header follows
    // at 4 and the payload at 4 + n.
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    return {bytes.substr(4, n), bytes.substr(4 + n)};
}

TEST_F(TailCommands, AnswersAByteFrameWithOptionalMaxBytes) {
    // Twelve bytes: ten digits and the first two of a three-byte character. A read from 3
    // therefore stops at 10.
    const std::string path = write("log.txt", "0123456789\xE2\x82");
    struct Case {
        // An offset past the end, 13 against a size of 12, comes back unchanged with truncated
        // true and no text.
        std::uint64_t offset;
        // Kept as JSON so that a case can pass null, which reads as if no limit were given. A
        // limit of 1 still yields eight bytes.
        nlohmann::json maxBytes;
        std::string head;
        std::string text;
    } cases[] = {
        // The incomplete character at the end is held back.
        {3, nullptr, R"({"lossy":false,"newOffset":10,"size":12,"truncated":false})", "3456789"},
        {0, 1u, R"({"lossy":false,"newOffset":8,"size":12,"truncated":false})", "01234567"},
        {13, nullptr, R"({"lossy":false,"newOffset":13,"size":12,"truncated":true})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        auto out = call("tail_read", {{"path", path},
                                      {"offset", c.offset},
                                      {"encoding", "utf-8"},
                                      {"maxBytes", c.maxBytes}});
        ASSERT_TRUE(std::holds_alternative<Reply>(out));
        const auto& reply = std::get<Reply>(out);
        EXPECT_EQ(reply.kind, Reply::Kind::bytes);
        auto [head, text] = unframe(reply.data);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(text, c.text);
    }
    // Without the key at all, the default limit applies.
    auto out = call("tail_read", {{"path", path}, {"offset", 12u}, {"encoding", "utf-8"}});
    // An offset equal to the size is not a truncation: there is just nothing new to read.
    EXPECT_EQ(unframe(std::get<Reply>(out).data).first,
              R"({"lossy":false,"newOffset":12,"size":12,"truncated":false})");
}

TEST_F(TailCommands, ErrorsCarryCodeAndPath) {
    const std::string missing = dir_ + "/missing.log";
    auto bad_encoding =
        call("tail_read", {{"path", missing}, {"offset", 0u}, {"encoding", "klingon"}});
    const auto& e = std::get<VlError>(bad_encoding);
    // The file is missing too, so this code shows that the encoding is checked before the file is
    // opened.
    EXPECT_EQ(e.code, ErrorCode::unsupportedEncoding);
    EXPECT_EQ(e.message, "unsupported encoding: klingon");
    EXPECT_EQ(e.path, missing);
    EXPECT_EQ(std::get<VlError>(
                  call("tail_read", {{"path", missing}, {"offset", 0u}, {"encoding", "utf-8"}}))
                  .code,
              ErrorCode::notFound);

    // One frame is held whole: a sparse file of a terabyte is not read into memory.
    const std::string sparse = write("sparse.log", "");
    std::filesystem::resize_file(sparse, std::uintmax_t{1} << 40);
    // The first value is one byte over the limit of 64 MiB; the second would wrap around if an
    // offset were added to it.
    for (std::uint64_t max : {std::uint64_t{64 * 1024 * 1024 + 1}, UINT64_MAX}) {
        auto huge =
            call("tail_read",
                 {{"path", sparse}, {"offset", 0u}, {"encoding", "utf-8"}, {"maxBytes", max}});
        ASSERT_TRUE(std::holds_alternative<VlError>(huge)) << max;
        EXPECT_EQ(std::get<VlError>(huge).code, ErrorCode::tooLarge);
        EXPECT_EQ(std::get<VlError>(huge).path, sparse);
    }
    // Exactly 64 MiB is accepted, even though only 16 bytes remain behind this offset.
    auto at_cap = call("tail_read", {{"path", sparse},
                                     {"offset", (std::uint64_t{1} << 40) - 16},
                                     {"encoding", "utf-8"},
                                     {"maxBytes", std::uint64_t{64 * 1024 * 1024}}});
    // The unwritten part of the file reads as zero bytes, and these must come through as text
    // unchanged.
    EXPECT_EQ(unframe(std::get<Reply>(at_cap).data).second, std::string(16, '\0'));

    auto relative = call("plugin_real_path", {{"path", "a/b"}});
    EXPECT_EQ(std::get<VlError>(relative).to_json_text(),
              R"({"code":"invalidInput","message":"not an absolute path: a/b","path":"a/b"})");
    const std::string missing_path = dir_ + "/missing/file.txt";
    auto gone = call("plugin_real_path", {{"path", missing_path}});
    ASSERT_TRUE(std::holds_alternative<VlError>(gone));
    EXPECT_EQ(std::get<VlError>(gone).code, ErrorCode::notFound);
    EXPECT_EQ(std::get<VlError>(gone).path, missing_path);
    // The expected value goes through canonical as well, because dir_ itself may lie behind a
    // symbolic link.
    auto resolved = call("plugin_real_path", {{"path", dir_ + "/./"}});
    EXPECT_EQ(std::get<Reply>(resolved).data,
              nlohmann::json(std::filesystem::canonical(dir_).string()).dump());
}

}  // namespace
}  // namespace tail_commands_test
