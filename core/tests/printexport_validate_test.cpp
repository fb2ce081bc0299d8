/*
 * Pins down how clipboard data, a text with optional HTML and RTF, is read from JSON and then
 * validated. The reader's cases fix the exact wording of each error. The validator's cases go
 * through `message_of`, which turns a result into its message and gives an empty text for success,
 * so one table can hold good and bad input side by side.
 */
#include "core/printexport/validate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vl::printexport {
namespace printexport_validate_test {
namespace {

std::string message_of(const ClipboardFormats& f) {
    auto s = validate(f);
    if (s) return "";
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string.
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
    // A null `html` reads the same as a missing one, while a number or a boolean is refused above.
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
    // The opening is compared byte for byte, so a leading space or capitals fail, but no closing
    // brace is asked for. ASCII ends at 0x7F: that byte passes and 0x80 does not.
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
// One text of the limit's size goes from part to part, a byte longer or shorter as each case
// needs, so no case copies it.
TEST(ClipboardFormatsValidate, SizeLimitAtExactly256MiB) {
    ClipboardFormats f{"t", std::nullopt, std::string(kMaxClipboardBytes + 1, 'a')};
    // Six characters replace six, so the size stays one byte over the limit.
    f.rtf->replace(0, 6, "{\\rtf1");
    EXPECT_EQ(message_of(f), "clipboard data is too large");
    f.rtf->pop_back();
    EXPECT_EQ(message_of(f), "");

    f.html = std::move(f.rtf);
    // Moving the string out leaves the optional engaged; without the reset its leftover value
    // would be validated as RTF.
    f.rtf.reset();
    EXPECT_EQ(message_of(f), "");
    f.html->push_back('}');
    EXPECT_EQ(message_of(f), "clipboard data is too large");

    f.text = std::move(*f.html);
    f.html.reset();
    f.rtf = "{\\rt";
    EXPECT_EQ(message_of(f), "clipboard data is too large");
    f.text.pop_back();
    f.rtf.reset();
    EXPECT_EQ(message_of(f), "");
}

}  // namespace
}  // namespace printexport_validate_test
}  // namespace vl::printexport
