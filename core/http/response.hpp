#pragma once
// Turning a finished curl run into the HTTP client's response record, or its failure into a
// short plain error. Pure functions: text and numbers in, values out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::http {

// The write-out trailer curl prints after the body.
struct WriteOut {
    std::string http_version;
    double name_lookup = 0;
    double connect = 0;
    double app_connect = 0;
    double start_transfer = 0;
    double total = 0;
    std::uint32_t redirects = 0;
    std::string remote_ip;
    std::string url_effective;
};

struct SplitOutput {
    std::string_view body;
    std::optional<WriteOut> trailer;
};

// The body is everything before the last marker; the trailer is read from the rest.
SplitOutput split_write_out(std::string_view output, std::string_view marker);

// Seconds as curl prints them, a decimal comma read as a point; unreadable text gives 0.
double seconds(std::string_view text);

struct HeaderBlock {
    std::string version;
    std::uint16_t status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
};

std::vector<HeaderBlock> parse_header_blocks(std::string_view dump);

// Seconds to milliseconds with at most three decimals, halves away from zero.
double round_ms(double secs);

// The response JSON, members in their documented order, or "the server sent no answer".
Result<nlohmann::ordered_json> build_response(std::string_view header_dump,
                                              const std::optional<WriteOut>& trailer,
                                              std::string_view request_url, std::uint64_t body_size,
                                              bool truncated, double elapsed_secs);

// The text trimmed, without a leading "curl: " and then "(N) " (N digits only).
std::string_view strip_curl_prefix(std::string_view text);

// The detail of curl's last standard-error line, without "curl: " and "(N) ".
std::string curl_message(std::string_view stderr_text);

VlError curl_error(bool exited_normally, int exit_code, std::string_view stderr_text);

}  // namespace vl::http
