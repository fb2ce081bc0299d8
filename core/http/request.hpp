#pragma once
// The HTTP client's request record: reading, checking, and the curl configuration it becomes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string url;
    std::string method;
    std::vector<Header> headers;
    bool follow_redirects = false;
    std::uint64_t timeout_ms = 0;  // 0: one hour
    bool verify_tls = true;
    std::optional<std::uint32_t> max_redirects;
    bool decompress = true;
    std::optional<std::uint64_t> max_bytes;
};

// Reads the camelCase JSON record; errors carry the JSON reader's wording.
Result<Request> read_request(const nlohmann::json& obj);

// RFC 9110 token characters only, at least one.
bool is_token(std::string_view text);

// Any Unicode white space or control character (C0, DEL, C1), read from UTF-8.
bool has_space_or_control(std::string_view text);

// The first failing check, as invalidInput.
Status validate(const Request& r);

// Limits derived from the request.
std::uint64_t body_limit(const Request& r);
std::uint64_t transfer_limit_ms(const Request& r);
std::uint64_t connect_limit_ms(const Request& r);
std::uint32_t redirect_limit(const Request& r);
std::uint64_t exit_wait_ms(const Request& r);
inline constexpr std::uint64_t kTrailerAllowance = 70'000;

// 0x1E "VLWO", 32 random lower-case hexadecimal digits, "|".
std::string make_marker();

std::string quote_config(std::string_view text);

struct RunContext {
    std::string header_dump_path;
    std::string marker;
    std::string user_agent;
};

// The configuration text handed to curl, one option per line.
std::string curl_config(const Request& r, bool sends_body, const RunContext& ctx);

// "-q" first so that no configuration file of the user is read.
std::vector<std::string> curl_args(std::string_view config_path);

}  // namespace vl::http
