#pragma once
// Search texts and their options turned into a compiled matcher: a byte-substring finder for
// plain case-sensitive texts, PCRE2 (JIT when it can) for everything else. Also the editor's
// regex dialect translated into PCRE2, and the question whether a pattern can cross a line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/search/literal.hpp"

namespace vl::search {

enum class FindInFilesMode : std::uint8_t { normal, extended, regex };

struct MatchRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const MatchRange&) const = default;
};

class Matcher {
  public:
    static Result<Matcher> compile(std::string_view text, FindInFilesMode mode, bool match_case,
                                   bool whole_word, bool dot_matches_newline);

    // The first match that begins at or after `start`. The whole haystack is visible to the
    // pattern, so lookbehinds see the text before `start`.
    Result<std::optional<MatchRange>> find_at(std::string_view haystack, std::size_t start) const;

    // False only when the text cannot hold a match (a quick test before the real search).
    bool may_match(std::string_view text) const {
        return prefilter_.empty() || prefilter_.find(text, 0) != std::string_view::npos;
    }

    bool is_literal() const { return !regex_; }
    // How many bytes before a match start the pattern may look at.
    std::size_t lookbehind_bytes() const;
    // The literal variant's needle, or the PCRE2 pattern that was compiled.
    const std::string& pattern_text() const { return text_; }

    struct Regex;

  private:
    std::shared_ptr<const Regex> regex_;
    std::string text_;
    LiteralFinder literal_;    // the literal variant's finder
    LiteralFinder prefilter_;  // text that every match must contain
    bool line_local_ = false;  // no match crosses a line break
};

// CRLF and lone CR become LF.
std::string normalize_newlines(std::string_view text);
// The escapes of mode extended resolved to characters, then newlines normalised.
std::string unescape_extended(std::string_view text);
// The text as a PCRE2 pattern that matches it literally.
std::string escape_literal(std::string_view text);
// The text as literal content of a PCRE2 bracket class.
std::string escape_class_literal(std::string_view text);

struct Translated {
    std::string pattern;
    bool caseless = false;
};
// The editor's regex dialect as a PCRE2 pattern; never fails (PCRE2 judges what is left).
Translated translate_regex(std::string_view text, bool match_case, bool dot_matches_newline);

// A text that every match of a regex-mode search must contain (ASCII case folded when the
// search is caseless); empty when nothing simple is required.
std::string required_regex_literal(std::string_view text, bool match_case);

// 0: word character (letter, mark, number, underscore); 2: separator or other (Z, C); 1: rest.
int word_class(char32_t c);

// False when a regex-mode text may match a line break (a conservative answer).
bool regex_is_line_local(std::string_view text, bool dot_matches_newline);

struct WindowEnd {
    std::size_t end = 0;
    bool clean = false;  // at a line end or at the end of the text
};
WindowEnd window_end(std::string_view text, std::size_t pos, std::size_t size);

// UTF-8 helpers shared by the search modules.
namespace utf8 {
// Length of the sequence that starts with `lead` (1 for bytes that start none).
std::size_t seq_len(unsigned char lead);
// Decodes the character at i (one byte of U+FFFD meaning for malformed input) and advances i.
char32_t next(std::string_view s, std::size_t& i);
// The largest character boundary at or below i.
std::size_t floor_boundary(std::string_view s, std::size_t i);
}  // namespace utf8

}  // namespace vl::search
