// hex_read_slice and hex_find_bytes through the dispatcher: argument checks and reply shapes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"

namespace hex_commands_test {
namespace {

using namespace vl;
using namespace vl::app;

// Drives the hex commands through a real Dispatcher holding the full command table, against a
// ten-byte file in a fresh temporary directory. A test hands a command name and JSON arguments to
// call(), which blocks until one outcome is there. The outcome is a variant, and the alternative
// it holds is part of what is checked: Reply for success, Rejection for arguments refused up
// front, VlError for a failure with a code.
class HexCommands : public ::testing::Test {
  protected:
    HexCommands() : states_({}, false, true), dispatcher_(states_, host_, runtime_, make_table()) {
        char tmpl[] = "/tmp/vl-hexcmd-XXXXXX";
        dir_ = mkdtemp(tmpl);
        file_ = dir_ + "/data.bin";
        // The length is given because the text starts with a zero byte, where a plain C string
        // would end. The visible characters make nine bytes; the tenth is the literal's own
        // terminator.
        std::ofstream(file_, std::ios::binary) << std::string("\x00\x01\xCA\xFE\xBA\xBE zz", 10);
    }
    ~HexCommands() override {
        // Runs before any member is destroyed and before the files the commands read are removed.
        runtime_.shutdown();
        std::filesystem::remove_all(dir_);
    }
    static CommandTable make_table() {
        CommandTable t;
        register_all_commands(t);
        return t;
    }
    // Arguments as the page sends them: JSON text, so that numbers arrive as the parser reads them.
    Outcome call(std::string name, nlohmann::json args) {
        Call c;
        c.name = std::move(name);
        // A json built from the int 4 holds a signed number, while the parser stores 4 as unsigned
        // and only negatives as signed.
        c.args = nlohmann::json::parse(args.dump());
        return call_and_wait(dispatcher_, std::move(c));
    }

    States states_;
    HeadlessHost host_;
    Runtime runtime_;
    // Declared after the three objects it is given, since members are built in the order of
    // declaration.
    Dispatcher dispatcher_;
    std::string dir_, file_;
};

TEST_F(HexCommands, RepliesInTheirDocumentedShapes) {
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string reply;
    } cases[] = {
        {"hex_read_slice",
         {{"path", file_}, {"offset", 1}, {"length", 4}},
         R"({"totalSize":10,"offset":1,"bytes":[1,202,254,186]})"},
        {"hex_read_slice",
         {{"path", file_}, {"offset", 99}, {"length", 4}},
         R"({"totalSize":10,"offset":10,"bytes":[]})"},
        {"hex_find_bytes", {{"path", file_}, {"needle", {0xCA, 0xFE}}, {"startOffset", 0}}, "2"},
        {"hex_find_bytes", {{"path", file_}, {"needle", {0xCA}}, {"startOffset", 3}}, "null"},
    };
    // Replies are compared as text, so key order and spacing count. Offset 1 with length 4 yields
    // 01 CA FE BA, in decimal 1, 202, 254, 186. Offset 99 lies past the end and comes back as 10,
    // the file size, with no bytes. CA FE starts at 2; from 3 onwards there is no CA, hence null.
    for (const auto& c : cases) {
        auto out = call(c.command, c.args);
        ASSERT_TRUE(std::holds_alternative<Reply>(out)) << c.args.dump();
        EXPECT_EQ(std::get<Reply>(out).data, c.reply) << c.args.dump();
    }
}

TEST_F(HexCommands, BadArgumentsAreRejectedBeforeTheBodyRuns) {
    struct Case {
        std::string command;
        nlohmann::json args;
    } cases[] = {
        {"hex_find_bytes", {{"path", file_}, {"needle", {1u, 256u}}, {"startOffset", 0}}},
        {"hex_find_bytes", {{"path", file_}, {"needle", {-1}}, {"startOffset", 0}}},
        {"hex_find_bytes", {{"path", file_}, {"needle", "ab"}, {"startOffset", 0}}},
        {"hex_find_bytes", {{"path", file_}, {"needle", {1}}}},
        {"hex_read_slice", {{"path", file_}, {"offset", -1}, {"length", 4}}},
        {"hex_read_slice", {{"path", file_}, {"offset", 0}, {"length", 1ull << 32}}},
    };
    // The rows are a value above 255, a negative one, text in place of an array, a missing
    // startOffset, a negative offset, and a length one above the largest 32-bit number.
    for (const auto& c : cases)
        EXPECT_TRUE(std::holds_alternative<Rejection>(call(c.command, c.args))) << c.args.dump();
}

TEST_F(HexCommands, ErrorsAreErrorReplies) {
    auto missing = call("hex_read_slice", {{"path", dir_ + "/nope"}, {"offset", 0}, {"length", 4}});
    ASSERT_TRUE(std::holds_alternative<VlError>(missing));
    EXPECT_EQ(std::get<VlError>(missing).code, ErrorCode::notFound);
    EXPECT_EQ(std::get<VlError>(missing).path, dir_ + "/nope");
    // The file is missing here too, so getting invalidInput and not notFound shows that the
    // pattern length, 257, is checked first.
    auto too_long =
        call("hex_find_bytes",
             {{"path", dir_ + "/nope"}, {"needle", std::vector<int>(257, 1)}, {"startOffset", 0}});
    ASSERT_TRUE(std::holds_alternative<VlError>(too_long));
    EXPECT_EQ(std::get<VlError>(too_long).to_json_text(),
              R"({"code":"invalidInput","message":"invalid binary search pattern length"})");
}

TEST_F(HexCommands, ASearchStopsAtItsBoundOrWhenCancelled) {
    // Sparse: reading it costs time, not disk space. A byte 7 sits at offset 10.
    const std::string big = dir_ + "/big.bin";
    std::ofstream(big, std::ios::binary) << std::string(10, '\0') << '\x07';
    std::filesystem::resize_file(big, std::uintmax_t{64} << 30);
    auto find = [&](nlohmann::json extra) {
        nlohmann::json args = {{"path", big}, {"needle", {7}}, {"startOffset", 0}};
        args.update(extra);
        return call("hex_find_bytes", args);
    };
    // A bound of 11 covers offsets 0 to 10 and so reaches the 7; a bound of 10 ends just before
    // it. Running into the bound is a null reply, not an error.
    EXPECT_EQ(std::get<Reply>(find({{"maxBytes", 11}})).data, "10");
    EXPECT_EQ(std::get<Reply>(find({{"maxBytes", 10}})).data, "null");
    // No byte 1 exists in the file, so only the bound of 1 MiB keeps this from reading all 64 GiB.
    EXPECT_EQ(
        std::get<Reply>(
            call("hex_find_bytes",
                 {{"path", big}, {"needle", {1}}, {"startOffset", 100}, {"maxBytes", 1 << 20}}))
            .data,
        "null");

    // call() blocks, so the search needs a thread of its own for the cancel to be sent meanwhile.
    // Nothing waits for the search to have begun; the test expects cancelled whichever of the two
    // gets there first.
    auto running = std::async(std::launch::async, [&] {
        return call("hex_find_bytes",
                    {{"path", big}, {"needle", {1}}, {"startOffset", 0}, {"id", "f1"}});
    });
    EXPECT_EQ(std::get<Reply>(call("hex_find_cancel", {{"id", "f1"}})).data, "null");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    auto outcome = running.get();
    ASSERT_TRUE(std::holds_alternative<VlError>(outcome));
    EXPECT_EQ(std::get<VlError>(outcome).code, ErrorCode::cancelled);
}

}  // namespace
}  // namespace hex_commands_test
