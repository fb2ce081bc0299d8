// vlremote end to end, as a developer runs it from a shell.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/tests/test_support.hpp"

namespace vlremote_test {
namespace {

// `status` is the exit code, or -1 when the command did not exit normally.
struct Run {
    int status;
    std::string out;  // standard output and standard error together
};

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so each quote
// closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. Empty text
// gives '', still an argument.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `args` reaches the shell as it stands, so callers quote whatever needs it. `input` goes through
// printf %s, which leaves percent signs and backslashes alone. The shell reports the status of the
// last command in a pipe, here vlremote's.
Run vlremote(const std::string& args, const std::string& input = {}) {
    const char* bin = std::getenv("VL_BUILD_BIN");
    std::string cmd = "printf %s " + quote(input) + " | " + (bin ? bin : "build/bin") +
                      "/vlremote " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    Run r{-1, {}};
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    // pclose gives a wait status, not the exit code, so the code has to be taken out with the
    // macros.
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(Vlremote, PathsPermissionsAndTimes) {
    // In rwsr-sr-t the s, s and t add 4 + 2 + 1 = 7 in front of 755. 2640 has setgid without group
    // execute, hence the capital S. A t in the owner's place is refused. The number 255 names the
    // temporary file in hex, ff. Surplus ".." steps stop at the root.
    const std::pair<std::string, std::string> cases[] = {
        {"path normalize 'a/../../b'", "\"/b\"\n"},
        {"path join /a '/x/../y'", "\"/y\"\n"},
        {"path parent /", "null\n"},
        {"path parent 'a/b/'", "\"/a\"\n"},
        {"path temp-sibling /docs/readme.md 255", "\"/docs/.readme.md.vl-ff.tmp\"\n"},
        {"perms rwsr-sr-t", "{\"mode\":\"7755\",\"text\":\"rwsr-sr-t\"}\n"},
        {"perms drwxr-xr-x", "{\"mode\":\"755\",\"text\":\"rwxr-xr-x\"}\n"},
        {"perms 2640", "{\"mode\":\"2640\",\"text\":\"rw-r-S---\"}\n"},
        {"perms rwtr-xr-x", "null\n"},
        {"mdtm 20240301120000.5", "1709294400500.0\n"},
        {"mdtm 2024", "null\n"},
    };
    // Text that cannot be read prints null and still ends with 0, so the status is the same for
    // every case.
    for (const auto& [args, out] : cases) {
        auto r = vlremote(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, out) << args;
    }
    // An unknown subcommand ends with 2, a bad value for a known one with 1 and an error in JSON.
    EXPECT_EQ(vlremote("path frobnicate x").status, 2);
    auto bad = vlremote("path temp-sibling /a x");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "{\"code\":\"invalidInput\",\"message\":\"not a number: x\"}\n");
}

TEST(Vlremote, KnownHostsFile) {
    vl::testing::TempDir dir;
    std::string file = quote(dir / "known_hosts");
    // A SHA-256 digest has 256 bits, which take 43 base64 characters without padding.
    const std::string fp = "SHA256:" + std::string(43, 'Q');
    std::string key = quote(
        R"({"host":"Box.example","port":22,"keyType":"ssh-ed25519","fingerprint":")" + fp + "\"}");

    // Nothing has created the file yet: a missing one counts as holding no servers.
    auto r = vlremote("known-hosts check " + file + " " + key);
    EXPECT_EQ(r.out, "{\"check\":\"unknown\",\"known\":null}\n");
    r = vlremote("known-hosts trust " + file + " " + key);
    EXPECT_EQ(r.out, "{\"check\":\"trusted\",\"known\":null}\n");
    // The host was given as Box.example and is stored in lower case.
    EXPECT_EQ(vl::testing::read_file(dir / "known_hosts"),
              "# Fennimar+ trusted servers: host:port key-type fingerprint\n"
              "box.example:22 ssh-ed25519 " +
                  fp + "\n");
    EXPECT_EQ(vl::testing::mode_of(dir / "known_hosts"), 0600u);

