#pragma once
// Line endings: documents live in memory with LF and get their style back on save.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/text/line_breaks.hpp"

namespace vl::eol {

enum class Eol : std::uint8_t { crlf, lf, cr };

std::string_view eol_name(Eol e);
// Exactly "crlf", "lf" or "cr"; anything else is the reader's error.
Result<Eol> eol_from_json(const nlohmann::json& j);

struct EolStats {
    std::uint32_t crlf = 0;
    std::uint32_t lf = 0;
    std::uint32_t cr = 0;

    bool mixed() const { return (crlf != 0) + (lf != 0) + (cr != 0) >= 2; }
    nlohmann::json to_json() const;
    bool operator==(const EolStats&) const = default;
};

EolStats count(std::string_view text);
// Counts past what the stats hold are clamped.
EolStats stats_of(const line_breaks::Counts& counts);

// Every CR LF and every lone CR becomes LF.
std::string normalize_to_lf(std::string_view text);
// The same, in place (the text only shrinks); a text without CR is left untouched.
void normalize_to_lf_in_place(std::string& text);
// The same over `n` bytes at `data`; returns the new length.
std::size_t normalize_to_lf_in_place(char* data, std::size_t n);
// The same, by several threads over a large text.
std::size_t normalize_to_lf_in_parallel(char* data, std::size_t n);

// The same over text handed over in pieces: a CR that ends one piece and an LF that starts the
// next are one break.
class LfNormalizer {
  public:
    // `after_cr`: the byte before the first piece was a CR.
    explicit LfNormalizer(bool after_cr = false) : after_cr_(after_cr) {}
    // Rewrites the `n` bytes at `data` in place; returns their new length.
    std::size_t run(char* data, std::size_t n) { return run(data, data, n); }
    // The same from `in` to `out`, which lies at or before it in the same buffer: bytes from
    // `out` up to where the last one read was may be written over.
    std::size_t run(char* out, const char* in, std::size_t n);

  private:
    bool after_cr_ = false;
};

// Every LF becomes the style's characters; CRs already present are copied as they are.
std::string from_lf(std::string_view text, Eol style);

// The same, handed on in pieces of about `piece` bytes of text each (a little more once
// converted), so that only one piece at a time is held: `emit` gets them in order, and its
// first nonzero result stops the conversion and is returned.
int from_lf_in_pieces(std::string_view text, Eol style,
                      const std::function<int(std::string_view)>& emit,
                      std::size_t piece = std::size_t{1} << 20);

// The style with the most line breaks (ties: CRLF, then LF, then CR); none: `fallback` or LF.
Eol choose(const EolStats& stats, std::optional<Eol> fallback);

}  // namespace vl::eol
