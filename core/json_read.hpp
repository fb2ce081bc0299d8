#pragma once
// Reading typed structs out of parsed JSON with the reader's wording:
// "invalid type: string \"x\", expected u64".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::json_read {

// Parses JSON text refusing a key given twice in one object ("duplicate field `k`"); other
// errors carry the parser's description. Positions are added by the caller.
Result<nlohmann::json> parse_without_duplicates(std::string_view text);

// "string \"x\"", "integer `-1`", "boolean `true`", "map", "sequence", "null", ...
std::string describe(const nlohmann::json& v);

VlError invalid_type(const nlohmann::json& v, std::string_view expected);

// `obj` must be an object, else the error names `struct_name` ("struct DetectOptions").
Status expect_object(const nlohmann::json& obj, std::string_view struct_name);

// Optional fields: absent or null leaves `out` unchanged.
Status opt_u64(const nlohmann::json& obj, const char* key, std::optional<std::uint64_t>& out);
Status opt_string(const nlohmann::json& obj, const char* key, std::optional<std::string>& out);
Status opt_bool(const nlohmann::json& obj, const char* key, std::optional<bool>& out);

// One value: an integer in [0, max] / [min, max] named `name` ("u32", "i32") in the errors.
Status read_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view name,
                     std::uint64_t& out);
Status read_signed(const nlohmann::json& v, std::int64_t min, std::int64_t max,
                   std::string_view name, std::int64_t& out);

// Required fields: absent gives "missing field `key`".
Status req_string(const nlohmann::json& obj, const char* key, std::string& out);
Status req_bool(const nlohmann::json& obj, const char* key, bool& out);

}  // namespace vl::json_read
