/*
 * Turns what a finished curl run leaves behind into the JSON response record, or into a short
 * error. On success, split_write_out cuts standard output at the marker into body and trailer,
 * parse_header_blocks breaks the header dump into one block per readable status line, and
 * build_response joins the two: the last block kept is the answer, the earlier ones form the
 * redirect chain. On failure, curl_error combines a fixed message for the exit code with the last
 * line of standard error. No state is shared between calls, but the views handed back point into
 * the caller's text, which must outlive them.
 */
#include "core/http/response.hpp"

#include "core/base.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vl::http {

namespace {

std::string_view trim(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// An optional "+" and decimal digits that fit in T.
template <class T>
std::optional<T> read_unsigned(std::string_view s) {
    // from_chars accepts neither leading blanks nor a plus sign, so both go first. The whole
    // remainder must be digits: "+7" gives 7, while "7x", "-1" and, for a 16-bit T, "70000" give
    // nullopt.
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Null keeps "not measured" apart from a phase that was measured and took 0 ms.
nlohmann::ordered_json ms_or_null(bool measured, double secs) {
    return measured ? nlohmann::ordered_json(round_ms(secs)) : nlohmann::ordered_json(nullptr);
}

}  // namespace

double seconds(std::string_view text) {
    std::string s(trim(text));
    // from_chars knows only the point, whatever the locale. "0,25" becomes 0.25, but "1.234,5"
    // becomes "1.234.5", is not read to its end and gives 0.
    std::replace(s.begin(), s.end(), ',', '.');
    if (s.empty()) return 0;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars also accepts "inf" and "nan". They count as unreadable, so the timing arithmetic
    // only meets finite numbers.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0;
    return value;
}

SplitOutput split_write_out(std::string_view output, std::string_view marker) {
    // The search runs from the end because the body may itself contain the marker's text. An empty
    // marker would match at the very end and yield a blank trailer, so it counts as not found.
    auto at = marker.empty() ? std::string_view::npos : output.rfind(marker);
    if (at == std::string_view::npos) return {output, std::nullopt};
    // Only the trailer is converted, since its text goes into JSON, which must be UTF-8. The body
    // keeps its exact bytes.
    std::string rest = lossy_utf8(output.substr(at + marker.size()));
    std::vector<std::string> parts;
    std::size_t start = 0;
    // At most eight cuts are made, so the ninth field, the effective URL, keeps any "|" of its
    // own. A short trailer is padded below with empty fields, which read as 0 or as empty text.
    while (parts.size() < 8) {
        auto bar = rest.find('|', start);
        if (bar == std::string::npos) break;
        parts.push_back(rest.substr(start, bar - start));
        start = bar + 1;
    }
    parts.push_back(rest.substr(start));
    parts.resize(9);
    WriteOut w;
    w.http_version = parts[0];
    w.name_lookup = seconds(parts[1]);
    w.connect = seconds(parts[2]);
    w.app_connect = seconds(parts[3]);
    w.start_transfer = seconds(parts[4]);
    w.total = seconds(parts[5]);
    w.redirects = read_unsigned<std::uint32_t>(parts[6]).value_or(0);
    w.remote_ip = parts[7];
    w.url_effective = parts[8];
    return {output.substr(0, at), std::move(w)};
}

std::vector<HeaderBlock> parse_header_blocks(std::string_view dump) {
    std::vector<HeaderBlock> blocks;
    // A plain value and a flag, not an optional: g++ 12 warns falsely about the optional.
    HeaderBlock block;
    bool open = false;
    // Stores the block if one is open, then replaces the moved-from object so that the next block
    // starts without old headers. Calling it with no block open stores nothing, so a blank line
    // followed by a status line adds one block, not two.
    auto close = [&] {
        if (open) blocks.push_back(std::move(block));
        block = HeaderBlock{};
        open = false;
    };
    std::size_t pos = 0;
    // The "<=" lets a last line without a newline through, and setting pos to size() + 1 is what
    // ends the loop. An empty dump passes once as an empty line and gives no blocks.
    while (pos <= dump.size()) {
        auto nl = dump.find('\n', pos);
        std::string_view line =
            dump.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? dump.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.size() > 4 && line.starts_with("HTTP/")) {
            // A status line ends the previous block even if no blank line came between. If the new
            // status cannot be read, no block is open afterwards and the header lines that follow
            // are dropped rather than added to the older answer.
            close();
            auto blank = line.find(' ');
            if (blank == std::string_view::npos) continue;
            std::string_view rest = line.substr(blank + 1);
            auto next = rest.find(' ');
            // The reason is optional: "HTTP/2 200" gives status 200 and an empty reason, "HTTP/1.1
            // 404 Not Found" gives 404 and "Not Found".
            auto status = read_unsigned<std::uint16_t>(rest.substr(0, next));
            if (!status) continue;
            HeaderBlock b;
            b.version = std::string(line.substr(0, blank));
            b.status = *status;
            if (next != std::string_view::npos) b.reason = std::string(trim(rest.substr(next + 1)));
            block = std::move(b);
            open = true;
            continue;
        }
        if (line.empty()) {
            close();
            continue;
        }
        if (!open) continue;
        // A line starting with a blank continues the previous header's value, joined by one space:
        // "X: a" followed by "   b" gives "a b". Before the first header there is nothing to
        // continue, so it is dropped.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!block.headers.empty()) {
                auto& value = block.headers.back().second;
                value += ' ';
                value += trim(line);
            }
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto name = trim(line.substr(0, colon));
        if (name.empty()) continue;
        block.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
    }
    close();
    return blocks;
}

