/*
 * Compiles a search text into a matcher and finds the next match from a given offset. An exact,
 * case-sensitive literal goes to the vectorised finder; everything else becomes a PCRE2 pattern,
 * helped where possible by a literal that each match must contain. The compiled pattern is shared
 * and only read while searching, whereas match data and JIT stack belong to the calling thread.
 * Search texts have their line breaks turned into LF before they are escaped, and UTF-8 helpers
 * keep cuts and steps on character boundaries.
 */
#include "core/search/pattern.hpp"

// Must come before the include: it makes the unsuffixed pcre2 names stand for the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/base.hpp"

namespace vl::search {

namespace utf8 {

// A stray continuation byte or an invalid lead counts as length 1, so a caller stepping by this
// value always moves on.
std::size_t seq_len(unsigned char b) {
    return b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
}

// `i` must be inside the text. A broken or cut-off sequence yields U+FFFD and uses up one byte
// only, so reading picks up again at the very next byte.
char32_t next(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = seq_len(b);
    if (n == 1 || i + n > s.size()) {
        ++i;
        return b < 0x80 ? b : 0xFFFD;
    }
    // Keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x0F, and the value grows
    // from 0x2 to 0x82 to 0x20AC.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    i += n;
    return c;
}

// Gives the start of the character that covers `i`: in "a€b" offset 3 lies inside the euro sign
// and becomes 1.
std::size_t floor_boundary(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    std::size_t k = i;
    // At most three continuation bytes can precede a lead byte.
    while (k > 0 && i - k < 3 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    // Still on a continuation byte after three steps back means this is not UTF-8, so the offset
    // is left as it was.
    return (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 ? i : k;
}

}  // namespace utf8

namespace {

constexpr std::size_t kJitStackMax = 10 * 1024 * 1024;
constexpr std::size_t kNearStretch = 64 * 1024;

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(code, buf, sizeof buf);
    // A negative result means that no text could be fetched, so the number itself is shown.
    if (n < 0) return fmt::format("error {}", code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Each search thread keeps its own match data and JIT stack, sized for every pattern.
struct ThreadMatchState {
    // One offset pair is enough because only the bounds of the whole match are read. PCRE2 then
    // returns 0 for a match with captures that do not fit, which is why callers test for negative
    // codes only.
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    pcre2_jit_stack* stack = nullptr;
    ~ThreadMatchState() {
        pcre2_match_data_free(data);
        if (stack) pcre2_jit_stack_free(stack);
    }
};

ThreadMatchState& thread_state() {
    thread_local ThreadMatchState state;
    return state;
}

// PCRE2 calls this while matching, on the thread that runs the match, so one shared match context
// still leads to a separate stack per thread. The stack is made on first use and starts at 32 KiB.
pcre2_jit_stack* thread_jit_stack(void*) {
    auto& s = thread_state();
    if (!s.stack) s.stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    return s.stack;
}

bool is_meta(char c) {
    // strchr also finds the terminating zero, so a NUL byte has to be ruled out separately.
    return std::strchr("#$()*+-./?[\\]^{|}", c) != nullptr && c != '\0';
}

// Patterns that classify one character for whole-word matching; built once per process.
struct ClassRegexes {
    pcre2_code* word = nullptr;
    pcre2_code* separator = nullptr;
};

const ClassRegexes& class_regexes() {
    static ClassRegexes r;
    static std::once_flag once;
    // Threads arriving together wait here until both patterns are built. They are fixed texts, so
    // a failure to compile ends the process instead of being reported to the user.
    std::call_once(once, [] {
        auto build = [](const char* p) {
            int err = 0;
            PCRE2_SIZE off = 0;
            pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p), PCRE2_ZERO_TERMINATED,
                                          PCRE2_UTF | PCRE2_UCP, &err, &off, nullptr);
            if (!c) {
                std::fputs("valid class regex\n", stderr);
                std::abort();
            }
            return c;
        };
        r.word = build("^[\\p{L}\\p{M}\\p{N}_]$");
        r.separator = build("^[\\p{Z}\\p{C}]$");
    });
    return r;
}

bool class_matches(pcre2_code* code, const std::string& ch) {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(ch.data()), ch.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
}

// These two must agree with the patterns in class_regexes: a text edge is classified there and
// guarded by the matching class here.
constexpr const char* kWordClass = "[\\p{L}\\p{M}\\p{N}_]";
constexpr const char* kPunctClass = "[^\\p{L}\\p{M}\\p{N}_\\p{Z}\\p{C}]";

// Needs a non-empty literal, since the last byte's offset is size - 1. Each edge is guarded
// according to its own character: "foo" may not touch another word character, while "->" may not
// touch more punctuation. So "->" is found in "a->b" but not in "-->".
std::string whole_word(std::string_view literal) {
    std::size_t i = 0;
    char32_t first = utf8::next(literal, i);
    // Steps back to the start of the last character, which may be several bytes long, before
    // decoding it.
    std::size_t last_at = utf8::floor_boundary(literal, literal.size() - 1);
    char32_t last = utf8::next(literal, last_at);
    int a = word_class(first), b = word_class(last);
    // An empty negative lookahead never matches. A text that begins or ends with a separator or
    // control character, such as " foo", thus finds nothing as a whole word.
    if (a == 2 || b == 2) return "(?!)";
    return fmt::format("(?<!{}){}(?!{})", a == 0 ? kWordClass : kPunctClass,
                       escape_literal(literal), b == 0 ? kWordClass : kPunctClass);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly `count` digits of `radix` at s[i..]; -1 when they are not there.
long fixed_digits(std::string_view s, std::size_t i, std::size_t count, int radix) {
    if (i + count > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        int d = hex_value(s[i + k]);
        // hex_value accepts hexadecimal digits for each radix, so a 9 in an octal number is
        // refused here.
        if (d < 0 || d >= radix) return -1;
        v = v * radix + d;
    }
    return v;
}

}  // namespace

// Owned through a shared pointer, so copies of a matcher use one compiled pattern and the last one
// frees it. `context` stays null when JIT compilation failed, and matching then runs with PCRE2's
// defaults.
struct Matcher::Regex {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Regex() {
        if (context) pcre2_match_context_free(context);
        if (code) pcre2_code_free(code);
    }
};

namespace {

Result<std::shared_ptr<const Matcher::Regex>> build_regex(const std::string& pattern,
                                                          bool caseless) {
    // With PCRE2_MATCH_INVALID_UTF a file with malformed bytes can be searched: they match nothing
    // instead of making the call fail. The other flags let ^ and $ work at each line and give
    // classes such as \w their Unicode meaning.
    std::uint32_t options = PCRE2_MULTILINE | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (caseless) options |= PCRE2_CASELESS;
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &err, &offset, nullptr);
    if (!code)
        return fail(
            VlError::invalid_input(fmt::format("{} (at offset {})", pcre2_message(err), offset)));
    auto r = std::make_shared<Matcher::Regex>();
    // Handed over at once, so the code is freed with `r` whichever way the function ends.
    r->code = code;
    // Without JIT the interpreter runs the same pattern; nothing to report.
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
        r->context = pcre2_match_context_create(nullptr);
        // A callback is registered rather than a stack, because this context is used by each
        // thread that shares the pattern.
        pcre2_jit_stack_assign(r->context, thread_jit_stack, nullptr);
    }
    return std::shared_ptr<const Matcher::Regex>(std::move(r));
}

}  // namespace

// Fails for an empty text and for a pattern PCRE2 rejects. Exactly one of `regex_` and `literal_`
// is set up, and find_at decides by `regex_`.
Result<Matcher> Matcher::compile(std::string_view text, FindInFilesMode mode, bool match_case,
                                 bool whole_word_on, bool dot_matches_newline) {
    auto empty = [] { return fail(VlError::invalid_input("the search text is empty")); };
    if (text.empty()) return empty();
    Matcher m;
    if (mode == FindInFilesMode::regex) {
        auto t = translate_regex(text, match_case, dot_matches_newline);
        auto r = build_regex(t.pattern, t.caseless);
        if (!r) return fail(r.error());
        m.regex_ = std::move(*r);
        // Only the pattern is moved out of `t`; its `caseless` flag is still needed below.
        m.text_ = std::move(t.pattern);
        // PCRE2 has no inner-literal search: a pattern that starts with a class scans slowly.
        if (std::string part = required_regex_literal(text, match_case); part.size() >= 3)
            m.prefilter_ = LiteralFinder(std::move(part), t.caseless);
        m.line_local_ = regex_is_line_local(text, dot_matches_newline);
        return m;
    }
    // Both ways end in LF line breaks, so a CRLF typed into the search text becomes a single LF.
    std::string literal =
        mode == FindInFilesMode::extended ? unescape_extended(text) : normalize_newlines(text);
    if (literal.empty()) return empty();
    // Nothing but a byte compare is needed here. `text_` keeps the literal itself, since find_at
    // takes the match length from it.
    if (match_case && !whole_word_on) {
        m.literal_ = LiteralFinder(literal, false);
        m.text_ = std::move(literal);
        return m;
    }
    // For a caseless "task" the required part is "ta", because it stops before the s. A shorter
    // remainder, as with "skill", leaves the prefilter empty and find_at runs PCRE2 alone.
    if (std::string part = required_ascii_part(literal, !match_case); part.size() >= 2)
        m.prefilter_ = LiteralFinder(std::move(part), !match_case);
    // The prefilter may only be used when a match cannot cross a line break, since find_at
    // searches in stretches of whole lines.
    m.line_local_ = literal.find('\n') == std::string::npos;
    std::string pattern = whole_word_on ? whole_word(literal) : escape_literal(literal);
    auto r = build_regex(pattern, !match_case);
    if (!r) return fail(r.error());
    m.regex_ = std::move(*r);
    m.text_ = std::move(pattern);
    return m;
}

Result<std::optional<MatchRange>> Matcher::find_at(std::string_view haystack,
                                                   std::size_t start) const {
    if (!regex_) {
        std::size_t p = literal_.find(haystack, start);
        if (p == std::string_view::npos) return std::nullopt;
        return MatchRange{p, p + text_.size()};
    }
    // An empty view may hold a null pointer, so PCRE2 is given a real address with length 0.
    static const char empty_subject = '\0';
    auto subject =
        reinterpret_cast<PCRE2_SPTR>(haystack.empty() ? &empty_subject : haystack.data());
    // Belongs to the calling thread, so threads sharing this matcher do not overwrite each other's
    // offsets.
    pcre2_match_data* md = thread_state().data;
    auto match = [&](std::size_t length, std::size_t from) -> Result<std::optional<MatchRange>> {
        // The subject always begins at the start of the haystack and `from` is passed as an
        // offset. Lookbehinds, ^ and \b therefore see the text before it, and the offsets returned
        // need no correction.
        int rc = pcre2_match(regex_->code, subject, length, from, 0, md, regex_->context);
        if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
        // Errors such as an exceeded match limit arrive here and are reported, not taken for "no
        // match".
        if (rc < 0) return fail(ErrorCode::internal, "PCRE2: error matching: " + pcre2_message(rc));
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        return MatchRange{ov[0], ov[1]};
    };
    if (prefilter_.empty() || !line_local_) return match(haystack.size(), start);
    // PCRE2 has no search for an inner literal, so a pattern that starts with a class crawls.
    // It runs on the next stretch of whole lines; when that holds no match, the search skips
    // to the line of the next occurrence of the text every match contains.
    const std::size_t n = haystack.size();
    for (std::size_t pos = start;;) {
        // A rest of 64 KiB or less is searched in one go; skipping ahead would gain little.
        if (n - pos <= kNearStretch) return match(n, pos);
        const void* lf =
            std::memchr(haystack.data() + pos + kNearStretch, '\n', n - pos - kNearStretch);
        // The rest holds no further line break to cut at, and a cut inside a line could lose a
        // match.
        if (!lf) return match(n, pos);
        // Just past the line break, so the stretch ends with a complete line and the next one
        // begins at a line start.
        const auto stretch_end =
            static_cast<std::size_t>(static_cast<const char*>(lf) - haystack.data()) + 1;
        auto r = match(stretch_end, pos);
        // Returns on an error as well as on a match.
        if (!r || *r) return r;
        // The text is a necessary condition only: no occurrence ends the search, but an occurrence
        // still has to be confirmed by the next round's match.
        std::size_t q = prefilter_.find(haystack, stretch_end);
        if (q == std::string_view::npos) return std::nullopt;
        // A match may begin before the required text, so the search resumes at the start of that
        // line. With the stretch ending at 70000, the text at 500000 and the last line break
        // before it at 499980, it goes on at 499981. Without a break in between, the stretch end
        // is itself the line start. Either way `pos` grows each round.
        pos = stretch_end;
        if (const void* before = ::memrchr(haystack.data() + pos, '\n', q - pos))
            pos = static_cast<std::size_t>(static_cast<const char*>(before) - haystack.data()) + 1;
    }
}

std::size_t Matcher::lookbehind_bytes() const {
    if (!regex_) return 0;
    std::uint32_t chars = 0;
    pcre2_pattern_info(regex_->code, PCRE2_INFO_MAXLOOKBEHIND, &chars);
    // One character more than PCRE2 reports is allowed for: a lookbehind of one character gives 8
    // bytes.
    return (static_cast<std::size_t>(chars) + 1) * 4;  // UTF-8 characters of up to 4 bytes
}

// CRLF and a lone CR both become one LF: CR LF CR turns into two line breaks.
std::string normalize_newlines(std::string_view text) {
    if (text.find('\r') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string unescape_extended(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return normalize_newlines(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A backslash at the very end has nothing to escape and is copied like any other byte.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        char e = text[i + 1];
        // A negative value means "not an escape" after the switch. `used` is the length of the
        // whole sequence, backslash included.
        long cp = -1;
        std::size_t used = 2;
        switch (e) {
            case '0':
                cp = 0;
                break;
            case '\\':
                cp = '\\';
                break;
            case 'n':
                cp = '\n';
                break;
            case 'r':
                cp = '\r';
                break;
            case 't':
                cp = '\t';
                break;
            case 'x':
                cp = fixed_digits(text, i + 2, 2, 16);
                used = 4;
                break;
            case 'u':
                cp = fixed_digits(text, i + 2, 4, 16);
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = -1;
                used = 6;
                break;
            case 'd':
                cp = fixed_digits(text, i + 2, 3, 10);
                used = 5;
                break;
            case 'o':
                cp = fixed_digits(text, i + 2, 3, 8);
                used = 5;
                break;
            case 'b':
                cp = fixed_digits(text, i + 2, 8, 2);
                used = 10;
                break;
            default:
                break;
        }
        // Three digits reach 999 in decimal and 511 in octal, but only one byte's range is
        // accepted: "\d065" is "A", while "\d300" stays literal text.
        if ((e == 'd' || e == 'o') && cp > 255) cp = -1;
        if (cp < 0) {
            out.push_back('\\');  // no escape: the backslash stays and reading goes on
            // Only the backslash is passed over, so the characters after it are read again as
            // ordinary text.
            ++i;
            continue;
        }
        // The number is taken as a code point, not as a raw byte, so "\xE9" means the character
        // U+00E9.
        base::append_utf8(out, static_cast<char32_t>(cp));
        i += used;
    }
    // Runs after decoding, so that an escaped "\r\n" becomes one LF just like a typed line break.
    return normalize_newlines(out);
}

// Makes PCRE2 read the text as itself. Control characters are written as numbers, a tab as \x{9},
// and bytes from 0x80 up pass unchanged so that UTF-8 sequences stay whole.
std::string escape_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (u < 0x20 || u == 0x7F)
            out += fmt::format("\\x{{{:X}}}", u);
        else if (is_meta(c))
            out.append({'\\', c});
        else
            out.push_back(c);
    }
    return out;
}

// For text placed between square brackets, where a different, smaller set of characters is
// special: a bare "-" could form a range there and a leading "^" would negate the class.
std::string escape_class_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '-' || c == '[' || c == '\\' || c == ']' || c == '^')
            out.append({'\\', c});
        else
            out.push_back(c);
    }
    return out;
}

