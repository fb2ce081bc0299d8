/*
 * Turns the name of a package entry into a relative path that can be created under a plugin
 * folder, or refuses it with a reason. The name is first brought to forward slashes, then split,
 * and each part is tested by itself. Refusals quote the original name, escaped so that odd
 * characters stay visible in the message.
 */
#include "core/store/entry_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "core/store/errors.hpp"

namespace vl::store {

namespace {

// The plain space is let through before the switch, since its category, space separator, is
// otherwise unprintable, as for U+00A0.
bool is_printable(UChar32 c) {
    if (c == ' ') return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// A control character (C0, DEL, C1) or one that Windows refuses in names.
bool has_forbidden_character(std::string_view part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const auto b = static_cast<unsigned char>(part[i]);
        if (b < 0x20 || b == 0x7F) return true;
        if (std::string_view(":*?<>|\"").find(static_cast<char>(b)) != std::string_view::npos)
            return true;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        if (b == 0xC2 && i + 1 < part.size()) {
            // Looking at the pair keeps other characters with lead byte C2 allowed: C2 85 (U+0085)
            // is refused, C2 A9 (U+00A9) passes.
            const auto next = static_cast<unsigned char>(part[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool is_ascii_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name a device on Windows whatever follows the first dot.
bool is_windows_device_name(std::string_view part) {
    // With no dot, find gives npos and min takes the whole part. "NUL .txt" gives "NUL ", trimmed
    // below to "NUL", which matches; "console.txt" gives "console", which does not.
    std::string_view stem = part.substr(0, std::min(part.find('.'), part.size()));
    while (!stem.empty() && is_ascii_blank(stem.back())) stem.remove_suffix(1);
    for (std::string_view device : {"con", "prn", "aux", "nul"})
        if (equals_ignoring_ascii_case(stem, device)) return true;
    // The digit runs from 1 to 9, so "com1.log" is a device name while "com0" and "com10" are not.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        for (std::string_view device : {"com", "lpt"})
            if (equals_ignoring_ascii_case(stem.substr(0, 3), device)) return true;
    return false;
}

// Gives the first reason that applies, worded to follow the quoted entry name in a sentence. "."
// and ".." come first because the trailing dot test would also catch them, with a less telling
// message. The empty test must precede part.back(), which needs at least one character.
std::optional<std::string_view> part_reason(std::string_view part) {
    if (part == ".") return "has a \".\" path part";
    if (part == "..") return "leads out of the plugin folder";
    if (part.empty()) return "has an empty path part";
    if (has_forbidden_character(part)) return "has a character file systems do not allow";
    if (part.back() == '.' || part.back() == ' ') return "ends with a dot or a space";
    if (is_windows_device_name(part)) return "is a device name on Windows";
    return std::nullopt;
}

}  // namespace

std::string escape_entry_name(std::string_view name) {
    const std::string text = lossy_utf8(name);
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Decodes one code point and moves i past it, so each continue below goes on with the next
        // character and start to i spans the bytes just read.
        U8_NEXT(bytes, i, length, c);
        switch (c) {
            case '\\':
            case '"':
            case '\'':
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        // A combining mark at the very start would attach to the quotation mark that the message
        // puts before the name, so it is written as an escape. Later in the name it has its own
        // base character and is copied as it is.
        const bool leading_mark = start == 0 && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
        if (leading_mark || !is_printable(c))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

VlError unsafe_entry(std::string_view name, std::string_view reason) {
    return fail("unsafe",
                fmt::format("the package entry \"{}\" {}", escape_entry_name(name), reason),
                ErrorCode::invalidInput);
}

// Has three outcomes: an error for a refused name, an empty optional for an entry to be passed
// over, and otherwise the normalised path.
Result<std::optional<EntryPath>> entry_path(std::string_view name) {
    std::string normal(name);
    // Backslashes count as separators, so "a\..\b" is split like "a/../b" and its ".." part is
    // found.
    std::ranges::replace(normal, '\\', '/');
    const auto refuse = [&](std::string_view reason) {
        return vl::fail(unsafe_entry(name, reason));
    };
    if (normal.empty()) return refuse("has no name");
    if (normal.front() == '/') return refuse("is an absolute path");
    if (normal.size() >= 2 && std::isalpha(static_cast<unsigned char>(normal[0])) &&
        normal[1] == ':')
        return refuse("starts with a drive letter");
    // Just one trailing slash is taken as the directory mark: "lib/" becomes "lib", while "lib//"
    // leaves an empty last part and is refused.
    const bool is_dir = normal.back() == '/';
    if (is_dir) normal.pop_back();

    // The parts are views into normal, which must not be changed or moved from until the last
    // check on them is done.
    std::vector<std::string_view> parts;
    std::string_view rest = normal;
    for (;;) {
        const std::size_t slash = rest.find('/');
        // At the last part slash is npos and substr takes all that remains. "a//b" gives "a", ""
        // and "b".
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    for (std::string_view part : parts)
        if (auto reason = part_reason(part)) return refuse(*reason);
    // Archive extras of macOS are passed over without an error, but only after the part checks, so
    // "__MACOSX/../x" is still refused.
    if (parts.front() == "__MACOSX" || parts.back() == ".DS_Store")
        return std::optional<EntryPath>{};
    if (parts.size() > kMaxEntryParts) return refuse("is nested too deeply");
    if (normal.size() > kMaxEntryPathBytes) return refuse("has a path that is too long");
    return std::optional<EntryPath>(EntryPath{std::move(normal), is_dir});
}

}  // namespace vl::store
