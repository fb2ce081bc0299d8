/*
 * Turns a JSON request into a Request, checks it and writes it as a curl configuration.
 * read_request checks the shape and types, validate the content: the address, method and headers.
 * curl_config does not repeat those checks, so validate has to pass first. The limit helpers map
 * the raw numbers to usable ones and are applied on use, so the Request keeps what was asked for.
 * The configuration sends headers to a file and the body to standard output, followed by a marker
 * and the transfer's figures.
 */
#include "core/http/request.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base.hpp"
#include "core/json_read.hpp"
#include "core/random_hex.hpp"

namespace vl::http {

namespace {

constexpr std::size_t kMaxUrl = 65'536;
constexpr std::size_t kMaxMethod = 32;
constexpr std::size_t kMaxHeaders = 500;
constexpr std::size_t kMaxHeaderName = 1'024;
constexpr std::size_t kMaxHeaderValue = 65'536;
constexpr std::uint64_t kDefaultBodyLimit = 52'428'800;
constexpr std::uint64_t kMaxBodyLimit = 268'435'456;
constexpr std::uint64_t kHourMs = 3'600'000;

// Integer arithmetic with zero padding: 1500 gives "1.500" and 5 gives "0.005", where unpadded
// digits would read as half a second.
std::string three_decimals(std::uint64_t ms) {
    return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

// lower_name must already be in lower case, since only the header's own name is folded.
bool has_header(const Request& r, std::string_view lower_name) {
    return std::any_of(r.headers.begin(), r.headers.end(),
                       [&](const Header& h) { return base::ascii_lower(h.name) == lower_name; });
}

}  // namespace

Result<Request> read_request(const nlohmann::json& obj) {
    using namespace json_read;
    if (auto s = expect_object(obj); !s) return fail(s.error());
    auto missing = [](const char* key) { return json_read::missing_key(key); };
    Request r;
    if (auto s = req_string(obj, "url", r.url); !s) return fail(s.error());
    if (auto s = req_string(obj, "method", r.method); !s) return fail(s.error());
    if (auto it = obj.find("headers"); it != obj.end() && !it->is_null()) {
        if (!it->is_array()) return fail(invalid_type(*it, "an array"));
        for (const auto& h : *it) {
            if (auto s = expect_object(h); !s) return fail(s.error());
            Header header;
            if (auto s = req_string(h, "name", header.name); !s) return fail(s.error());
            if (auto s = req_string(h, "value", header.value); !s) return fail(s.error());
            r.headers.push_back(std::move(header));
        }
    }
    if (auto s = req_bool(obj, "followRedirects", r.follow_redirects); !s) return fail(s.error());
    std::optional<std::uint64_t> timeout;
    if (auto s = opt_u64(obj, "timeoutMs", timeout); !s) return fail(s.error());
    // The timeout is read as an optional number and then demanded, so leaving it out is an error;
    // having no wish is expressed as 0.
    if (!timeout) return fail(missing("timeoutMs"));
    r.timeout_ms = *timeout;
    if (auto s = req_bool(obj, "verifyTls", r.verify_tls); !s) return fail(s.error());
    std::optional<std::uint64_t> redirects;
    if (auto s = opt_u64(obj, "maxRedirects", redirects); !s) return fail(s.error());
    if (redirects) {
        // Refused here because the narrowing cast would wrap: 4294967296 would turn into 0
        // redirects.
        if (*redirects > UINT32_MAX)
            return fail(invalid_type(obj["maxRedirects"], json_read::whole_number(0, UINT32_MAX)));
        r.max_redirects = static_cast<std::uint32_t>(*redirects);
    }
    std::optional<bool> decompress;
    if (auto s = opt_bool(obj, "decompress", decompress); !s) return fail(s.error());
    r.decompress = decompress.value_or(true);
    if (auto s = opt_u64(obj, "maxBytes", r.max_bytes); !s) return fail(s.error());
    return r;
}

// The characters HTTP allows in methods and header names. Space, colon and line breaks are not
// among them, so a name cannot end early or run into its value.
bool is_token(std::string_view text) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_|~`";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || kMarks.find(c) != std::string_view::npos;
    });
}

bool has_space_or_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b >> 5) == 6 && i + 1 < s.size()) {
            // Joins the payload bits of the two bytes: C2 A0 gives (2 << 6) | 0x20 = 0xA0, the
            // no-break space that is tested below.
            cp = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((b >> 4) == 14 && i + 2 < s.size()) {
            cp = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else {
            cp = 0x10000;  // four-byte characters hold no white space
            len = (b >> 3) == 30 ? 4 : 1;
        }
        i += len;
        if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
        if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
            cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0x85)
            return true;
    }
    return false;
}

Status validate(const Request& r) {
    std::string url = base::ascii_lower(r.url);
    std::size_t scheme_end;
    if (url.starts_with("http://"))
        scheme_end = 7;
    else if (url.starts_with("https://"))
        scheme_end = 8;
    else
        return fail(VlError::invalid_input("only http:// and https:// addresses can be requested"));
    if (url.size() == scheme_end || url[scheme_end] == '/')
        return fail(VlError::invalid_input("the address has no host"));
    if (r.url.size() > kMaxUrl || has_space_or_control(r.url))
        return fail(VlError::invalid_input("invalid address"));
    if (r.method.size() > kMaxMethod || !is_token(r.method))
        return fail(VlError::invalid_input("invalid method: " + r.method));
    if (r.headers.size() > kMaxHeaders) return fail(VlError::invalid_input("too many headers"));
    for (const auto& h : r.headers) {
        if (h.name.size() > kMaxHeaderName || !is_token(h.name))
            return fail(VlError::invalid_input("invalid header name: " + h.name));
        // The explicit length 3 is needed because the set begins with a NUL, which would otherwise
        // end it at once. A line break in a value would start another header line.
        if (h.value.size() > kMaxHeaderValue ||
            h.value.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
            return fail(VlError::invalid_input("invalid value of header " + h.name));
    }
    return {};
}

// A missing limit means 50 MiB. A given one is held between 1 byte and 256 MiB, so 0 becomes 1 and
// does not mean unlimited.
std::uint64_t body_limit(const Request& r) {
    if (!r.max_bytes) return kDefaultBodyLimit;
    return std::clamp<std::uint64_t>(*r.max_bytes, 1, kMaxBodyLimit);
}

// 0 asks for the longest time, one hour, and not for an immediate end; 50 is raised to 100.
std::uint64_t transfer_limit_ms(const Request& r) {
    return r.timeout_ms == 0 ? kHourMs : std::clamp<std::uint64_t>(r.timeout_ms, 100, kHourMs);
}

// Never longer than the whole transfer: a timeout of 5000 gives 5000 here, one of 120000 gives
// 60000.
std::uint64_t connect_limit_ms(const Request& r) {
    return std::min<std::uint64_t>(transfer_limit_ms(r), 60'000);
}

std::uint32_t redirect_limit(const Request& r) {
    return r.max_redirects ? std::min<std::uint32_t>(*r.max_redirects, 50) : 10;
}

// Stays above curl's own max-time so that curl can end by itself and report why. A timeout of 100
// gives curl 0.1 s and this wait 6 s.
std::uint64_t exit_wait_ms(const Request& r) {
    std::uint64_t base =
        r.timeout_ms == 0 ? kHourMs : std::clamp<std::uint64_t>(r.timeout_ms, 1'000, kHourMs);
    return base + 5'000;
}

// The random part keeps a response body from holding the marker by chance. The closing "|" sets it
// off from the first figure.
std::string make_marker() {
    return "\x1EVLWO" + random_hex(16) + "|";
}

// Follows the quoting rules of curl configuration files. Escaped line breaks keep the value on one
// line, where a raw one would begin a new option; a"b becomes "a\"b".
std::string quote_config(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string curl_config(const Request& r, bool sends_body, const RunContext& ctx) {
    std::string out;
    auto bare = [&](std::string_view name) {
        out += name;
        out += '\n';
    };
    auto line = [&](std::string_view name, std::string_view value) {
        out += name;
        out += " = ";
        out += quote_config(value);
        out += '\n';
    };
    bare("silent");
    bare("show-error");
    // Without this curl would expand brackets and braces in the address into several requests.
    bare("globoff");
    bare("no-buffer");
    line("proto", "=http,https");
    line("dump-header", ctx.header_dump_path);
    line("output", "-");
    // Written to standard output after the body, which is why the marker must lead. The address
    // comes last because it may itself contain "|" and would shift the fields behind it.
    line("write-out", ctx.marker +
                          "%{http_version}|%{time_namelookup}|%{time_connect}|%{time_appconnect}|"
                          "%{time_starttransfer}|%{time_total}|%{num_redirects}|%{remote_ip}|"
                          "%{url_effective}");
    line("max-time", three_decimals(transfer_limit_ms(r)));
    line("connect-timeout", three_decimals(connect_limit_ms(r)));
    if (r.follow_redirects) {
        bare("location");
        line("max-redirs", std::to_string(redirect_limit(r)));
        // Redirect targets come from the server, so the schemes are limited for them as well.
        line("proto-redir", "=http,https");
    }
    if (!r.verify_tls) bare("insecure");
    if (r.decompress) bare("compressed");
    // HEAD needs curl's own option: set as a plain method name, curl would wait for a body that
    // does not come. GET without a body and POST with one are what curl picks anyway. They are
    // left unnamed because a named method is also repeated after redirects that would turn a POST
    // into a GET.
    if (r.method == "HEAD")
        bare("head");
    else if (!(r.method == "GET" && !sends_body) && !(r.method == "POST" && sends_body))
        line("request", r.method);
    // For curl "Name:" with nothing after it removes a header, while "Name;" sends it with an
    // empty value.
    for (const auto& h : r.headers)
        line("header", h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    if (!has_header(r, "user-agent")) line("user-agent", ctx.user_agent);
    if (sends_body) {
        // data-binary makes curl add a form content type, and it may add Expect: 100-continue. The
        // empty forms suppress both unless the request sets its own.
        if (!has_header(r, "content-type")) line("header", "Content-Type:");
        if (!has_header(r, "expect")) line("header", "Expect:");
        // Reads the body from standard input and, unlike plain data, keeps its line breaks.
        line("data-binary", "@-");
    }
    line("url", r.url);
    return out;
}

// -q has to come first: only there does curl skip the user's default configuration, which could
// change the request.
std::vector<std::string> curl_args(std::string_view config_path) {
    return {"-q", "--config", lossy_utf8(config_path)};
}

}  // namespace vl::http
