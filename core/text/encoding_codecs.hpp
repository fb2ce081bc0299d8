#pragma once
// Shared pieces of the codec implementation (encoding.cpp, encoding_cjk.cpp, encoding_detect.cpp).
// Not for use outside the encoding module.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/text/encoding.hpp"

namespace vl::encoding::detail {

// Numbers of the WHATWG encodings, in the order of the standard's label table
// (checked against the generated name list in encoding.cpp).
namespace whatwg {
inline constexpr std::uint16_t utf8 = 0, ibm866 = 1, iso8859_8 = 8, iso8859_8i = 9, windows874 = 18,
                               gbk = 29, gb18030 = 30, big5 = 31, euc_jp = 32, iso2022jp = 33,
                               shift_jis = 34, euc_kr = 35, replacement = 36, utf16be = 37,
                               utf16le = 38, x_user_defined = 39;
inline constexpr std::uint16_t first_single_byte = 1, last_single_byte = 28;
}  // namespace whatwg

using base::append_utf8;

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Copies the run of ASCII bytes starting at `i` to `dst`; returns the new position.
inline std::size_t copy_ascii_run(const unsigned char* src, std::size_t i, std::size_t n,
                                  char*& dst) {
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, src + i, 8);
        if (w & 0x8080808080808080ULL) break;
        std::memcpy(dst, &w, 8);
        dst += 8;
        i += 8;
    }
    while (i < n && src[i] < 0x80) *dst++ = static_cast<char>(src[i++]);
    return i;
}

inline char* put_utf8(char* d, char32_t cp) {
    if (cp < 0x80) {
        *d++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return d;
}

// Reads one code point of valid UTF-8 at `i` and advances `i`.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    if (c < 0xE0) {
        char32_t cp = (char32_t(c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return cp;
    }
    if (c < 0xF0) {
        char32_t cp =
            (char32_t(c & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return cp;
    }
    char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(b(i + 1) & 0x3F) << 12) |
                  (char32_t(b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    i += 4;
    return cp;
}

// What an encoder tells about the characters it could not write: each one became "?".
struct UnmappableTally {
    std::size_t count = 0;
    std::size_t first_offset = 0;  // byte offset of the first one in the text
    char32_t first = 0;

    void add(std::size_t offset, char32_t cp) {
        if (count++ == 0) {
            first_offset = offset;
            first = cp;
        }
    }
};

// Decoder output: written through a pointer into space the caller sized (3 bytes per input
// byte at most, plus a final error).
struct Sink {
    char* d;
    bool lossy = false;
    void emit(char32_t cp) { d = put_utf8(d, cp); }
    void error() {
        std::memcpy(d, kReplacementUtf8.data(), 3);
        d += 3;
        lossy = true;
    }
};

// A decoder works on a copy of the sink and hands it back when it returns: with the pointer in a
// local object the compiler keeps it in a register instead of reloading it after every byte it
// writes (a char store may alias anything the callee cannot see).
struct LocalSink {
    Sink& out;
    Sink s;
    explicit LocalSink(Sink& o) : out(o), s(o) {}
    ~LocalSink() { out = s; }
};

// The 128 code points of bytes 0x80-0xFF of a single-byte encoding (0 = undefined); nothing for
// other encodings.
const std::uint16_t* upper_half(TextEncoding enc);

// Multi-byte WHATWG codecs (gbk, gb18030, big5, euc-jp, iso-2022-jp, shift_jis, euc-kr).
bool is_multibyte(std::uint16_t encoding);
// Appends the decoded text to `out`; returns true when anything was replaced by U+FFFD.
bool decode_multibyte(std::uint16_t encoding, std::string_view in, std::string& out);
// `text` is valid UTF-8. Appends bytes to `out`, writing "?" for each unmappable character.
void encode_multibyte(std::uint16_t encoding, std::string_view text, std::string& out,
                      UnmappableTally& tally);

// JIS X 0208, shared with ISO-2022-JP: the code point of a pointer (0 when none), the first
// pointer of a code point (UINT32_MAX when none), and the full-width form of half-width katakana.
std::uint32_t jis0208_code_point(std::size_t pointer);
std::uint32_t jis0208_pointer(char32_t cp);
char32_t iso2022jp_katakana(char32_t halfwidth);

void decode_iso2022jp(std::string_view in, Sink& out);
void encode_iso2022jp(std::string_view text, std::string& out, UnmappableTally& tally);

}  // namespace vl::encoding::detail
