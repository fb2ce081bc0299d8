// The "x-vl-meta" header of raw-body commands.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/state.hpp"

namespace vl::app {
namespace raw_body_test {
namespace {

// Each header gets a fresh call, state and host, so no case can affect the next. With nullopt the
// key is never put in the map, which is a different input from a header that is present but empty.
Result<nlohmann::json> meta_of(std::optional<std::string> header) {
    Call call;
    call.name = "file_save";
    call.body = "text";
    if (header) call.headers["x-vl-meta"] = *header;
    States states({}, false, false);
    HeadlessHost host;
    CallContext ctx(call, states, host);
    return ctx.meta();
}

TEST(RawBodyMeta, RefusedHeadersAreAllTheSameError) {
    const std::optional<std::string> refused[] = {
        std::nullopt,                         // absent
        "%7B%7D%4",                           // "%" and a single hex digit at the end
        "%",                                  // lone percent
        "%zz",                                // not hex
        "%C3%28",                             // escapes that are not UTF-8
        std::string("{\"a\":\"\xC3\xA9\"}"),  // a byte >= 0x80
        std::string("{}\x01"),                // control byte
    };
    for (const auto& h : refused) {
        auto r = meta_of(h);
        ASSERT_FALSE(r) << (h ? *h : "<absent>");
        // The whole JSON object is compared, so an extra key or a message that differs by cause
        // fails the test.
        EXPECT_EQ(r.error().to_json(), nlohmann::json({{"code", "invalidInput"},
                                                       {"message", "missing x-vl-meta header"}}));
    }
}

TEST(RawBodyMeta, DecodesEscapesAndKeepsPlus) {
    // Decodes to {"p":"AB+c"}: %41 and %42 become A and B, while the plus is not turned into a
    // space as form decoding would do.
    auto r = meta_of("%7B%22p%22%3A%22%41%42+c%22%7D");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["p"], "AB+c");
    // Unescaped JSON is accepted too, and a tab passes although it is a control byte like the
    // refused 0x01.
    auto tab = meta_of("\t{\"x\": 1}  ");
    ASSERT_TRUE(tab);
}

TEST(RawBodyMeta, JsonFaultsNameLineAndColumn) {
    struct Case {
        std::string header;
        std::string expect_suffix;
    };
    // Columns count in the decoded text: in {"a":} the closing brace is character 6, though its
    // escape starts at character 14 of the header. The empty header is present, so it fails as
    // JSON and not as a missing header.
    const Case cases[] = {
        {"", "at line 1 column 1"},
        {"%7B%22a%22%3A%7D", "at line 1 column 6"},  // {"a":}
        {"%7B%7D%20x", "at line 1 column 4"},        // {} x
    };
    for (const auto& c : cases) {
        auto r = meta_of(c.header);
        ASSERT_FALSE(r) << c.header;
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput);
        EXPECT_FALSE(r.error().path);
        EXPECT_TRUE(r.error().message.ends_with(c.expect_suffix)) << r.error().message;
    }
}

}  // namespace
}  // namespace raw_body_test
}  // namespace vl::app
