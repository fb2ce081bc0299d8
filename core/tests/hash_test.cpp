/*
 * Checks digests of files and byte strings against the coreutils programs and fixed values, and
 * the run-time library loading and progress throttling that go with them. The file tests share a
 * fixture that gives each a fresh directory; they hash through hash_file for one path or
 * hash_files for a list, where a bad path fails its own entry but a cancel fails the whole call.
 * The remaining tests need no files: they race the first digest, bind symbols from present and
 * absent libraries, and feed the throttle made-up times.
 */
#include "core/hash.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/system_library.hpp"

namespace hash_test {
namespace {

using namespace vl;
using namespace vl::hash;

// Returns the first word the command prints: md5sum prints the digest, blanks and the path, and
// the cut at the first space keeps the digest. Output without a space comes back whole, since find
// then gives npos. The command goes through the shell, so paths in it must need no quoting.
std::string run(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out.substr(0, out.find(' '));
}

class Hashing : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal. The result points into it and is copied to dir_ before the array
        // goes.
        char tmpl[] = "/tmp/vl-hash-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(Hashing, DigestsMatchCoreutils) {
    std::string big = dir_ + "/big.bin";
    {
        std::ofstream f(big, std::ios::binary);
        // The 17 bytes past 3 MiB make the last read a short one. The i >> 9 term changes the
        // pattern every 512 bytes, so a block read twice or out of order alters the digest.
        for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
            f.put(static_cast<char>((i * 131) ^ (i >> 9)));
    }
    std::string empty = dir_ + "/empty";
    std::ofstream(empty).close();
    std::atomic<bool> cancel{false};
    for (const auto& path : {big, empty}) {
        struct Tool {
            HashAlgorithm algo;
            const char* tool;
        };
        for (auto [algo, tool] :
             {Tool{HashAlgorithm::md5, "md5sum"}, Tool{HashAlgorithm::sha1, "sha1sum"},
              Tool{HashAlgorithm::sha256, "sha256sum"}, Tool{HashAlgorithm::sha512, "sha512sum"}}) {
            auto h = hash_file(path, algo, cancel, {});
            ASSERT_TRUE(h);
            EXPECT_EQ(*h, run(std::string(tool) + " " + path)) << tool << " " << path;
        }
    }
}

TEST_F(Hashing, PerFileErrorsProgressAndCancel) {
    std::string ok = dir_ + "/ok";
    std::ofstream(ok) << std::string(3 << 20, 'x');
    std::string empty = dir_ + "/empty";
    std::ofstream(empty).close();
    std::atomic<bool> cancel{false};
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> events;
    // Results keep the order of the input, one per path, and the two bad paths in the middle must
    // not stop the empty file after them from being hashed.
    auto r = hash_files({ok, dir_ + "/missing", dir_, empty}, HashAlgorithm::md5, cancel,
                        [&](std::uint32_t i, const std::string&, std::uint64_t done,
                            std::uint64_t total) { events.emplace_back(i, done, total); });
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 4u);
    EXPECT_TRUE((*r)[0].hash);
    EXPECT_EQ((*r)[1].error->code, ErrorCode::notFound);
    EXPECT_EQ((*r)[1].error->path, dir_ + "/missing");
    EXPECT_EQ(*(*r)[2].error, VlError(ErrorCode::isDirectory, "is a directory", dir_));
    EXPECT_EQ((*r)[3].hash, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ((*r)[3].to_json().dump(),
              R"({"hash":"d41d8cd98f00b204e9800998ecf8427e","path":")" + empty + "\"}");
    // One event per MiB of the first file; none for the empty one.
    ASSERT_EQ(events.size(), 3u);
    // The last event has done equal to total, both 3145728, and still carries index 0.
    EXPECT_EQ(events.back(), std::make_tuple(0u, std::uint64_t(3 << 20), std::uint64_t(3 << 20)));

