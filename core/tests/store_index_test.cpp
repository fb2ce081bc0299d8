// What the store makes of a downloaded registry index and its signature download.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/index.hpp"
#include "core/tests/minisign_keys.hpp"

namespace store_index_test {
namespace {

using namespace vl;
using vl::testing::MinisignKeys;

// Checks how accept_index turns a downloaded index, the result of its signature download, a public
// key and two flags into an accepted index or an error, and how registry_index_json writes the
// accepted one out. The fixture makes one key and one signature for its tests, which then vary the
// signature, the key, the flags or the text around that good set. The two route tests need no key:
// they check which lists of addresses count as tamper proof and how the signature's address is
// formed from the index's.
constexpr std::string_view kIndex = R"({"plugins":[],"name":"Überall"})";
constexpr std::string_view kNoKey =
    "signature: no valid registry public key is set (Settings → Preferences → Plugins → Plugin "
    "Store)";

class StoreIndex : public ::testing::Test {
  protected:
    // Runs once for the suite, so the key is made and the index signed a single time. The maker
    // must exist before the key, and the key before the signature.
    static void SetUpTestSuite() {
        keys_ = new MinisignKeys();
        key_ = keys_->make_key("registry");
        signature_ = keys_->sign(key_, kIndex, "v1");
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite. The tests share
    // the key and signature below and only read them.
    static inline MinisignKeys* keys_ = nullptr;
    static inline MinisignKeys::Key key_;
    static inline std::string signature_;
};

TEST_F(StoreIndex, ASignedIndexComesWithItsTrustedComment) {
    // With a good signature neither flag matters: all four combinations must give the same signed
    // result without a warning.
    for (bool allow_unsigned : {false, true}) {
        for (bool tamper_proof : {false, true}) {
            auto index = store::accept_index(kIndex, signature_, key_.public_file, allow_unsigned,
                                             tamper_proof);
            ASSERT_TRUE(index) << index.error().message;
            // The index travels as a JSON string, so its own quotes come out escaped while the "Ü"
            // stays as it is.
            EXPECT_EQ(store::registry_index_json(*index),
                      R"({"text":"{\"plugins\":[],\"name\":\"Überall\"}","signed":true,)"
                      R"("warning":null,"trustedComment":"v1"})");
        }
    }
}

TEST_F(StoreIndex, ASignatureFaultIsAWarningOnlyWhereUnsignedIsAllowedAndTheRouteIsSafe) {
    // Neither the notFound code nor the path given last may reach the caller: the refusal is
    // compared with a permissionDenied error built from a message alone, which quotes only this
    // error's text.
    const VlError not_found(ErrorCode::notFound,
                            "download: https://r.example/index.json.minisig answered 404 Not Found",
                            "/kept/path");
    // The "cut short" case searches from the end because the first line, "untrusted comment",
    // holds the same words. The last match starts the third line, so two lines of the signature
    // file are left.
    struct Case {
        std::string what;
        Result<std::string_view> signature;
        std::string public_key;
        std::string message;
    } cases[] = {
        {"no key", signature_, "", std::string(kNoKey)},
        {"download failed", fail(not_found), key_.public_file,
         "signature: index.json.minisig could not be downloaded: download: "
         "https://r.example/index.json.minisig answered 404 Not Found"},
        {"not text", std::string_view("\xff\xfe"), key_.public_file,
         "signature: index.json.minisig is not text"},
        {"cut short", std::string_view(signature_).substr(0, signature_.rfind("trusted comment")),
         key_.public_file,
         "signature: index.json.minisig is not a minisign signature (Invalid encoding in minisign "
         "data)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One message serves both outcomes: it is the error text where the index is refused and
        // the warning where it is let through.
        const VlError refusal(ErrorCode::permissionDenied, c.message);
        EXPECT_EQ(store::accept_index(kIndex, c.signature, c.public_key, false, true).error(),
                  refusal);
        // Fetched over a route anyone could have swapped it on: refused even where allowed.
        EXPECT_EQ(store::accept_index(kIndex, c.signature, c.public_key, true, false).error(),
                  refusal);
        // Only with both flags set does a signature fault let the index through, and then as
        // unsigned, with its text unchanged.
        auto index = store::accept_index(kIndex, c.signature, c.public_key, true, true);
        ASSERT_TRUE(index) << index.error().message;
        EXPECT_FALSE(index->is_signed);
        EXPECT_EQ(index->warning, c.message);
        EXPECT_EQ(index->trusted_comment, std::nullopt);
        EXPECT_EQ(index->text, kIndex);
    }
    auto index = store::accept_index(kIndex, signature_, "", true, true);
    ASSERT_TRUE(index);
    EXPECT_EQ(store::registry_index_json(*index),
              R"({"text":"{\"plugins\":[],\"name\":\"Überall\"}","signed":false,"warning":")" +
                  std::string(kNoKey) + R"(","trustedComment":null})");
}

TEST_F(StoreIndex, TheIndexMustBeUtf8EvenWhenUnsigned) {
    // The byte C3 opens a two-byte sequence but a quote follows it. The signature was also made
    // for another text, so getting invalidInput instead of a signature error shows that the
    // encoding is judged first.
    for (bool allow_unsigned : {false, true})
        EXPECT_EQ(store::accept_index("{\"a\":\"\xc3\"}", signature_, key_.public_file,
                                      allow_unsigned, true)
                      .error(),
                  VlError(ErrorCode::invalidInput, "package: index.json is not UTF-8 text"));
}

TEST(StoreIndexRoute, OnlyHttpsOrThisMachineCarriesAnUnsignedIndex) {
    struct Case {
        std::vector<std::string> urls;
        bool tamper_proof;
    } cases[] = {
        {{"https://registry.example/index.json"}, true},
        {{"HTTPS://registry.example/index.json"}, true},
        {{"http://127.0.0.1:8080/index.json"}, true},
        {{"http://127.10.20.30/index.json"}, true},
        {{"http://localhost:3000/index.json"}, true},
        {{"http://LOCALHOST/index.json"}, true},
        {{"http://[::1]:8080/index.json"}, true},
        {{"http://127.0.0.1/a", "https://cdn.example/b", "http://localhost/c"}, true},
        {{"http://registry.example/index.json"}, false},
        {{"https://registry.example/a", "http://registry.example/b"}, false},
        {{"http://127.0.0.1/a", "http://10.0.0.2/b"}, false},
        {{"http://127.0.0.1.evil.example/index.json"}, false},
        {{"http://localhost.evil.example/index.json"}, false},
        {{"http://128.0.0.1/index.json"}, false},
        {{"http://127.0.0.256/index.json"}, false},
        {{"http://127.1/index.json"}, false},
        {{"http://[::2]/index.json"}, false},
        {{"http://user@127.0.0.1/index.json"}, false},
        {{"http://0177.0.0.1/index.json"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.urls));
        EXPECT_EQ(store::tamper_proof_route(c.urls), c.tamper_proof);
    }
}

TEST(StoreIndexRoute, TheSignatureFollowsTheIndexUrlQueryAndAll) {
    EXPECT_EQ(store::signature_url("https://r.example/index.json"),
              "https://r.example/index.json.minisig");
    // The suffix goes after the whole address, not after the path: "?v=2" becomes "?v=2.minisig".
    EXPECT_EQ(store::signature_url("https://r.example/index.json?v=2"),
              "https://r.example/index.json?v=2.minisig");
}

}  // namespace
}  // namespace store_index_test
