/*
 * Decodes percent-escaped text, parses JSON with a line and column in its errors, and builds
 * frames of a 4-byte length, a JSON head and a payload. Text is parsed twice: the first pass
 * yields the value and the second only looks for repeated keys. The framing functions differ in
 * who owns the payload's buffer and whether the payload may move. Nothing here keeps state between
 * calls.
 */
#include "core/ipc.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace vl::ipc {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Line and column (1-based, in bytes) of a byte offset.
std::pair<std::size_t, std::size_t> line_col(std::string_view text, std::size_t offset) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}
}  // namespace

std::optional<std::string> percent_decode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;  // fewer than two bytes follow
        int hi = hex_value(value[i + 1]);
        int lo = hex_value(value[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked on the whole result, since one character can span several escapes: "%C3%A9" is valid
    // only once both bytes are in place.
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

Result<nlohmann::json> parse_object(std::string_view text) {
    auto j = parse_value(text);
    if (j && !j->is_object())
        return fail(
            ErrorCode::invalidInput,
            fmt::format("invalid type: expected an object at line {} column {}",
                        line_col(text, text.size()).first, line_col(text, text.size()).second));
    return j;
}

// The scan ends one column past the last byte, so one is taken off: "ab" leaves column at 3 and
// reports 2. Empty text, or text ending in a newline, reports column 1.
VlError at_end_of(VlError e, std::string_view text) {
    std::size_t line = 1, column = 1;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    e.message =
        fmt::format("{} at line {} column {}", e.message, line, column > 1 ? column - 1 : 1);
    return e;
}

Result<nlohmann::json> parse_value(std::string_view text) {
    try {
        // Syntax errors are thrown here, with a byte position, before the strict pass runs. That
        // leaves a repeated key as what the strict pass can still refuse.
        auto j = nlohmann::json::parse(text);
        // Read again strictly: a key given twice must not let the last one slip past a check.
        // The parsed value has lost the key's position, so the end of the text is given.
        if (auto strict = json_read::parse_without_duplicates(text); !strict) {
            auto [line, col] = line_col(text, text.empty() ? 0 : text.size() - 1);
            return fail(ErrorCode::invalidInput,
                        fmt::format("{} at line {} column {}", strict.error().message, line, col));
        }
        return j;
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error ..."
        std::string what = e.what();
        std::string desc = what;
        // The part before the first ": " holds the library's own position, which is replaced by
        // the one computed below. Without a ": " the whole text is kept.
        if (auto colon = what.find(": "); colon != std::string::npos) desc = what.substr(colon + 2);
        // The library counts bytes from 1 and line_col takes an offset from 0.
        auto [line, col] = line_col(text, e.byte == 0 ? 0 : e.byte - 1);
        return fail(ErrorCode::invalidInput,
                    fmt::format("{} at line {} column {}", desc, line, col));
    }
}

namespace {
// Lowest byte first: 300 is 0x12C and gives the bytes 2C 01 00 00.
std::string length_prefix(std::size_t n) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out;
}
std::string dump(const auto& head) {
    return vl::json_write::dump(head);
}

// Below this a payload is simply moved behind its head.
constexpr std::size_t kPadFrom = 1 << 20;

// The length written is that of the padded head, so a reader that skips it lands on the payload.
// With 16 bytes of room and a 7-byte head, the head grows to 12 bytes and the prefix says 12. The
// size check comes first, which also keeps room_size - 4 from wrapping.
bool pad_head_into(std::string json, char* room, std::size_t room_size) {
    if (room_size < 4 + json.size()) return false;
    json.resize(room_size - 4, ' ');
    std::string prefix = length_prefix(json.size());
    std::copy(prefix.begin(), prefix.end(), room);
    std::copy(json.begin(), json.end(), room + 4);
    return true;
}

std::string frame_in_room(std::string json, std::string&& buf, std::size_t room) {
    // Keeps the subtraction below from wrapping when the room is said to be larger than the
    // buffer.
    room = std::min(room, buf.size());
    if (buf.size() - room >= kPadFrom && room >= 4 + json.size()) {
        pad_head_into(std::move(json), buf.data(), room);
        return std::move(buf);
    }
    // Puts prefix and head in place of the free room, leaving no padding; the payload shifts
    // whenever their length differs from the room.
    buf.replace(0, room, length_prefix(json.size()) + json);
    return std::move(buf);
}
}  // namespace

std::string byte_frame(const nlohmann::json& head, std::string_view payload) {
    std::string json = dump(head);
    std::string out;
    // The exact final size, so the appends below need no second allocation.
    out.reserve(4 + json.size() + payload.size());
    out += length_prefix(json.size());
    out += json;
    out.append(payload);
    return out;
}

std::string byte_frame(const nlohmann::ordered_json& head, std::string&& payload) {
    std::string json = dump(head);
    // In place: a large payload is moved up within its own buffer instead of copied.
    payload.insert(0, length_prefix(json.size()) + json);
    return std::move(payload);
}

std::string byte_frame_in_room(const nlohmann::json& head, std::string&& buf, std::size_t room) {
    return frame_in_room(dump(head), std::move(buf), room);
}

std::string byte_frame_in_room(const nlohmann::ordered_json& head, std::string&& buf,
                               std::size_t room) {
    return frame_in_room(dump(head), std::move(buf), room);
}

bool frame_head_in_room(const nlohmann::json& head, char* room, std::size_t room_size) {
    return pad_head_into(dump(head), room, room_size);
}

bool frame_head_in_room(const nlohmann::ordered_json& head, char* room, std::size_t room_size) {
    return pad_head_into(dump(head), room, room_size);
}

}  // namespace vl::ipc
