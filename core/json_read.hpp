#pragma once
// Reading typed records out of parsed JSON. The errors say what was expected and what came, in
// words a caller of a command understands: "expected a whole number 0 or more, got the string
// \"x\"". The command and argument are named by whoever knows them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::json_read {

// Parses JSON text refusing a key given twice in one object ("key `k` is given twice"); other
// errors carry the parser's description. Positions are added by the caller.
Result<nlohmann::json> parse_without_duplicates(std::string_view text);

// "the string \"x\"", "the number -1", "true", "an object", "an array", "null", ...
std::string describe(const nlohmann::json& v);

// "expected {expected}, got {describe(v)}".
VlError invalid_type(const nlohmann::json& v, std::string_view expected);
// "missing key `key`".
VlError missing_key(std::string_view key);
// For a record given as an object with `keys` or as an array of their values in that order (at
// least `fewest` of them), when `got` is neither or an array of another length.
VlError not_a_record(const nlohmann::json& got, std::span<const char* const> keys,
                     std::size_t fewest);
// "a whole number from 0 to 65535", "a whole number 0 or more".
std::string whole_number(std::int64_t min, std::uint64_t max);

Status expect_object(const nlohmann::json& obj);

// Optional fields: absent or null leaves `out` unchanged.
Status opt_u64(const nlohmann::json& obj, const char* key, std::optional<std::uint64_t>& out);
Status opt_string(const nlohmann::json& obj, const char* key, std::optional<std::string>& out);
Status opt_bool(const nlohmann::json& obj, const char* key, std::optional<bool>& out);

// One value: an integer in [0, max] / [min, max].
Status read_unsigned(const nlohmann::json& v, std::uint64_t max, std::uint64_t& out);
Status read_signed(const nlohmann::json& v, std::int64_t min, std::int64_t max, std::int64_t& out);

// Required fields: absent gives "missing key `key`".
Status req_string(const nlohmann::json& obj, const char* key, std::string& out);
Status req_bool(const nlohmann::json& obj, const char* key, bool& out);

}  // namespace vl::json_read
