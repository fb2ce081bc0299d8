/*
 * Builds the store's errors as one text of category and detail; the more specific builders all end
 * in fail, so the form of the message is set in one place.
 */
#include "core/store/errors.hpp"

#include <string>

#include <fmt/format.h>

namespace vl::store {

VlError fail(std::string_view category, std::string_view detail, ErrorCode code) {
    return {code, fmt::format("{}: {}", category, detail)};
}

VlError package_error(std::string_view detail) {
    return fail("package", detail, ErrorCode::invalidInput);
}

VlError zip_error(std::string_view reader_text) {
    return package_error(fmt::format("not a valid plugin package (zip): {}", reader_text));
}

VlError download_error(const VlError& error) {
    const std::string_view category = error.code == ErrorCode::tooLarge ? "limit" : "download";
    VlError out = fail(category, error.message, error.code);
    // fail fills in only the code and the message, so the path is copied afterwards.
    out.path = error.path;
    return out;
}

}  // namespace vl::store
