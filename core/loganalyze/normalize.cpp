#include "core/loganalyze/normalize.hpp"

#include <array>
#include <cmath>

#include "core/loganalyze/text.hpp"
#include "core/loganalyze/time.hpp"

namespace vl::loganalyze::normalize {

using text::is_alnum;
using text::is_digit;
using text::is_hex;

std::optional<std::string_view> canonical_level(std::string_view t) {
    struct Alias {
        std::string_view text, name;
    };
    static constexpr Alias table[] = {
        {"trace", "TRACE"},
        {"trc", "TRACE"},
        {"finest", "TRACE"},
        {"debug", "DEBUG"},
        {"dbg", "DEBUG"},
        {"fine", "DEBUG"},
        {"finer", "DEBUG"},
        {"info", "INFO"},
        {"inf", "INFO"},
        {"information", "INFO"},
        {"informational", "INFO"},
        {"notice", "NOTICE"},
        {"warn", "WARN"},
        {"wrn", "WARN"},
        {"warning", "WARN"},
        {"error", "ERROR"},
        {"err", "ERROR"},
        {"eror", "ERROR"},
        {"severe", "ERROR"},
        {"critical", "CRITICAL"},
        {"crit", "CRITICAL"},
        {"alert", "ALERT"},
        {"emergency", "EMERGENCY"},
        {"emerg", "EMERGENCY"},
        {"fatal", "FATAL"},
        {"ftl", "FATAL"},
        {"panic", "FATAL"},
    };
    if (t.empty() || t.size() > 13) return std::nullopt;
    for (const auto& a : table)
        if (text::equals_lower(t, a.text)) return a.name;
    return std::nullopt;
}

std::optional<std::uint64_t> parse_duration_us(std::string_view raw, double default_factor) {
    auto s = text::trim(raw);
    std::size_t n = 0;
    while (n < s.size() && (is_digit(s[n]) || s[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    auto number = time::parse_float(s.substr(0, n));
    if (!number) return std::nullopt;
    auto unit = text::trim_start(s.substr(n));
    double factor;
    if (unit.empty())
        factor = default_factor;
    else if (unit == "ns")
        factor = 0.001;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
        factor = 1;
    else if (unit == "ms")
        factor = 1000;
    else if (unit == "s" || unit == "sec")
        factor = 1'000'000;
    else if (unit == "m" || unit == "min")
        factor = 60'000'000;
    else
        return std::nullopt;
    double v = std::round(*number * factor);  // half away from zero
    if (!(v >= 0 && v < 1e15)) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

std::string_view strip_query(std::string_view path) {
    auto cut = path.find_first_of("?#");
    return cut == std::string_view::npos ? path : path.substr(0, cut);
}

bool is_bot(std::string_view ua) {
    static constexpr std::string_view markers[] = {
        "bot",        "crawl",           "spider",         "slurp",     "curl/",
        "wget/",      "python-requests", "python-urllib",  "python/",   "aiohttp",
        "httpx",      "go-http-client",  "java/",          "okhttp",    "libwww-perl",
        "httpclient", "scrapy",          "headlesschrome", "phantomjs", "facebookexternalhit",
        "zgrab",      "masscan",         "nmap",           "nikto",     "sqlmap",
        "axios/",     "node-fetch",      "postmanruntime", "uptime",    "monitoring"};
    if (ua.empty() || ua == "-") return false;
    std::array<char, 512> small;
    std::string big;
    char* buf = small.data();
    if (ua.size() > small.size()) {
        big.resize(ua.size());
        buf = big.data();
    }
    for (std::size_t i = 0; i < ua.size(); ++i) buf[i] = text::lower(ua[i]);
    std::string_view lowered(buf, ua.size());
    for (auto m : markers)
        if (lowered.find(m) != std::string_view::npos) return true;
    return false;
}

int utf8_step(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t i) -> unsigned {
        return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0x100u;
    };
    unsigned c = b(0);
    if (c < 0x80) return 1;
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return -1;
    for (int i = 1; i <= need; ++i) {
        unsigned x = b(static_cast<std::size_t>(i));
        if (x < lo || x > hi) return -i;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

namespace {

constexpr std::size_t kMaxChars = 200;

bool boundary_after(std::string_view s, std::size_t at) {
    return at >= s.size() || !is_alnum(s[at]);
}

std::size_t hex_run(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && is_hex(s[i])) ++i;
    return i - at;
}

// Length of a UUID at `at`, 0 if none.
std::size_t uuid_at(std::string_view s, std::size_t at) {
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t i = at;
    for (std::size_t g = 0; g < 5; ++g) {
        if (g > 0) {
            if (i >= s.size() || s[i] != '-') return 0;
            ++i;
        }
        for (std::size_t k = 0; k < groups[g]; ++k, ++i)
            if (i >= s.size() || !is_hex(s[i])) return 0;
    }
    return boundary_after(s, i) ? i - at : 0;
}

std::size_t digits_at(std::string_view s, std::size_t at, std::size_t max) {
    std::size_t i = at;
    while (i < s.size() && i - at < max && is_digit(s[i])) ++i;
    return i - at;
}

// Length of an IPv4 address with an optional port at `at`, 0 if none.
std::size_t ipv4_at(std::string_view s, std::size_t at) {
    std::size_t i = at;
    for (int g = 0; g < 4; ++g) {
        if (g > 0) {
            if (i >= s.size() || s[i] != '.') return 0;
            ++i;
        }
        std::size_t n = digits_at(s, i, 3);
        if (n == 0) return 0;
        i += n;
    }
    auto ends_ok = [&](std::size_t e) { return e >= s.size() || (s[e] != '.' && !is_alnum(s[e])); };
    if (i + 1 < s.size() && s[i] == ':' && is_digit(s[i + 1])) {
        std::size_t p = i + 1 + digits_at(s, i + 1, std::string_view::npos);
        if (ends_ok(p)) return p - at;
    }
    return ends_ok(i) ? i - at : 0;
}

std::size_t long_hex_at(std::string_view s, std::size_t at) {
    std::size_t n = hex_run(s, at);
    if (n < 8 || !boundary_after(s, at + n)) return 0;
    bool digit = false, letter = false;
    for (std::size_t i = at; i < at + n; ++i) (is_digit(s[i]) ? digit : letter) = true;
    return digit && letter ? n : 0;
}

struct Writer {
    std::string out;
    std::size_t chars = 0;
    bool pending_space = false;
    bool full() const { return chars >= kMaxChars; }
    void start_item() {
        if (pending_space && !out.empty() && !full()) {
            out.push_back(' ');
            ++chars;
        }
        pending_space = false;
    }
    // ASCII-only text: one character per byte.
    void ascii(std::string_view t) {
        start_item();
        std::size_t room = kMaxChars - chars;
        if (t.size() > room) t = t.substr(0, room);
        out.append(t);
        chars += t.size();
    }
    void scalar(std::string_view bytes) {
        start_item();
        if (full()) return;
        out.append(bytes);
        ++chars;
    }
};

}  // namespace

std::string normalize_message(std::string_view s) {
    Writer w;
    w.out.reserve(std::min<std::size_t>(s.size(), 256));
    std::size_t i = 0;
    while (i < s.size() && !w.full()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            w.pending_space = true;
            ++i;
            continue;
        }
        if (is_hex(c) && (i == 0 || !is_alnum(s[i - 1]))) {
            if (std::size_t n = uuid_at(s, i)) {
                w.ascii("<uuid>");
                i += n;
                continue;
            }
            if (c == '0' && i + 2 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
                is_hex(s[i + 2])) {
                w.ascii("<hex>");
                i += 2 + hex_run(s, i + 2);
                continue;
            }
            if (std::size_t n = ipv4_at(s, i)) {
                w.ascii("<ip>");
                i += n;
                continue;
            }
            if (std::size_t n = long_hex_at(s, i)) {
                w.ascii("<hex>");
                i += n;
                continue;
            }
        }
        if (is_digit(c)) {
            std::size_t e = i + digits_at(s, i, std::string_view::npos);
            if (e + 1 < s.size() && s[e] == '.' && is_digit(s[e + 1]))
                e += 1 + digits_at(s, e + 1, std::string_view::npos);
            w.ascii("<n>");
            i = e;
            continue;
        }
        int step = utf8_step(s, i);
        if (step > 0) {
            w.scalar(s.substr(i, static_cast<std::size_t>(step)));
            i += static_cast<std::size_t>(step);
        } else {
            w.scalar("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-step);
        }
    }
    return std::move(w.out);
}

}  // namespace vl::loganalyze::normalize
