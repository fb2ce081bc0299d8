// What the desktop host takes from the web process: shared-memory bodies, body streams, the
// shelf of bodies sent ahead of their command, message shapes and split arguments.

#include "app/host/bodies.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

namespace vl::app::host {
namespace host_bodies_test {
namespace {

namespace fs = std::filesystem;

// Feeds the host's readers real descriptors, GIO streams, GVariants and header text, and checks
// both what they take and how they refuse the rest. Bodies come from memfd_with or from files
// opened by the BodyStream fixture, and UniqueFd owns a descriptor until it is moved on. Tables
// pair a bad input with the error code or message it must give. The shelf is told the time on each
// put and take, so expiry is tested without sleeping.
UniqueFd memfd_with(std::string_view bytes, off_t size = -1) {
    UniqueFd fd(::memfd_create("vl-test", MFD_CLOEXEC));
    EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // A size beyond the written bytes adds a hole that takes no memory: three bytes can pose as a
    // terabyte. The default of -1 leaves the size as written.
    if (size >= 0) {
        EXPECT_EQ(::ftruncate(fd.get(), size), 0);
    }
    return fd;
}

TEST(SharedMemoryBody, TakesTheRealSizeWithinTheCap) {
    std::string text(3 << 20, 'x');
    // A zero byte in the middle shows up a reader that treats the body as a C string.
    text[12345] = '\0';
    auto whole = read_memfd(memfd_with(text).get());
    // The write left the descriptor's offset at the end, so the reader must not depend on that
    // offset to find the text. The temporary UniqueFd lives until the full expression ends, which
    // keeps the descriptor open during the read.
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, text);
    auto empty = read_memfd(memfd_with("").get());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");

    struct Case {
        const char* what;
        UniqueFd fd;
        std::size_t cap;
        ErrorCode code;
    };
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    // Holding the write end open matters: with it closed, a read of the empty pipe would return
    // end of file at once instead of blocking.
    UniqueFd pipe_write(pipe_fds[1]);
    Case refused[] = {
        // A sparse terabyte: refused by its size, nothing allocated.
        {"sparse 1 TB", memfd_with("abc", off_t{1} << 40), kMaxBody, ErrorCode::tooLarge},
        {"over a small cap", memfd_with("12345"), 4, ErrorCode::tooLarge},
        // A pipe would block the reader; only shared memory is taken.
        {"a pipe", UniqueFd(pipe_fds[0]), kMaxBody, ErrorCode::invalidInput},
    };
    for (auto& c : refused) {
        auto r = read_memfd(c.fd.get(), c.cap);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
    }
}

class BodyStream : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("vl-body-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A real stream over an open descriptor, as GIO gives one.
    GInputStream* stream_of(const fs::path& path) {
        // Opening a directory read-only succeeds; only the later read fails, which is what the
        // read error case relies on.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // TRUE hands the descriptor to the stream, so dropping the stream's last reference closes
        // it too.
        return g_unix_input_stream_new(fd, TRUE);
    }
    fs::path dir_;
};

TEST_F(BodyStream, ReadsToTheEndAndReportsFailuresAsErrors) {
    const std::string text(9 << 20, 'b');
    std::ofstream(dir_ / "body") << text;

    struct Case {
        const char* what;
        fs::path path;
        std::size_t cap;
        std::optional<std::string> body;  // none: an error is expected
        ErrorCode code = ErrorCode::io;
    };
    // The cap is inclusive: a body of 9 MiB passes with a cap of exactly 9 MiB and is too large
    // with one byte less.
    const Case cases[] = {
        {"whole body", dir_ / "body", kMaxBody, text},
        {"exactly the cap", dir_ / "body", text.size(), text},
        {"one byte over the cap", dir_ / "body", text.size() - 1, std::nullopt,
         ErrorCode::tooLarge},
        // A stream whose read fails (EISDIR) must not pass for an empty body.
        {"read error", dir_, kMaxBody, std::nullopt, ErrorCode::io},
    };
    for (const auto& c : cases) {
        GInputStream* in = stream_of(c.path);
        auto r = read_stream(in, c.cap);
        // Released before the checks, because a failing ASSERT returns from the test and would
        // leak the stream.
        g_object_unref(in);
        if (c.body) {
            ASSERT_TRUE(r) << c.what << ": " << r.error().message;
            EXPECT_EQ(*r, *c.body) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().code, c.code) << c.what;
        }
    }
}

TEST(BodyShelf, BodiesAreTakenOnceAndLetGoWhenNobodyClaimsThem) {
    BodyShelf shelf;
    const auto t0 = BodyShelf::Clock::now();
    auto a = memfd_with("a");
    // The plain number is noted now, as the shelf owns the descriptor after the move.
    const int a_raw = a.get();
    shelf.put("a", std::move(a), t0);
    shelf.put("b", memfd_with("b"), t0 + BodyShelf::kLife / 2);
    auto taken = shelf.take("b", t0 + BodyShelf::kLife / 2);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*read_memfd(taken->get()), "b");
    // Same id and same time as the take before, so it is the taking that removed the body and not
    // its age.
    EXPECT_FALSE(shelf.take("b", t0 + BodyShelf::kLife / 2));
    // "a" was never claimed: gone after its life, and its descriptor closed.
    EXPECT_FALSE(shelf.take("a", t0 + BodyShelf::kLife));
    // F_GETFD fails on a closed descriptor. The check has to come before more memfds are made,
    // since a new one could be given the same number.
    EXPECT_EQ(::fcntl(a_raw, F_GETFD), -1);
    EXPECT_EQ(shelf.size(), 0u);

