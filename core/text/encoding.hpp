#pragma once
// Bytes to text and text to bytes: encoding ids, detection, decoding and encoding with the
// report of characters an encoding cannot hold. Every function here is pure and thread-safe.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/text/line_breaks.hpp"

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

// Detection in two steps for input read in pieces. First the verdicts that need only the
// input's first `kDetectStart` bytes (all of it when shorter) and its total size: empty, byte-order
// mark, UTF-16, binary.
inline constexpr std::size_t kDetectStart = 65536;
std::optional<Detection> detect_from_start(std::string_view start, std::uint64_t total,
                                           const DetectOptions& options);
// Then the rest, given whether the whole input is UTF-8 and only ASCII; `bytes` holds at least
// the first `sample_size` bytes of the input (or all of it).
Detection detect_from_utf8_verdict(std::string_view bytes, bool valid_utf8, bool ascii,
                                   const DetectOptions& options);
std::uint64_t sample_size(const DetectOptions& options);

// One pass over UTF-8 read in pieces: validity, ASCII only, and line breaks, each block checked
// while it is in cache.
class Utf8Scan {
  public:
    // `text` is the input so far (a longer prefix at each call); the scan goes on where it
    // stopped. With `complete`, `text` is the whole input. After the first invalid byte the
    // scan stops.
    void scan(std::string_view text, bool complete);
    // For one part of a larger text scanned beside the others, before its first `scan`: a
    // sequence cut at the part's start is left to `join`.
    void start_part(std::string_view part);
    // Goes on with `next`, the part scan of `text` from `at`; this scan has seen `text` up to
    // `at`. The sequence cut between them is checked here.
    void join(std::string_view text, std::size_t at, const Utf8Scan& next);
    // Where the scan stopped: all before it is checked and counted.
    std::size_t position() const { return pos_; }
    bool valid() const { return valid_; }
    bool ascii() const { return !breaks_.non_ascii(); }
    const line_breaks::Counter& breaks() const { return breaks_; }

  private:
    std::size_t pos_ = 0;
    std::size_t from_ = 0;  // a part's first byte that starts a sequence
    bool valid_ = true;
    line_breaks::Counter breaks_;
};

// Decoding input handed over in pieces into memory the caller sized with `max_output`.
class PieceDecoder {
  public:
    explicit PieceDecoder(TextEncoding encoding);

    // Output for `n` bytes of input is at most this long, end included.
    static std::size_t max_output(std::size_t n);
    // Decodes the longest start of `in` that does not depend on what follows (all of it when
    // `last`), writing at `out` and moving it on; returns the bytes used. The rest leads the
    // next piece. May use nothing when the piece is too short to decide.
    std::size_t decode(std::string_view in, bool last, char*& out);
    bool lossy() const { return lossy_; }
    // ASCII input decodes to itself.
    bool ascii_unchanged() const;

    using ByteTable = std::array<std::uint32_t, 256>;

  private:
    enum class Mode : std::uint8_t { single_byte, utf16le, utf16be, utf8, multibyte, whole };
    TextEncoding encoding_;
    Mode mode_ = Mode::whole;
    bool lossy_ = false;
    ByteTable table_{};
};

// Two-letter country hint for the statistical guess, by ANSI encoding.
std::optional<std::string> tld_for_ansi(std::optional<TextEncoding> ansi);

// `bytes` follow any byte-order mark (the caller strips it). Never fails.
Decoded decode(std::string_view bytes, TextEncoding encoding);
// The same, taking the bytes over: valid UTF-8 becomes the text without a copy.
Decoded decode(std::string&& bytes, TextEncoding encoding);

// `text` must be valid UTF-8. `bom` applies to the UTF kinds only.
Expected<std::string, Unmappable> encode(std::string_view text, TextEncoding encoding, bool bom,
                                         bool replace_unmappable);

// The same, taking the text over: UTF-8 output reuses its buffer.
Expected<std::string, Unmappable> encode_owned(std::string&& text, TextEncoding encoding, bool bom,
                                               bool replace_unmappable);

// Line (by LF) and column (in code points) of the character at byte `offset` of `text`.
Unmappable locate(std::string_view text, std::size_t offset, std::string_view ch,
                  std::uint32_t count);

// UTF-8 check with a vectorised validator for anything but tiny inputs.
bool valid_utf8(std::string_view bytes);

}  // namespace vl::encoding
