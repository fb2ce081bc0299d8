// The hand-written JSON string literal agrees with the JSON library on every escape, at every
// position around the 16-byte blocks, and replaces bytes that are not UTF-8.

#include "core/json_write.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vl::json_write {
namespace json_write_test {
namespace {

// The leading x shows that the function appends to the string and does not clear it.
std::string literal(std::string_view text) {
    std::string out = "x";  // appends after what is there
    append_json_string(out, text);
    return out.substr(1);
}

TEST(JsonWrite, EscapesAsTheJsonLibraryDoes) {
    std::string every_special;
    // Control characters, including NUL, need escapes; the slash added below must stay as it is.
    for (int c = 0; c < 0x20; ++c) every_special.push_back(static_cast<char>(c));
    every_special += "\"\\/ plain \xC3\xA9 \xF0\x9F\x98\x80";
    for (const std::string& text :
         {std::string(), std::string("abc"), every_special, std::string(40, '"'),
          std::string(15, 'a') + "\n" + std::string(16, 'b') + "\\" + std::string(3, 'c')}) {
        // Seventeen shifts move each special character through every position of a 16-byte block
        // and into the next.
        for (std::size_t shift = 0; shift < 17; ++shift) {
            const std::string shifted = std::string(shift, 'k') + text;
            EXPECT_EQ(literal(shifted), nlohmann::json(shifted).dump()) << shift;
            // The variant for text known to be valid UTF-8 must give the same bytes.
            std::string valid = "x";
            append_json_string_of_valid(valid, shifted);
            EXPECT_EQ(valid.substr(1), nlohmann::json(shifted).dump()) << shift;
        }
    }
}

// A quote right after a bad byte is still escaped, and a sequence cut off at the end of the text
// becomes one replacement character.
TEST(JsonWrite, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(literal("a\xFF\"b"), "\"a\xEF\xBF\xBD\\\"b\"");
    EXPECT_EQ(nlohmann::json::parse(literal(std::string(20, 'z') + "\xC3")).get<std::string>(),
              std::string(20, 'z') + "\xEF\xBF\xBD");
}

TEST(JsonWrite, DumpNeverThrowsOnBytesThatAreNotUtf8) {
    nlohmann::ordered_json j;
    j["name"] = "bad\xFF.txt";
    // The library's own dump throws on such bytes by default, which is why dump and to_json_text
    // must replace them, in paths as well.
    EXPECT_THROW((void)j.dump(), nlohmann::json::type_error);
    EXPECT_EQ(dump(j), "{\"name\":\"bad\xEF\xBF\xBD.txt\"}");
    EXPECT_EQ(VlError(ErrorCode::notFound, "gone", "/tmp/bad\xFF").to_json_text(),
              "{\"code\":\"notFound\",\"message\":\"gone\",\"path\":\"/tmp/bad\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace json_write_test
}  // namespace vl::json_write
