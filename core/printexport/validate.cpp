/*
 * Takes clipboard formats from JSON and checks them in two separate steps. read_formats looks only
 * at the shape and types and stops at the first bad field; validate then judges sizes and RTF
 * content.
 */
#include "core/printexport/validate.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"

namespace vl::printexport {

Result<ClipboardFormats> read_formats(const nlohmann::json& value) {
    using namespace json_read;
    if (auto s = expect_object(value); !s) return fail(s.error());
    ClipboardFormats formats;
    if (auto s = req_string(value, "text", formats.text); !s) return fail(s.error());
    if (auto s = opt_string(value, "html", formats.html); !s) return fail(s.error());
    if (auto s = opt_string(value, "rtf", formats.rtf); !s) return fail(s.error());
    return formats;
}

Status validate(const ClipboardFormats& formats) {
    auto too_large = [] { return fail(VlError::invalid_input("clipboard data is too large")); };
    // The limit applies to each format by itself, not to their sum, and exactly kMaxClipboardBytes
    // still passes.
    if (formats.text.size() > kMaxClipboardBytes) return too_large();
    if (formats.html && formats.html->size() > kMaxClipboardBytes) return too_large();
    if (!formats.rtf) return {};
    const std::string& rtf = *formats.rtf;
    if (rtf.size() > kMaxClipboardBytes) return too_large();
    if (!rtf.starts_with("{\\rtf"))
        return fail(VlError::invalid_input("RTF data must start with {\\rtf"));
    // Other programs read RTF bytes as ASCII; anything above must arrive as \uN escapes.
    if (std::any_of(rtf.begin(), rtf.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return fail(VlError::invalid_input("RTF data must be 7-bit ASCII"));
    return {};
}

}  // namespace vl::printexport
