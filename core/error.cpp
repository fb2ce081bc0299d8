/*
 * Builds the program's error values and their JSON form, and holds the UTF-8 helpers they depend
 * on. System errors enter through VlError::io, which maps the number to a code and passes the path
 * through lossy_utf8, since file names may hold arbitrary bytes while JSON text must be UTF-8.
 * to_json then reads the finished value.
 */
#include "core/error.hpp"
#include "core/json_write.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

namespace vl {

namespace {
// The position is the link to ErrorCode: one lookup indexes with the enumerator's value, the other
// casts the index back. The order must match the enumerators, and a new code needs its name at the
// same position.
constexpr std::array<std::string_view, 12> kNames = {
    "notFound",
    "permissionDenied",
    "isDirectory",
    "alreadyExists",
    "crossDevice",
    "invalidInput",
    "unsupportedEncoding",
    "unmappable",
    "tooLarge",
    "cancelled",
    "io",
    "internal",
};

ErrorCode code_for_errno(int e) {
    switch (e) {
        case ENOENT:
            return ErrorCode::notFound;
        case EACCES:
        case EPERM:
            return ErrorCode::permissionDenied;
        case EEXIST:
            return ErrorCode::alreadyExists;
        case EISDIR:
            return ErrorCode::isDirectory;
        case EINVAL:
        case EILSEQ:
            return ErrorCode::invalidInput;
        case EXDEV:
            return ErrorCode::crossDevice;
        // Whatever has no code of its own, such as ENOSPC, becomes io; its number survives in the
        // message.
        default:
            return ErrorCode::io;
    }
}
}  // namespace

std::string_view error_code_name(ErrorCode code) {
    // A value outside the table throws instead of reading past its end.
    return kNames.at(static_cast<std::size_t>(code));
}

std::optional<ErrorCode> error_code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<ErrorCode>(i);
    return std::nullopt;
}

VlError VlError::io(int errnum, std::optional<std::string_view> path) {
    char buf[256];
    // GNU strerror_r returns the text, possibly not in buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    // ENOENT, for example, gives notFound with "No such file or directory (os error 2)".
    VlError e(code_for_errno(errnum), fmt::format("{} (os error {})", text, errnum));
    if (path) e.path = lossy_utf8(*path);
    return e;
}

VlError VlError::io(const std::error_code& ec, std::optional<std::string_view> path) {
    // In these two categories the value is an errno. Numbers of other categories mean something
    // else, so only their message is used.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return io(ec.value(), path);
    VlError e(ErrorCode::io, ec.message());
    if (path) e.path = lossy_utf8(*path);
    return e;
}

VlError VlError::with_path(std::string_view p) && {
    path = lossy_utf8(p);
    // Moves out of the temporary; the const overload copies first and then comes here, leaving its
    // original unchanged.
    return std::move(*this);
}

VlError VlError::with_path(std::string_view p) const& {
    VlError copy = *this;
    return std::move(copy).with_path(p);
}

nlohmann::json VlError::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["code"] = error_code_name(code);
    j["message"] = message;
    // Without a path the key is left out rather than written as null.
    if (path) j["path"] = *path;
    return j;
}

std::string VlError::to_json_text() const {
    return vl::json_write::dump(to_json());
}

namespace {
// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_seq_len(std::string_view s, std::size_t i) {
    // The caller guarantees i < s.size(), as the first byte is read unchecked.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = s.size() - i;
    auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        // Below A0 the character would fit in two bytes, which makes this form overlong.
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
        // ED A0 and above would encode the surrogates U+D800 to U+DFFF.
        if (c == 0xED && b(i + 1) > 0x9F) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;
        // F4 90 and above would pass U+10FFFF, the last code point.
        if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
        return 4;
    }
    return 0;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
    // Long texts (settings, backups, documents) take the vectorised check.
    if (s.size() >= 64) return simdjson::validate_utf8(s.data(), s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_seq_len(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_seq_len(s, i);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // One replacement character per bad byte, not per broken sequence: a cut-off E2 82
            // gives two. Advancing by a single byte lets a valid character right after the damage
            // survive.
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters;
    // UTF-8 sequences are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace vl
