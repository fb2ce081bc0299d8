#include "core/json_read.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace vl::json_read {

std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", v.get<double>());
        case nlohmann::json::value_t::string:
            return fmt::format("string {}", v.dump());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Result<nlohmann::json> parse_without_duplicates(std::string_view text) {
    // One set of keys per open object; a key already in the innermost set is a duplicate.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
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
        return true;
    };
    try {
        auto j = nlohmann::json::parse(text, check);
        if (duplicate)
            return fail(VlError::invalid_input(fmt::format("duplicate field `{}`", *duplicate)));
        return j;
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        auto colon = what.find(": ");
        return fail(
            VlError::invalid_input(colon == std::string::npos ? what : what.substr(colon + 2)));
    }
}

VlError invalid_type(const nlohmann::json& v, std::string_view expected) {
    return VlError::invalid_input(
        fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

Status expect_object(const nlohmann::json& obj, std::string_view struct_name) {
    if (!obj.is_object()) return fail(invalid_type(obj, struct_name));
    return {};
}

namespace {
const nlohmann::json* field(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}
VlError missing(const char* key) {
    return VlError::invalid_input(fmt::format("missing field `{}`", key));
}
}  // namespace

Status opt_u64(const nlohmann::json& obj, const char* key, std::optional<std::uint64_t>& out) {
    const auto* v = field(obj, key);
    if (!v) return {};
    if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
        out = v->get<std::uint64_t>();
        return {};
    }
    return fail(invalid_type(*v, "u64"));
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

Status read_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view name,
                     std::uint64_t& out) {
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        std::uint64_t n = v.get<std::uint64_t>();
        if (n > max)
            return fail(VlError::invalid_input(
                fmt::format("invalid value: integer `{}`, expected {}", n, name)));
        out = n;
        return {};
    }
    if (v.is_number_integer())
        return fail(VlError::invalid_input(
            fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), name)));
    return fail(invalid_type(v, name));
}

Status read_signed(const nlohmann::json& v, std::int64_t min, std::int64_t max,
                   std::string_view name, std::int64_t& out) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
        return fail(VlError::invalid_input(
            fmt::format("invalid value: integer `{}`, expected {}", v.get<std::uint64_t>(), name)));
    if (!v.is_number_integer()) return fail(invalid_type(v, name));
    std::int64_t n = v.get<std::int64_t>();
    if (n < min || n > max)
        return fail(VlError::invalid_input(
            fmt::format("invalid value: integer `{}`, expected {}", n, name)));
    out = n;
    return {};
}

Status req_string(const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(missing(key));
    if (!it->is_string()) return fail(invalid_type(*it, "a string"));
    out = it->get<std::string>();
    return {};
}

Status req_bool(const nlohmann::json& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(missing(key));
    if (!it->is_boolean()) return fail(invalid_type(*it, "a boolean"));
    out = it->get<bool>();
    return {};
}

}  // namespace vl::json_read
