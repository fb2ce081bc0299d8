// copy_to_local: the ".part" file, progress, cancel and the finish step, on real files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/test_support.hpp"
#include "remote/local_copy.hpp"

namespace local_copy_test {
namespace {

using namespace vl;
using namespace vl::remote;
namespace fs = std::filesystem;

// A stream over `data` that hands out at most `step` bytes a call.
ChunkReader reader_of(const std::string& data, std::size_t step = kTransferChunk) {
    // The position sits behind a shared pointer so that copies of the returned function go on from
    // the same place, and so that the lambda can advance it without being mutable.
    auto pos = std::make_shared<std::size_t>(0);
    // The text is captured by value, so a reader built from a temporary such as reader_of("")
    // stays valid. Once all bytes are handed out n is 0, which marks the end of the stream.
    return [data, step, pos](std::span<char> buf) -> Result<std::size_t> {
        std::size_t n = std::min({step, buf.size(), data.size() - *pos});
        std::copy_n(data.data() + *pos, n, buf.data());
        *pos += n;
        return n;
    };
}

// Collects the progress calls in order. The callback holds this object's address, so a Reports
// must stay where it was built, and calls is declared first so that it exists before the callback
// can run.
struct Reports {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
    Progress progress;
    Reports()
        : progress(nullptr, [this](std::uint64_t d, std::optional<std::uint64_t> t) {
              calls.emplace_back(d, t);
          }) {}
};

TEST(CopyToLocal, ReplacesTheFileAndReportsTheEnd) {
    vl::testing::TempDir dir;
    std::string local = dir / "out.bin";
    vl::testing::write_file(local, "old");
    // 600 KiB is more than two steps of 256 KiB and not a multiple of it: the first report must
    // come at 262144 bytes, and the last one must still reach the full 614400. The single 'y'
    // keeps the content from being the same at every offset.
    std::string data(600 * 1024, 'x');
    data[12345] = 'y';
    Reports r;
    bool finished = false;
    // The fields are, in order, the reader, the finish step, the expected total, the progress sink
    // and the cancel flag. The finish step looks at the local file while it runs, which proves
    // that the replacement comes after it.
    LocalCopy copy{reader_of(data),
                   [&]() -> Status {
                       finished = true;
                       EXPECT_EQ(vl::testing::read_file(local), "old");  // not yet replaced
                       return {};
                   },
                   data.size(), &r.progress, nullptr};
    auto done = copy_to_local(local, copy);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(*done, data.size());
    EXPECT_TRUE(finished);
    EXPECT_EQ(vl::testing::read_file(local), data);
    EXPECT_FALSE(std::filesystem::exists(local + ".part"));
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.front().first, 256u * 1024);
    // The final report has to carry the total as well, so that a display ends at exactly 100
    // percent.
    EXPECT_EQ(r.calls.back(), std::make_pair(std::uint64_t(data.size()),
                                             std::optional<std::uint64_t>(data.size())));
}

TEST(CopyToLocal, EmptyStreamMakesAnEmptyFileAndOneReport) {
    vl::testing::TempDir dir;
    Reports r;
    // An empty finish function is allowed and counts as nothing to do. With no bytes to copy, one
    // report of 0 out of 0 is still made, so a listener learns that the transfer ended.
    auto done = copy_to_local(dir / "e", LocalCopy{reader_of(""), {}, 0, &r.progress, nullptr});
    ASSERT_TRUE(done);
    EXPECT_EQ(vl::testing::read_file(dir / "e"), "");
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], std::make_pair(std::uint64_t(0), std::optional<std::uint64_t>(0)));
}

