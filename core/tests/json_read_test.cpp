/*
 * Checks the helpers that read typed values from JSON and the exact wording of their errors.
 * Readers return a status and write the value through an output argument, while the record and
 * duplicate-key helpers give an error that is wrapped into a status here, so one table can compare
 * them.
 */
#include "core/json_read.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace vl::json_read {
namespace json_read_test {
namespace {

using nlohmann::json;

TEST(JsonRead, ErrorsSayWhatWasExpectedAndWhatCame) {
    static constexpr const char* kKeys[] = {"id", "options"};
    // Declared before the table because the calls run while it is being built.
    std::uint64_t u = 0;
    std::int64_t i = 0;
    std::string s;
    struct Case {
        const char* name;
        Status status;
        const char* message;
    } cases[] = {
        {"string for object", expect_object(json("x")), "expected an object, got the string \"x\""},
        {"array for object", expect_object(json::array({1})),
         "expected an object, got an array of 1 value"},
        {"negative", read_unsigned(json(-1), 65535, u),
         "expected a whole number from 0 to 65535, got the number -1"},
        {"too large", read_unsigned(json(70000), 65535, u),
         "expected a whole number from 0 to 65535, got the number 70000"},
        {"fraction", read_unsigned(json(1.5), UINT64_MAX, u),
         "expected a whole number 0 or more, got the number 1.5"},
        {"below i32", read_signed(json(-2147483649LL), INT32_MIN, INT32_MAX, i),
         "expected a whole number from -2147483648 to 2147483647, got the number -2147483649"},
        {"missing", req_string(json::object(), "path", s), "missing key `path`"},
        {"bool for string", req_string(json{{"path", true}}, "path", s),
         "expected a string, got true"},
        {"record length", fail(not_a_record(json::array({1, 2, 3}), kKeys, 2)),
         "expected an object with keys id, options or an array of 2 values, got an array of 3 "
         "values"},
        {"record type", fail(not_a_record(json(nullptr), kKeys, 0)),
         "expected an object with keys id, options or an array of up to 2 values, got null"},
        {"key twice", fail(parse_without_duplicates(R"({"a":{"b":1,"b":2}})").error()),
         "key `b` is given twice"},
    };
    // The wording follows the bounds: an upper limit of UINT64_MAX reads as "0 or more". With two
    // keys, a last argument of 2 asks for "an array of 2 values" and 0 for "up to 2 values".
    // Duplicate keys are found in nested objects too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.status);
        EXPECT_EQ(c.status.error().code, ErrorCode::invalidInput);
        EXPECT_EQ(c.status.error().message, c.message);
    }
}

TEST(JsonRead, ValuesInRangeAreRead) {
    std::uint64_t u = 0;
    std::int64_t i = 0;
    ASSERT_TRUE(read_unsigned(json(65535), 65535, u));
    EXPECT_EQ(u, 65535u);
    ASSERT_TRUE(read_signed(json(-5), INT32_MIN, INT32_MAX, i));
    EXPECT_EQ(i, -5);
    // The library stores this number as unsigned, so read_signed has to accept both kinds.
    ASSERT_TRUE(read_signed(json(2147483647u), INT32_MIN, INT32_MAX, i));
    EXPECT_EQ(i, 2147483647);
}

}  // namespace
}  // namespace json_read_test
}  // namespace vl::json_read
