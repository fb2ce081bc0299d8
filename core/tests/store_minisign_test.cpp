// The registry signature check against keys and signatures made by the real minisign program.

#include <gtest/gtest.h>

#include <string>

#include "core/store/minisign.hpp"
#include "core/tests/minisign_keys.hpp"

namespace store_minisign_test {
namespace {

using namespace vl;
using vl::testing::MinisignKeys;

// Gives verify_minisign a key text, an index and a signature file, and checks that it returns the
// trusted comment when the three belong together and a permissionDenied error with an exact
// message when they do not. The keys and one good signature are made once for the suite. The tests
// get their faulty input by editing copies of these texts or by signing again with another key or
// in the legacy form. This message is the answer wherever the key text yields no usable public
// key.
constexpr std::string_view kNoKey =
    "signature: no valid registry public key is set (Settings → Preferences → Plugins → Plugin "
    "Store)";

VlError denied(std::string message) {
    return {ErrorCode::permissionDenied, std::move(message)};
}

// One key pair signs everything; a second one is the stranger.
class StoreMinisign : public ::testing::Test {
  protected:
    // Runs once for the suite. The signature made here is shared, so a test that needs a changed
    // one must edit a copy.
    static void SetUpTestSuite() {
        keys_ = new MinisignKeys();
        right_ = keys_->make_key("right");
        other_ = keys_->make_key("other");
        signature_ = keys_->sign(right_, kIndex, "registry of 2026-12-16");
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    // SetUpTestSuite above may use this already, because the bodies of member functions see the
    // whole class.
    static constexpr std::string_view kIndex = R"({"plugins":[{"id":"json-tools"}]})";
    static inline MinisignKeys* keys_ = nullptr;
    static inline MinisignKeys::Key right_, other_;
    static inline std::string signature_;
};

TEST_F(StoreMinisign, TheRightKeyGivesTheTrustedComment) {
    // The whole public key file is accepted here, and its bare key line in the calls below.
    auto comment = store::verify_minisign(right_.public_file, kIndex, signature_);
    ASSERT_TRUE(comment) << comment.error().message;
    EXPECT_EQ(*comment, "registry of 2026-12-16");

    // "trusted comment: " alone is an empty comment, not a missing one.
    auto empty = store::verify_minisign(right_.key_line(), kIndex,
                                        MinisignKeys::with_trusted_comment(signature_, right_, ""));
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(*empty, "");

    // A byte-order mark before the signature file is skipped.
    EXPECT_TRUE(store::verify_minisign(right_.key_line(), kIndex, "\xEF\xBB\xBF" + signature_));
}

TEST_F(StoreMinisign, ReadsTheLastMeaningfulLineOfTheKeyText) {
    const std::string line = right_.key_line();
    const std::string bom = "\xEF\xBB\xBF";
    // Comment lines and blank lines are passed over from the end, so a key followed by a comment
    // still counts. A damaged last line is not: there is no falling back to the good key above it.
    // Cutting four characters removes one full Base64 group, so the line still decodes, but to 39
    // bytes where a key has 42.
    struct Case {
        std::string key;
        bool verifies;
    } cases[] = {
        {right_.public_file, true},
        {line, true},
        {bom + right_.public_file, true},
        {"  \n" + bom + bom + "untrusted comment: mine\r\n  " + line + "  \r\n\n \t", true},
        // Only the last line counts.
        {other_.key_line() + "\n" + line, true},
        {line + "\n" + line.substr(0, line.size() - 4), false},
        {line + "\nuntrusted comment: trailing", true},
        {"", false},
        {"untrusted comment: only a comment", false},
        {"RWQ" + line.substr(3, 20), false},
        // A secret key line is no public key.
        {vl::testing::text_lines(vl::testing::file_text(right_.secret_path)).at(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto out = store::verify_minisign(c.key, kIndex, signature_);
        if (c.verifies)
            EXPECT_TRUE(out) << out.error().message;
        else
            EXPECT_EQ(out.error(), denied(std::string(kNoKey)));
    }
}

TEST_F(StoreMinisign, RefusesWhatTheKeyDidNotSign) {
    // The last argument asks for the legacy form of signature. One is made with each key, to show
    // below which fault is reported first.
    const std::string legacy_right = keys_->sign(right_, kIndex, "old", true);
    const std::string legacy_other = keys_->sign(other_, kIndex, "old", true);
    const std::string by_other = keys_->sign(other_, kIndex, "registry");
    // Ten characters replace ten others, so the file keeps its layout and the index signature
    // stays good. Only the global signature, which covers the trusted comment, can give the change
    // away.
    std::string comment_changed = signature_;
    comment_changed.replace(comment_changed.find("2026-12-16"), 10, "2027-01-01");
    // The key is compared before the form of the signature: a legacy signature by the other key is
    // reported as signed with another key, and only one by the right key is called legacy.
    struct Case {
        std::string what, index, signature, message;
    } cases[] = {
        {"tampered index", std::string(kIndex) + " ", signature_,
         "signature: the signature does not match index.json"},
        {"changed trusted comment", std::string(kIndex), comment_changed,
         "signature: the signature does not match index.json"},
        {"another key", std::string(kIndex), by_other,
         "signature: index.json was signed with another key"},
        {"another key, legacy", std::string(kIndex), legacy_other,
         "signature: index.json was signed with another key"},
        {"legacy", std::string(kIndex), legacy_right,
         "signature: index.json.minisig is a legacy signature; sign the index with a current "
         "minisign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store::verify_minisign(right_.public_file, c.index, c.signature).error(),
                  denied(c.message));
    }
}

TEST_F(StoreMinisign, ReadsTheSignatureFileItself) {
    // The file has four lines: the untrusted comment, the signature in Base64, the trusted comment
    // and the global signature.
    const auto lines = vl::testing::text_lines(signature_);
    const std::string raw = vl::testing::unbase64(lines[1]);
    // The first two bytes of the decoded signature name its algorithm. They are replaced and the
    // rest is encoded again, so nothing else about the file changes.
    auto with_algorithm = [&](std::string_view algorithm) {
        return lines[0] + "\n" + vl::testing::base64(std::string(algorithm) + raw.substr(2)) +
               "\n" + lines[2] + "\n" + lines[3] + "\n";
    };
    const std::string invalid =
        "signature: index.json.minisig is not a minisign signature (Invalid encoding in minisign "
        "data)";
    // "bad Base64" loses a character of the text, which leaves a length that is no multiple of
    // four. "short signature" loses a byte before encoding, so the text is good Base64 of 73 bytes
    // where 74 are needed. "trusted comment:x" lacks the blank after the colon. An unknown
    // algorithm has its own reason in the message.
    struct Case {
        std::string what, signature, message;
    } cases[] = {
        {"empty", "", invalid},
        {"no global signature", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", invalid},
        {"bad Base64", lines[0] + "\n" + lines[1].substr(1) + "\n" + lines[2] + "\n" + lines[3],
         invalid},
        {"short signature",
         lines[0] + "\n" + vl::testing::base64(raw.substr(1)) + "\n" + lines[2] + "\n" + lines[3],
         invalid},
        {"no trusted comment prefix",
         lines[0] + "\n" + lines[1] + "\ntrusted comment:x\n" + lines[3], invalid},
        {"blanks inside Base64", lines[0] + "\n " + lines[1] + "\n" + lines[2] + "\n" + lines[3],
         invalid},
        {"algorithm", with_algorithm("EC"),
         "signature: index.json.minisig is not a minisign signature (This signature algorithm is "
         "not supported by this implementation)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store::verify_minisign(right_.public_file, kIndex, c.signature).error(),
                  denied(c.message));
    }
    // CR LF line ends read like LF.
    std::string crlf;
    // Rebuilt from the split lines, so only the line ends can differ from the signature that
    // verifies elsewhere.
    for (const auto& l : lines) crlf += l + "\r\n";
    EXPECT_TRUE(store::verify_minisign(right_.public_file, kIndex, crlf));
}

}  // namespace
}  // namespace store_minisign_test
