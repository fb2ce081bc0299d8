#pragma once
// Writing JSON text by hand, for events whose key order is fixed and whose strings can be
// megabytes (search hits, process and terminal output).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vl::json_write {

// Appends a JSON string literal; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// The same for text known to be UTF-8, such as decoder output.
void append_json_string_of_valid(std::string& out, std::string_view text);

// A JSON value as text, never throwing: nlohmann's plain dump throws on a string that is not
// UTF-8 (a file name, a commit message), and a reply must never abort on one. Such bytes
// become U+FFFD.
template <class Json>
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vl::json_write
