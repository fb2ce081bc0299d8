/*
 * Turns a plugin's JSON request into curl configuration text, and what curl leaves behind into a
 * response head or an error. read_request settles only the shape of the request; validate_request
 * applies the rules, and has to run before curl_config, which writes the values without checking
 * them again. The request's own limits are combined with the caller's in byte_limit and
 * time_budget_ms, which curl_config calls. After the run, parse_header_dump reads the file named
 * as header dump, and curl_error words a failure. The functions share no state.
 */
#include "core/store/plugin_fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/http/http.hpp"
#include "core/json_read.hpp"

namespace vl::plugins {

namespace {

constexpr std::size_t kMaxUrl = 8192;
constexpr std::size_t kMaxMethod = 16;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxHeaderValue = 8192;
constexpr std::uint64_t kMinBudgetMs = 1000;
constexpr std::uint64_t kExitGraceMs = 5000;
constexpr std::uint64_t kMaxConnectSecs = 30;
constexpr std::uint64_t kMiB = 1 << 20;

// Entries must be in lower case, because validate_request lowers a header's name before it looks
// here.
constexpr std::string_view kForbiddenHeaders[] = {"accept-charset",
                                                  "accept-encoding",
                                                  "connection",
                                                  "content-length",
                                                  "cookie",
                                                  "cookie2",
                                                  "date",
                                                  "expect",
                                                  "host",
                                                  "keep-alive",
                                                  "te",
                                                  "trailer",
                                                  "transfer-encoding",
                                                  "upgrade",
                                                  "via"};

// Changes ASCII letters only and ignores the locale, so the length stays the same and UTF-8 bytes
// pass through untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, so that text must outlive it. Text made only of
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-';
}

bool is_ipv6_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || c == '.' || c == ':';
}

// Nothing, or ":" and 1 to 5 digits.
bool valid_port_part(std::string_view part) {
    if (part.empty()) return true;
    if (part.front() != ':') return false;
    part.remove_prefix(1);
    return !part.empty() && part.size() <= 5 && std::all_of(part.begin(), part.end(), is_digit);
}

std::string three_decimals(std::uint64_t ms) {
    // The zero padding carries the value: 1005 ms must become "1.005", as "1.5" would be half a
    // second more.
    return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

Status read_headers(const nlohmann::json& obj, std::vector<HttpHeader>& out) {
    using namespace json_read;
    auto it = obj.find("headers");
    // A missing or null list counts as no headers; a value of another type is an error.
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_array()) return fail(invalid_type(*it, "an array"));
    for (const auto& h : *it) {
        if (auto s = expect_object(h); !s) return s;
        HttpHeader header;
        if (auto s = req_string(h, "name", header.name); !s) return s;
        if (auto s = req_string(h, "value", header.value); !s) return s;
        out.push_back(std::move(header));
    }
    return {};
}

}  // namespace

Result<HttpRequest> read_request(const nlohmann::json& obj) {
    using namespace json_read;
    if (auto s = expect_object(obj); !s) return fail(s.error());
    HttpRequest r;
    if (auto s = req_string(obj, "url", r.url); !s) return fail(s.error());
    if (auto s = opt_string(obj, "host", r.host); !s) return fail(s.error());
    if (auto s = req_string(obj, "method", r.method); !s) return fail(s.error());
    if (auto s = read_headers(obj, r.headers); !s) return fail(s.error());
    // The key is required but read through the optional reader, so an empty result has to be
    // turned into the missing-key error here.
    std::optional<std::uint64_t> timeout;
    if (auto s = opt_u64(obj, "timeoutMs", timeout); !s) return fail(s.error());
    if (!timeout) return fail(missing_key("timeoutMs"));
    r.timeout_ms = *timeout;
    if (auto s = opt_u64(obj, "maxBytes", r.max_bytes); !s) return fail(s.error());
    return r;
}

