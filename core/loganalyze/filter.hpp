#pragma once
// Log filter queries such as «status>=500 path=/api/* -ua~bot OR level=error»: groups of terms
// joined by OR, terms inside a group joined by AND.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/loganalyze/formats.hpp"

namespace vl::loganalyze::filter {

enum class Field : std::uint8_t {
    ip,
    status,
    method,
    path,
    url,
    ua,
    referrer,
    router,
    backend,
    level,
    message,
    pattern,
    size,
    duration,
    time,
    line,
    bot,
    any,
};

std::optional<Field> field_from_name(std::string_view name);

enum class Op : std::uint8_t { eq, ne, contains, not_contains, gt, ge, lt, le };

struct TimeRange {
    std::int64_t start, end;  // [start, end)
    bool operator==(const TimeRange&) const = default;
};
struct StatusClass {
    int digit;
    bool operator==(const StatusClass&) const = default;
};
// Text (lower-cased), number, time range, status class or flag.
using Value = std::variant<std::string, double, TimeRange, StatusClass, bool>;

struct Cond {
    Field field;
    Op op;
    std::vector<Value> values;
};

struct Term {
    bool negated = false;
    std::variant<std::string, Cond> body;  // a lower-cased word, or a condition
};

class Query {
  public:
    std::vector<std::vector<Term>> groups;

    // `entry` is absent for lines that did not parse.
    bool matches(std::uint64_t line_number, std::string_view line, const Entry* entry) const;
    // Whether every term is a condition on the status, so that an entry's status alone decides.
    bool only_status() const;
};

// Errors: "invalidInput" with one of "unclosedQuote", "emptyValue", "badOperator", "badNumber",
// "badDuration", "badTime", "badBool", then ": " and the token.
Result<Query> parse_query(std::string_view text);

VlError error(std::string_view code, std::string_view token);

}  // namespace vl::loganalyze::filter
