// The editor's regex dialect translated into PCRE2. The front end translates the same
// dialect for the web view's engine; both follow one table of cases
// (core/tests/data/search_dialect.json).

#include <vector>

#include "core/search/dialect_syntax.hpp"
#include "core/search/pattern.hpp"

namespace vl::search {

using namespace dialect;

namespace {

// Always writes two digits and uses only the low eight bits, which is enough for the control
// characters it is called with: 0x1B gives "\x1B".
std::string hex_escape(char32_t c) {
    static const char* hex = "0123456789ABCDEF";
    return std::string{'\\', 'x', hex[(c >> 4) & 15], hex[c & 15]};
}

std::string fmt_property(char letter, std::string_view name) {
    return std::string{'\\', letter, '{'} + std::string(name) + "}";
}

// One translated member of a bracket class. `text` has no brackets of its own, since it is placed
// inside a class later. For a complement it holds the set before negation, so \D is stored as
// "0-9". `hyphen` marks a bare "-", whose meaning depends on its neighbours and is settled in
// bracket_class.
struct ClassItem {
    enum class Kind { text, set_like, complement };
    std::string text;
    Kind kind = Kind::text;
    bool hyphen = false;
};

// "[:name:]" or "[:^name:]" at i.
std::optional<std::pair<ClassItem, std::size_t>> posix_bracket(std::string_view t, std::size_t i) {
    if (!at(t, i, "[:")) return std::nullopt;
    std::size_t k = i + 2;
    bool negated = k < t.size() && t[k] == '^';
    if (negated) ++k;
    std::size_t start = k;
    while (k < t.size() && t[k] >= 'a' && t[k] <= 'z') ++k;
    if (!at(t, k, ":]")) return std::nullopt;
    // A name that named_set does not know gives nothing, and class_item then takes the "[" as a
    // literal character.
    const NamedSet* s = named_set(t.substr(start, k - start));
    if (!s) return std::nullopt;
    ClassItem item{std::string(s->content),
                   negated ? ClassItem::Kind::complement : ClassItem::Kind::set_like};
    // Steps over ":]". With i = 0 and a five-letter name, k stops at 7 and the result is 9.
    return std::make_pair(std::move(item), k + 2);
}

// Translates the member at t[i], which must exist, and returns it with the position after it.
std::pair<ClassItem, std::size_t> class_item(std::string_view t, std::size_t i) {
    using K = ClassItem::Kind;
    if (t[i] == '[') {
        if (auto p = posix_bracket(t, i)) return *p;
        // Escaped because PCRE2 could otherwise read "[" and what follows as the start of a POSIX
        // class.
        return {{"\\[", K::text}, i + 1};
    }
    if (t[i] == '-') return {{"-", K::text, true}, i + 1};
    if (t[i] != '\\') {
        // char_at takes the whole UTF-8 character, so a multi-byte one is not split between two
        // members.
        auto c = char_at(t, i);
        return {{std::string(c), K::text}, i + c.size()};
    }
    // The text ends after this backslash, so the class has no closing bracket and bracket_class
    // returns it unclosed.
    if (i + 1 >= t.size()) return {{"\\", K::text}, i + 1};
    char e = t[i + 1];
    switch (e) {
        case 'd':
            return {{"0-9", K::set_like}, i + 2};
        case 'w':
            return {{std::string(kWordSet), K::set_like}, i + 2};
        case 's':
            return {{std::string(kSpaceSet), K::set_like}, i + 2};
        case 'h':
            return {{std::string(kHorizontalSet), K::set_like}, i + 2};
        case 'l':
            return {{"\\p{Ll}", K::set_like}, i + 2};
        case 'D':
            return {{"0-9", K::complement}, i + 2};
        case 'W':
            return {{std::string(kWordSet), K::complement}, i + 2};
        case 'S':
            return {{std::string(kSpaceSet), K::complement}, i + 2};
        case 'H':
            return {{std::string(kHorizontalSet), K::complement}, i + 2};
        case 'u':
            if (hex4(t, i + 2))
                return {{"\\x{" + std::string(t.substr(i + 2, 4)) + "}", K::text}, i + 6};
            if (auto b = braced_hex(t, i + 2))
                return {{"\\x{" + std::string(b->first) + "}", K::text}, b->second};
            return {{"\\p{Lu}", K::set_like}, i + 2};
        case 'x':
            if (auto b = braced_hex(t, i + 2))
                return {{"\\x{" + std::string(b->first) + "}", K::text}, b->second};
            // Digits after an unbraced \x are read as the next members and written right behind
            // it, so "\x41" comes out unchanged.
            return {{"\\x", K::text}, i + 2};
        case 'p':
        case 'P':
            if (auto p = property_at(t, i)) {
                // Names with a set of their own are expanded, and \P then needs the complement.
                // Other properties keep their \p or \P, which PCRE2 accepts inside a class, so
                // both count as set_like.
                if (const NamedSet* s = named_set(p->first))
                    return {{std::string(s->content), e == 'p' ? K::set_like : K::complement},
                            p->second};
                return {{fmt_property(e, p->first), K::set_like}, p->second};
            }
            return {{std::string(t.substr(i, 2)), K::text}, i + 2};
        case 'R':
        case 'r':
            // Inside a class these match one character, and line breaks are a single "\n" in
            // normalised text.
            return {{"\\n", K::text}, i + 2};
        case 'E':
            return {{"", K::text}, i + 2};
        case 'Q': {
            auto [q, next] = quoted(t, i);
            return {{escape_class_literal(q), K::text}, next};
        }
        case 'a':
            return {{hex_escape(0x07), K::text}, i + 2};
        case 'e':
            return {{hex_escape(0x1B), K::text}, i + 2};
        // Written by its code because PCRE2 reads \v as any vertical white space, not as the one
        // character.
        case 'v':
            return {{hex_escape(0x0B), K::text}, i + 2};
        // An escaped hyphen is plain text without the `hyphen` mark, so it stays escaped and
        // cannot form a range.
        case '-':
            return {{"\\-", K::text}, i + 2};
        default:
            break;
    }
    // Letters, digits and escapable signs keep their backslash for PCRE2 to interpret; before any
    // other character the backslash is dropped and the character is taken literally.
    if (is_alpha(e) || is_digit(e) || is_escapable_meta(e))
        return {{std::string(t.substr(i, 2)), K::text}, i + 2};
    auto c = char_at(t, i + 1);
    return {{escape_class_literal(c), K::text}, i + 1 + c.size()};
}

// A bracket class starting at t[i] == '['; returns the PCRE2 text and the position after it.
std::pair<std::string, std::size_t> bracket_class(std::string_view t, std::size_t i) {
    using K = ClassItem::Kind;
    // Collects the members first and writes them afterwards, because a hyphen depends on the
    // member after it and a complement changes the form of the whole result.
    std::size_t j = i + 1;
    bool negated = j < t.size() && t[j] == '^';
    if (negated) ++j;
    std::vector<ClassItem> items;
    // A "]" in first place, also after "^", is a literal: "[]a]" gives "[\]a]".
    if (j < t.size() && t[j] == ']') {
        items.push_back({"\\]", K::text});
        ++j;
    }
    while (j < t.size() && t[j] != ']') {
        auto [item, next] = class_item(t, j);
        items.push_back(std::move(item));
        j = next;
    }
    bool closed = j < t.size();
    std::string text;
    std::vector<std::string> complements;
    for (std::size_t k = 0; k < items.size(); ++k) {
        auto& it = items[k];
        // A complement cannot be written as "[^...]" inside another class, so it is set aside and
        // combined below.
        if (it.kind == K::complement) {
            complements.push_back(it.text);
            continue;
        }
        if (it.hyphen) {
            // A hyphen beside a set is a literal, while one between plain characters may form a
            // range. "[\d-x]" gives "[0-9\-x]", but "[a-z]" keeps its bare hyphen.
            bool before = k > 0 && items[k - 1].kind != K::text;
            bool after = k + 1 < items.size() && items[k + 1].kind != K::text;
            text += before || after ? "\\-" : "-";
            continue;
        }
        text += it.text;
    }
    // The loop ran to the end of the pattern. The closing bracket is left off on purpose, so that
    // PCRE2 refuses the pattern instead of matching something the user did not finish.
    if (!closed) return {std::string("[") + (negated ? "^" : "") + text, j};
    if (complements.empty()) return {std::string("[") + (negated ? "^" : "") + text + "]", j + 1};
    // The union of the plain part and the complements becomes an alternation: "[a\D]" gives
    // "(?:[a]|[^0-9])". A single part needs no group, so "[\D]" gives "[^0-9]".
    if (!negated) {
        std::vector<std::string> alts;
        if (!text.empty()) alts.push_back("[" + text + "]");
        for (auto& c : complements) alts.push_back("[^" + c + "]");
        if (alts.size() == 1) return {alts[0], j + 1};
        std::string out = "(?:";
        for (std::size_t k = 0; k < alts.size(); ++k) out += (k ? "|" : "") + alts[k];
        return {out + ")", j + 1};
    }
    // Negating a union means being outside the plain part and inside every complemented set.
    // Lookaheads test all conditions but one without consuming, and the last class consumes the
    // character: "[^a\D]" gives "(?:(?![a])[0-9])". The group lets a following quantifier cover
    // the tests too.
    std::string prefix;
    if (!text.empty()) prefix += "(?![" + text + "])";
    for (std::size_t k = 0; k + 1 < complements.size(); ++k)
        prefix += "(?=[" + complements[k] + "])";
    std::string last = "[" + complements.back() + "]";
    return {prefix.empty() ? last : "(?:" + prefix + last + ")", j + 1};
}

// "{n}", "{n,}" or "{n,m}" at i: the position after it.
std::optional<std::size_t> counted_quantifier(std::string_view t, std::size_t i) {
    // t[i] must be the "{". For "{2,5}" at 0 the result is 5. At least one digit must come first,
    // so "{,5}" is not a quantifier here and the caller escapes the brace.
    std::size_t k = i + 1;
    std::size_t d = k;
    while (k < t.size() && is_digit(t[k])) ++k;
    if (k == d) return std::nullopt;
    if (k < t.size() && t[k] == '}') return k + 1;
    if (k >= t.size() || t[k] != ',') return std::nullopt;
    ++k;
    while (k < t.size() && is_digit(t[k])) ++k;
    if (k < t.size() && t[k] == '}') return k + 1;
    return std::nullopt;
}

}  // namespace

// Walks the pattern once from left to right, appending the PCRE2 form of each element to `out`.
// Nothing is validated here: elements that fit no rule are copied so that PCRE2 judges them. The
// result carries the case setting beside the pattern.
Translated translate_regex(std::string_view input, bool match_case, bool dot_matches_newline) {
    const std::string norm = normalize_newlines(input);
    // `t` is a view into `norm`, which therefore has to live until the end of the function.
    std::string_view t = norm;
    bool caseless = !match_case;
    bool dot_all = dot_matches_newline;
    // Translation starts at the returned position, so whatever lies before it is not written to
    // `out`. dot_all is used up by the "." case, while `caseless` goes back to the caller.
    std::size_t i = inline_flags(t, caseless, dot_all);
    const std::string W = word_class_text();
    const std::string not_word = "[^" + std::string(kWordSet) + "]";
    std::string out;
    out.reserve(t.size() * 2);
    bool q = false;  // the text written last can take a counted quantifier
    while (i < t.size()) {
        char c = t[i];
        // Cases for plain characters finish with `continue`; only a backslash breaks out of the
        // switch and reaches the escape handling below.
        switch (c) {
            case '\n':
                out += "\\n";
                q = true;
                ++i;
                continue;
            case '.':
                // Besides "\n" the dot also stops at a carriage return, U+2028 and U+2029. The
                // other form matches any character without needing a PCRE2 option.
                out += dot_all ? "[\\s\\S]" : "[^\\n\\r\\x{2028}\\x{2029}]";
                q = true;
                ++i;
                continue;
            case '^':
                // True when no character other than a newline stands before, so it holds at the
                // start of the text and after each "\n" without multiline mode.
                out += "(?<![^\\n])";
                q = false;
                ++i;
                continue;
            case '$':
            case '*':
            case '+':
            case '?':
            case '|':
                out.push_back(c);
                // After an operator there is nothing to count, so "a*{2}" becomes "a*\{2\}" with
                // literal braces.
                q = false;
                ++i;
                continue;
            case '(': {
                // A comment is dropped and `q` is left alone, so "a(?#x){2}" still becomes "a{2}".
                // Without a closing parenthesis the "(" is copied like any other.
                if (at(t, i, "(?#")) {
                    auto close = t.find(')', i + 3);
                    if (close != std::string_view::npos) {
                        i = close + 1;
                        continue;
                    }
                } else if (at(t, i, "(?P<")) {
                    std::size_t n = name_len(t, i + 4);
                    if (n && at(t, i + 4 + n, ">")) {
                        out += "(?<" + std::string(t.substr(i + 4, n)) + ">";
                        q = false;
                        // Four characters of opening, the name and the ">": for "(?P<id>" this
                        // moves on by seven.
                        i += 5 + n;
                        continue;
                    }
                } else if (at(t, i, "(?P=")) {
                    std::size_t n = name_len(t, i + 4);
                    if (n && at(t, i + 4 + n, ")")) {
                        out += "\\k<" + std::string(t.substr(i + 4, n)) + ">";
                        // A back reference matches text, so unlike an opening parenthesis it can
                        // be counted.
                        q = true;
                        i += 5 + n;
                        continue;
                    }
                }
                out.push_back('(');
                q = false;
                ++i;
                continue;
            }
            case ')':
                out.push_back(')');
                q = true;
                ++i;
                continue;
            case ']':
            case '}':
                out.append({'\\', c});
                q = true;
                ++i;
                continue;
            case '{':
                // A brace is a quantifier only when it is well formed and follows something
                // countable; otherwise it is literal. Since `q` is cleared afterwards, "a{2}{3}"
                // becomes "a{2}\{3\}".
                if (q) {
                    if (auto end = counted_quantifier(t, i)) {
                        out.append(t.substr(i, *end - i));
                        q = false;
                        i = *end;
                        continue;
                    }
                }
                out += "\\{";
                q = true;
                ++i;
                continue;
            case '[': {
                auto [text, next] = bracket_class(t, i);
                out += text;
                q = true;
                i = next;
                continue;
            }
            case '\\':
                break;
            default: {
                auto ch = char_at(t, i);
                out.append(ch);
                q = true;
                i += ch.size();
                continue;
            }
        }
        // An escape.
        if (i + 1 >= t.size()) {
            // A lone backslash at the end is kept, so PCRE2 reports it as an error.
            out.push_back('\\');
            q = true;
            ++i;
            continue;
        }
        char e = t[i + 1];
        // Defaults for an escape of two characters that matches text. Cases that read further set
        // `next`, and those that match a position or write nothing clear `quantifiable`.
        std::size_t next = i + 2;
        bool quantifiable = true;
        switch (e) {
            case '<':
                // The start of a word: no word character before and one after. The next case is
                // the mirror image, the end of a word.
                out += "(?<!" + W + ")(?=" + W + ")";
                quantifiable = false;
                break;
            case '>':
                out += "(?<=" + W + ")(?!" + W + ")";
                quantifiable = false;
                break;
            case 'b':
                // A word end or a word start, spelled out with W so that boundaries agree with
                // what \w matches in this dialect and not with PCRE2's own \b.
                out += "(?:(?<=" + W + ")(?!" + W + ")|(?<!" + W + ")(?=" + W + "))";
                quantifiable = false;
                break;
            case 'B':
                // The opposite of \b: word characters on both sides, or on neither.
                out += "(?:(?<=" + W + ")(?=" + W + ")|(?<!" + W + ")(?!" + W + "))";
                quantifiable = false;
                break;
            case 'A':
            case 'Z':
            case 'z':
                out.append({'\\', e});
                quantifiable = false;
                break;
            case 'w':
                out += W;
                break;
            case 'W':
                out += not_word;
                break;
            case 'd':
                out += "[0-9]";
                break;
            case 'D':
                out += "[^0-9]";
                break;
            case 's':
                out += "[" + std::string(kSpaceSet) + "]";
                break;
            case 'S':
                out += "[^" + std::string(kSpaceSet) + "]";
                break;
            case 'h':
                out += "[" + std::string(kHorizontalSet) + "]";
                break;
            case 'H':
                out += "[^" + std::string(kHorizontalSet) + "]";
                break;
            case 'l':
                out += "\\p{Ll}";
                break;
            case 'u':
                // The same order as in class_item: four digits, then braces, then the upper-case
                // property.
                if (hex4(t, i + 2)) {
                    out += "\\x{" + std::string(t.substr(i + 2, 4)) + "}";
                    next = i + 6;
                } else if (auto b = braced_hex(t, i + 2)) {
                    out += "\\x{" + std::string(b->first) + "}";
                    next = b->second;
                } else {
                    out += "\\p{Lu}";
                }
                break;
            case 'x':
                if (auto b = braced_hex(t, i + 2)) {
                    out += "\\x{" + std::string(b->first) + "}";
                    next = b->second;
                } else {
                    // Any digits that follow are copied by the next rounds, which puts "\x41"
                    // together again.
                    out += "\\x";
                }
                break;
            case 'N':
                // Unlike ".", this excludes "\n" alone and does not depend on dot_all.
                out += "[^\\n]";
                break;
            case 'R':
                // There is no branch for a carriage return with line feed, because that pair is
                // already one "\n" in normalised text.
                out += "(?:\\n|[\\x0B\\f\\x{85}\\x{2028}\\x{2029}])";
                break;
            case 'r':
                // The escapes for both halves of a CR LF pair stand for one line break, so all
                // four characters become a single "\n".
                if (at(t, i + 2, "\\n")) {
                    out += "\\n";
                    next = i + 4;
                } else if (i + 2 < t.size() && (t[i + 2] == '?' || t[i + 2] == '*')) {
                    // An optional CR cannot occur in normalised text.
                    next = i + 3;
                    if (next < t.size() && t[next] == '?') ++next;
                    quantifiable = false;
                } else {
                    out += "\\n";
                }
                break;
            case 'a':
                out += hex_escape(0x07);
                break;
            case 'e':
                out += hex_escape(0x1B);
                break;
            case 'v':
                out += hex_escape(0x0B);
                break;
            case 'p':
            case 'P':
                if (auto p = property_at(t, i)) {
                    // Outside a class a named set needs brackets of its own, and \P is expressed
                    // by negating them.
                    if (const NamedSet* s = named_set(p->first))
                        out += (e == 'p' ? "[" : "[^") + std::string(s->content) + "]";
                    else
                        out += fmt_property(e, p->first);
                    next = p->second;
                } else {
                    out.append({'\\', e});
                }
                break;
            case 'Q': {
                auto [text, after] = quoted(t, i);
                out += escape_literal(text);
                // An empty quote writes nothing, so a brace after it has nothing of its own to
                // count and is taken literally.
                quantifiable = !text.empty();
                next = after;
                break;
            }
            // An \E without an open \Q is dropped.
            case 'E':
                quantifiable = false;
                break;
            case 'g':
                // Numbered references lose the g and the braces: "\g{12}" and "\g12" both become
                // "\12". The braces must hold digits only.
                if (i + 2 < t.size() && t[i + 2] == '{') {
                    std::size_t k = i + 3;
                    while (k < t.size() && is_digit(t[k])) ++k;
                    if (k > i + 3 && k < t.size() && t[k] == '}') {
                        out += "\\" + std::string(t.substr(i + 3, k - i - 3));
                        next = k + 1;
                        break;
                    }
                } else if (i + 2 < t.size() && is_digit(t[i + 2])) {
                    std::size_t k = i + 2;
                    while (k < t.size() && is_digit(t[k])) ++k;
                    out += "\\" + std::string(t.substr(i + 2, k - i - 2));
                    next = k;
                    break;
                }
                out += "\\g";
                break;
            case 'k':
                if (i + 2 < t.size() && t[i + 2] == '{') {
                    std::size_t n = name_len(t, i + 3);
                    if (n && at(t, i + 3 + n, "}")) {
                        out += "\\k<" + std::string(t.substr(i + 3, n)) + ">";
                        // Counts "\k{", the name and "}": a two-letter name moves on by six.
                        next = i + 4 + n;
                        break;
                    }
                }
                // "\k<name>" needs no change: \k is written here and the rest follows as plain
                // characters.
                out += "\\k";
                break;
            default:
                // Back references such as \1 and escapes such as \t or \. pass through. Before any
                // other character the backslash is dropped and the whole, possibly multi-byte,
                // character is taken literally.
                if (is_alpha(e) || is_digit(e) || is_escapable_meta(e)) {
                    out.append({'\\', e});
                } else {
                    auto ch = char_at(t, i + 1);
                    out += escape_literal(ch);
                    next = i + 1 + ch.size();
                }
                break;
        }
        // Applied after the switch, so each escape settles here whether a "{" right after it can
        // be a quantifier.
        q = quantifiable;
        i = next;
    }
    return {std::move(out), caseless};
}

}  // namespace vl::search
