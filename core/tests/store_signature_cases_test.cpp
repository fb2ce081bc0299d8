// The registry index's signature cases shared with the browser preview's store
// (web/tests/pluginstore/signature-cases.test.ts): both verify, accept or refuse each index alike.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/index.hpp"
#include "core/store/minisign.hpp"
#include "core/tests/shared_cases.hpp"

namespace store_signature_cases_test {
namespace {

using nlohmann::json;

// Runs a table of cases in JSON through verify_minisign, accept_index and tamper_proof_route and
// compares each result with the one the table states. The table is loaded on first use and then
// kept for the three tests. bytes_of turns a table value into raw bytes, and refusal puts an error
// into the table's form, so that code and message are compared together. Each test first asserts a
// minimum number of cases, since a loop over an empty list would pass without checking anything.
const json& table() {
    static const json doc = vl::testing::shared_cases("store_signature_cases.json");
    return doc;
}

// "text" is taken before "hex", which serves for bytes a JSON string cannot carry because they are
// not UTF-8. Two digits make one byte, so "c3a9" gives C3 and A9; a single digit left at the end
// is ignored.
std::string bytes_of(const json& b) {
    if (b.contains("text")) return b["text"].get<std::string>();
    const std::string hex = b["hex"].get<std::string>();
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

json refusal(const vl::VlError& e) {
    return {{"code", std::string(vl::error_code_name(e.code))}, {"message", e.message}};
}

TEST(StoreSignatureCases, Minisign) {
    ASSERT_GT(table()["minisign"].size(), 20u);
    for (const json& c : table()["minisign"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        auto got =
            vl::store::verify_minisign(c["key"].get<std::string>(), c["index"].get<std::string>(),
                                       c["signature"].get<std::string>());
        if (c.contains("error")) {
            ASSERT_FALSE(got) << *got;
            EXPECT_EQ(refusal(got.error()), c["error"]);
        } else {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, c["trustedComment"].get<std::string>());
        }
    }
}

TEST(StoreSignatureCases, IndexAcceptance) {
    ASSERT_GT(table()["index"].size(), 10u);
    for (const json& c : table()["index"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const std::string index = bytes_of(c["index"]);
        // Declared outside the branch because the result below holds only a view of these bytes,
        // which must still exist when accept_index reads them.
        std::string signature_bytes;
        vl::Result<std::string_view> signature = std::string_view();
        if (c["signature"].contains("downloadError")) {
            signature =
                vl::fail(vl::ErrorCode::io, c["signature"]["downloadError"].get<std::string>());
        } else {
            signature_bytes = bytes_of(c["signature"]);
            signature = std::string_view(signature_bytes);
        }
        auto got = vl::store::accept_index(
            index, signature, c["key"].get<std::string>(), c["allowUnsigned"].get<bool>(),
            vl::store::tamper_proof_route(c["urls"].get<std::vector<std::string>>()));
        if (c.contains("error")) {
            ASSERT_FALSE(got);
            EXPECT_EQ(refusal(got.error()), c["error"]);
            // A refused case has no "ok" member, so the comparison below must not be reached.
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        // Compared as parsed JSON, so the order of the members and the spacing do not count.
        EXPECT_EQ(json::parse(vl::store::registry_index_json(*got)),
                  json({{"text", index},
                        {"signed", c["ok"]["signed"]},
                        {"warning", c["ok"]["warning"]},
                        {"trustedComment", c["ok"]["trustedComment"]}}));
    }
}

TEST(StoreSignatureCases, TamperProofRoutes) {
    ASSERT_GT(table()["routes"].size(), 10u);
    for (const json& c : table()["routes"]) {
        SCOPED_TRACE(c["urls"].dump());
        EXPECT_EQ(vl::store::tamper_proof_route(c["urls"].get<std::vector<std::string>>()),
                  c["tamperProof"].get<bool>());
    }
}

}  // namespace
}  // namespace store_signature_cases_test
