// ISO-2022-JP, the stateful Japanese encoding: escape sequences switch between ASCII, JIS-Roman,
// half-width katakana and JIS X 0208, following the Encoding Standard's decoder and encoder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/encoding_codecs.hpp"

namespace vl::encoding::detail {

// Runs a state machine that takes one byte per turn, first from the bytes a broken escape gave
// back, then from the input. The end of input is a turn too, so a character or escape cut off
// there still yields U+FFFD. Bad input never stops the loop: it writes an error and goes on in a
// known state. The encoder below tracks the same shifts from the other side and ends its output in
// ASCII.
void decode_iso2022jp(std::string_view in, Sink& out) {
    // The destructor hands the write pointer and the lossy flag back to `out`, so a plain return
    // is enough at each exit.
    LocalSink local(out);
    Sink& s = local.s;
    enum State { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
    // output_state is the character set chosen by the last good escape; a broken escape falls back
    // to it.
    State state = ascii, output_state = ascii;
    unsigned lead = 0;
    // True from a good escape until a character or error follows it. A second good escape while it
    // is set is an error.
    bool output = false;
    std::vector<unsigned> pending;  // bytes to read again, newest last
    std::size_t i = 0;
    for (;;) {
        bool end = false;
        unsigned b = 0;
        if (!pending.empty()) {
            b = pending.back();
            pending.pop_back();
        } else if (i < in.size()) {
            b = static_cast<unsigned char>(in[i++]);
        } else {
            end = true;
        }
        switch (state) {
            case ascii:
                if (end) return;
                if (b == 0x1B)
                    state = escape_start;
                else if (b <= 0x7F && b != 0x0E && b != 0x0F) {
                    output = false;
                    s.emit(b);
                } else {
                    output = false;
                    s.error();
                }
                break;
            case roman:
                if (end) return;
                if (b == 0x1B)
                    state = escape_start;
                else if (b == 0x5C) {
                    output = false;
                    // JIS-Roman differs from ASCII in two places: 0x5C is the yen sign and 0x7E
                    // the overline.
                    s.emit(0xA5);
                } else if (b == 0x7E) {
                    output = false;
                    s.emit(0x203E);
                } else if (b <= 0x7F && b != 0x0E && b != 0x0F) {
                    output = false;
                    s.emit(b);
                } else {
                    output = false;
                    s.error();
                }
                break;
            case katakana:
                if (end) return;
                if (b == 0x1B)
                    state = escape_start;
                else if (b >= 0x21 && b <= 0x5F) {
                    output = false;
                    // Bytes 0x21-0x5F map in order to U+FF61-U+FF9F: 0x31 gives U+FF71.
                    s.emit(0xFF61 - 0x21 + b);
                } else {
                    output = false;
                    s.error();
                }
                break;
            case lead_byte:
                if (end) return;
                if (b == 0x1B)
                    state = escape_start;
                else if (b >= 0x21 && b <= 0x7E) {
                    output = false;
                    lead = b;
                    state = trail_byte;
                } else {
                    output = false;
                    s.error();
                }
                break;
            case trail_byte:
                if (end) {
                    state = lead_byte;
                    s.error();
                    break;  // the end is read again in the lead-byte state
                }
                if (b == 0x1B) {
                    state = escape_start;
                    // This error stands for the lead byte left without a partner; the ESC itself
                    // still opens an escape.
                    s.error();
                } else if (b >= 0x21 && b <= 0x7E) {
                    state = lead_byte;
                    // Rows and cells of 94 each, both counted from 0x21: bytes 0x24 0x22 give 3 *
                    // 94 + 1 = 283.
                    std::uint32_t cp = jis0208_code_point((lead - 0x21) * 94 + b - 0x21);
                    if (cp == 0)
                        s.error();
                    else
                        s.emit(cp);
                } else {
                    state = lead_byte;
                    s.error();
                }
                break;
            case escape_start:
                if (!end && (b == 0x24 || b == 0x28)) {
                    lead = b;
                    state = escape;
                    break;
                }
                // Only the ESC is replaced by U+FFFD; the byte after it is read again as ordinary
                // data.
                if (!end) pending.push_back(b);
                output = false;
                state = output_state;
                s.error();
                if (end) return;
                break;
            case escape: {
                unsigned l = lead;
                lead = 0;
                int next = -1;
                if (!end) {
                    if (l == 0x28 && b == 0x42)
                        next = ascii;
                    else if (l == 0x28 && b == 0x4A)
                        next = roman;
                    else if (l == 0x28 && b == 0x49)
                        next = katakana;
                    else if (l == 0x24 && (b == 0x40 || b == 0x42))
                        next = lead_byte;
                }
                if (next >= 0) {
                    state = output_state = static_cast<State>(next);
                    // Read before the flag is set again: ESC ( B followed directly by ESC $ B
                    // writes one U+FFFD, yet the second switch still takes effect.
                    bool was_output = output;
                    output = true;
                    if (was_output) s.error();
                    break;
                }
                // The newest entry is read first, so `l` goes in last to keep the input order:
                // after ESC $ A in ASCII the output is U+FFFD, "$", "A".
                if (!end) pending.push_back(b);
                pending.push_back(l);
                output = false;
                state = output_state;
                s.error();
                break;
            }
        }
    }
}

// When a character cannot be written, the encoder first returns to ASCII: a "?" written in
// the two-byte state would pair with the next byte and corrupt the text.
void encode_iso2022jp(std::string_view text, std::string& out, UnmappableTally& tally) {
    enum State { ascii, roman, jis0208 };
    // No escape is written for the initial state, so whatever `out` already holds must end in
    // ASCII.
    State state = ascii;
    auto switch_to = [&](State to) {
        if (state == to) return;
        state = to;
        out.append(to == ascii ? "\x1B(B" : to == roman ? "\x1B(J" : "\x1B$B");
    };
    auto unmappable = [&](std::size_t offset, char32_t cp) {
        // JIS-Roman can stay, since "?" is the same byte there as in ASCII.
        if (state == jis0208) switch_to(ascii);
        out.push_back('?');
        tally.add(offset, cp);
    };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at_offset = i;
        char32_t cp = next_code_point(text, i);
        // Written raw, ESC would start an escape in the decoder, and the other two would decode as
        // errors.
        if (cp == 0x0E || cp == 0x0F || cp == 0x1B) {
            unmappable(at_offset, cp);
            continue;
        }
        if (state == ascii && cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (state == roman &&
            ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
            out.push_back(static_cast<char>(cp == 0xA5 ? 0x5C : cp == 0x203E ? 0x7E : cp));
            continue;
        }
        // Reached from the two-byte state, or from JIS-Roman for the backslash and tilde, which
        // that set lacks.
        if (cp < 0x80) {
            switch_to(ascii);
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (cp == 0xA5 || cp == 0x203E) {
            switch_to(roman);
            out.push_back(static_cast<char>(cp == 0xA5 ? 0x5C : 0x7E));
            continue;
        }
        char32_t lookup = cp;
        if (lookup == 0x2212) lookup = 0xFF0D;
        // Half-width katakana is written in full-width form, so the encoder needs no katakana
        // state. The tally still gets the original `cp`.
        if (lookup >= 0xFF61 && lookup <= 0xFF9F) lookup = iso2022jp_katakana(lookup);
        std::uint32_t pointer = jis0208_pointer(lookup);
        if (pointer == UINT32_MAX) {
            unmappable(at_offset, cp);
            continue;
        }
        switch_to(jis0208);
        // The reverse of the decoder's formula: 283 gives 283 / 94 = 3 and remainder 1, so bytes
        // 0x24 0x22.
        out.push_back(static_cast<char>(pointer / 94 + 0x21));
        out.push_back(static_cast<char>(pointer % 94 + 0x21));
    }
    // Leaves the output in ASCII for whatever is appended next; writes nothing when it is already
    // there, as for empty text.
    switch_to(ascii);
}

}  // namespace vl::encoding::detail
