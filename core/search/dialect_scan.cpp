// What the editor's regex dialect lets the searcher know before it searches: whether a
// pattern can cross a line break, and a text that every match must contain.

#include <algorithm>

#include "core/search/dialect_syntax.hpp"
#include "core/search/pattern.hpp"

namespace vl::search {

using namespace dialect;

namespace {

// One character of a class range: a plain character, "\t", or a backslash and punctuation.
std::optional<std::pair<char32_t, std::size_t>> class_char(std::string_view t, std::size_t i) {
    // A backslash before any other letter or digit gives nullopt, so the caller can tell a set
    // such as "\d" from a single character that may bound a range.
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

// Takes i at the '[' and, on true, moves it past the closing ']'; on false i is unchanged. False
// means that a line break may match or that the class is not understood. In "[\t-a]" the range
// 0x09 to 0x61 spans 0x0A, so the answer is false.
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
                    // The control set is compared with a copy of its text, so changing the "cntrl"
                    // entry in kNamedSets without this line would let a class that holds a line
                    // break pass.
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
            // If the right side is not a single character, as in "[a-\d]", j stops at the '-' and
            // the next rounds check the '-' and the escape on their own.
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

// Judges only the opening at i and does not move i: regex_is_line_local steps over "(?" and scans
// the rest as ordinary pattern text. An unlisted opening, such as one that sets s, gives false.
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

// Returns true only if each piece of the pattern is known not to match a line break, so false also
// covers syntax that is not understood. The view t points into norm, which must outlive it.
bool regex_is_line_local(std::string_view input, bool dot_matches_newline) {
    const std::string norm = normalize_newlines(input);
    std::string_view t = norm;
    bool caseless = false;
    bool dot_all = dot_matches_newline;
    std::size_t i = inline_flags(t, caseless, dot_all);
    // Leading flags override the argument: with dot_matches_newline true, "(?i-s)a.b" still goes
    // on to the scan, while "(?s)a.b" stops here for either value.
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
            // A back-reference repeats what a group matched, and the groups are scanned
            // themselves. Two digits or more are refused.
            if (e >= '1' && e <= '9') {
                if (i + 2 < t.size() && is_digit(t[i + 2])) return false;
                i += 2;
                continue;
            }
            // "\s" and "\n" are left out because they match a line break; other unlisted letters
            // are refused as unknown.
            static constexpr std::string_view kSafe = "<>ABENSbdhltw";
            if (kSafe.find(e) == std::string_view::npos && !is_ascii_punct(e)) return false;
            i += 2;
            continue;
        }
        ++i;
    }
    return true;
}

namespace {

// Only ASCII characters are accepted, so one byte of a run is one character and pop_back below
// removes a whole one.
bool literal_run_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '_' || c == ' ' ||
           std::string_view("-,:=\"'#/<>@!%&;~`").find(c) != std::string_view::npos;
}

}  // namespace

// Collects runs of plain characters outside groups and returns the longest, the earliest on a tie;
// empty means that none was found. For "colou?r" the run "colou" loses its 'u' to the '?', "colo"
// is kept, and the later "r" is too short to replace it.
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
        // A '|' inside a class or quoted text also ends here, which only costs the literal.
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
    // Text inside a group is not collected, since the group may be optional or a negative
    // lookahead.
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
        // Unicode case folding also pairs K with the Kelvin sign U+212A and S with the long s
        // U+017F, so a caseless match need not contain the ASCII letter.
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
