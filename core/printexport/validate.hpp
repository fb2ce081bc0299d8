#pragma once
// The checks on the formats the page hands to the clipboard, run before anything touches it.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace vl::printexport {

// The most bytes of text, HTML or RTF one clipboard write accepts (256 MiB).
inline constexpr std::size_t kMaxClipboardBytes = std::size_t{1} << 28;

struct ClipboardFormats {
    std::string text;
    std::optional<std::string> html;
    std::optional<std::string> rtf;
};

// Reads {"text", "html"?, "rtf"?}; a missing or null "html" / "rtf" is absent. Errors name
// "struct ClipboardFormats".
Result<ClipboardFormats> read_formats(const nlohmann::json& value);

// Size limits, then the RTF's opening "{\rtf" and its 7-bit bytes; all invalidInput.
Status validate(const ClipboardFormats& formats);

}  // namespace vl::printexport
