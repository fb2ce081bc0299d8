/*
 * Checks that Result and Status behave like std::expected at their points of use: returning a
 * value, an error or a plain std::expected, then assigning and comparing. Small helper functions
 * each return in a different way, and the tests read back the value, code, message or path that
 * came through.
 */
#include "core/error.hpp"

#include <expected>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace vl {
namespace error_test {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(ErrorCode::invalidInput, "not a digit");
    return c - '0';
}

// Status carries no value, so the empty braces mean success.
Status require(bool ok) {
    if (!ok) return fail(VlError::invalid_input("refused"));
    return {};
}

// A plain std::expected from elsewhere still converts on return.
std::expected<std::string, VlError> plain(bool ok) {
    if (!ok) return std::unexpected(VlError(ErrorCode::notFound, "gone", "/x"));
    return "text";
}
Result<std::string> forwarded(bool ok) {
    return plain(ok);
}

struct Pair {
    int a = 0;
    std::string b;
};
Result<Pair> pair(bool ok) {
    // fail_errno turns the system's error number into a code: ENOENT comes back as notFound.
    if (!ok) return fail_errno(ENOENT, "/missing");
    return Pair{1, "one"};
}

TEST(Expected, ValuesAndErrorsComeBackFromEveryKindOfReturn) {
    EXPECT_EQ(parse_digit('7').value(), 7);
    EXPECT_EQ(parse_digit('x').error().message, "not a digit");
    EXPECT_TRUE(require(true));
    EXPECT_EQ(require(false).error().code, ErrorCode::invalidInput);
    EXPECT_EQ(forwarded(true).value(), "text");
    EXPECT_EQ(forwarded(false).error().path, "/x");
    // The bindings hold their own Pair, so they stay valid after the temporary Result is gone.
    auto [a, b] = pair(true).value();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, "one");
    EXPECT_EQ(pair(false).error().code, ErrorCode::notFound);
}

TEST(Expected, AssignsAndComparesLikeStdExpected) {
    Result<int> r = parse_digit('x');
    r = 4;
    EXPECT_EQ(r, 4);
    EXPECT_EQ(4, r);
    EXPECT_NE(r, 5);
    EXPECT_EQ(r, parse_digit('4'));
    EXPECT_NE(r, parse_digit('5'));
    r = fail(ErrorCode::io, "lost");
    EXPECT_EQ(r, std::unexpected(VlError(ErrorCode::io, "lost")));
    // Errors compare by message too: this one differs from the stored error in nothing else.
    EXPECT_NE(r, std::unexpected(VlError(ErrorCode::io, "other")));
    EXPECT_NE(r, 4);

    Status s = require(false);
    s = {};
    EXPECT_TRUE(s.has_value());
    EXPECT_EQ(s, require(true));
    EXPECT_NE(s, require(false));

    // Converts across value types as std::expected does.
    Result<long> wide = parse_digit('9');
    EXPECT_EQ(wide, 9L);
}

}  // namespace
}  // namespace error_test
}  // namespace vl