    // Same server in lower case, but another key type and fingerprint: this must come out as
    // changed, not unknown, and name the key on file.
    std::string other =
        quote(R"({"host":"box.example","port":22,"keyType":"ssh-rsa","fingerprint":"SHA256:x"})");
    r = vlremote("known-hosts check " + file + " " + other);
    EXPECT_EQ(r.out, "{\"check\":\"changed\",\"known\":\"ssh-ed25519 " + fp + "\"}\n");

    // `other` does not match the stored key, yet the entry goes: forget looks at the host and port
    // only.
    r = vlremote("known-hosts forget " + file + " " + other);
    EXPECT_EQ(r.out, "{\"removed\":true}\n");
    EXPECT_EQ(vl::testing::read_file(dir / "known_hosts"),
              "# Fennimar+ trusted servers: host:port key-type fingerprint\n");
    r = vlremote("known-hosts forget " + file + " " + other);
    EXPECT_EQ(r.out, "{\"removed\":false}\n");

    r = vlremote("known-hosts trust " + file + " " + quote(R"({"host":"h","port":22})"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"code\":\"invalidInput\",\"message\":\"missing key `keyType`\"}\n");
    // A repeated key is refused, so neither value silently wins.
    r = vlremote("known-hosts check " + file + " " + quote(R"({"host":"h","host":"i"})"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"code\":\"invalidInput\",\"message\":\"key `host` is given twice\"}\n");
}

TEST(Vlremote, ListingLinesFromStandardInput) {
    // Each input line gives one output line in the same order. The name ../etc would lead out of
    // /pub, so its line prints "rejected" while the run still succeeds. With no size fact the size
    // is 0.
    auto r = vlremote("listing mlsd /pub",
                      "type=dir;modify=20240301120000; docs\r\ntype=file; ../etc\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\"name\":\"docs\",\"path\":\"/pub/docs\",\"kind\":\"dir\",\"size\":0,"
              "\"mtimeMs\":1709294400000.0,\"permissions\":null,\"mode\":null,"
              "\"linkTarget\":null,\"targetIsDir\":false}\n\"rejected\"\n");
    // Names that are not UTF-8 print as JSON text with U+F700 + byte for each odd byte.
    r = vlremote("listing mlsd /", "type=file;size=1; bad\xFF.txt\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        "{\"name\":\"bad\xEF\x9F\xBF.txt\",\"path\":\"/bad\xEF\x9F\xBF.txt\",\"kind\":\"file\","
        "\"size\":1,\"mtimeMs\":null,\"permissions\":null,\"mode\":null,"
        "\"linkTarget\":null,\"targetIsDir\":false}\n");
    // The folder comes as text and the name as a raw byte: 0xFE becomes U+F7FE, printed as EF 9F
    // BE. The link target ends in 0xC3, a lead byte with nothing after it.
    r = vlremote("listing list " + quote("/h\xEF\x9F\xBFme"),
                 "lrwxrwxrwx 1 0 0 4 Mar  1  2024 b\xFE -> t\xC3\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"name\":\"b\xEF\x9F\xBE\",\"path\":\"/h\xEF\x9F\xBFme/b\xEF\x9F\xBE\""),
              std::string::npos)
        << r.out;
    // The printed text and the raw bytes name the same path.
    EXPECT_EQ(vlremote("path join " + quote("/h\xEF\x9F\xBFme") + " " + quote("b\xFE")).out,
              "\"/h\xEF\x9F\xBFme/b\xEF\x9F\xBE\"\n");
    EXPECT_EQ(vlremote("path parent " + quote("/a\xFF/b")).out, "\"/a\xEF\x9F\xBF\"\n");

    // The "total" line is no entry and is rejected. Here `mode` is a decimal number, 511 for octal
    // 777, unlike the octal text that perms prints.
    r = vlremote("listing list /", "total 4\nlrwxrwxrwx 1 0 0 4 Mar  1  2024 l -> next\n");
    EXPECT_EQ(r.out,
              "\"rejected\"\n{\"name\":\"l\",\"path\":\"/l\",\"kind\":\"symlink\",\"size\":4,"
              "\"mtimeMs\":1709251200000.0,\"permissions\":\"rwxrwxrwx\",\"mode\":511,"
              "\"linkTarget\":\"next\",\"targetIsDir\":false}\n");
}

}  // namespace
}  // namespace vlremote_test
