// The editor's regex dialect: the translation into PCRE2 and the line-locality test. The
// front end translates the same dialect for the web view's engine; both follow one table of
// cases (core/tests/data/search_dialect.json).

#include <array>
#include <cstring>
#include <vector>

#include "core/search/pattern.hpp"

namespace vl::search {

namespace {

constexpr std::string_view kWordSet = "\\p{L}\\p{M}\\p{N}_";
constexpr std::string_view kSpaceSet =
    "\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}";
constexpr std::string_view kHorizontalSet =
    " \\t\\x{A0}\\x{1680}\\x{180E}\\x{2000}-\\x{200A}\\x{202F}\\x{205F}\\x{3000}";

struct NamedSet {
    std::string_view name;
    std::string_view content;
};
constexpr std::array<NamedSet, 18> kNamedSets{{
    {"d", "0-9"},
    {"digit", "0-9"},
    {"l", "\\p{Ll}"},
    {"lower", "\\p{Ll}"},
    {"u", "\\p{Lu}"},
    {"upper", "\\p{Lu}"},
    {"s", kSpaceSet},
    {"space", kSpaceSet},
    {"w", kWordSet},
    {"word", kWordSet},
    {"alpha", "\\p{L}"},
    {"alnum", "\\p{L}\\p{N}"},
    {"blank", " \\t"},
    {"punct", "\\p{P}\\p{S}"},
    {"cntrl", "\\p{Cc}"},
    {"graph", "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}"},
    {"print", "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Zs}"},
    {"xdigit", "0-9A-Fa-f"},
}};

const NamedSet* named_set(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const auto& s : kNamedSets)
        if (s.name == name) return &s;
    return nullptr;
}

std::string word_class_text() {
    return "[" + std::string(kWordSet) + "]";
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_punct(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x21 && u <= 0x7E && !is_alpha(c) && !is_digit(c);
}
bool is_escapable_meta(char c) {
    return c != '\0' && std::strchr("$()*+./?[\\]^{|}", c) != nullptr;
}

bool at(std::string_view t, std::size_t i, std::string_view s) {
    return t.substr(i).starts_with(s);
}

// A group name: an ASCII letter or underscore, then letters, digits or underscores.
std::size_t name_len(std::string_view t, std::size_t i) {
    if (i >= t.size() || !(is_alpha(t[i]) || t[i] == '_')) return 0;
    std::size_t k = i + 1;
    while (k < t.size() && (is_alpha(t[k]) || is_digit(t[k]) || t[k] == '_')) ++k;
    return k - i;
}

// "{" 1 to 6 hex digits "}" at i: the digits, and the position after the brace.
std::optional<std::pair<std::string_view, std::size_t>> braced_hex(std::string_view t,
                                                                   std::size_t i) {
    if (i >= t.size() || t[i] != '{') return std::nullopt;
    std::size_t k = i + 1;
    while (k < t.size() && is_hex(t[k]) && k - i - 1 < 7) ++k;
    std::size_t digits = k - i - 1;
    if (digits < 1 || digits > 6 || k >= t.size() || t[k] != '}') return std::nullopt;
    return std::make_pair(t.substr(i + 1, digits), k + 1);
}

bool hex4(std::string_view t, std::size_t i) {
    return i + 4 <= t.size() && is_hex(t[i]) && is_hex(t[i + 1]) && is_hex(t[i + 2]) &&
           is_hex(t[i + 3]);
}

// Leading "(?ims-ims)" groups; returns the position after them.
std::size_t inline_flags(std::string_view t, bool& caseless, bool& dot_all) {
    std::size_t i = 0;
    while (at(t, i, "(?")) {
        std::size_t k = i + 2;
        std::size_t on = k;
        while (k < t.size() && (t[k] == 'i' || t[k] == 'm' || t[k] == 's')) ++k;
        if (k == on) break;
        std::size_t on_end = k, off = k, off_end = k;
        if (k < t.size() && t[k] == '-') {
            off = ++k;
            while (k < t.size() && (t[k] == 'i' || t[k] == 'm' || t[k] == 's')) ++k;
            off_end = k;
        }
        if (k >= t.size() || t[k] != ')') break;
        for (std::size_t j = on; j < on_end; ++j) {
            if (t[j] == 'i') caseless = true;
            if (t[j] == 's') dot_all = true;
        }
        for (std::size_t j = off; j < off_end; ++j) {
            if (t[j] == 'i') caseless = false;
            if (t[j] == 's') dot_all = false;
        }
        i = k + 1;
    }
    return i;
}

// "\p" or "\P" at i: the name (braced or one letter) and the position after it.
std::optional<std::pair<std::string_view, std::size_t>> property_at(std::string_view t,
                                                                    std::size_t i) {
    std::size_t k = i + 2;
    if (k >= t.size()) return std::nullopt;
    if (t[k] == '{') {
        auto close = t.find('}', k + 1);
        if (close == std::string_view::npos || close == k + 1) return std::nullopt;
        return std::make_pair(t.substr(k + 1, close - k - 1), close + 1);
    }
    if (is_alpha(t[k])) return std::make_pair(t.substr(k, 1), k + 1);
    return std::nullopt;
}

// "\Q" at i: the quoted text and the position after "\E" (or the end).
std::pair<std::string_view, std::size_t> quoted(std::string_view t, std::size_t i) {
    auto e = t.find("\\E", i + 2);
    if (e == std::string_view::npos) return {t.substr(i + 2), t.size()};
    return {t.substr(i + 2, e - i - 2), e + 2};
}

std::string_view char_at(std::string_view t, std::size_t i) {
    return t.substr(i, std::min(utf8::seq_len(static_cast<unsigned char>(t[i])), t.size() - i));
}

std::string hex_escape(char32_t c) {
    static const char* hex = "0123456789ABCDEF";
    return std::string{'\\', 'x', hex[(c >> 4) & 15], hex[c & 15]};
}

std::string fmt_property(char letter, std::string_view name) {
    return std::string{'\\', letter, '{'} + std::string(name) + "}";
}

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
    const NamedSet* s = named_set(t.substr(start, k - start));
    if (!s) return std::nullopt;
    ClassItem item{std::string(s->content),
                   negated ? ClassItem::Kind::complement : ClassItem::Kind::set_like};
    return std::make_pair(std::move(item), k + 2);
}

std::pair<ClassItem, std::size_t> class_item(std::string_view t, std::size_t i) {
    using K = ClassItem::Kind;
    if (t[i] == '[') {
        if (auto p = posix_bracket(t, i)) return *p;
        return {{"\\[", K::text}, i + 1};
    }
    if (t[i] == '-') return {{"-", K::text, true}, i + 1};
    if (t[i] != '\\') {
        auto c = char_at(t, i);
        return {{std::string(c), K::text}, i + c.size()};
    }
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
            return {{"\\x", K::text}, i + 2};
        case 'p':
        case 'P':
            if (auto p = property_at(t, i)) {
                if (const NamedSet* s = named_set(p->first))
                    return {{std::string(s->content), e == 'p' ? K::set_like : K::complement},
                            p->second};
                return {{fmt_property(e, p->first), K::set_like}, p->second};
            }
            return {{std::string(t.substr(i, 2)), K::text}, i + 2};
        case 'R':
        case 'r':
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
        case 'v':
            return {{hex_escape(0x0B), K::text}, i + 2};
        case '-':
            return {{"\\-", K::text}, i + 2};
        default:
            break;
    }
    if (is_alpha(e) || is_digit(e) || is_escapable_meta(e))
        return {{std::string(t.substr(i, 2)), K::text}, i + 2};
    auto c = char_at(t, i + 1);
    return {{escape_class_literal(c), K::text}, i + 1 + c.size()};
}