double round_ms(double secs) {
    // Rounds at whole microseconds, then scales: 0.0123456 s becomes 12346 µs, then 12.346 ms.
    return std::round(secs * 1'000'000.0) / 1000.0;  // std::round: halves away from zero
}

Result<nlohmann::ordered_json> build_response(std::string_view header_dump,
                                              const std::optional<WriteOut>& trailer,
                                              std::string_view request_url, std::uint64_t body_size,
                                              bool truncated, double elapsed_secs) {
    auto all = parse_header_blocks(header_dump);
    std::vector<HeaderBlock> blocks;
    for (auto& b : all) {
        // Interim 1xx answers are neither the final response nor a redirect, so they must not
        // reach the chain.
        if (b.status >= 100 && b.status <= 199) continue;
        // A proxy's answer to a tunnel request precedes the real response.
        if (b.status == 200 && base::ascii_lower(b.reason).starts_with("connection established"))
            continue;
        blocks.push_back(std::move(b));
    }
    // Also reached when the dump held nothing but interim or tunnel answers. Past this point
    // blocks.back() is valid.
    if (blocks.empty()) return fail(ErrorCode::io, "the server sent no answer");

    const HeaderBlock& final_block = blocks.back();
    auto headers = nlohmann::ordered_json::array();
    for (const auto& [name, value] : final_block.headers)
        headers.push_back({{"name", name}, {"value", value}});
    auto chain = nlohmann::ordered_json::array();
    // Covers every block but the last, redirect or not: three blocks give two entries. The first
    // Location header counts, and an answer without one gets an empty string.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        std::string location;
        for (const auto& [name, value] : blocks[i].headers)
            if (base::ascii_iequals(name, "location")) {
                location = value;
                break;
            }
        chain.push_back({{"status", blocks[i].status}, {"location", location}});
    }

    std::string url(request_url);
    if (trailer && !trim(trailer->url_effective).empty())
        url = std::string(trim(trailer->url_effective));
    // Curl's own count is preferred; the chain's length stands in only when there is no trailer.
    std::uint64_t redirects = trailer ? trailer->redirects : chain.size();

    nlohmann::ordered_json timing;
    // An unreadable total was stored as 0, so such a trailer falls back to the caller's elapsed
    // time with the phases null.
    if (trailer && trailer->total > 0) {
        const WriteOut& w = *trailer;
        timing["totalMs"] = round_ms(w.total);
        timing["dnsMs"] = ms_or_null(w.name_lookup > 0, w.name_lookup);
        // Curl's times all run from the start of the transfer, so a phase is the difference of two
        // marks. Lookup 0.010, connect 0.030, app_connect 0.080, start_transfer 0.200 and total
        // 0.250 give 10, 20, 50, 200 and 50 ms; ttfbMs stays counted from the start. A mark of 0
        // means the phase did not happen, as with TLS on plain HTTP, and max keeps a difference
        // from going negative.
        timing["connectMs"] = ms_or_null(w.connect > 0, std::max(w.connect - w.name_lookup, 0.0));
        timing["tlsMs"] = ms_or_null(w.app_connect > 0, std::max(w.app_connect - w.connect, 0.0));
        timing["ttfbMs"] = ms_or_null(w.start_transfer > 0, w.start_transfer);
        timing["downloadMs"] =
            ms_or_null(w.start_transfer > 0, std::max(w.total - w.start_transfer, 0.0));
    } else {
        timing["totalMs"] = round_ms(elapsed_secs);
        for (const char* k : {"dnsMs", "connectMs", "tlsMs", "ttfbMs", "downloadMs"})
            timing[k] = nullptr;
    }

    // ordered_json keeps insertion order, so moving an assignment here changes the order of the
    // output.
    nlohmann::ordered_json r;
    r["status"] = final_block.status;
    r["statusText"] = final_block.reason;
    r["httpVersion"] = final_block.version;
    r["headers"] = std::move(headers);
    r["url"] = url;
    r["redirects"] = redirects;
    r["redirectChain"] = std::move(chain);
    r["bodySize"] = body_size;
    r["truncated"] = truncated;
    r["timing"] = std::move(timing);
    // An unknown address leaves the member out instead of setting it to null.
    if (trailer && !trim(trailer->remote_ip).empty())
        r["remoteAddress"] = std::string(trim(trailer->remote_ip));
    return r;
}

