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
// The same for any JSON value.
Result<nlohmann::json> parse_value(std::string_view text);

// Adds " at line L column C" of the end of `text` to the error's message: where a reader of
// an already parsed header notices a missing field or a wrong value.
VlError at_end_of(VlError e, std::string_view text);

std::string byte_frame(const nlohmann::json& head, std::string_view payload);
// For heads whose key order is part of the contract; takes over the payload's buffer.
std::string byte_frame(const nlohmann::ordered_json& head, std::string&& payload);

// Frames the payload that lies in `buf` after `room` bytes of free space, in that buffer. A
// large payload stays where it is: the head is padded with spaces (JSON allows them) to fill
// the room exactly. A small payload, or one whose head does not fit, moves behind its head.
std::string byte_frame_in_room(const nlohmann::json& head, std::string&& buf, std::size_t room);
std::string byte_frame_in_room(const nlohmann::ordered_json& head, std::string&& buf,
                               std::size_t room);
// The head alone, padded into the `room` bytes in front of a payload that stays where it is
// (memory shared with another process); false, with nothing written, when it does not fit.
bool frame_head_in_room(const nlohmann::json& head, char* room, std::size_t room_size);
bool frame_head_in_room(const nlohmann::ordered_json& head, char* room, std::size_t room_size);

}  // namespace vl::ipc
