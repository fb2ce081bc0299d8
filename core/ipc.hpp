#pragma once
// Wire conventions shared by every command: header decoding, the JSON reader for
// "x-vl-meta", and the byte frame (u32 LE length, JSON, payload).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::ipc {

// "%XX" escapes only ("+" stays "+"); none when malformed or not UTF-8.
std::optional<std::string> percent_decode(std::string_view value);

// Parses one JSON object with only white space around it; a key given twice in any object is
// "duplicate field `k`". The error is invalidInput with the reader's description followed by
// " at line L column C".
Result<nlohmann::json> parse_object(std::string_view text);

std::string byte_frame(const nlohmann::json& head, std::string_view payload);
// For heads whose key order is part of the contract; takes over the payload's buffer.
std::string byte_frame(const nlohmann::ordered_json& head, std::string&& payload);

}  // namespace vl::ipc
