// file_open, file_save, file_stat and hash_files through the dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/tests/command_fixture.hpp"
#include "core/ipc.hpp"

namespace documents_test {
namespace {

using namespace vl;
using namespace vl::app;

// Collects the progress messages a command sends. The lock covers appends because a command may
// run on another thread; the tests read `messages` without it, which is sound only after the call
// has returned its outcome.
struct Recorder : Channel {
    std::mutex mu;
    std::vector<nlohmann::json> messages;
    void send(const nlohmann::json& m) override {
        std::lock_guard lock(mu);
        messages.push_back(m);
    }
};

// Adds two ways of calling to the shared fixture: `call` for commands with JSON arguments, `save`
// for the one that takes a raw body and a header. Both block until the outcome is there.
class DocumentCommands : public vl::app::testing::CommandFixture {
  protected:
    // Hides the base `call` so that a channel argument, whatever its value, resolves to
    // `progress_`. Messages from several calls in one test therefore pile up in the same recorder.
    Outcome call(std::string name, nlohmann::json args) {
        return CommandFixture::call(
            std::move(name), std::move(args),
            [this](std::string_view, const nlohmann::json&) { return progress_; });
    }
    // Builds the call by hand because the text travels as the body and its description in a
    // header. A nullopt leaves that part out altogether, which is different from sending an empty
    // string.
    Outcome save(std::optional<std::string> body, std::optional<std::string> meta) {
        Call c;
        c.name = "file_save";
        c.body = std::move(body);
        if (meta) c.headers["x-vl-meta"] = *meta;
        return call_and_wait(dispatcher_, std::move(c));
    }
    // Throws std::bad_variant_access when the outcome holds another alternative, which fails the
    // test. The reference points into the outcome, so a result taken from a temporary has to be
    // copied or used within the same statement.
    static const VlError& error(const Outcome& o) { return std::get<VlError>(o); }
    static const Reply& reply(const Outcome& o) { return std::get<Reply>(o); }

