/*
 * Turns glob patterns into node lists and tests whole texts against them. Compiling expands brace
 * groups into separate patterns, parses each one into its own node list, and notes a shortcut when
 * a single list has a simple shape. Matching answers from the shortcut where there is one, else it
 * walks the lists in turn until one fits. The parser and the matcher share an agreement: the "/"
 * beside a "**" belongs to the deep node, and literals are already lower-cased when case is
 * ignored. Pattern errors come back from compiling, so matching has only yes or no to report.
 */
#include "core/glob.hpp"

#include <fmt/format.h>

namespace vl::glob {

// Not file-local: Glob::Node, a member of a public class, holds it.
enum class PosixClass {
    // Marks an unknown name; the parser turns it into an error, so it is not stored in a node.
    none,
    alnum,
    alpha,
    blank,
    cntrl,
    digit,
    graph,
    lower,
    print,
    punct,
    space,
    upper,
    xdigit
};

namespace {

// Bounds the product of all groups in one pattern: ten groups of two give 1024 and pass, an
// eleventh would give 2048 and is refused.
constexpr std::size_t kMaxExpansions = 1024;

// Folds ASCII letters only and ignores the locale, so "É" and "é" stay different even when case is
// ignored.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char32_t ascii_lower32(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}
char32_t ascii_upper32(char32_t c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// Decodes one character (UTF-8, or one byte where the text is not UTF-8).
char32_t next_char(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte or an
    // impossible lead byte gives 0 and is taken as a single byte below.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n <= 1 || i + n > s.size()) {
        ++i;
        return b;
    }
    // The mask drops the length bits of the lead byte. For 0xC3 0xA9, 0xC3 & 0x1F is 3, and (3 <<
    // 6) | 0x29 gives 0xE9, which is "é".
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            // Only the lead byte is used up; the bytes after it are decoded afresh by the next
            // call.
            ++i;
            return b;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    i += n;
    return c;
}

bool posix_matches(PosixClass k, char32_t c) {
    // Named classes cover ASCII only, so [[:alpha:]] does not match "é". The check also keeps the
    // narrowing cast below from losing bits.
    if (c > 0x7F) return false;
    auto ch = static_cast<unsigned char>(c);
    switch (k) {
        case PosixClass::alnum:
            return std::isalnum(ch);
        case PosixClass::alpha:
            return std::isalpha(ch);
        case PosixClass::blank:
            return ch == ' ' || ch == '\t';
        case PosixClass::cntrl:
            return std::iscntrl(ch);
        case PosixClass::digit:
            return std::isdigit(ch);
        case PosixClass::graph:
            return std::isgraph(ch);
        case PosixClass::lower:
            return std::islower(ch);
        case PosixClass::print:
            return std::isprint(ch);
        case PosixClass::punct:
            return std::ispunct(ch);
        case PosixClass::space:
            return std::isspace(ch);
        case PosixClass::upper:
            return std::isupper(ch);
        case PosixClass::xdigit:
            return std::isxdigit(ch);
        case PosixClass::none:
            return false;
    }
    return false;
}

// Names compare exactly, including case, so "[:Alpha:]" is unknown.
PosixClass posix_class_named(std::string_view n) {
    static const std::pair<std::string_view, PosixClass> names[] = {
        {"alnum", PosixClass::alnum}, {"alpha", PosixClass::alpha}, {"blank", PosixClass::blank},
        {"cntrl", PosixClass::cntrl}, {"digit", PosixClass::digit}, {"graph", PosixClass::graph},
        {"lower", PosixClass::lower}, {"print", PosixClass::print}, {"punct", PosixClass::punct},
        {"space", PosixClass::space}, {"upper", PosixClass::upper}, {"xdigit", PosixClass::xdigit},
    };
    for (auto& [name, k] : names)
        if (name == n) return k;
    return PosixClass::none;
}

}  // namespace

// One step of a parsed pattern. The text is used by literal nodes only; negated, ranges and posix
// by class nodes only.
struct Glob::Node {
    enum Kind {
        literal,      // text
        one,          // "?": one character other than "/"
        star,         // "*": any run without "/"
        any,          // "**" as the whole pattern: anything
        deep_prefix,  // leading "**/": empty, or any text ending in "/"
        deep_suffix,  // trailing "/**": "/" followed by at least one character
        deep_middle,  // "/**/": "/", or "/" + anything + "/"
        cls,          // "[...]"
    };
    Kind kind = literal;
    std::string text;
    bool negated = false;
    // Both ends are included; a single character is stored as a range with equal ends.
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::vector<PosixClass> posix;
};

namespace {

using Node = Glob::Node;

// Splits top-level "{a,b}" groups into whole patterns. Classes and escapes are kept intact.
Result<std::vector<std::string>> expand_braces(std::string_view p, const Options& o) {
    // Starts with one empty string rather than none, so that there is something to append to and
    // the product with a group's alternatives is not empty. An empty pattern therefore expands to
    // one empty pattern.
    std::vector<std::string> out{""};
    std::size_t i = 0;
    // Text outside a group goes onto every pattern built so far: for "a{b,c}d" the list runs "a",
    // then "ab" and "ac", then "abd" and "acd".
    auto append_all = [&](std::string_view piece) {
        for (auto& s : out) s.append(piece);
    };
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\' && o.backslash_escape) {
            if (i + 1 >= p.size()) return fail(ErrorCode::invalidInput, "dangling '\\'");
            // The backslash is kept, because the parser still has to see that the next character
            // is escaped; here the pair only has to hide a brace from the group handling.
            append_all(p.substr(i, 2));
            i += 2;
        } else if (c == '[') {
            // Copy the class as it stands; an unclosed one is reported by the parser.
            std::size_t j = i + 1;
            if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
            // A "]" in first place is a member of the class, not its end; parse_class reads it the
            // same way.
            if (j < p.size() && p[j] == ']') ++j;
            while (j < p.size() && p[j] != ']') {
                if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
                    auto e = p.find(":]", j + 2);
                    if (e != std::string_view::npos) {
                        // Jumps over a whole "[:name:]", whose own "]" would otherwise end the
                        // class too early.
                        j = e + 2;
                        continue;
                    }
                }
                ++j;
            }
            std::size_t end = j < p.size() ? j + 1 : p.size();
            append_all(p.substr(i, end - i));
            i = end;
        } else if (c == '{' && o.braces) {
            // An empty alternative is allowed: "{a,}" yields "a" and "".
            std::vector<std::string> alts{""};
            std::size_t j = i + 1;
            bool closed = false;
            while (j < p.size()) {
                char d = p[j];
                if (d == '\\' && o.backslash_escape && j + 1 < p.size()) {
                    alts.back().append(p.substr(j, 2));
                    j += 2;
                } else if (d == '[') {
                    // A comma or brace inside a class does not split the group, so "{[,],x}" has
                    // the two alternatives "[,]" and "x".
                    std::size_t k = j + 1;
                    if (k < p.size() && (p[k] == '!' || p[k] == '^')) ++k;
                    if (k < p.size() && p[k] == ']') ++k;
                    while (k < p.size() && p[k] != ']') ++k;
                    std::size_t end = k < p.size() ? k + 1 : p.size();
                    alts.back().append(p.substr(j, end - j));
                    j = end;
                } else if (d == '{') {
                    return fail(ErrorCode::invalidInput, "nested alternate groups are not allowed");
                } else if (d == ',') {
                    alts.emplace_back();
                    ++j;
                } else if (d == '}') {
                    closed = true;
                    ++j;
                    break;
                } else {
                    alts.back().push_back(d);
                    ++j;
                }
            }
            if (!closed)
                return fail(ErrorCode::invalidInput,
                            "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)");
            // Checked before the product is built, so a pattern with many groups fails without
            // first taking the memory.
            if (out.size() * alts.size() > kMaxExpansions)
                return fail(ErrorCode::invalidInput, "too many alternatives");
            // Every pattern so far is joined with every alternative, in order: "{a,b}{c,d}"
            // becomes "ac", "ad", "bc", "bd".
            std::vector<std::string> next;
            next.reserve(out.size() * alts.size());
            for (auto& s : out)
                for (auto& a : alts) next.push_back(s + a);
            out = std::move(next);
            i = j;
        } else if (c == '}' && o.braces) {
            return fail(ErrorCode::invalidInput,
                        "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
        } else {
            // Copying by byte keeps UTF-8 whole, since the special characters are ASCII and do not
            // occur inside a longer sequence.
            append_all(p.substr(i, 1));
            ++i;
        }
    }
    return out;
}

