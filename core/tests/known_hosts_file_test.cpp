/*
 * Drives trust_host and forget_host against real files and judges them by what is left on disk:
 * bytes, mode, folders and the returned error. Each test owns a TempDir, so paths that must not
 * exist really are absent at the start. Expected contents are spelled out from kHeader and kFp,
 * while the last test reads the file back through read_known_hosts.
 */
#include "core/remote/known_hosts_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/test_support.hpp"

namespace vl::remote {
namespace known_hosts_file_test {
namespace {

using vl::testing::mode_of;
using vl::testing::read_file;
using vl::testing::TempDir;
using vl::testing::write_file;

const std::string kHeader = std::string(kKnownHostsHeader) + "\n";
// 43 characters is the length of a 32-byte SHA-256 digest in base64 without padding.
const std::string kFp = "SHA256:" + std::string(43, 'A');

// Sets the process's umask for the scope of a test.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    // The umask belongs to the whole process, so it has to go back before later tests create
    // files.
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(KnownHostsFile, FirstTrustCreatesFoldersAndAPrivateFileUnderAnyUmask) {
    TempDir dir;
    const std::string path = dir / "cfg/remote/known_hosts";
    {
        // Mask 0 strips nothing from a requested mode, so the 0600 below has to come from
        // trust_host itself.
        Umask open(0);
        ASSERT_TRUE(trust_host(path, {"Box", 22, "ssh-ed25519", kFp}));
    }
    EXPECT_EQ(read_file(path), kHeader + "box:22 ssh-ed25519 " + kFp + "\n");
    EXPECT_EQ(mode_of(path), 0600u);

    // A file the user opened up keeps its mode when rewritten.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(trust_host(path, {"other", 2222, "x509", kFp}));
    EXPECT_EQ(mode_of(path), 0644u);
    EXPECT_EQ(read_file(path),
              kHeader + "box:22 ssh-ed25519 " + kFp + "\nother:2222 x509 " + kFp + "\n");
}

TEST(KnownHostsFile, ForgetWritesOnlyWhenALineGoes) {
    TempDir dir;
    const std::string missing = dir / "none/known_hosts";
    auto nothing = forget_host(missing, "box", 22);
    ASSERT_TRUE(nothing) << nothing.error().to_json_text();
    // The result has two layers: the outer one says the call succeeded, the inner bool whether a
    // line was removed.
    EXPECT_FALSE(*nothing);
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));

    // A file without the header keeps its bytes while nothing is removed.
    const std::string path = dir / "known_hosts";
    const std::string text = "box:22 ssh-ed25519 " + kFp + "\nbox:22 ssh-rsa " + kFp + "\n";
    write_file(path, text);
    auto other_port = forget_host(path, "box", 2222);
    ASSERT_TRUE(other_port);
    EXPECT_FALSE(*other_port);
    EXPECT_EQ(read_file(path), text);

    // Both box:22 lines go, whatever their key type. This call does write, so the header appears
    // now.
    auto removed = forget_host(path, "BOX", 22);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    EXPECT_EQ(read_file(path), kHeader);
}

TEST(KnownHostsFile, AFileThatCannotBeReadIsLeftAsItIs) {
    TempDir dir;
    const std::string latin = dir / "latin";
    // A lone E9 byte before a colon is not valid UTF-8.
    write_file(latin, "caf\xE9:22 ssh-ed25519 " + kFp + "\n");
    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    for (const std::string& path : {latin, folder}) {
        auto trusted = trust_host(path, {"box", 22, "ssh-ed25519", kFp});
        ASSERT_FALSE(trusted) << path;
        EXPECT_EQ(trusted.error().path, path);
        // The call has to fail here, not report that no line matched.
        auto forgot = forget_host(path, "café", 22);
        ASSERT_FALSE(forgot) << path;
        EXPECT_EQ(forgot.error().path, path);
    }
    EXPECT_EQ(read_file(latin), "caf\xE9:22 ssh-ed25519 " + kFp + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(KnownHostsFile, AFolderThatCannotBeMadeWritesNothing) {
    TempDir dir;
    // A dangling link where the folder should be: the file reads as missing, and the folder
    // cannot be made.
    std::filesystem::create_directory_symlink(dir / "gone/remote", dir / "cfg");
    auto trusted = trust_host(dir / "cfg/known_hosts", {"box", 22, "ssh-ed25519", kFp});
    ASSERT_FALSE(trusted);
    // The error names the folder that could not be made, not the file inside it.
    EXPECT_EQ(trusted.error().path, dir / "cfg");
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(KnownHostsFile, TrustsAtOnceKeepEveryLine) {
    TempDir dir;
    // The folder is missing too, so the threads also compete to create it.
    const std::string path = dir / "remote/known_hosts";
    constexpr int kTrusts = 10;
    std::vector<std::thread> threads;
    // Ints, not bools: vector<bool> packs its elements into shared words, and threads writing
    // neighbouring ones would race.
    std::vector<int> failures(kTrusts, 0);
    for (int i = 0; i < kTrusts; ++i)
        threads.emplace_back([&, i] {
            // Ports 2200 to 2209 differ, so no trust replaces another's line and a lost update
            // shows up as a missing one.
            auto port = static_cast<std::uint16_t>(2200 + i);
            if (!trust_host(path, {"box", port, "ssh-ed25519", kFp})) failures[i] = 1;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(kTrusts, 0));
    auto list = read_known_hosts(path);
    ASSERT_TRUE(list);
    for (int i = 0; i < kTrusts; ++i)
        EXPECT_EQ(
            list->check({"box", static_cast<std::uint16_t>(2200 + i), "ssh-ed25519", kFp}).verdict,
            HostKeyCheck::Verdict::trusted)
            << i;
    EXPECT_EQ(list->lines.size(), 1u + kTrusts);  // and the header
}

}  // namespace
}  // namespace known_hosts_file_test
}  // namespace vl::remote