// A bracket class starting at t[i] == '['; returns the PCRE2 text and the position after it.
std::pair<std::string, std::size_t> bracket_class(std::string_view t, std::size_t i) {
    using K = ClassItem::Kind;
    std::size_t j = i + 1;
    bool negated = j < t.size() && t[j] == '^';
    if (negated) ++j;
    std::vector<ClassItem> items;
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
        if (it.kind == K::complement) {
            complements.push_back(it.text);
            continue;
        }
        if (it.hyphen) {
            bool before = k > 0 && items[k - 1].kind != K::text;
            bool after = k + 1 < items.size() && items[k + 1].kind != K::text;
            text += before || after ? "\\-" : "-";
            continue;
        }
        text += it.text;
    }
    if (!closed) return {std::string("[") + (negated ? "^" : "") + text, j};
    if (complements.empty()) return {std::string("[") + (negated ? "^" : "") + text + "]", j + 1};
    if (!negated) {
        std::vector<std::string> alts;
        if (!text.empty()) alts.push_back("[" + text + "]");
        for (auto& c : complements) alts.push_back("[^" + c + "]");
        if (alts.size() == 1) return {alts[0], j + 1};
        std::string out = "(?:";
        for (std::size_t k = 0; k < alts.size(); ++k) out += (k ? "|" : "") + alts[k];
        return {out + ")", j + 1};
    }
    std::string prefix;
    if (!text.empty()) prefix += "(?![" + text + "])";
    for (std::size_t k = 0; k + 1 < complements.size(); ++k)
        prefix += "(?=[" + complements[k] + "])";
    std::string last = "[" + complements.back() + "]";
    return {prefix.empty() ? last : "(?:" + prefix + last + ")", j + 1};
}