std::string_view strip_curl_prefix(std::string_view text) {
    auto line = trim(text);
    if (line.starts_with("curl: ")) line.remove_prefix(6);
    if (line.starts_with("(")) {
        std::size_t i = 1;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
        // In "(6) Could not", i stops at 2 and four characters go. Requiring i > 1 leaves "()
        // text" alone, since it holds no digit.
        if (i > 1 && line.substr(i).starts_with(") ")) {
            line.remove_prefix(i + 2);
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
                line.remove_prefix(1);
        }
    }
    return line;
}

std::string curl_message(std::string_view stderr_text) {
    // Trimming comes first; otherwise the newline that ends the output would make the last line
    // empty.
    auto text = trim(stderr_text);
    auto nl = text.rfind('\n');
    return std::string(
        strip_curl_prefix(nl == std::string_view::npos ? text : text.substr(nl + 1)));
}

VlError curl_error(bool exited_normally, int exit_code, std::string_view stderr_text) {
    std::string detail = curl_message(stderr_text);
    struct Known {
        int code;
        const char* message;
        ErrorCode kind;
    };
    static constexpr Known kKnown[] = {
        {5, "could not resolve the proxy", ErrorCode::notFound},
        {6, "could not resolve the host", ErrorCode::notFound},
        {7, "could not connect to the server", ErrorCode::io},
        {28, "the request timed out", ErrorCode::cancelled},
        {35, "a secure connection to the server could not be made", ErrorCode::io},
        {47, "too many redirects", ErrorCode::io},
        {51, "the server's certificate is not trusted", ErrorCode::io},
        {58, "the server's certificate is not trusted", ErrorCode::io},
        {59, "the server's certificate is not trusted", ErrorCode::io},
        {60, "the server's certificate is not trusted", ErrorCode::io},
        {77, "the server's certificate is not trusted", ErrorCode::io},
        {83, "the server's certificate is not trusted", ErrorCode::io},
        {90, "the server's certificate is not trusted", ErrorCode::io},
        {91, "the server's certificate is not trusted", ErrorCode::io},
        {52, "the server sent no answer", ErrorCode::io},
        {56, "the connection to the server broke off", ErrorCode::io},
    };
    // The exit code means something only after a normal exit. Otherwise, and for codes not in the
    // table, the result is an io error carrying curl's own text. Code 6 with "curl: (6) No such
    // host" gives notFound and "could not resolve the host (No such host)".
    if (exited_normally)
        for (const auto& k : kKnown)
            if (k.code == exit_code) {
                std::string message = k.message;
                if (!detail.empty()) message += " (" + detail + ")";
                return {k.kind, std::move(message)};
            }
    return {ErrorCode::io, detail.empty() ? "the request failed" : detail};
}

}  // namespace vl::http
