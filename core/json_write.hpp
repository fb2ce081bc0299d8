#pragma once
// Writing JSON text by hand, for events whose key order is fixed and whose strings can be
// megabytes (search hits, process and terminal output).

#include <string>
#include <string_view>

namespace vl::json_write {

// Appends a JSON string literal; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// The same for text known to be UTF-8, such as decoder output.
void append_json_string_of_valid(std::string& out, std::string_view text);

}  // namespace vl::json_write