// Expects i at the "[" and, on success, leaves it just past the closing "]". On an error i is not
// moved.
Result<Node> parse_class(std::string_view p, std::size_t& i, const Options& o) {
    Node n;
    n.kind = Node::cls;
    std::size_t j = i + 1;
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        n.negated = true;
        ++j;
    }
    // Lets a "]" in first place count as a member: "[]a]" matches "]" or "a".
    bool first = true;
    while (true) {
        if (j >= p.size())
            return fail(ErrorCode::invalidInput, "unclosed character class; missing ']'");
        if (p[j] == ']' && !first) break;
        first = false;
        if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            auto e = p.find(":]", j + 2);
            // Without a closing ":]" the "[" falls through and is read as an ordinary member.
            if (e != std::string_view::npos) {
                auto k = posix_class_named(p.substr(j + 2, e - j - 2));
                if (k == PosixClass::none)
                    return fail(ErrorCode::invalidInput, "invalid character class name");
                n.posix.push_back(k);
                j = e + 2;
                continue;
            }
        }
        if (p[j] == '\\' && o.backslash_escape && j + 1 < p.size()) ++j;
        char32_t lo = next_char(p, j);
        char32_t hi = lo;
        // A "-" makes a range only when something other than the closing "]" follows it: "[a-c]"
        // stores (a, c), while "[a-]" stores "a" and "-" separately.
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
            ++j;
            if (p[j] == '\\' && o.backslash_escape && j + 1 < p.size()) ++j;
            hi = next_char(p, j);
            // A reversed range such as "[z-a]" is refused, as it could never match anything.
            if (hi < lo) {
                std::string a, b;
                auto put = [](std::string& s, char32_t c) {
                    if (c < 0x80)
                        s.push_back(static_cast<char>(c));
                    else
                        s = fmt::format("U+{:04X}", static_cast<unsigned>(c));
                };
                put(a, lo);
                put(b, hi);
                return fail(ErrorCode::invalidInput,
                            fmt::format("invalid range; '{}' > '{}'", a, b));
            }
        }
        n.ranges.emplace_back(lo, hi);
    }
    i = j + 1;
    return n;
}

