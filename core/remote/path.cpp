/*
 * Cleans and combines remote paths, turns permission texts into mode bits and back, and carries
 * arbitrary name bytes through JSON text and back. The path functions rest on normalize: join ends
 * in it, child_path and temp_sibling end in join, and parent starts from it, so the paths they
 * return are absolute and end in a slash only for the root. Nothing here keeps state between
 * calls.
 */
#include "core/remote/path.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"

namespace vl::remote {

// Keeps a stack of pieces that are views into `path`; ".." drops the last one and does nothing on
// an empty stack. "/a//b/../c/" pushes a and b, pops b, pushes c and gives "/a/c".
std::string normalize(std::string_view path) {
    std::vector<std::string_view> taken;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view piece = path.substr(start, slash - start);
        if (piece == "..") {
            if (!taken.empty()) taken.pop_back();
        } else if (!piece.empty() && piece != ".") {
            taken.push_back(piece);
        }
        start = slash + 1;
    }
    if (taken.empty()) return "/";
    std::string out;
    for (auto piece : taken) {
        out.push_back('/');
        out.append(piece);
    }
    return out;
}

std::string join(std::string_view folder, std::string_view name) {
    if (!name.empty() && name.front() == '/') return normalize(name);
    std::string whole(folder);
    whole.push_back('/');
    whole.append(name);
    return normalize(whole);
}

std::optional<std::string> child_path(std::string_view folder, std::string_view name) {
    // The length 2 is spelled out because the NUL would otherwise end the literal and only "/"
    // would be searched for.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    return join(folder, name);
}

std::optional<std::string> parent(std::string_view path) {
    std::string norm = normalize(path);
    if (norm == "/") return std::nullopt;
    // `norm` begins with a slash, so rfind finds one; at position 0, as in "/a", the parent is the
    // root itself.
    std::size_t last = norm.rfind('/');
    if (last == 0) return std::string("/");
    return norm.substr(0, last);
}

// Trailing slashes are dropped first so that the name is not empty: "/a/b/" with n = 255 gives
// "/a/.b.vl-ff.tmp".
std::string temp_sibling(std::string_view path, std::uint64_t n) {
    std::string_view stripped = path;
    while (!stripped.empty() && stripped.back() == '/') stripped.remove_suffix(1);
    std::size_t last = stripped.rfind('/');
    std::string_view name = last == std::string_view::npos ? stripped : stripped.substr(last + 1);
    std::string folder = parent(path).value_or("/");
    return join(folder, fmt::format(".{}.vl-{:x}.tmp", name, n));
}

std::optional<std::uint32_t> parse_permissions(std::string_view text) {
    if (text.size() == 10) {
        // The size counts bytes, so a first byte from 0x80 up would be part of a longer character
        // and not a one-letter file type.
        if (static_cast<unsigned char>(text.front()) >= 0x80) return std::nullopt;
        text.remove_prefix(1);
    } else if (text.size() != 9) {
        return std::nullopt;
    }
    // Per triple: read, write, then the execute position with its special letters.
    static constexpr std::array<std::uint32_t, 3> kSpecial = {04000, 02000, 01000};
    static constexpr std::array<char, 3> kSpecialLetter = {'s', 's', 't'};
    std::uint32_t mode = 0;
    // The triples sit at shifts 6, 3 and 0. "rwsr-xr-x" gives 04755: the small s adds execute and
    // set-user-id, while a capital S would add set-user-id alone.
    for (std::size_t t = 0; t < 3; ++t) {
        std::uint32_t shift = 3 * (2 - t);
        char r = text[3 * t], w = text[3 * t + 1], x = text[3 * t + 2];
        if (r == 'r')
            mode |= 4u << shift;
        else if (r != '-')
            return std::nullopt;
        if (w == 'w')
            mode |= 2u << shift;
        else if (w != '-')
            return std::nullopt;
        char lower = kSpecialLetter[t];
        char upper = static_cast<char>(lower - 'a' + 'A');
        if (x == 'x')
            mode |= 1u << shift;
        else if (x == lower)
            mode |= (1u << shift) | kSpecial[t];
        else if (x == upper)
            mode |= kSpecial[t];
        else if (x != '-')
            return std::nullopt;
    }
    return mode;
}

std::string permissions_string(std::uint32_t mode) {
    std::string out = "rwxrwxrwx";
    for (std::size_t i = 0; i < 9; ++i)
        if (!(mode & (0400u >> i))) out[i] = '-';
    // These lines read the 'x' or '-' the loop left, so they must follow it: 04644 gives
    // "rwSr--r--".
    if (mode & 04000) out[2] = out[2] == 'x' ? 's' : 'S';
    if (mode & 02000) out[5] = out[5] == 'x' ? 's' : 'S';
    if (mode & 01000) out[8] = out[8] == 'x' ? 't' : 'T';
    return out;
}

namespace {

// Bytes 0x80..0xFF escape to U+F780..U+F7FF: "\xEF" then 0x9E or 0x9F, then one more byte.
constexpr char32_t kEscapeBase = 0xF700;

bool is_escape(std::string_view seq) {
    return seq.size() == 3 && static_cast<unsigned char>(seq[0]) == 0xEF &&
           (static_cast<unsigned char>(seq[1]) & 0xFE) == 0x9E &&
           (static_cast<unsigned char>(seq[2]) & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at `at`, or 0 (UTF-8 is prefix-free: at most one
// length is valid).
std::size_t utf8_length_at(std::string_view s, std::size_t at) {
    for (std::size_t len = 1; len <= 4 && at + len <= s.size(); ++len)
        if (is_valid_utf8(s.substr(at, len))) return len;
    return 0;
}

}  // namespace

std::string name_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = utf8_length_at(bytes, i);
        // A genuine character from the escape range fails this test, so its first byte is escaped
        // below; its other bytes are not valid on their own and are escaped in the next rounds.
        if (len && !is_escape(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        // 0xFF becomes U+F7FF, written as EF 9F BF.
        char32_t cp = kEscapeBase + static_cast<unsigned char>(bytes[i]);
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        ++i;
    }
    return out;
}

std::string name_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Near the end substr gives fewer than three bytes, which is_escape refuses, so a cut
        // sequence is copied byte by byte.
        std::string_view seq = text.substr(i, 3);
        if (is_escape(seq)) {
            // EF 9F BF gives 0xF7FF again, and taking off the base leaves 0xFF.
            char32_t cp = ((static_cast<unsigned char>(seq[1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(seq[2]) & 0x3F) | 0xF000;
            out.push_back(static_cast<char>(cp - kEscapeBase));
            i += 3;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

}  // namespace vl::remote