// Gives 0 for a word character, 1 for punctuation and symbols and 2 for separators and controls:
// "a" is 0, "-" is 1 and a space is 2. whole_word depends on these values.
int word_class(char32_t c) {
    const auto& r = class_regexes();
    std::string ch;
    base::append_utf8(ch, c);
    if (class_matches(r.word, ch)) return 0;
    if (class_matches(r.separator, ch)) return 2;
    return 1;
}

// Chooses where a window starting at `pos` ends, preferably at a line break. The flag is true when
// the end is a line break or the end of the text, false when a long line is cut. The offset
// returned is that of the LF itself, not the one after it.
WindowEnd window_end(std::string_view text, std::size_t pos, std::size_t size) {
    const std::size_t n = text.size();
    // Sticks at the maximum, so a huge `size` means "to the end" instead of wrapping to a small
    // offset.
    auto sat_add = [](std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; };
    std::size_t t = sat_add(pos, size);
    if (t >= n) return {n, true};
    // The line break may lie up to one more `size` beyond the target, so a window grows to at most
    // about twice its size.
    std::size_t limit = std::min(n, sat_add(t, size));
    if (const void* lf = std::memchr(text.data() + t, '\n', limit - t))
        return {static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()), true};
    // No line break was found, but the text ends within that reach. With size 100 and 150 bytes
    // left the window takes all 150; with 500 left it is cut near 100.
    if (sat_add(t, size) >= n) return {n, true};
    std::size_t b = utf8::floor_boundary(text, t);
    if (b > pos) return {b, false};
    // With a size smaller than the first character, the boundary falls back to `pos`. Taking that
    // whole character keeps the window from being empty and the caller from standing still.
    return {pos + utf8::seq_len(static_cast<unsigned char>(text[pos])), false};
}

}  // namespace vl::search