bool class_matches(const Node& n, char32_t c, bool icase) {
    // Tested before the negation is applied, so neither "[!a]" nor a range that spans "/", such as
    // "[+-9]", can cross into another component.
    if (c == '/') return false;
    auto in = [&](char32_t x) {
        for (auto [lo, hi] : n.ranges)
            if (x >= lo && x <= hi) return true;
        for (auto k : n.posix)
            if (posix_matches(k, x)) return true;
        return false;
    };
    // Ranges are kept as written, so case is folded here by trying both forms: "[A-Z]" accepts "q"
    // through "Q". Negation comes last, so "[!a]" rejects "A" as well when case is ignored.
    bool hit = in(c) || (icase && (in(ascii_lower32(c)) || in(ascii_upper32(c))));
    return hit != n.negated;
}

Node node_of(Node::Kind k) {
    Node n;
    n.kind = k;
    return n;
}

// Joins neighbouring characters into one node. The shortcuts in Glob::compile depend on this, as
// they recognise a pattern by its number of nodes.
void push_literal(std::vector<Node>& nodes, char c) {
    if (nodes.empty() || nodes.back().kind != Node::literal)
        nodes.push_back(node_of(Node::literal));
    nodes.back().text.push_back(c);
}

// Builds the node list for one pattern that has no brace groups left. With strict_deep a "**" that
// shares its component with other text is an error; without it, it works like a single "*".
Result<std::vector<Node>> parse(std::string_view p, const Options& o, bool strict_deep) {
    std::vector<Node> nodes;
    if (p == "**") {
        nodes.push_back(node_of(Node::any));
        return nodes;
    }
    std::size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\' && o.backslash_escape) {
            if (i + 1 >= p.size()) return fail(ErrorCode::invalidInput, "dangling '\\'");
            push_literal(nodes, p[i + 1]);
            i += 2;
        } else if (c == '*') {
            if (i + 1 < p.size() && p[i + 1] == '*') {
                std::size_t end = i + 2;
                while (end < p.size() && p[end] == '*') ++end;
                // Both must hold for the "**" to be a component of its own; "a**" and "**b" fail
                // one of them.
                bool starts = i == 0 || p[i - 1] == '/';
                bool ends = end == p.size() || p[end] == '/';
                if (starts && ends) {
                    // A "**" right after another one adds nothing: the first already spans
                    // any number of components.
                    if (!nodes.empty() && (nodes.back().kind == Node::deep_prefix ||
                                           nodes.back().kind == Node::deep_middle)) {
                        if (end == p.size()) {
                            nodes.back().kind = nodes.back().kind == Node::deep_prefix
                                                    ? Node::any
                                                    : Node::deep_suffix;
                            i = end;
                        } else {
                            i = end + 1;
                        }
                        continue;
                    }
                    if (i == 0) {
                        // "**/rest" (end < size, since "**" alone was handled above)
                        nodes.push_back(node_of(Node::deep_prefix));
                        // Steps over the "/" as well, because the node's own match already
                        // includes it.
                        i = end + 1;
                    } else if (end == p.size()) {
                        // "rest/**": the "/" before it belongs to the node
                        nodes.back().text.pop_back();
                        if (nodes.back().text.empty()) nodes.pop_back();
                        nodes.push_back(node_of(Node::deep_suffix));
                        i = end;
                    } else {
                        nodes.back().text.pop_back();
                        if (nodes.back().text.empty()) nodes.pop_back();
                        nodes.push_back(node_of(Node::deep_middle));
                        i = end + 1;
                    }
                    continue;
                }
                if (strict_deep)
                    return fail(ErrorCode::invalidInput,
                                "invalid use of **; must be one path component");
                if (nodes.empty() || nodes.back().kind != Node::star)
                    nodes.push_back(node_of(Node::star));
                i = end;
            } else {
                if (nodes.empty() || nodes.back().kind != Node::star)
                    nodes.push_back(node_of(Node::star));
                ++i;
            }
        } else if (c == '?') {
            nodes.push_back(node_of(Node::one));
            ++i;
        } else if (c == '[') {
            auto n = parse_class(p, i, o);
            if (!n) return fail(n.error());
            nodes.push_back(std::move(*n));
        } else {
            push_literal(nodes, c);
            ++i;
        }
    }
    // Lowering literals once here means literal_at has to fold only the text. Classes are left
    // alone because class_matches folds for itself.
    if (o.case_insensitive)
        for (auto& n : nodes)
            if (n.kind == Node::literal)
                for (auto& ch : n.text) ch = ascii_lower(ch);
    return nodes;
}