    // A new fixture object is made for each test, so the recorder starts out empty.
    std::shared_ptr<Recorder> progress_ = std::make_shared<Recorder>();
};

TEST_F(DocumentCommands, OpenRepliesWithFrameOfMetaStatAndText) {
    std::string p = dir_ + "/a.txt";
    // Three CRLF lines of 3 bytes and one LF line of 2 give the 11 bytes expected below. CRLF wins
    // as the line ending by 3 to 1, yet the text comes back with LF throughout.
    std::ofstream(p, std::ios::binary) << "x\r\ny\r\nz\r\nw\n";
    auto out = call("file_open", {{"path", p}, {"options", nullptr}});
    const auto& data = reply(out).data;
    ASSERT_EQ(reply(out).kind, Reply::Kind::bytes);
    // The frame is a 4-byte little-endian header length, the JSON header, then the text. Only the
    // two low bytes are read here, enough for a header under 65536 bytes.
    std::uint32_t n =
        static_cast<unsigned char>(data[0]) | (static_cast<unsigned char>(data[1]) << 8);
    auto head = nlohmann::json::parse(data.substr(4, n));
    EXPECT_EQ(data.substr(4 + n), "x\ny\nz\nw\n");
    EXPECT_EQ(head["meta"]["eol"], "crlf");
    EXPECT_EQ(head["meta"]["eolStats"], (nlohmann::json{{"crlf", 3}, {"lf", 1}, {"cr", 0}}));
    EXPECT_EQ(head["meta"]["detectedBy"], "ascii");
    EXPECT_EQ(head["stat"]["size"], 11);

    // The limit is one byte below the file's size, so the open is refused with the real size in
    // the message.
    auto big = call("file_open", {{"path", p}, {"options", {{"maxSize", 10}}}});
    EXPECT_EQ(error(big), VlError(ErrorCode::tooLarge, "file is 11 bytes", p));
    auto bad = call("file_open", {{"path", p}, {"options", {{"maxSize", "x"}}}});
    EXPECT_EQ(error(bad).code, ErrorCode::invalidInput);
}

// The start of a file comes framed as a whole open is, in whole lines.
TEST_F(DocumentCommands, OpenHeadRepliesWithTheStartInWholeLines) {
    // 63 characters plus CRLF make 65 bytes, which does not divide 64 KiB, so the cut falls inside
    // a line.
    std::string line = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\r\n";
    std::string bytes;
    while (bytes.size() < (200 << 10)) bytes += line;
    std::string p = dir_ + "/long.txt";
    std::ofstream(p, std::ios::binary) << bytes;
    // The file's own CRLF is reported even though the default asked for is LF.
    auto out = call("file_open_head", {{"path", p}, {"options", {{"defaultEol", "lf"}}}});
    const auto& data = reply(out).data;
    ASSERT_EQ(reply(out).kind, Reply::Kind::bytes);
    std::uint32_t n = 0;
    for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(data[k]);
    auto head = nlohmann::json::parse(data.substr(4, n));
    const std::string text = data.substr(4 + n);
    // 65536 / 65 gives 1008 whole lines; the 16 bytes left over belong to a broken line and must
    // not appear. Each line loses its CR, so the text is 1008 * 64 = 64512 bytes.
    const std::size_t lines = (64 << 10) / line.size();
    EXPECT_EQ(text.size(), lines * (line.size() - 1));
    EXPECT_EQ(text.substr(0, line.size() - 1), line.substr(0, line.size() - 2) + "\n");
    EXPECT_EQ(head["meta"]["eol"], "crlf");
    // The stat describes the whole file, not the part returned.
    EXPECT_EQ(head["stat"]["size"], bytes.size());

    auto big = call("file_open_head", {{"path", p}, {"options", {{"maxSize", 10}}}});
    EXPECT_EQ(error(big).code, ErrorCode::tooLarge);
    auto missing = call("file_open_head", {{"path", dir_ + "/none"}});
    EXPECT_EQ(error(missing).code, ErrorCode::notFound);
}

// Small texts are framed behind a tight header; large ones behind a header padded to the room
// left in front of the text, with and without a byte-order mark moving the text on.
TEST_F(DocumentCommands, OpenFramesSmallAndLargeTextsAlike) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool shared = false;
    };
    // 3 MiB with a newline as every 100th byte. It has no CR, so the expected text equals the
    // input.
    std::string big(3 << 20, 'a');
    for (std::size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
    // UTF-16LE units 0x6262: U+6262, three bytes each in UTF-8.
    std::string wide = "a\n";
    for (int k = 0; k < (1 << 20); ++k) wide += "\xE6\x89\xA2";
    // In the decoded case the explicit length 6 keeps the embedded zero bytes, which would
    // otherwise end the literal. Those bytes are `a`, CR, LF in UTF-16LE; the 2 MiB of `b` after
    // them form 1048576 units, which grow to 3 MiB as UTF-8.
    const std::vector<Case> cases = {
        {"small", "x\r\ny", "x\ny"},
        {"large", big, big, true},
        {"large after a mark", "\xEF\xBB\xBF" + big, big, true},
        {"large decoded", "\xFF\xFE" + std::string("a\0\r\0\n\0", 6) + std::string(2 << 20, 'b'),
         wide},
    };
    for (const auto& c : cases) {
        std::string p = dir_ + "/frame.txt";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << c.bytes;
        auto out = call("file_open", {{"path", p}, {"options", nullptr}});
        // A large UTF-8 text is framed in shared memory, the others in the reply's string.
        EXPECT_EQ(reply(out).shared != nullptr, c.shared) << c.name;
        const std::string_view data = reply(out).bytes_view();
        ASSERT_GE(data.size(), 4u) << c.name;
        std::uint32_t n = 0;
        for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(data[k]);
        ASSERT_LE(4 + std::size_t(n), data.size()) << c.name;
        // The length counts any padding as well, so parsing succeeds only if the padding is JSON
        // whitespace.
        auto head = nlohmann::json::parse(data.substr(4, n));
        // The size on disk includes the byte-order mark, which the text leaves out.
        EXPECT_EQ(head["stat"]["size"], c.bytes.size()) << c.name;
        // Comparing inside EXPECT_TRUE makes a failure print the case name rather than megabytes
        // of text.
        EXPECT_TRUE(data.compare(4 + n, std::string::npos, c.text) == 0) << c.name;
    }
}

// Each bad call gets past the checks proved before it: body present, header present, header
// complete, then text valid.
TEST_F(DocumentCommands, SaveChecksInOrderAndWrites) {
    std::string p = dir_ + "/s.txt";
    EXPECT_EQ(error(save(std::nullopt, std::nullopt)),
              VlError::invalid_input("file_save expects a raw body"));
    EXPECT_EQ(error(save("x", std::nullopt)), VlError::invalid_input("missing x-vl-meta header"));
    // Percent-encoded JSON holding only `path`. The directory name is pasted in unescaped, so it
    // must not contain characters special to JSON or percent-encoding.
    std::string no_target = "%7B%22path%22%3A%22" + p + "%22%7D";
    auto e = error(save("x", no_target));
    EXPECT_EQ(e.code, ErrorCode::invalidInput);
    EXPECT_TRUE(
        e.message.starts_with("file_save: argument meta: missing key `target` at line 1 column "))
        << e.message;
    std::string meta = "%7B%22path%22%3A%22" + p +
                       "%22%2C%22target%22%3A%7B%22encoding%22%3A%22iso-8859-1%22%2C%22bom%22%"
                       "3Afalse%2C%22eol%22%3A%22crlf%22%7D%7D";
    EXPECT_EQ(error(save("\xFF", meta)), VlError::invalid_input("text is not valid UTF-8"));
    // A key given twice is refused rather than one of the two silently winning.
    std::string twice = "%7B%22path%22%3A%22" + p + "%22%2C%22path%22%3A%22" + p + "2%22%7D";
    auto dup = error(save("x", twice));
    EXPECT_TRUE(dup.message.starts_with("key `path` is given twice at line 1 column "))
        << dup.message;
    // The LF becomes CRLF and the two-byte UTF-8 é becomes the single byte E9: 1 + 2 + 1 = 4
    // bytes. The body sent is also 4 bytes, so the size alone would not prove the conversion; the
    // content check does.
    auto ok = nlohmann::json::parse(reply(save("a\n\u00E9", meta)).data);
    EXPECT_EQ(ok["kind"], "saved");
    EXPECT_EQ(ok["stat"]["size"], 4);
    std::ifstream f(p, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "a\r\n\xE9");
    // The euro sign has no place in ISO-8859-1. This comes back as an ordinary reply with its own
    // `kind`, not as an error, and the position counts from 1.
    auto refused = nlohmann::json::parse(reply(save("\u20AC", meta)).data);
    EXPECT_EQ(
        refused,
        nlohmann::json::parse(
            R"({"kind":"unmappable","unmappable":{"line":1,"column":1,"ch":"€","count":1}})"));
}

TEST_F(DocumentCommands, SaveOntoALinkLoopFailsAsOpenDoesAndKeepsTheLinks) {
    namespace fs = std::filesystem;
    // The first link dangles until the second is made, which is allowed; then each points at the
    // other and neither resolves.
    fs::create_symlink(dir_ + "/loop2", dir_ + "/loop1");
    fs::create_symlink(dir_ + "/loop1", dir_ + "/loop2");
    const std::string p = dir_ + "/loop1";
    const std::string meta = "%7B%22path%22%3A%22" + p +
                             "%22%2C%22target%22%3A%7B%22encoding%22%3A%22utf-8%22%2C%22bom%22%"
                             "3Afalse%2C%22eol%22%3A%22lf%22%7D%7D";
    auto saved = save("x", meta);
    ASSERT_TRUE(std::holds_alternative<VlError>(saved)) << reply(saved).data;
    auto opened = call("file_open", {{"path", p}});
    ASSERT_TRUE(std::holds_alternative<VlError>(opened));
    // Saving must report the very same error as opening the path does.
    EXPECT_EQ(error(saved), error(opened));
    // is_symlink looks at the link itself without following it, so it works on a loop and would
    // show a link replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(dir_ + "/loop1"));
    EXPECT_TRUE(fs::is_symlink(dir_ + "/loop2"));
}

TEST_F(DocumentCommands, StatAndHash) {
    // A missing path is a normal answer of null, not an error.
    EXPECT_EQ(reply(call("file_stat", {{"path", dir_ + "/none"}})).data, "null");
    auto st = nlohmann::json::parse(reply(call("file_stat", {{"path", dir_}})).data);
    EXPECT_EQ(st["isDir"], true);

    std::string p = dir_ + "/h";
    std::ofstream(p) << "abc";
    auto ch = nlohmann::json{{"__vlChannel", 1}};
    auto out = nlohmann::json::parse(
        reply(call("hash_files",
                   {{"id", "j1"}, {"paths", {p}}, {"algorithm", "sha256"}, {"onProgress", ch}}))
            .data);
    EXPECT_EQ(out[0]["hash"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // One 3-byte file gives exactly one message, already complete. The assertion stops the test
    // before an empty list is indexed.
    ASSERT_EQ(progress_->messages.size(), 1u);
    EXPECT_EQ(progress_->messages[0],
              (nlohmann::json{{"index", 0}, {"path", p}, {"done", 3}, {"total", 3}}));

    auto refused = call(
        "hash_files", {{"id", "j2"}, {"paths", {p}}, {"algorithm", "sha384"}, {"onProgress", ch}});
    EXPECT_EQ(error(refused).code, ErrorCode::invalidInput);

    // A cancel that arrives first makes the job fail at once.
    call("hash_cancel", {{"id", "j3"}});
    // Waiting for the cancel to return guarantees that it is recorded before the job with the same
    // id starts.
    auto cancelled = call("hash_files",
                          {{"id", "j3"}, {"paths", {p}}, {"algorithm", "md5"}, {"onProgress", ch}});
    EXPECT_EQ(error(cancelled), VlError(ErrorCode::cancelled, "hashing cancelled"));
}

}  // namespace
}  // namespace documents_test
