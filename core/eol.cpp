#include "core/eol.hpp"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/memory.hpp"

namespace vl::eol {

std::string_view eol_name(Eol e) {
    switch (e) {
        case Eol::crlf:
            return "crlf";
        case Eol::lf:
            return "lf";
        case Eol::cr:
            return "cr";
    }
    return "lf";
}

Result<Eol> eol_from_json(const nlohmann::json& j) {
    if (!j.is_string()) return fail(json_read::invalid_type(j, "enum Eol"));
    const auto& s = j.get_ref<const std::string&>();
    if (s == "crlf") return Eol::crlf;
    if (s == "lf") return Eol::lf;
    if (s == "cr") return Eol::cr;
    return fail(
        VlError::invalid_input("unknown variant `" + s + "`, expected one of `crlf`, `lf`, `cr`"));
}

nlohmann::json EolStats::to_json() const {
    return {{"crlf", crlf}, {"lf", lf}, {"cr", cr}};
}

namespace {
// 0x80 in each byte of `w` that equals the byte repeated in `pattern`, 0 elsewhere (exact).
inline std::uint64_t byte_eq_mask(std::uint64_t w, std::uint64_t pattern) {
    constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL, k80 = 0x8080808080808080ULL;
    std::uint64_t x = w ^ pattern;
    return ~(((x & k7F) + k7F) | x) & k80;
}

// Number of 0x80 bits in such a mask; a multiply instead of popcount, which the baseline x86-64
// target lacks as an instruction.
inline std::uint64_t mask_count(std::uint64_t m) {
    return ((m >> 7) * 0x0101010101010101ULL) >> 56;
}
}  // namespace

EolStats count(std::string_view text) {
    constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0AULL, kCr = 0x0D0D0D0D0D0D0D0DULL;
    const char* p = text.data();
    const std::size_t n = text.size();
    // Eight bytes at a time: masks of LF and CR bytes; a CR LF pair is a CR bit that lands on an
    // LF bit when moved up one byte (or carried over from the previous word's last byte).
    std::uint64_t lfs = 0, crs = 0, pairs = 0, carry = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        std::uint64_t lf = byte_eq_mask(w, kLf), cr = byte_eq_mask(w, kCr);
        lfs += mask_count(lf);
        crs += mask_count(cr);
        pairs += mask_count(((cr << 8) | carry) & lf);
        carry = cr >> 56;
    }
    bool prev_cr = carry != 0;
    for (; i < n; ++i) {
        bool is_lf = p[i] == '\n', is_cr = p[i] == '\r';
        lfs += is_lf;
        crs += is_cr;
        pairs += prev_cr && is_lf;
        prev_cr = is_cr;
    }
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
    };
    return EolStats{clamp(pairs), clamp(lfs - pairs), clamp(crs - pairs)};
}

void normalize_to_lf_in_place(std::string& text) {
    char* first = static_cast<char*>(std::memchr(text.data(), '\r', text.size()));
    if (!first) return;
    char* end = text.data() + text.size();
    char* w = first;
    const char* r = first;
    while (r < end) {
        const char* cr = static_cast<const char*>(std::memchr(r, '\r', end - r));
        const char* stop = cr ? cr : end;
        std::size_t n = stop - r;
        if (w != r) std::memmove(w, r, n);
        w += n;
        if (!cr) break;
        *w++ = '\n';
        r = cr + 1;
        if (r < end && *r == '\n') ++r;
    }
    text.resize(w - text.data());
}

std::string normalize_to_lf(std::string_view text) {
    std::string out(text);
    normalize_to_lf_in_place(out);
    return out;
}

std::string from_lf(std::string_view text, Eol style) {
    if (style == Eol::lf) return std::string(text);
    std::size_t lfs = 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
        ++lfs;
    if (lfs == 0) return std::string(text);
    if (style == Eol::cr) {
        std::string out(text);
        for (char *p = out.data(), *end = p + out.size();
             (p = static_cast<char*>(std::memchr(p, '\n', end - p))); ++p)
            *p = '\r';
        return out;
    }
    std::string out;
    out.reserve(text.size() + lfs);
    memory::prefer_huge_pages(out.data(), out.capacity());
    out.resize_and_overwrite(text.size() + lfs, [&](char* buf, std::size_t) {
        char* w = buf;
        const char* r = text.data();
        const char* end = r + text.size();
        while (r < end) {
            const char* lf = static_cast<const char*>(std::memchr(r, '\n', end - r));
            const char* stop = lf ? lf : end;
            std::memcpy(w, r, stop - r);
            w += stop - r;
            if (!lf) break;
            *w++ = '\r';
            *w++ = '\n';
            r = lf + 1;
        }
        return static_cast<std::size_t>(w - buf);
    });
    return out;
}

Eol choose(const EolStats& s, std::optional<Eol> fallback) {
    if (s.crlf == 0 && s.lf == 0 && s.cr == 0) return fallback.value_or(Eol::lf);
    if (s.crlf >= s.lf && s.crlf >= s.cr) return Eol::crlf;
    if (s.lf >= s.cr) return Eol::lf;
    return Eol::cr;
}

}  // namespace vl::eol