// "{n}", "{n,}" or "{n,m}" at i: the position after it.
std::optional<std::size_t> counted_quantifier(std::string_view t, std::size_t i) {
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

Translated translate_regex(std::string_view input, bool match_case, bool dot_matches_newline) {
    const std::string norm = normalize_newlines(input);
    std::string_view t = norm;
    bool caseless = !match_case;
    bool dot_all = dot_matches_newline;
    std::size_t i = inline_flags(t, caseless, dot_all);
    const std::string W = word_class_text();
    const std::string not_word = "[^" + std::string(kWordSet) + "]";
    std::string out;
    out.reserve(t.size() * 2);
    bool q = false;  // the text written last can take a counted quantifier
    while (i < t.size()) {
        char c = t[i];
        switch (c) {
            case '\n':
                out += "\\n";
                q = true;
                ++i;
                continue;
            case '.':
                out += dot_all ? "[\\s\\S]" : "[^\\n\\r\\x{2028}\\x{2029}]";
                q = true;
                ++i;
                continue;
            case '^':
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
                q = false;
                ++i;
                continue;
            case '(': {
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
                        i += 5 + n;
                        continue;
                    }
                } else if (at(t, i, "(?P=")) {
                    std::size_t n = name_len(t, i + 4);
                    if (n && at(t, i + 4 + n, ")")) {
                        out += "\\k<" + std::string(t.substr(i + 4, n)) + ">";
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
            out.push_back('\\');
            q = true;
            ++i;
            continue;
        }
        char e = t[i + 1];
        std::size_t next = i + 2;
        bool quantifiable = true;
        switch (e) {
            case '<':
                out += "(?<!" + W + ")(?=" + W + ")";
                quantifiable = false;
                break;
            case '>':
                out += "(?<=" + W + ")(?!" + W + ")";
                quantifiable = false;
                break;
            case 'b':
                out += "(?:(?<=" + W + ")(?!" + W + ")|(?<!" + W + ")(?=" + W + "))";
                quantifiable = false;
                break;
            case 'B':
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
                    out += "\\x";
                }
                break;
            case 'N':
                out += "[^\\n]";
                break;
            case 'R':
                out += "(?:\\n|[\\x0B\\f\\x{85}\\x{2028}\\x{2029}])";
                break;
            case 'r':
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
                quantifiable = !text.empty();
                next = after;
                break;
            }
            case 'E':
                quantifiable = false;
                break;
            case 'g':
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
                        next = i + 4 + n;
                        break;
                    }
                }
                out += "\\k";
                break;
            default:
                if (is_alpha(e) || is_digit(e) || is_escapable_meta(e)) {
                    out.append({'\\', e});
                } else {
                    auto ch = char_at(t, i + 1);
                    out += escape_literal(ch);
                    next = i + 1 + ch.size();
                }
                break;
        }
        q = quantifiable;
        i = next;
    }
    return {std::move(out), caseless};
}

