/*
 * Turns a filter line into glob lists and answers whether a file or folder passes them. The text
 * is cut into tokens, each token goes by its prefix into one of four lists, and the two tests at
 * the end run those lists. Patterns are folded once, when a glob is built, so a name has to be
 * folded the same way before the two are compared. The tests fold a file name or last folder
 * component once and reuse it for several globs.
 */
#include "core/search/filters.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/search/pattern.hpp"

namespace vl::search {

std::u32string fold(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    std::u32string out;
    if (ascii) {
        out.reserve(text.size());
        for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's language. Under Turkish rules
    // "I" would become a dotless i and no longer equal the "i" of the ASCII branch.
    s.toLower(icu::Locale::getRoot());
    out.reserve(static_cast<std::size_t>(s.length()));
    // ICU holds UTF-16, so a character beyond U+FFFF is read as one value and stepped over as two
    // units. That way "?" stands for it once.
    for (std::int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

bool NameGlob::matches(std::string_view name) const {
    return matches_folded(fold(name));
}

// One backtrack point: a mismatch after a '*' lets that '*' absorb one more character.
bool NameGlob::matches_folded(std::u32string_view name) const {
    // "*.c" on "a.b.c": the star first absorbs "a", then ".c" fails at "b", so it absorbs "a." and
    // then "a.b", after which ".c" fits. Only the latest star is remembered, since a longer run
    // for an earlier one could not help.
    const std::u32string& p = pattern_;
    std::size_t n = 0, k = 0;
    std::size_t star = std::u32string::npos, star_n = 0;
    while (n < name.size()) {
        // A "*" in the pattern is kept out of the literal compare; otherwise a "*" in the name
        // would use it up as an ordinary character.
        if (k < p.size() && (p[k] == U'?' || (p[k] != U'*' && p[k] == name[n]))) {
            ++n;
            ++k;
        } else if (k < p.size() && p[k] == U'*') {
            star = k++;
            star_n = n;
        } else if (star != std::u32string::npos) {
            k = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (k < p.size() && p[k] == U'*') ++k;
    return k == p.size();
}

namespace {

bool is_separator(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == U';';
}

// The loop runs one step past the end to push the last piece, so even an empty text gives one
// (empty) piece and back() has an element. The views point into `s`.
std::vector<std::string_view> split_path(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/' || s[i] == '\\') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

// Quotes are dropped and may open inside a token: a" "b gives one token with a space in it. An
// unclosed quote runs to the end of the text.
std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        char32_t c = utf8::next(text, i);
        if (c == U'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && is_separator(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur.append(text.substr(at, i - at));
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

FileFilters FileFilters::parse(std::string_view text) {
    FileFilters f;
    bool all_files = false;
    for (const auto& token : tokenize(text)) {
        std::string_view t = token;
        // The longer prefixes are tested first, because the plain "!" case below would accept them
        // too.
        if (t.size() >= 2 && t.starts_with("!+")) {
            std::string_view rest = t.substr(2);
            while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
                rest.remove_prefix(1);
            while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\'))
                rest.remove_suffix(1);
            if (rest.empty()) continue;
            // Only the last component counts: "!+a/b" excludes folders named "b".
            f.excluded_names.emplace_back(split_path(rest).back());
        } else if (t.size() >= 2 && t[0] == '!' && (t[1] == '/' || t[1] == '\\')) {
            std::vector<NameGlob> globs;
            for (auto piece : split_path(t.substr(1)))
                if (!piece.empty() && piece != ".") globs.emplace_back(piece);
            if (!globs.empty()) f.excluded_paths.push_back(std::move(globs));
        } else if (t.size() >= 2 && t[0] == '!') {
            f.excludes.emplace_back(t.substr(1));
        } else if (t == "*" || t == "*.*") {
            all_files = true;
        } else if (t == "!") {
            continue;
        } else {
            f.includes.emplace_back(t);
        }
    }
    // Done after the loop so that "*" wins wherever it stands. An empty include list admits every
    // name, so "*.*" also lets in names without a dot; the excludes still apply.
    if (all_files) f.includes.clear();
    return f;
}

// The search folder itself has no components and is not excluded. A path rule needs the same
// number of components: "!/src/gen" hits src/gen but not src/gen/x, so the answer for a parent has
// to be used before going deeper.
bool FileFilters::excludes_dir(const std::vector<std::string_view>& components) const {
    if (components.empty()) return false;
    std::u32string last = fold(components.back());
    for (const auto& g : excluded_names)
        if (g.matches_folded(last)) return true;
    for (const auto& path : excluded_paths) {
        if (path.size() != components.size()) continue;
        bool all = true;
        for (std::size_t i = 0; i < path.size() && all; ++i) all = path[i].matches(components[i]);
        if (all) return true;
    }
    return false;
}

// An exclude beats an include: with "*.c !*.test.c", "a.test.c" passes the first list and is
// refused by the second.
bool FileFilters::admits_file(std::string_view name) const {
    if (includes.empty() && excludes.empty()) return true;
    std::u32string folded = fold(name);
    if (!includes.empty()) {
        bool any = false;
        for (const auto& g : includes)
            if ((any = g.matches_folded(folded))) break;
        if (!any) return false;
    }
    for (const auto& g : excludes)
        if (g.matches_folded(folded)) return false;
    return true;
}

}  // namespace vl::search
