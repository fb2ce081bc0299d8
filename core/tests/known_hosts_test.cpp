/*
 * Checks the in-memory side of known hosts, with no file involved: how a host and port become an
 * id, and how a parsed list answers check, changes through trust and forget, and turns back into
 * text. Lists are made with KnownHosts::parse from literal text, and most results are compared as
 * whole texts, so a lost comment or a moved line fails as well. Entries are matched by the id that
 * host_id builds.
 */
#include "core/remote/known_hosts.hpp"

#include <gtest/gtest.h>

namespace known_hosts_test {
namespace {

using namespace vl::remote;
using Verdict = HostKeyCheck::Verdict;

const std::string kFp1 = "SHA256:" + std::string(43, 'A');
const std::string kFp2 = "SHA256:" + std::string(43, 'B');
const std::string kHeader = std::string(kKnownHostsHeader) + "\n";

TEST(KnownHosts, HostIds) {
    // The host is trimmed, the no-break space C2 A0 included, and stripped of brackets. One pair
    // is put back if it holds a colon: "[[FE80::A]]" with port 1 gives "[fe80::a]:1". An empty
    // host or port 0 still gives an id.
    const std::tuple<std::string, std::uint16_t, std::string> cases[] = {
        {"Alpha", 22, "alpha:22"},
        {" [::1] ", 22, "[::1]:22"},
        {"fe80::1", 2222, "[fe80::1]:2222"},
        {"[[FE80::A]]", 1, "[fe80::a]:1"},
        {"\xC2\xA0"
         "host\t",
         0, "host:0"},
        {"\xC3\x84RGER", 21, "\xC3\x84rger:21"},  // only ASCII letters are lowered
        {"", 22, ":22"},
    };
    for (const auto& [host, port, id] : cases) EXPECT_EQ(host_id(host, port), id) << host;
}

TEST(KnownHosts, CheckVerdicts) {
    auto list = KnownHosts::parse(
        "# comment\n"
        "ALPHA:22 ssh-ed25519 " +
        kFp1 +
        "\n"
        "beta:22 ssh-rsa " +
        kFp1 +
        "\n"
        "beta:22 ecdsa-sha2-nistp256 " +
        kFp2 +
        "\n"
        "[::1]:22 ssh-ed25519 " +
        kFp2 + " trailing words\n");
    // The second field of want is what was stored before: the bare fingerprint if the key type is
    // known for that host, otherwise type and fingerprint of its first line. For beta with
    // ssh-ed25519 that is the ssh-rsa line, not the ecdsa one. Key types are compared with case,
    // so "SSH-ED25519" counts as another type.
    struct Case {
        RemoteHostKey key;
        HostKeyCheck want;
    };
    const Case cases[] = {
        {{"alpha", 22, "ssh-ed25519", kFp1}, {Verdict::trusted, ""}},  // stored word lowered
        {{"alpha", 22, "ssh-ed25519", kFp2}, {Verdict::changed, kFp1}},
        {{"alpha", 22, "SSH-ED25519", kFp1}, {Verdict::changed, "ssh-ed25519 " + kFp1}},
        {{"alpha", 2222, "ssh-ed25519", kFp1}, {Verdict::unknown, ""}},  // other port
        {{"beta", 22, "ssh-ed25519", kFp1}, {Verdict::changed, "ssh-rsa " + kFp1}},
        {{"beta", 22, "ecdsa-sha2-nistp256", kFp2}, {Verdict::trusted, ""}},
        {{"[::1]", 22, "ssh-ed25519", kFp2}, {Verdict::trusted, ""}},
        {{"gamma", 22, "ssh-ed25519", kFp1}, {Verdict::unknown, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.check(c.key), c.want) << c.key.host << " " << c.key.keyType;
    EXPECT_EQ(KnownHosts{}.check({"h", 1, "x509", kFp1}).verdict, Verdict::unknown);
}

TEST(KnownHosts, TrustReplacesTheSameTypeAndAppends) {
    auto list = KnownHosts::parse("alpha:22 ssh-rsa " + kFp1 + "\n# keep me\nbeta:22 ssh-rsa " +
                                  kFp1 + "\n");
    list.trust({"Alpha", 22, "ssh-ed25519", kFp1});
    // Same id and type as the call before, so kFp2 takes the place of kFp1. The ssh-rsa line of
    // the same host stays.
    list.trust({"Alpha", 22, "ssh-ed25519", kFp2});
    EXPECT_EQ(list.to_text(), kHeader + "alpha:22 ssh-rsa " + kFp1 +
                                  "\n# keep me\nbeta:22 ssh-rsa " + kFp1 +
                                  "\nalpha:22 ssh-ed25519 " + kFp2 + "\n");
    EXPECT_EQ(list.check({"alpha", 22, "ssh-ed25519", kFp2}).verdict, Verdict::trusted);
    EXPECT_EQ(list.check({"alpha", 22, "ssh-rsa", kFp1}).verdict, Verdict::trusted);

    list.trust({"::1", 2022, "x509", kFp1});
    EXPECT_EQ(list.lines.back().raw, "[::1]:2022 x509 " + kFp1);

    // Removes both alpha lines, ssh-rsa and ssh-ed25519, since forget takes no key type.
    EXPECT_TRUE(list.forget("ALPHA", 22));
    EXPECT_EQ(list.to_text(),
              kHeader + "# keep me\nbeta:22 ssh-rsa " + kFp1 + "\n[::1]:2022 x509 " + kFp1 + "\n");
    std::string before = list.to_text();
    EXPECT_FALSE(list.forget("alpha", 22));
    EXPECT_FALSE(list.forget("beta", 23));
    EXPECT_EQ(list.to_text(), before);
}

TEST(KnownHosts, TextRoundTrips) {
    EXPECT_EQ(KnownHosts{}.to_text(), kHeader);
    // Parsing text that already has the header must not lead to a second one.
    EXPECT_EQ(KnownHosts::parse(kHeader).to_text(), kHeader);
    EXPECT_EQ(KnownHosts::parse("").lines.size(), 0u);

    // Lines that are not entries survive unchanged, and no header is added to a file that has
    // the older edition's one.
    const std::string old =
        "# Vantorel trusted servers\n"
        "host key\n"
        "  # note\n"
        "\n"
        "  h:22   ssh-rsa\t" +
        kFp1 + " fourth\n";
    auto list = KnownHosts::parse(old);
    // The blank line counts as a line, otherwise to_text could not give it back.
    ASSERT_EQ(list.lines.size(), 5u);
    EXPECT_EQ(list.lines[1].host, std::nullopt);
    EXPECT_EQ(list.lines[2].host, std::nullopt);
    EXPECT_EQ(list.lines[4].host, "h:22");
    EXPECT_EQ(list.lines[4].fingerprint, kFp1);
    // Fields are split at runs of spaces and tabs, but raw keeps the spacing and the fourth word.
    EXPECT_EQ(list.lines[4].raw, "  h:22   ssh-rsa\t" + kFp1 + " fourth");
    EXPECT_EQ(list.to_text(), old);
    EXPECT_EQ(list.check({"host", 22, "key", ""}).verdict, Verdict::unknown);

    // CRLF line ends are read; a final line without a break is a line.
    auto crlf = KnownHosts::parse("# Fennimar+ mine\r\na:1 t f\r\nlast");
    // Writing uses plain LF and ends the last line too, so "last" gains a break.
    EXPECT_EQ(crlf.to_text(), "# Fennimar+ mine\na:1 t f\nlast\n");
}

}  // namespace
}  // namespace known_hosts_test