namespace {

// One character of a class range: a plain character, "\t", or a backslash and punctuation.
std::optional<std::pair<char32_t, std::size_t>> class_char(std::string_view t, std::size_t i) {
    if (i >= t.size()) return std::nullopt;
    if (t[i] == '\\') {
        if (i + 1 >= t.size()) return std::nullopt;
        if (t[i + 1] == 't') return std::make_pair(U'\t', i + 2);
        if (is_ascii_punct(t[i + 1])) return std::make_pair(char32_t(t[i + 1]), i + 2);
        return std::nullopt;
    }
    std::size_t k = i;
    char32_t c = utf8::next(t, k);
    return std::make_pair(c, k);
}

bool class_is_line_local(std::string_view t, std::size_t& i) {
    std::size_t j = i + 1;
    if (j < t.size() && t[j] == '^') return false;
    if (j < t.size() && t[j] == ']') ++j;
    while (j < t.size() && t[j] != ']') {
        if (t[j] == '\n') return false;
        if (at(t, j, "[:")) {
            std::size_t k = j + 2;
            if (k < t.size() && t[k] == '^') return false;
            std::size_t start = k;
            while (k < t.size() && t[k] >= 'a' && t[k] <= 'z') ++k;
            if (at(t, k, ":]")) {
                if (const NamedSet* s = named_set(t.substr(start, k - start))) {
                    if (s->content == "\\p{Cc}" || s->content == kSpaceSet) return false;
                    j = k + 2;
                    continue;
                }
            }
        }
        if (t[j] == '\\' && j + 1 < t.size()) {
            char e = t[j + 1];
            if (e == 'Q') {
                auto [text, after] = quoted(t, j);
                if (text.find('\n') != std::string_view::npos) return false;
                j = after;
                continue;
            }
            bool ok = e == 'S' || e == 'd' || e == 'h' || e == 'l' || e == 'w' || e == 't' ||
                      is_ascii_punct(e) || (e == 'u' && !hex4(t, j + 2));
            if (!ok) return false;
        }
        if (auto first = class_char(t, j)) {
            std::size_t k = first->second;
            if (k + 1 < t.size() && t[k] == '-' && t[k + 1] != ']') {
                if (auto last = class_char(t, k + 1)) {
                    if (first->first <= 0x0A && last->first >= 0x0A) return false;
                    j = last->second;
                    continue;
                }
            }
            j = k;
            continue;
        }
        j += t[j] == '\\' ? 2 : 1;
    }
    if (j >= t.size()) return false;  // not closed
    i = j + 1;
    return true;
}

bool group_is_line_local(std::string_view t, std::size_t i) {
    static constexpr std::string_view kPlain[] = {"(?:", "(?=",  "(?!", "(?>",
                                                  "(?|", "(?<=", "(?<!"};
    for (auto p : kPlain)
        if (at(t, i, p)) return true;
    if (at(t, i, "(?<")) {
        std::size_t n = name_len(t, i + 3);
        return n && at(t, i + 3 + n, ">");
    }
    if (at(t, i, "(?P<")) {
        std::size_t n = name_len(t, i + 4);
        return n && at(t, i + 4 + n, ">");
    }
    if (at(t, i, "(?P=")) {
        std::size_t n = name_len(t, i + 4);
        return n && at(t, i + 4 + n, ")");
    }
    // A flag group that only switches case sensitivity.
    std::size_t k = i + 2;
    bool has_i = false;
    while (k < t.size() && (t[k] == 'i' || t[k] == '-')) has_i |= t[k++] == 'i';
    return has_i && k < t.size() && (t[k] == ':' || t[k] == ')');
}

}  // namespace