// Needs ti <= t.size(), or the subtraction would wrap round. When icase is set, lit must already
// be in lower case.
bool literal_at(std::string_view lit, std::string_view t, std::size_t ti, bool icase) {
    if (t.size() - ti < lit.size()) return false;
    if (!icase) return t.compare(ti, lit.size(), lit) == 0;
    for (std::size_t k = 0; k < lit.size(); ++k)
        if (ascii_lower(t[ti + k]) != lit[k]) return false;
    return true;
}

// Matches with one backtrack point for the latest "*" and one for the latest "**", so the
// work stays proportional to the pattern times the text: a later star or "**" can always
// absorb what an earlier one would have taken, so earlier ones are never revisited.
bool match_seq(const std::vector<Node>& nodes, std::string_view t, bool icase) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t ni = 0, ti = 0;
    std::size_t star_ni = none, star_ti = 0;  // resume after the star, its match ending here
    std::size_t deep_ni = none, deep_ti = 0;  // resume after the "**", its match ending here
    while (true) {
        bool ok = false;
        if (ni < nodes.size()) {
            const Node& n = nodes[ni];
            switch (n.kind) {
                case Node::literal:
                    ok = literal_at(n.text, t, ti, icase);
                    if (ok) ti += n.text.size();
                    break;
                case Node::one:
                    ok = ti < t.size() && t[ti] != '/';
                    // Steps over a whole character, so "?" takes both bytes of "é".
                    if (ok) next_char(t, ti);
                    break;
                case Node::cls:
                    if (ti < t.size()) {
                        std::size_t k = ti;
                        ok = class_matches(n, next_char(t, k), icase);
                        if (ok) ti = k;
                    }
                    break;
                case Node::star:
                    // The star first matches nothing and grows only when something after it fails.
                    star_ni = ni;
                    star_ti = ti;
                    ok = true;
                    break;
                case Node::any:
                    return true;
                case Node::deep_suffix:
                    if (ti + 1 < t.size() && t[ti] == '/') return true;
                    break;
                case Node::deep_prefix:
                    deep_ni = ni;
                    deep_ti = ti;
                    star_ni = none;
                    ok = true;
                    break;
                case Node::deep_middle:
                    ok = ti < t.size() && t[ti] == '/';
                    if (ok) {
                        ++ti;
                        deep_ni = ni;
                        deep_ti = ti;
                        star_ni = none;
                    }
                    break;
            }
            if (ok) {
                ++ni;
                continue;
            }
        } else if (ti == t.size()) {
            // Both sides must run out together. Text left over goes on to the backtracking below,
            // where a star or "**" may still absorb it.
            return true;
        }
        // Mismatch: let the latest star take one more character within its component, else
        // let the latest "**" take one more whole component.
        if (star_ni != none && star_ti < t.size() && t[star_ti] != '/') {
            // For "a*c" on "abcc" the star grows to "b", "c" matches too early with one byte left,
            // then the star grows to "bc" and the last "c" ends the text.
            next_char(t, star_ti);
            ni = star_ni + 1;
            ti = star_ti;
            continue;
        }
        if (deep_ni != none) {
            auto slash = t.find('/', deep_ti);
            // No further component to take, so no later starting place remains for the rest of the
            // pattern.
            if (slash == std::string_view::npos) return false;
            deep_ti = slash + 1;
            ni = deep_ni + 1;
            ti = deep_ti;
            // A star after the "**" was anchored at the old place; it is set again when the walk
            // reaches it from the new one.
            star_ni = none;
            continue;
        }
        return false;
    }
}

}  // namespace

