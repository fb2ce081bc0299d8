// remote_read_text and remote_write_text through the dispatcher: the checks of a save's
// request in their order, and reading and saving against OpenSSH's sshd on 127.0.0.1.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include <fmt/format.h>

#include "app/tests/command_fixture.hpp"
#include "core/config_store.hpp"
#include "remote/tests/ssh_fixtures.hpp"

namespace vl::app {
namespace remote_text_test {
namespace {

namespace fs = std::filesystem;
using remote::testing::read_file;
using remote::testing::write_file;

// Percent-encodes everything but letters and digits.
std::string encode_header(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

nlohmann::json target(const char* encoding, bool replace = false, const char* eol = "lf") {
    return {{"encoding", encoding}, {"bom", false}, {"eol", eol}, {"replaceUnmappable", replace}};
}

struct Frame {
    std::string head;  // the JSON header as sent
    std::string text;
};

class RemoteText : public testing::CommandFixture {
  protected:
    RemoteText() {
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
    }

    // A raw-body save: `meta` is the header as sent (nothing: no header).
    Outcome save(std::optional<std::string> body, std::optional<std::string> meta) {
        Call c;
        c.name = "remote_write_text";
        c.body = std::move(body);
        if (meta) c.headers["x-vl-meta"] = *meta;
        return call_and_wait(dispatcher_, std::move(c));
    }
    Outcome save(std::string body, const std::string& path, const nlohmann::json& to) {
        return save(
            std::move(body),
            encode_header(
                nlohmann::json{{"siteId", site_id}, {"path", path}, {"target", to}}.dump()));
    }
    Outcome read(const std::string& path, nlohmann::json options = nullptr) {
        nlohmann::json args = {{"siteId", site_id}, {"path", path}};
        if (!options.is_null()) args["options"] = std::move(options);
        return call("remote_read_text", args);
    }

    static std::string error_of(const Outcome& out) {
        if (const auto* e = std::get_if<VlError>(&out)) return e->to_json_text();
        ADD_FAILURE() << "no error";
        return "";
    }
    static nlohmann::json json_of(const Outcome& out) {
        const auto* r = std::get_if<Reply>(&out);
        if (!r) {
            ADD_FAILURE() << error_of(out);
            return nullptr;
        }
        return nlohmann::json::parse(r->data);
    }
    static Frame frame_of(const Outcome& out) {
        const auto* r = std::get_if<Reply>(&out);
        if (!r) {
            ADD_FAILURE() << error_of(out);
            return {};
        }
        EXPECT_EQ(r->kind, Reply::Kind::bytes);
        const std::string_view data = r->bytes_view();
        if (data.size() < 4) return {};
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(data[i]);
        EXPECT_LE(4 + n, data.size());
        return {std::string(data.substr(4, n)), std::string(data.substr(4 + n))};
    }

    // Connects sshd as the site, its key trusted.
    void connect(remote::testing::Sshd& sshd) {
        const auto site = sshd.site();
        fs::create_directories(dir_ + "/cfg/remote");
        write_file(dir_ + "/cfg/remote/known_hosts", remote::testing::trusting(site).to_text());
        nlohmann::json site_json = {{"id", site.id},      {"name", site.name},
                                    {"protocol", "sftp"}, {"host", site.host},
                                    {"port", site.port},  {"user", site.user},
                                    {"auth", "keyFile"},  {"keyPath", *site.keyPath}};
        auto connected = json_of(call("remote_connect", {{"request", {{"site", site_json}}}}));
        ASSERT_EQ(connected["kind"], "connected") << connected.dump();
        site_id = site.id;
    }

    std::string site_id = "never-connected";
};

// The request's faults are found in this order, before any site is asked.
TEST_F(RemoteText, ChecksOfASaveInOrder) {
    const std::string good = encode_header(
        R"({"siteId":"never-connected","path":"/a.txt","target":{"encoding":"utf-8","bom":false,"eol":"lf"}})");
    struct Case {
        const char* name;
        std::optional<std::string> body;
        std::optional<std::string> meta;
        const char* message;  // a part of the message, invalidInput
    };
    const Case cases[] = {
        {"JSON body", std::nullopt, good, "remote_write_text expects a raw body"},
        {"no header", "x", std::nullopt, "missing x-vl-meta header"},
        {"bad escape", "x", "%ZZ", "missing x-vl-meta header"},
        {"not ASCII", "x", "{\"siteId\":\"\xC3\xA9\"}", "missing x-vl-meta header"},
        {"bad body, no header", "\xFF\xFE", std::nullopt, "missing x-vl-meta header"},
        {"no target", "x", encode_header(R"({"siteId":"s","path":"/a"})"), "`target`"},
        {"a number", "x", "42", "struct WriteMeta"},
        {"two values", "x", encode_header(R"(["s","/a"])"), "struct WriteMeta"},
        {"path not a string", "x", encode_header(R"({"siteId":"s","path":1,"target":{}})"),
         "a string"},
        {"key twice", "x", encode_header(R"({"siteId":"s","siteId":"t","path":"/a","target":{}})"),
         "`siteId`"},
        {"NUL in the path", "x",
         encode_header(
             R"({"siteId":"s","path":"/a\u0000b","target":{"encoding":"utf-8","bom":false,"eol":"lf"}})"),
         "NUL"},
        {"body not UTF-8", "\xFF\xFE", good, "text is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = save(c.body, c.meta);
        const auto* e = std::get_if<VlError>(&out);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, ErrorCode::invalidInput) << e->to_json_text();
        EXPECT_NE(e->message.find(c.message), std::string::npos) << e->to_json_text();
        EXPECT_FALSE(e->path);
    }
    // The array form of the header record is read too: a valid save reaches the pool.
    auto array =
        save("x", encode_header(R"(["nobody","/a",{"encoding":"utf-8","bom":false,"eol":"lf"}])"));
    EXPECT_EQ(error_of(array),
              R"({"code":"io","message":"notConnected: the site is not connected"})");
}

// What the target encoding cannot hold is answered without a connection, even for a site
// never connected; with replacement the site is asked.
TEST_F(RemoteText, UnmappableTextIsAnsweredWithoutTheSite) {
    auto refused =
        json_of(save("a\xE2\x82\xAC"
                     "b",
                     "/a.txt", target("iso-8859-1")));
    EXPECT_EQ(refused.dump(),
              R"({"kind":"unmappable","unmappable":{"ch":"€","column":2,"count":1,"line":1}})");
    EXPECT_EQ(error_of(save("a\xE2\x82\xAC"
                            "b",
                            "/a.txt", target("iso-8859-1", true))),
              R"({"code":"io","message":"notConnected: the site is not connected"})");
    EXPECT_EQ(error_of(call("remote_read_text", {{"siteId", "nobody"}, {"path", "/a"}})),
              R"({"code":"io","message":"notConnected: the site is not connected"})");
}

TEST_F(RemoteText, ReadAndSaveOverSftp) {
    remote::testing::Sshd sshd;
    ASSERT_TRUE(sshd.start());
    connect(sshd);
    const std::string dir = dir_ + "/site";
    fs::create_directories(dir + "/docs");

    // The frame: 4 bytes of n, the header of n bytes with every object's keys sorted, the text.
    write_file(dir + "/abc.txt", "abc");
    auto out = read(dir + "/abc.txt");
    const auto& raw = std::get<Reply>(out).bytes_view();
    Frame f = frame_of(out);
    EXPECT_EQ(raw.size(), 4 + f.head.size() + 3);
    EXPECT_EQ(f.text, "abc");
    const auto head = nlohmann::json::parse(f.head);
    EXPECT_EQ(f.head, head.dump());  // compact, and sorted as nlohmann::json orders keys
    EXPECT_TRUE(f.head.starts_with(R"({"meta":{"binary":false,"bom":false,"detectedBy":)"))
        << f.head;
    EXPECT_EQ(head["stat"]["size"], 3);
    EXPECT_FALSE(head["stat"].contains("isDir"));

    write_file(dir + "/wide.txt", std::string("\xFF\xFEh\0i\0", 6));
    f = frame_of(read(dir + "/wide.txt"));
    EXPECT_EQ(f.text, "hi");
    const auto wide = nlohmann::json::parse(f.head)["meta"];
    EXPECT_EQ(wide["encoding"], "utf-16le");
    EXPECT_EQ(wide["bom"], true);
    EXPECT_EQ(wide["detectedBy"], "bom");

    // The limit: "maxSize" up to 64 MiB; a relative path counts from the root.
    write_file(dir + "/ten", "0123456789");
    write_file(dir + "/eleven", "0123456789A");
    write_file(dir + "/empty", "");
    { std::ofstream big(dir + "/big"); }
    fs::resize_file(dir + "/big", (std::uint64_t{64} << 20) + 1);
    const std::string rel = dir.substr(1);
    struct Case {
        std::string path;
        nlohmann::json options;
        std::string outcome;  // the error, or "text:" and the text read
    };
    const Case cases[] = {
        {rel + "/ten", {{"maxSize", 10}}, "text:0123456789"},
        {rel + "/eleven",
         {{"maxSize", 10}},
         R"({"code":"tooLarge","message":"file is 11 bytes","path":")" + dir + R"(/eleven"})"},
        {dir + "/empty", {{"maxSize", 0}}, "text:"},
        {dir + "/big",
         {{"maxSize", std::uint64_t{1} << 30}},
         R"({"code":"tooLarge","message":"file is 67108865 bytes","path":")" + dir + R"(/big"})"},
        {dir + "/big", nullptr,
         R"({"code":"tooLarge","message":"file is 67108865 bytes","path":")" + dir + R"(/big"})"},
        {rel + "/docs/../none", nullptr,
         R"({"code":"notFound","message":"no such file","path":")" + dir + R"(/none"})"},
        {dir + "/docs/", nullptr,
         R"({"code":"isDirectory","message":"path is a folder","path":")" + dir + R"(/docs"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.options.dump());
        auto r = read(c.path, c.options);
        if (c.outcome.starts_with("text:"))
            EXPECT_EQ(frame_of(r).text, c.outcome.substr(5));
        else
            EXPECT_EQ(error_of(r), c.outcome);
    }

    // Saves: line endings restored, characters replaced when asked, the mode kept.
    write_file(dir + "/doc.txt", "old");
    ::chmod((dir + "/doc.txt").c_str(), 0640);
    auto saved = json_of(save("one\ntwo\n", rel + "/doc.txt", target("utf-8", false, "crlf")));
    EXPECT_EQ(saved["kind"], "saved");
    EXPECT_EQ(saved["stat"]["size"], 10);
    EXPECT_EQ(read_file(dir + "/doc.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(fs::status(dir + "/doc.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    saved =
        json_of(save("a\xE2\x82\xAC"
                     "b",
                     dir + "/latin.txt", target("iso-8859-1", true)));
    EXPECT_EQ(saved["kind"], "saved");
    EXPECT_EQ(read_file(dir + "/latin.txt"), "a?b");
    EXPECT_EQ(
        error_of(save("x", dir + "/docs", target("utf-8"))),
        R"({"code":"isDirectory","message":"path is a folder","path":")" + dir + R"(/docs"})");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"abc.txt", "big", "doc.txt", "docs", "eleven",
                                               "empty", "latin.txt", "ten", "wide.txt"}));
}

// A read or a save given an id ends at its remote_cancel while the server's connection process
// is stopped, long before the server's stall limit; the save leaves the file as it was, and the
// next call gets through on a new connection while the stopped one is still stopped.
TEST_F(RemoteText, CancelledWhileTheServerIsStopped) {
    remote::testing::Sshd sshd;
    ASSERT_TRUE(sshd.start());
    connect(sshd);
    const std::string dir = dir_ + "/site";
    fs::create_directories(dir);
    write_file(dir + "/doc.txt", "good\n");
    const auto cancelled = R"({"code":"cancelled","message":"transfer cancelled"})";
    struct Case {
        const char* name;
        std::function<Outcome()> run;
    };
    const Case cases[] = {
        {"read",
         [&] {
             return call("remote_read_text",
                         {{"siteId", site_id}, {"path", dir + "/doc.txt"}, {"id", "text-1"}});
         }},
        {"save",
         [&] {
             return save("new\n",
                         encode_header(nlohmann::json{{"siteId", site_id},
                                                      {"path", dir + "/doc.txt"},
                                                      {"target", target("utf-8")},
                                                      {"id", "text-1"}}
                                           .dump()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stopped = remote::testing::descendants(sshd.pid);
        ASSERT_FALSE(stopped.empty());
        remote::testing::signal_all(stopped, SIGSTOP);
        auto running = std::async(std::launch::async, c.run);
        // Until the call has registered its id, a cancel is dropped: it is sent again. The
        // server's stall limit is a minute away.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            call("remote_cancel", {{"id", "text-1"}});
        if (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            remote::testing::signal_all(stopped, SIGCONT);
            FAIL() << "the cancel did not end the call";
        }
        auto out = running.get();
        // A read before the next round's stop: through a new connection, the old one still stopped.
        auto after = std::async(std::launch::async, [&] { return read(dir + "/doc.txt"); });
        const bool answered = after.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        remote::testing::signal_all(stopped, SIGCONT);
        EXPECT_EQ(error_of(out), cancelled);
        ASSERT_TRUE(answered);
        EXPECT_EQ(frame_of(after.get()).text, "good\n");
    }
}

}  // namespace
}  // namespace remote_text_test
}  // namespace vl::app