    // With the flag already up, even a readable file gives an error for the whole call, not an
    // entry with an error in it.
    cancel = true;
    auto c = hash_files({ok}, HashAlgorithm::sha256, cancel, {});
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), VlError(ErrorCode::cancelled, "hashing cancelled"));

    // Cancel during a file: stops within one read.
    std::atomic<bool> mid{false};
    auto m = hash_files(
        {ok}, HashAlgorithm::sha256, mid,
        [&](std::uint32_t, const std::string&, std::uint64_t, std::uint64_t) { mid = true; });
    // The callback raised the flag at its first event, 1 MiB into a 3 MiB file, so the cancel
    // lands with data still unread.
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().code, ErrorCode::cancelled);
}

// The digest library is opened by the first digest; each test runs in a process of its own, so
// here several threads make that first call at once and must all get the same right answers.
TEST(HashFirstUse, ThreadsStartingAtOnceAllGetTheDigest) {
    constexpr int kThreads = 8;
    // Each thread writes its own preallocated slot, so no lock is needed, and the slots are read
    // after the joins. A slot nobody filled would show "not run".
    std::vector<Result<std::string>> got(kThreads, fail(ErrorCode::internal, "not run"));
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Counts down, then spins until all eight have done so; otherwise the early threads
            // could finish the first call before the last one starts.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            got[i] = hash_bytes(i % 2 ? HashAlgorithm::sha256 : HashAlgorithm::md5, "abc");
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(got[i]) << got[i].error().message;
        EXPECT_EQ(*got[i], i % 2
                               ? "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                               : "900150983cd24fb0d6963f7d28e17f72");
    }
    EXPECT_EQ(*hash_bytes(HashAlgorithm::sha1, ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hash_bytes(HashAlgorithm::sha512, "abc")->substr(0, 16), "ddaf35a193617aba");
}

TEST(SystemLibrary, AMissingLibraryOrSymbolIsReportedNotCalled) {
    SystemLibrary missing("libvl-no-such-library.so.1");
    int (*fn)(int) = nullptr;
    // Binding on a library that did not load leaves the pointer null, and status still gives the
    // load error.
    missing.bind("abs", fn);
    EXPECT_EQ(fn, nullptr);
    ASSERT_FALSE(missing.status());
    EXPECT_THAT(missing.status().error().message,
                ::testing::StartsWith("cannot load libvl-no-such-library.so.1: "));

    SystemLibrary libc("libc.so.6");
    libc.bind("abs", fn);
    ASSERT_TRUE(libc.status());
    EXPECT_EQ(fn(-4), 4);
    void (*absent)() = nullptr;
    libc.bind("vl_no_such_symbol", absent);
    EXPECT_EQ(absent, nullptr);
    // The status was good after abs; one failed bind turns it bad, so a single check after the
    // last bind covers them all.
    ASSERT_FALSE(libc.status());
    EXPECT_THAT(libc.status().error().message, ::testing::HasSubstr("vl_no_such_symbol"));
}

TEST(HashProgressThrottle, FirstAndFinalAlwaysOthersEvery100ms) {
    ProgressThrottle t;
    // Times are passed in, so the test needs no sleeping.
    auto t0 = ProgressThrottle::Clock::time_point{} + std::chrono::seconds(1);
    EXPECT_TRUE(t.should_send(1, 10, t0));
    EXPECT_FALSE(t.should_send(2, 10, t0 + std::chrono::milliseconds(50)));
    // The final event goes out after 60 ms and restarts the interval. So 150 ms, 90 after it, is
    // held back, though it is 150 after the first, and 161 ms, 101 after it, is sent.
    EXPECT_TRUE(t.should_send(10, 10, t0 + std::chrono::milliseconds(60)));
    EXPECT_FALSE(t.should_send(3, 10, t0 + std::chrono::milliseconds(150)));
    EXPECT_TRUE(t.should_send(4, 10, t0 + std::chrono::milliseconds(161)));
    EXPECT_FALSE(algorithm_from_name("sha384"));
    // The first byte checks that a leading zero is kept, the second that a byte above 0x7F is not
    // sign-extended.
    EXPECT_EQ(to_hex("\x01\xAB"), "01ab");
}

}  // namespace
}  // namespace hash_test
