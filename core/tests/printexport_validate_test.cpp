#include "core/printexport/validate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vl::printexport {
namespace {

std::string message_of(const ClipboardFormats& f) {
    auto s = validate(f);
    if (s) return "";
    EXPECT_EQ(s.error().code, ErrorCode::invalidInput);
    EXPECT_FALSE(s.error().path);
    return s.error().message;
}

TEST(ClipboardFormatsRead, StrictReaderWording) {
    using nlohmann::json;
    struct Case {
        json value;
        std::string error;
    };
    const Case cases[] = {
        {json("x"), "expected an object, got the string \"x\""},
        {json::array(), "expected an object, got an empty array"},
        {json::object(), "missing key `text`"},
        {json{{"text", 1}}, "expected a string, got the number 1"},
        {json{{"text", "a"}, {"rtf", true}}, "expected a string, got true"},
    };
    for (const auto& c : cases) {
        auto r = read_formats(c.value);
        ASSERT_FALSE(r) << c.value;
        EXPECT_EQ(r.error().message, c.error) << c.value;
    }
    auto r = read_formats(json{{"text", "t"}, {"html", nullptr}, {"rtf", "{\\rtf1}"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "t");
    EXPECT_FALSE(r->html);
    EXPECT_EQ(r->rtf, "{\\rtf1}");
}

TEST(ClipboardFormatsValidate, RtfOpeningAndAscii) {
    struct Case {
        std::optional<std::string> rtf;
        std::string error;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {"{\\rtf1\\ansi hello}", ""},
        {"{\\rtf", ""},
        {"{\\rt", "RTF data must start with {\\rtf"},
        {"", "RTF data must start with {\\rtf"},
        {" {\\rtf1}", "RTF data must start with {\\rtf"},
        {"{\\RTF1}", "RTF data must start with {\\rtf"},
        {"{\\rtf1 \x80}", "RTF data must be 7-bit ASCII"},
        {"{\\rtf1 caf\xc3\xa9}", "RTF data must be 7-bit ASCII"},
        {"{\\rtf1 \x7f}", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of({"text", std::nullopt, c.rtf}), c.error) << c.rtf.value_or("<none>");
}

// The limit is inclusive for every part; the text and HTML are checked before the RTF's form.
TEST(ClipboardFormatsValidate, SizeLimitAtExactly256MiB) {
    std::string at_limit(kMaxClipboardBytes, 'a');
    at_limit.replace(0, 6, "{\\rtf1");
    std::string over = at_limit + "}";
    EXPECT_EQ(message_of({"t", std::nullopt, at_limit}), "");
    EXPECT_EQ(message_of({"t", std::nullopt, over}), "clipboard data is too large");
    EXPECT_EQ(message_of({"t", over, std::nullopt}), "clipboard data is too large");
    EXPECT_EQ(message_of({"t", at_limit, std::nullopt}), "");
    EXPECT_EQ(message_of({over, std::nullopt, "{\\rt"}), "clipboard data is too large");
    EXPECT_EQ(message_of({at_limit, std::nullopt, std::nullopt}), "");
}

}  // namespace
}  // namespace vl::printexport
