#pragma once
// Bytes to text and text to bytes: encoding ids, detection, decoding and encoding with the
// report of characters an encoding cannot hold. Every function here is pure and thread-safe.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace vl::encoding {

enum class Kind : std::uint8_t { utf8, utf16le, utf16be, iso8859_1, whatwg, oem };

class TextEncoding {
  public:
    static TextEncoding utf8() { return TextEncoding(Kind::utf8, 0); }
    static TextEncoding utf16le() { return TextEncoding(Kind::utf16le, 0); }
    static TextEncoding utf16be() { return TextEncoding(Kind::utf16be, 0); }
    static TextEncoding iso8859_1() { return TextEncoding(Kind::iso8859_1, 0); }
    // The page must be in the OEM tables and not 866; see from_id.
    static std::optional<TextEncoding> oem(std::uint16_t page);

    // Accepts ids, aliases, "cp"/"ibm"/"oem" + page and every WHATWG label.
    static std::optional<TextEncoding> from_id(std::string_view text);
    // Looks up a WHATWG label only (trimmed, ASCII case-insensitive).
    static std::optional<TextEncoding> from_whatwg_label(std::string_view label);

    std::string id() const;
    Kind kind() const { return kind_; }
    // For Kind::whatwg: the encoding's number in the converter; for Kind::oem: the page.
    std::uint16_t value() const { return value_; }
    bool is_unicode() const {
        return kind_ == Kind::utf8 || kind_ == Kind::utf16le || kind_ == Kind::utf16be;
    }

    bool operator==(const TextEncoding&) const = default;

  private:
    TextEncoding(Kind k, std::uint16_t v) : kind_(k), value_(v) {}
    friend struct TextEncodingAccess;
    Kind kind_;
    std::uint16_t value_;
};

enum class DetectSource : std::uint8_t {
    empty,
    bom,
    utf8,
    ascii,
    utf16Heuristic,
    guess,
    ansi,
    binary,
    override_
};
std::string_view detect_source_name(DetectSource s);

struct DetectOptions {
    std::optional<std::uint64_t> sampleLimit;
    std::optional<std::string> ansi;
    std::optional<std::string> localeHint;
    bool asciiAsAnsi = false;

    // Unknown keys are ignored; a wrong type fails with the reader's message.
    static Result<DetectOptions> from_json(const nlohmann::json& j);
};

struct Detection {
    TextEncoding encoding = TextEncoding::utf8();
    std::uint8_t bomLength = 0;
    bool binary = false;
    DetectSource source = DetectSource::empty;
};

struct Unmappable {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string ch;
    std::uint32_t count = 0;

    nlohmann::json to_json() const;
    bool operator==(const Unmappable&) const = default;
};

struct Decoded {
    std::string text;
    bool lossy = false;
};

Detection detect(std::string_view bytes, const DetectOptions& options);

// Two-letter country hint for the statistical guess, by ANSI encoding.
std::optional<std::string> tld_for_ansi(std::optional<TextEncoding> ansi);

// `bytes` follow any byte-order mark (the caller strips it). Never fails.
Decoded decode(std::string_view bytes, TextEncoding encoding);
// The same, taking the bytes over: valid UTF-8 becomes the text without a copy.
Decoded decode(std::string&& bytes, TextEncoding encoding);

// `text` must be valid UTF-8. `bom` applies to the UTF kinds only.
std::expected<std::string, Unmappable> encode(std::string_view text, TextEncoding encoding,
                                              bool bom, bool replace_unmappable);

// The same, taking the text over: UTF-8 output reuses its buffer.
std::expected<std::string, Unmappable> encode_owned(std::string&& text, TextEncoding encoding,
                                                    bool bom, bool replace_unmappable);

// Line (by LF) and column (in code points) of the character at byte `offset` of `text`.
Unmappable locate(std::string_view text, std::size_t offset, std::string_view ch,
                  std::uint32_t count);

// UTF-8 check with a vectorised validator for anything but tiny inputs.
bool valid_utf8(std::string_view bytes);

}  // namespace vl::encoding