// Every way a download can stop short leaves the previous file byte for byte and no ".part".
TEST(CopyToLocal, FailuresLeaveTheOldFile) {
    const std::string data(700 * 1024, 'n');
    // Each case builds its copy from a flag that the loop owns, since only the cancel case uses it
    // and every run needs a new one.
    struct Case {
        const char* name;
        std::function<LocalCopy(std::atomic<bool>&)> make;
        ErrorCode code;
        std::string message;
    };
    const Case cases[] = {
        {"cancel after the first chunk",
         [&](std::atomic<bool>& flag) {
             auto inner = reader_of(data);
             int calls = 0;
             return LocalCopy{[inner, &flag, calls](std::span<char> b) mutable {
                                  // The flag goes up during the second read, after one chunk was
                                  // already delivered. That read still returns its bytes, so the
                                  // copy has to notice the flag itself instead of relying on the
                                  // reader to fail.
                                  if (++calls == 2) flag = true;
                                  return inner(b);
                              },
                              {},
                              std::nullopt,
                              nullptr,
                              &flag};
         },
         ErrorCode::cancelled, "transfer cancelled"},
        {"read error",
         [&](std::atomic<bool>&) {
             auto inner = reader_of(data);
             int calls = 0;
             return LocalCopy{[inner, calls](std::span<char> b) mutable -> Result<std::size_t> {
                                  // Two reads succeed first, so there is partial data to clean up
                                  // when the third one fails.
                                  if (++calls == 3) return fail(ErrorCode::io, "boom", "/r");
                                  return inner(b);
                              },
                              {},
                              std::nullopt,
                              nullptr,
                              nullptr};
         },
         ErrorCode::io, "boom"},
        {"finish fails",
         [&](std::atomic<bool>&) {
             // Here the stream itself ends normally and only the finish step fails, as when a
             // server reports an aborted transfer after its last byte. A full set of bytes is
             // therefore not enough to replace the old file.
             return LocalCopy{
                 reader_of(data),
                 []() -> Status { return fail(ErrorCode::io, "451 transfer aborted", "/r"); },
                 std::nullopt, nullptr, nullptr};
         },
         ErrorCode::io, "451 transfer aborted"},
    };
    for (const auto& c : cases) {
        vl::testing::TempDir dir;
        std::string local = dir / "keep.txt";
        vl::testing::write_file(local, "previous content\n");
        // A new flag and a new folder for each case keep the cancel of the first one from stopping
        // the others.
        std::atomic<bool> flag{false};
        auto done = copy_to_local(local, c.make(flag));
        ASSERT_FALSE(done) << c.name;
        // The reader's or finish step's own code and message must come through unchanged, and not
        // be replaced by a general copy error.
        EXPECT_EQ(done.error().code, c.code) << c.name;
        EXPECT_EQ(done.error().message, c.message) << c.name;
        EXPECT_EQ(vl::testing::read_file(local), "previous content\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(local + ".part")) << c.name;
    }
}

// Whatever already holds the name "<local>.part" is never written or followed: a link planted
// there towards another file is removed and the file it points to stays as it was; the user's
// own file is left alone and the download takes a part file of its own. The local file ends up
// a regular file with the downloaded bytes.
TEST(CopyToLocal, ANameAlreadyTakenIsNeverWritten) {
    const std::string data(300 * 1024, 'd');
    // Each call returns a new reader with its own counter, so every case gets one good read before
    // the error.
    const auto failing = [&] {
        auto inner = reader_of(data);
        int calls = 0;
        return [inner, calls](std::span<char> b) mutable -> Result<std::size_t> {
            if (++calls == 2) return fail(ErrorCode::io, "boom", "/r");
            return inner(b);
        };
    };
    struct Case {
        const char* name;
        bool planted_link;  // else the user's own file
        bool fails;
    };
    // Both kinds of occupied name are tried with a good and with a failing download, because the
    // clean-up after an error is a separate path that could also touch the wrong file.
    for (const Case c :
         {Case{"planted link, success", true, false}, Case{"planted link, failure", true, true},
          Case{"user's file, success", false, false}, Case{"user's file, failure", false, true}}) {
        vl::testing::TempDir dir;
        const std::string local = dir / "t.txt", outside = dir / "outside.txt";
        vl::testing::write_file(outside, "outside\n");
        vl::testing::write_file(local, "previous\n");
        if (c.planted_link)
            fs::create_symlink(outside, local + ".part");
        else
            vl::testing::write_file(local + ".part", "the user's own notes\n");

        LocalCopy copy{
            c.fails ? ChunkReader(failing()) : reader_of(data), {}, data.size(), nullptr, nullptr};
        auto done = copy_to_local(local, copy);
        EXPECT_EQ(done.has_value(), !c.fails) << c.name;
        EXPECT_EQ(vl::testing::read_file(outside), "outside\n") << c.name;
        // If the planted link itself had been renamed onto the local name, reading it could still
        // give the right bytes, so the file type is checked as well.
        EXPECT_FALSE(fs::is_symlink(local)) << c.name;
        // The comparison is done inside EXPECT_TRUE so that a mismatch does not print 300 KiB of
        // data.
        EXPECT_TRUE(vl::testing::read_file(local) == (c.fails ? "previous\n" : data)) << c.name;
        if (!c.planted_link) {
            EXPECT_EQ(vl::testing::read_file(local + ".part"), "the user's own notes\n") << c.name;
        }
        // Nothing of the download's own is left beside them.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename());
        // A directory iterator gives names in no fixed order, so they are sorted before the
        // comparison. "t.txt.part" sorts after "t.txt", which is why it can simply be appended to
        // the expected list.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"outside.txt", "t.txt"};
        if (!c.planted_link) expected.push_back("t.txt.part");
        EXPECT_EQ(names, expected) << c.name;
    }
}

// The parent folders are not created for the caller. The error names the ".part" path because that
// is the file the copy tries to create, not the final one.
TEST(CopyToLocal, MissingFolderNamesThePartFile) {
    vl::testing::TempDir dir;
    std::string local = dir / "no/such/out";
    auto done = copy_to_local(local, LocalCopy{reader_of("abc"), {}, 3, nullptr, nullptr});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, ErrorCode::notFound);
    EXPECT_EQ(done.error().path, local + ".part");
}

}  // namespace
}  // namespace local_copy_test