std::optional<std::string> url_host(std::string_view url) {
    const std::string lowered = lower(url);
    // The views below all point into `lowered`, which is why the host is returned as a copy.
    std::string_view rest = lowered;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return std::nullopt;
    // Some URL parsers take a backslash for a slash and could find another host than this function
    // does, so one anywhere in the URL, even in the query, makes it unusable.
    if (lowered.find('\\') != std::string::npos) return std::nullopt;
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        // A closing bracket at position 1 means "[]", an empty address.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        const auto inside = authority.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(), is_ipv6_char)) return std::nullopt;
        // Only a port may follow the bracket: "[::1]:80" gives "[::1]", while "[::1]x" is refused.
        if (!valid_port_part(authority.substr(close + 1))) return std::nullopt;
        return std::string(authority.substr(0, close + 1));
    }

    // User information does not get through: in "u:pw@h" the text after the last colon is no port,
    // and in "u@h" the "@" is not a label character.
    const auto colon = authority.rfind(':');
    const std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos && !valid_port_part(authority.substr(colon)))
        return std::nullopt;
    if (host.empty()) return std::nullopt;
    std::string_view labels = host;
    // One trailing dot is dropped for the check alone, so "a.com." passes and is returned with its
    // dot. "a..com" and "a.com.." each leave an empty label and fail.
    if (labels.ends_with('.')) labels.remove_suffix(1);
    for (std::size_t start = 0;;) {
        const auto dot = labels.find('.', start);
        // At the last label `dot` is npos, which as a length takes the rest of the text.
        const auto label = labels.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(), is_label_char))
            return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return std::string(host);
}