bool regex_is_line_local(std::string_view input, bool dot_matches_newline) {
    const std::string norm = normalize_newlines(input);
    std::string_view t = norm;
    bool caseless = false;
    bool dot_all = dot_matches_newline;
    std::size_t i = inline_flags(t, caseless, dot_all);
    if (dot_all) return false;
    while (i < t.size()) {
        char c = t[i];
        if (c == '\n') return false;
        if (c == '[') {
            if (!class_is_line_local(t, i)) return false;
            continue;
        }
        if (c == '(' && at(t, i, "(?")) {
            if (at(t, i, "(?#")) {
                auto close = t.find(')', i + 3);
                if (close != std::string_view::npos) {
                    if (t.substr(i, close - i).find('\n') != std::string_view::npos) return false;
                    i = close + 1;
                    continue;
                }
            }
            if (!group_is_line_local(t, i)) return false;
            i += 2;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= t.size()) return false;
            char e = t[i + 1];
            if (e == 'Q') {
                auto [text, after] = quoted(t, i);
                if (text.find('\n') != std::string_view::npos) return false;
                i = after;
                continue;
            }
            if (e == 'u') {
                if (hex4(t, i + 2)) return false;
                i += 2;
                continue;
            }
            if (e >= '1' && e <= '9') {
                if (i + 2 < t.size() && is_digit(t[i + 2])) return false;
                i += 2;
                continue;
            }
            static constexpr std::string_view kSafe = "<>ABENSbdhltw";
            if (kSafe.find(e) == std::string_view::npos && !is_ascii_punct(e)) return false;
            i += 2;
            continue;
        }
        ++i;
    }
    return true;
}

}  // namespace vl::search

namespace vl::search {

namespace {

bool literal_run_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '_' || c == ' ' ||
           std::string_view("-,:=\"'#/<>@!%&;~`").find(c) != std::string_view::npos;
}

}  // namespace

std::string required_regex_literal(std::string_view input, bool match_case) {
    const std::string norm = normalize_newlines(input);
    std::string_view t = norm;
    bool caseless = !match_case, dot_all = false;
    std::size_t i = inline_flags(t, caseless, dot_all);
    // Alternatives make nothing required; a later flag group may switch on free spacing.
    for (std::size_t k = i; k < t.size(); ++k) {
        if (t[k] == '\\') {
            ++k;
            continue;
        }
        if (t[k] == '|') return {};
        if (at(t, k, "(?") && k + 2 < t.size() &&
            (is_alpha(t[k + 2]) || t[k + 2] == '-' || t[k + 2] == '^'))
            return {};
    }
    std::string best, run;
    auto end_run = [&] {
        if (run.size() > best.size()) best = run;
        run.clear();
    };
    int depth = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '\\') {
            end_run();
            char e = i + 1 < t.size() ? t[i + 1] : '\0';
            i += 2;
            if (e == 'Q') {
                auto close = t.find("\\E", i);
                i = close == std::string_view::npos ? t.size() : close + 2;
            } else if (std::string_view("xuopPgkcN0123456789").find(e) != std::string_view::npos &&
                       e != '\0') {
                // Escapes with arguments: whatever follows may belong to them.
                while (i < t.size() && (is_alpha(t[i]) || is_digit(t[i]) || t[i] == '{' ||
                                        t[i] == '}' || t[i] == '+' || t[i] == '^'))
                    ++i;
            }
            continue;
        }
        if (c == '[') {
            end_run();
            std::size_t k = i + 1;
            if (k < t.size() && t[k] == '^') ++k;
            if (k < t.size() && t[k] == ']') ++k;
            while (k < t.size() && t[k] != ']') k += t[k] == '\\' ? 2 : 1;
            i = k + 1;
            continue;
        }
        if (c == '(') {
            end_run();
            ++depth;
            ++i;
            continue;
        }
        if (c == ')') {
            end_run();
            depth = std::max(0, depth - 1);
            ++i;
            continue;
        }
        if (depth == 0 && literal_run_char(c) &&
            !(caseless && (c == 'k' || c == 'K' || c == 's' || c == 'S'))) {
            run.push_back(c);
            ++i;
            continue;
        }
        // A quantifier that allows zero makes the character before it optional.
        if ((c == '?' || c == '*' || c == '{') && !run.empty()) run.pop_back();
        end_run();
        ++i;
    }
    end_run();
    return best;
}

}  // namespace vl::search
