#pragma once
// Carrying out one HTTP client request by running curl: limits, cancel, deadline and the
// single retry without decompression.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/http_request.hpp"
#include "core/jobs.hpp"
#include "core/shared_buffer.hpp"

namespace vl::app {

struct HttpReply {
    nlohmann::ordered_json head;  // the response record
    SharedBuffer body;            // the response body, after `headroom` bytes of free room
    std::size_t headroom = 0;     // room for the reply's head in front of the body
};

VlError http_cancelled();

// Validates, runs curl (again without decompression when curl could not undo an encoding)
// and maps curl's failure to a plain error.
Result<HttpReply> http_request(const http::Request& request, std::string_view body,
                               std::string_view user_agent, const CancelFlag& cancel);

}  // namespace vl::app
