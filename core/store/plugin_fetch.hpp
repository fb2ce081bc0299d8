#pragma once
// The plugin services' network fetch, its pure part: the request record and its rules, the
// values derived from the limits, the curl configuration, the response head read from curl's
// header dump, and the errors of a failed transfer. Running curl is the application's matter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/http/http.hpp"

namespace vl::plugins {

using HttpHeader = http::Header;

struct HttpRequest {
    std::string url;
    std::optional<std::string> host;  // when given, the URL must lead to this host
    std::string method;
    std::vector<HttpHeader> headers;
    std::uint64_t timeout_ms = 0;
    std::optional<std::uint64_t> max_bytes;
};

// What each caller of the fetch fixes for itself.
struct FetchLimits {
    std::uint64_t max_bytes = 0;
    std::uint64_t timeout_ms = 0;
    std::uint64_t stall_secs = 0;  // no progress for this long ends the transfer; 0: no such limit
};

struct FetchProgress {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;  // the Content-Length, when the response gave one
};

struct HttpResponseHead {
    std::uint16_t status = 0;
    std::string status_text;
    std::vector<HttpHeader> headers;  // in the order received, duplicates kept
    std::string url;
};

// Reads the request from parsed JSON; a wrong type or missing key in the JSON reader's words.
Result<HttpRequest> read_request(const nlohmann::json& obj);

// The first failing rule, as invalidInput.
Status validate_request(const HttpRequest& request);

// The URL's host in lower case (brackets and a trailing "." kept), or none when the URL is not
// a usable http or https address.
std::optional<std::string> url_host(std::string_view url);

// B: the byte limit of one request.
std::uint64_t byte_limit(const HttpRequest& request, const FetchLimits& limits);
// T: the time budget in milliseconds handed to curl.
std::uint64_t time_budget_ms(const HttpRequest& request, const FetchLimits& limits);
// W: how long curl may run in all before it is stopped, in milliseconds.
std::uint64_t exit_wait_ms(const HttpRequest& request, const FetchLimits& limits);
// A body is sent only with a method that carries one.
bool sends_body(const HttpRequest& request, std::string_view body);

// The configuration text curl reads, one option per line, after "-q" on its command line, so
// that no header or address ever shows in a process listing.
std::string curl_config(const HttpRequest& request, bool body_sent, std::string_view user_agent,
                        const FetchLimits& limits, std::string_view header_dump_path);

// The last response head in curl's header dump (interim heads skipped), reported under `url`.
Result<HttpResponseHead> parse_header_dump(std::string_view dump, std::string_view url);

// The head as the reply frame carries it: "status", "statusText", "headers", "url".
nlohmann::ordered_json head_json(const HttpResponseHead& head);

// The error of a failed curl run; `byte_limit` is B, named by an over-size failure.
VlError curl_error(bool exited_normally, int exit_code, std::string_view error_text,
                   std::uint64_t byte_limit);

VlError too_large(std::uint64_t byte_limit);
VlError fetch_cancelled();

}  // namespace vl::plugins
