#include "core/eol.hpp"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/line_breaks.hpp"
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

EolStats stats_of(const line_breaks::Counts& c) {
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
    };
    return EolStats{clamp(c.crlf), clamp(c.lf), clamp(c.cr)};
}

EolStats count(std::string_view text) {
    return stats_of(line_breaks::count(text));
}

std::size_t normalize_to_lf_in_place(char* data, std::size_t n) {
    char* first = static_cast<char*>(std::memchr(data, '\r', n));
    if (!first) return n;
    char* end = data + n;
    char* w = first;
    const char* r = first;
    while (r < end) {
        const char* cr = static_cast<const char*>(std::memchr(r, '\r', end - r));
        const char* stop = cr ? cr : end;
        std::size_t len = stop - r;
        if (w != r) std::memmove(w, r, len);
        w += len;
        if (!cr) break;
        *w++ = '\n';
        r = cr + 1;
        if (r < end && *r == '\n') ++r;
    }
    return static_cast<std::size_t>(w - data);
}

void normalize_to_lf_in_place(std::string& text) {
    text.resize(normalize_to_lf_in_place(text.data(), text.size()));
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
