#pragma once
// Generic functions that several subsystems use: the Unicode white-space rules for UTF-8 text.

#include <string_view>
#include <vector>

namespace vl::base {

// Unicode white space (the White_Space property) in UTF-8 text: trimmed from both ends, or
// the words between its runs.
std::string_view trim_white_space(std::string_view text);
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vl::base
