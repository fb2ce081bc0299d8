// A package's bytes against the SHA-256 the registry lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/store/checksum.hpp"

namespace store_checksum_test {
namespace {

using namespace vl;

// SHA-256 of "package".
const std::string kDigest = "bc4a71180870f7945155fbb02f4b0a2e3faa2a62d6d31b7039013055ed19869a";

// Holds verify_sha256 to the digest of one short text. Letter case and surrounding whitespace,
// Unicode spaces included, make no difference, while the refusals tell text that is no checksum
// from a well-formed digest that does not match.
std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so the char passes through unsigned
    // char.
    std::ranges::transform(s, s.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return s;
}

VlError checksum_error(const std::string& detail) {
    return {ErrorCode::invalidInput, "checksum: " + detail};
}

TEST(StoreChecksum, TakesOnlyTheListedDigest) {
    EXPECT_TRUE(store::verify_sha256("package", kDigest));
    EXPECT_TRUE(store::verify_sha256("package", " \t" + upper(kDigest) + "\n "));
    EXPECT_TRUE(store::verify_sha256("package", "\u00A0" + kDigest + "\u3000"));

    // Each detail quotes the checksum trimmed and in lower case: "  G..." is reported as "g...".
    // The case with a space in the middle still has 64 characters, so it is refused for its
    // content and not its length.
    struct Case {
        std::string checksum, detail;
    } cases[] = {
        {kDigest.substr(1), "\"" + kDigest.substr(1) + "\" is not a SHA-256 checksum"},
        {kDigest + "0", "\"" + kDigest + "0\" is not a SHA-256 checksum"},
        {"  G" + upper(kDigest.substr(1)),
         "\"g" + kDigest.substr(1) + "\" is not a SHA-256 checksum"},
        {kDigest.substr(0, 32) + " " + kDigest.substr(33),
         "\"" + kDigest.substr(0, 32) + " " + kDigest.substr(33) + "\" is not a SHA-256 checksum"},
        {std::string(64, '0'),
         "the package's SHA-256 is " + kDigest + ", but " + std::string(64, '0') + " was expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checksum);
        EXPECT_EQ(store::verify_sha256("package", c.checksum).error(), checksum_error(c.detail));
    }
    // One byte more is another package.
    EXPECT_FALSE(store::verify_sha256("package ", kDigest));
}

}  // namespace
}  // namespace store_checksum_test
