/*
 * Reads typed values out of parsed JSON and words the errors for values that do not fit. The
 * readers return a Status and write `out` only on success, so a failed read leaves it as it was.
 * Optional readers share one lookup that treats null as absent, while required readers look the
 * key up themselves and refuse null as a wrong type. Wrong-type messages are built from a phrase
 * for what was expected and a description of what came.
 */
#include "core/json_read.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vl::json_read {

std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return v.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("the number {}", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("the number {}", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            // dump gives the JSON spelling, so 1.0 reads as "1.0".
            return fmt::format("the number {}", v.dump());
        case nlohmann::json::value_t::string:
            // dump adds the quotes and escapes, and the replace handler keeps it from throwing on
            // bytes that are not UTF-8.
            return fmt::format("the string {}",
                               v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        case nlohmann::json::value_t::array:
            if (v.empty()) return "an empty array";
            return v.size() == 1 ? "an array of 1 value"
                                 : fmt::format("an array of {} values", v.size());
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "a value";
    }
}

Result<nlohmann::json> parse_without_duplicates(std::string_view text) {
    // One set of keys per open object; a key already in the innermost set is a duplicate.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
    // The callback only watches. In {"a":{"a":1},"a":2} the inner key goes into its own set, while
    // the second outer one is already in the outer set and is recorded. Only the first duplicate
    // is kept.
    auto check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        switch (event) {
            case nlohmann::json::parse_event_t::object_start:
                keys.emplace_back();
                break;
            case nlohmann::json::parse_event_t::object_end:
                keys.pop_back();
                break;
            case nlohmann::json::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(value.get<std::string>()).second &&
                    !duplicate)
                    duplicate = value.get<std::string>();
                break;
            default:
                break;
        }
        // Returning false would make the parser discard the value, so true is returned even after
        // a duplicate. Parsing goes on to the end, and a later syntax error is reported instead of
        // the duplicate.
        return true;
    };
    try {
        auto j = nlohmann::json::parse(text, check);
        if (duplicate)
            return fail(VlError::invalid_input(fmt::format("key `{}` is given twice", *duplicate)));
        return j;
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        auto colon = what.find(": ");
        return fail(
            VlError::invalid_input(colon == std::string::npos ? what : what.substr(colon + 2)));
    }
}

VlError invalid_type(const nlohmann::json& v, std::string_view expected) {
    return VlError::invalid_input(fmt::format("expected {}, got {}", expected, describe(v)));
}

VlError missing_key(std::string_view key) {
    return VlError::invalid_input(fmt::format("missing key `{}`", key));
}

// With three keys, `fewest` of 3 gives "3", 0 gives "up to 3" and 2 gives "2 to 3".
VlError not_a_record(const nlohmann::json& got, std::span<const char* const> keys,
                     std::size_t fewest) {
    std::string count = fewest == keys.size() ? fmt::format("{}", fewest)
                        : fewest == 0         ? fmt::format("up to {}", keys.size())
                                              : fmt::format("{} to {}", fewest, keys.size());
    return invalid_type(got, fmt::format("an object with keys {} or an array of {} values",
                                         fmt::join(keys, ", "), count));
}

std::string whole_number(std::int64_t min, std::uint64_t max) {
    // The full 64-bit range is worded without its upper bound, which would be a 20-digit number.
    if (max == UINT64_MAX && min == 0) return "a whole number 0 or more";
    return fmt::format("a whole number from {} to {}", min, max);
}

// To be called before the field readers: find on a value that is not an object finds nothing, so
// an array would look like a record with its fields absent.
Status expect_object(const nlohmann::json& obj) {
    if (!obj.is_object()) return fail(invalid_type(obj, "an object"));
    return {};
}

namespace {
// The pointer refers into `obj` and is valid only while that is alive and unchanged.
const nlohmann::json* field(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}
}  // namespace

Status opt_u64(const nlohmann::json& obj, const char* key, std::optional<std::uint64_t>& out) {
    const auto* v = field(obj, key);
    if (!v) return {};
    // The parser stores whole numbers from 0 up as unsigned, but a value built in code from a
    // signed integer keeps the signed kind, so both are accepted.
    if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
        out = v->get<std::uint64_t>();
        return {};
    }
    return fail(invalid_type(*v, whole_number(0, UINT64_MAX)));
}

Status opt_string(const nlohmann::json& obj, const char* key, std::optional<std::string>& out) {
    const auto* v = field(obj, key);
    if (!v) return {};
    if (!v->is_string()) return fail(invalid_type(*v, "a string"));
    out = v->get<std::string>();
    return {};
}

Status opt_bool(const nlohmann::json& obj, const char* key, std::optional<bool>& out) {
    const auto* v = field(obj, key);
    if (!v) return {};
    if (!v->is_boolean()) return fail(invalid_type(*v, "a boolean"));
    out = v->get<bool>();
    return {};
}

Status read_unsigned(const nlohmann::json& v, std::uint64_t max, std::uint64_t& out) {
    // A signed value must pass the zero check before it is read as unsigned, because -1 would turn
    // into 2^64 - 1 and pass the largest `max`. A float such as 3.0 is neither integer kind and is
    // refused.
    bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= max
                                           : v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
                                                 v.get<std::uint64_t>() <= max;
    if (!in_range) return fail(invalid_type(v, whole_number(0, max)));
    out = v.get<std::uint64_t>();
    return {};
}

Status read_signed(const nlohmann::json& v, std::int64_t min, std::int64_t max, std::int64_t& out) {
    bool in_range =
        v.is_number_unsigned()
            ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
            : v.is_number_integer() && v.get<std::int64_t>() >= min && v.get<std::int64_t>() <= max;
    if (!in_range) return fail(invalid_type(v, whole_number(min, static_cast<std::uint64_t>(max))));
    out = v.get<std::int64_t>();
    return {};
}

Status req_string(const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    // Only a key that is not there counts as missing. A null is present and gives "expected a
    // string, got null".
    if (it == obj.end()) return fail(missing_key(key));
    if (!it->is_string()) return fail(invalid_type(*it, "a string"));
    out = it->get<std::string>();
    return {};
}

Status req_bool(const nlohmann::json& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(missing_key(key));
    if (!it->is_boolean()) return fail(invalid_type(*it, "a boolean"));
    out = it->get<bool>();
    return {};
}

}  // namespace vl::json_read
