#pragma once
// The one form of every refusal of the plugin store: "<category>: <detail>", the code following
// from the category, so the page can tell the kind of failure from the message alone.

#include <string_view>

#include "core/error.hpp"

namespace vl::store {

// "<category>: <detail>" with `code`.
VlError fail(std::string_view category, std::string_view detail, ErrorCode code);

// "package: <detail>", invalidInput: the package, its manifest or the registry index is bad.
VlError package_error(std::string_view detail);

// "package: not a valid plugin package (zip): <reader_text>", invalidInput.
VlError zip_error(std::string_view reader_text);

// A failed download relabelled: "limit: <message>" for tooLarge, "download: <message>" for the
// rest; the code and the path stay as they were.
VlError download_error(const VlError& error);

}  // namespace vl::store