Status validate_request(const HttpRequest& r) {
    auto invalid = [](std::string message) { return fail(VlError::invalid_input(message)); };
    const std::string url = lower(r.url);
    // Checked before url_host, which would also refuse another scheme but could not say why.
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return invalid("only http and https addresses can be fetched");
    if (r.url.size() > kMaxUrl || http::has_space_or_control(r.url))
        return invalid("invalid address");
    const auto host = url_host(r.url);
    if (!host) return invalid("invalid address");
    if (r.host && lower(*r.host) != *host)
        return invalid("the address does not lead to " + *r.host);

    // Lower-case methods are refused, not converted. The exact comparisons with "HEAD" and "GET"
    // further down depend on that.
    if (r.method.empty() || r.method.size() > kMaxMethod ||
        !std::all_of(r.method.begin(), r.method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return invalid("invalid method: " + r.method);
    if (r.method == "TRACE" || r.method == "TRACK" || r.method == "CONNECT")
        return invalid("method " + r.method + " is not allowed");

    if (r.headers.size() > kMaxHeaders) return invalid("too many headers");
    for (const auto& h : r.headers) {
        // A line break in a value would start another header line. The explicit length 3 keeps the
        // NUL in the searched set; without it the view would end before that byte.
        if (!http::is_token(h.name) || h.value.size() > kMaxHeaderValue ||
            h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return invalid("invalid header: " + h.name);
        const std::string name = lower(h.name);
        if (std::ranges::find(kForbiddenHeaders, name) != std::end(kForbiddenHeaders) ||
            name.starts_with("proxy-") || name.starts_with("sec-"))
            return invalid("header " + h.name + " cannot be set");
    }
    return {};
}

std::uint64_t byte_limit(const HttpRequest& r, const FetchLimits& limits) {
    // A request can lower the caller's limit but not raise it: 10 asked against a limit of 5 gives
    // 5.
    return r.max_bytes ? std::min(limits.max_bytes, *r.max_bytes) : limits.max_bytes;
}

std::uint64_t time_budget_ms(const HttpRequest& r, const FetchLimits& limits) {
    // The result is at least 1000 ms. A timeout of 200 gives 1000; 50000 under a limit of 30000
    // gives 30000; 50000 under a limit of 500 gives 1000, since the limit is raised to the minimum
    // too.
    if (r.timeout_ms < kMinBudgetMs) return kMinBudgetMs;
    return std::min(r.timeout_ms, std::max(limits.timeout_ms, kMinBudgetMs));
}

std::uint64_t exit_wait_ms(const HttpRequest& r, const FetchLimits& limits) {
    // This uses the timeouts without the minimum, but the grace period still puts the stop after
    // curl's own: a timeout of 200 ms waits 5200 ms while curl gets 1000, so curl can normally
    // report the timeout itself.
    return std::min(r.timeout_ms, limits.timeout_ms) + kExitGraceMs;
}

bool sends_body(const HttpRequest& r, std::string_view body) {
    return !body.empty() && r.method != "GET" && r.method != "HEAD";
}

std::string curl_config(const HttpRequest& r, bool body_sent, std::string_view user_agent,
                        const FetchLimits& limits, std::string_view header_dump_path) {
    std::string out;
    auto bare = [&](std::string_view name) {
        out += name;
        out += '\n';
    };
    // Values go through quote_config because a curl configuration file ends an unquoted value at a
    // blank.
    auto line = [&](std::string_view name, std::string_view value) {
        out += name;
        out += " = ";
        out += http::quote_config(value);
        out += '\n';
    };
    const std::uint64_t budget = time_budget_ms(r, limits);
    // "silent" drops the progress meter and the error messages; "show-error" brings back the
    // messages, which curl_error falls back on for codes it has no wording for.
    bare("silent");
    bare("show-error");
    bare("no-buffer");
    // Without this curl reads braces and brackets in the URL as patterns and may turn one address
    // into several requests.
    bare("globoff");
    // The leading "=" makes this the complete list of permitted protocols instead of an addition
    // to curl's defaults.
    line("proto", "=http,https");
    // No option to follow redirects is written either, so a 3xx answer comes back as an ordinary
    // response and the request stays with the host that validate_request checked.
    line("max-redirs", "0");
    line("max-time", three_decimals(budget));
    // curl takes 0 as its own default here. The budget's minimum of 1000 ms keeps the value at 1
    // or more: 1500 gives 1, and 90000 gives 30.
    line("connect-timeout", std::to_string(std::min(budget / 1000, kMaxConnectSecs)));
    line("max-filesize", std::to_string(byte_limit(r, limits)));
    line("dump-header", header_dump_path);
    // The body goes to standard output while the head goes to its own file, so neither has to be
    // separated from the other.
    line("output", "-");
    // Together these end a transfer that stays below one byte per second for stall_secs; curl
    // reports that as code 28, like any other timeout.
    if (limits.stall_secs != 0) {
        line("speed-limit", "1");
        line("speed-time", std::to_string(limits.stall_secs));
    }
    // HEAD needs curl's own option. Set through "request" it would change only the word sent, and
    // curl would still wait for a body.
    if (r.method == "HEAD")
        bare("head");
    else
        line("request", r.method);
    bool agent_given = false;
    for (const auto& h : r.headers) {
        // curl takes "Name:" with nothing after it as an order to leave the header out; "Name;"
        // sends it with an empty value.
        line("header", h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
        agent_given |= lower(h.name) == "user-agent";
    }
    if (!agent_given) line("user-agent", user_agent);
    // The body is read from standard input, byte for byte. This option alone would make the
    // request a POST, but the "request" line above keeps the method asked for.
    if (body_sent) line("data-binary", "@-");
    line("url", r.url);
    return out;
}

Result<HttpResponseHead> parse_header_dump(std::string_view dump, std::string_view url) {
    std::string text;
    text.reserve(dump.size());
    // CRLF becomes LF so that a blank line is "\n\n" in either style. A lone CR is kept.
    for (std::size_t i = 0; i < dump.size(); ++i) {
        if (dump[i] == '\r' && i + 1 < dump.size() && dump[i + 1] == '\n') continue;
        text.push_back(dump[i]);
    }
    std::string_view head;
    // Splits the dump at blank lines and keeps the last block that starts with "HTTP/": after "100
    // Continue" and then "200 OK", the 200 remains. Other blocks, such as trailers, are passed
    // over.
    for (std::size_t start = 0; start <= text.size();) {
        const auto gap = text.find("\n\n", start);
        const auto block = trim(std::string_view(text).substr(
            start, gap == std::string::npos ? std::string::npos : gap - start));
        if (block.starts_with("HTTP/")) head = block;
        if (gap == std::string::npos) break;
        start = gap + 2;
    }
    if (head.empty()) return fail(ErrorCode::io, "no response from the server");

    // Cuts one line off the front of `head`. A last line without a newline leaves `head` empty,
    // which ends the header loop below.
    auto next_line = [&head] {
        const auto nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    const std::string_view status_line = next_line();
    auto bad_status = [&] {
        return fail(ErrorCode::io, "invalid status line: " + std::string(status_line));
    };
    const auto space = status_line.find(' ');
    if (space == std::string_view::npos) return bad_status();
    // "HTTP/1.1 404 Not Found" gives code "404" and reason "Not Found"; "HTTP/2 200" has no second
    // space and leaves the reason empty.
    std::string_view code = status_line.substr(space + 1);
    const auto second = code.find(' ');
    std::string_view reason;
    if (second != std::string_view::npos) {
        reason = trim(code.substr(second + 1));
        code = code.substr(0, second);
    }
    // from_chars does not accept a plus sign, so it is removed first.
    if (code.starts_with('+')) code.remove_prefix(1);
    HttpResponseHead out;
    auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), out.status);
    // The number must fill the whole field: "20x" stops early, and "70000" does not fit the 16-bit
    // status.
    if (code.empty() || ec != std::errc() || end != code.data() + code.size()) return bad_status();
    out.status_text = std::string(reason);
    while (!head.empty()) {
        const std::string_view line = next_line();
        const auto colon = line.find(':');
        // A line without a colon or without a name is skipped, so one odd line does not cost the
        // whole response.
        if (colon == std::string_view::npos) continue;
        const auto name = trim(line.substr(0, colon));
        if (name.empty()) continue;
        out.headers.push_back({std::string(name), std::string(trim(line.substr(colon + 1)))});
    }
    out.url = std::string(url);
    return out;
}

nlohmann::ordered_json head_json(const HttpResponseHead& head) {
    auto headers = nlohmann::ordered_json::array();
    // The JSON library reads a list of pairs that each start with a string as an object, so this
    // adds one object per header.
    for (const auto& h : head.headers) headers.push_back({{"name", h.name}, {"value", h.value}});
    nlohmann::ordered_json out;
    out["status"] = head.status;
    out["statusText"] = head.status_text;
    out["headers"] = std::move(headers);
    out["url"] = head.url;
    return out;
}

VlError too_large(std::uint64_t byte_limit) {
    // Rounds up without adding to the limit first, which could overflow near the top of the range:
    // 1048576 gives 1 and 1048577 gives 2.
    const std::uint64_t mb = byte_limit / kMiB + (byte_limit % kMiB != 0 ? 1 : 0);
    return {ErrorCode::tooLarge, fmt::format("the response is larger than {} MB", mb)};
}

VlError fetch_cancelled() {
    return {ErrorCode::cancelled, "the download was cancelled"};
}

VlError curl_error(bool exited_normally, int exit_code, std::string_view error_text,
                   std::uint64_t byte_limit) {
    struct Known {
        int code;
        ErrorCode kind;
        const char* message;
    };
    static constexpr Known kKnown[] = {
        {5, ErrorCode::notFound, "could not resolve the proxy"},
        {6, ErrorCode::notFound, "could not resolve the host"},
        {7, ErrorCode::io, "could not connect to the server"},
        {28, ErrorCode::cancelled, "the request timed out"},
        {35, ErrorCode::io, "a secure connection to the server could not be made"},
        {52, ErrorCode::io, "the server sent no answer"},
        {56, ErrorCode::io, "the connection to the server broke off"},
        {60, ErrorCode::io, "the server's certificate is not trusted"},
    };
    // The exit code means something only if curl ended by itself; after a signal just the error
    // text is used.
    if (exited_normally) {
        // Code 63 is curl's "file too large". It stands outside the table because its message
        // needs the limit.
        if (exit_code == 63) return too_large(byte_limit);
        for (const auto& k : kKnown)
            if (k.code == exit_code) return {k.kind, k.message};
    }
    const auto detail = http::strip_curl_prefix(error_text);
    return {ErrorCode::io, detail.empty() ? "the request failed" : std::string(detail)};
}

}  // namespace vl::plugins