// An error in any alternative fails the whole pattern, so a Glob is never returned with some of
// its alternatives left out.
Result<Glob> Glob::compile(std::string_view pattern, const Options& options) {
    auto expanded = expand_braces(pattern, options);
    if (!expanded) return fail(expanded.error());
    // Alternatives become one node list each; matching tries them in turn.
    std::vector<std::vector<Node>> seqs;
    for (auto& e : *expanded) {
        auto nodes = parse(e, options, options.strict_recursive);
        if (!nodes) return fail(nodes.error());
        seqs.push_back(std::move(*nodes));
    }
    Glob g;
    g.pattern_ = std::string(pattern);
    g.icase_ = options.case_insensitive;
    // Shortcuts apply to a single node list only and must give the same answer as match_seq would.
    if (seqs.size() == 1) {
        auto& s = seqs[0];
        if (s.empty()) {
            // The shortcut text stays empty, so an empty pattern matches only an empty text.
            g.fast_ = Fast::literal;
        } else if (s.size() == 1 && s[0].kind == Node::literal) {
            g.fast_ = Fast::literal;
            g.fast_text_ = s[0].text;
        } else if (s.size() == 2 && s[0].kind == Node::star && s[1].kind == Node::literal &&
                   s[1].text.find('/') == std::string::npos) {
            // Covers patterns like "*.cpp". A literal containing "/" is left out because
            // Glob::matches refuses every text with a slash in this mode.
            g.fast_ = Fast::suffix;
            g.fast_text_ = s[1].text;
        } else if (s.size() == 2 && s[0].kind == Node::literal && s[1].kind == Node::deep_suffix) {
            g.fast_ = Fast::prefix_any;
            g.fast_text_ = s[0].text + "/";
        }
    }
    // Moves the lists away, so the shortcut texts, copied through references into them, have to be
    // taken before this.
    g.seqs_ = std::make_shared<const std::vector<std::vector<Node>>>(std::move(seqs));
    return g;
}

// The pattern must cover the whole text; finding it somewhere inside is not enough.
bool Glob::matches(std::string_view text) const {
    switch (fast_) {
        case Fast::literal:
            return text.size() == fast_text_.size() && literal_at(fast_text_, text, 0, icase_);
        case Fast::suffix:
            // The length test comes first because the start offset below is a subtraction that
            // would wrap for a shorter text.
            return text.size() >= fast_text_.size() &&
                   literal_at(fast_text_, text, text.size() - fast_text_.size(), icase_) &&
                   text.find('/') == std::string_view::npos;
        case Fast::prefix_any:
            return text.size() > fast_text_.size() && literal_at(fast_text_, text, 0, icase_);
        case Fast::none:
            break;
    }
    for (const auto& seq : *seqs_)
        if (match_seq(seq, text, icase_)) return true;
    return false;
}

// One matching pattern is enough, and an empty set matches nothing.
bool GlobSet::matches(std::string_view text) const {
    for (const auto& g : globs_)
        if (g.matches(text)) return true;
    return false;
}

}  // namespace vl::glob
