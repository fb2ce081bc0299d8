// Document decoding and encoding cases shared with the browser preview
// (web/tests/encoding/shared-cases.test.ts): both give the same text, meta and bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/tests/shared_cases.hpp"
#include "core/text/doc_io.hpp"

namespace encoding_cases_test {
namespace {

using nlohmann::json;

// The table is loaded on the first call and kept for the whole run, so both tests read one
// document and the returned reference stays valid.
const json& table() {
    static const json doc = vl::testing::shared_cases("encoding_cases.json");
    return doc;
}

// Takes two digits at a time, so "c3a9" gives the bytes C3 A9. The bound i + 1 leaves out a last
// digit that has no partner.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable keeps b >> 4 within 0 to 15; a negative char would index before
    // kDigits. The digits are lower case, so the hex fields in the table must be too.
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Has the same shape as the "error" object in the table, so one comparison covers both the code
// name and the message.
json refusal(const vl::VlError& e) {
    return {{"code", std::string(vl::error_code_name(e.code))}, {"message", e.message}};
}

TEST(EncodingCases, Decode) {
    // A table that lost its cases would let the loop below pass without checking anything.
    ASSERT_GT(table()["decode"].size(), 20u);
    for (const json& c : table()["decode"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        std::string bytes = c.contains("hex") ? from_hex(c["hex"]) : c["text"].get<std::string>();
        auto options = vl::doc_io::OpenOptions::from_json(c.value("options", json::object()));
        ASSERT_TRUE(options) << options.error().message;
        auto doc = vl::doc_io::decode_document(std::move(bytes), *options);
        if (c.contains("error")) {
            ASSERT_FALSE(doc);
            EXPECT_EQ(refusal(doc.error()), c["error"]);
            continue;
        }
        ASSERT_TRUE(doc) << doc.error().message;
        EXPECT_EQ(doc->text, c["decoded"].get<std::string>());
        EXPECT_EQ(doc->meta.to_json(), c["meta"]);
    }
}

TEST(EncodingCases, Encode) {
    ASSERT_GT(table()["encode"].size(), 10u);
    for (const json& c : table()["encode"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        auto target = vl::doc_io::SaveTarget::from_json(c["target"]);
        ASSERT_TRUE(target) << target.error().message;
        auto out = vl::doc_io::encode_document(c["text"].get<std::string>(), *target);
        if (c.contains("error")) {
            ASSERT_FALSE(out);
            EXPECT_EQ(refusal(out.error()), c["error"]);
            continue;
        }
        ASSERT_TRUE(out) << out.error().message;
        // The result has two layers: the outer one fails when the request is refused, the inner
        // one when the text holds characters the target cannot write.
        if (c.contains("unmappable")) {
            ASSERT_FALSE(*out) << to_hex(**out);
            EXPECT_EQ(out->error().to_json(), c["unmappable"]);
            continue;
        }
        ASSERT_TRUE(*out) << out->error().to_json();
        EXPECT_EQ(to_hex(**out), c["hex"].get<std::string>());
    }
}

}  // namespace
}  // namespace encoding_cases_test