    // A page that sends and never claims cannot pile them up: the oldest make room.
    for (std::size_t i = 0; i <= BodyShelf::kMaxKept; ++i)
        shelf.put("n" + std::to_string(i), memfd_with("x"), t0 + std::chrono::milliseconds(i));
    // The loop put one body more than the limit, a millisecond apart, so exactly one had to go:
    // n0, the oldest, while n1 stays.
    EXPECT_EQ(shelf.size(), BodyShelf::kMaxKept);
    EXPECT_FALSE(shelf.take("n0", t0 + std::chrono::seconds(1)));
    EXPECT_TRUE(shelf.take("n1", t0 + std::chrono::seconds(1)));
}

TEST(WebProcessMessages, OnlyTheExpectedShapesAreRead) {
    // g_variant_new returns a floating reference. Sinking it makes the test a true owner, so each
    // value needs its own unref later.
    auto own = [](GVariant* v) { return g_variant_ref_sink(v); };
    GVariant* good_call = own(g_variant_new("(sss)", "bootstrap", "{}", "tok"));
    auto call = parse_call_message(good_call);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "bootstrap");
    EXPECT_EQ(call->args, "{}");
    EXPECT_EQ(call->token, "tok");
    g_variant_unref(good_call);

    // The cast is needed: the values pass through variable arguments, and the format letter t
    // reads a 64-bit one.
    GVariant* good_body = own(g_variant_new("(st)", "id1", static_cast<guint64>(5)));
    EXPECT_EQ(parse_body_message(good_body), "id1");
    g_variant_unref(good_body);

    // Wrong by a missing field, a number in place of the token, numbers throughout, no tuple at
    // all, and one string too many for a body message.
    GVariant* mistyped[] = {
        own(g_variant_new("(ss)", "bootstrap", "{}")),
        own(g_variant_new("(ssi)", "bootstrap", "{}", 7)),
        own(g_variant_new("(uuu)", 1u, 2u, 3u)),
        own(g_variant_new_string("bootstrap")),
        own(g_variant_new("(sst)", "a", "b", static_cast<guint64>(1))),
    };
    EXPECT_FALSE(parse_call_message(nullptr));
    EXPECT_FALSE(parse_body_message(nullptr));
    for (GVariant* v : mistyped) {
        EXPECT_FALSE(parse_call_message(v)) << g_variant_get_type_string(v);
        EXPECT_FALSE(parse_body_message(v)) << g_variant_get_type_string(v);
        g_variant_unref(v);
    }
}

TEST(SplitArguments, TheTextArgumentJoinsTheOthers) {
    Call call;
    call.name = "config_write";
    // Percent-decoded, this is {"name":"a.json"}.
    call.headers["x-vl-meta"] = "%7B%22name%22%3A%22a.json%22%7D";
    // The text holds a two-byte letter, a quote, a backslash and a newline, which would break the
    // JSON if it were pasted in without escaping.
    auto joined = with_text_arg(call, "data", "\xC3\xA9\"\\\n");
    ASSERT_TRUE(std::holds_alternative<Call>(joined));
    const auto& args = std::get<Call>(joined).args;
    EXPECT_EQ(args, nlohmann::json({{"name", "a.json"}, {"data", "\xC3\xA9\"\\\n"}}));
    // The header is used up by the join and does not travel on with the call.
    EXPECT_FALSE(std::get<Call>(joined).headers.contains("x-vl-meta"));

    struct Case {
        const char* what;
        std::optional<std::string> meta;
        std::string key, body, message;
    };
    // Decoded, the metas are an array, an object that already has data, and an empty object. In
    // the last row C3 announces a two-byte character, but 28 is no continuation byte.
    const Case refused[] = {
        {"no meta", std::nullopt, "data", "x", "missing x-vl-meta header"},
        {"meta not an object", "%5B%5D", "data", "x", "expected"},
        {"key also in meta", "%7B%22data%22%3A1%7D", "data", "x", "key `data` is given twice"},
        {"body not UTF-8", "%7B%7D", "data", "\xC3\x28", "text is not valid UTF-8"},
    };
    for (const auto& c : refused) {
        Call bad;
        bad.name = "config_write";
        if (c.meta) bad.headers["x-vl-meta"] = *c.meta;
        auto r = with_text_arg(bad, c.key, c.body);
        ASSERT_TRUE(std::holds_alternative<Rejection>(r)) << c.what;
        // Only a part of the text is matched, while the command's name must stand at its very
        // start.
        EXPECT_NE(std::get<Rejection>(r).text.find(c.message), std::string::npos)
            << c.what << ": " << std::get<Rejection>(r).text;
        EXPECT_TRUE(std::get<Rejection>(r).text.starts_with("config_write: ")) << c.what;
    }
}

}  // namespace
}  // namespace host_bodies_test
}  // namespace vl::app::host
