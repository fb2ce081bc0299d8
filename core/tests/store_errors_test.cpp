// The store's error form: category, detail and the code each category carries.

#include <gtest/gtest.h>

#include <string>

#include "core/store/errors.hpp"

using namespace vl;

// Checks how store errors are worded: a category, a colon and the detail, with the code either
// passed in or set by the helper. An error from a download is rewritten into the same form.
TEST(StoreErrors, BuildCategoryDetailAndCode) {
    EXPECT_EQ(store::fail("signature", "no key is set", ErrorCode::permissionDenied),
              VlError(ErrorCode::permissionDenied, "signature: no key is set"));
    EXPECT_EQ(store::package_error("plugin.json is missing"),
              VlError(ErrorCode::invalidInput, "package: plugin.json is missing"));
    // The zip wording is nested inside the "package" category, so it has no category of its own.
    EXPECT_EQ(store::zip_error("its central directory is cut short"),
              VlError(ErrorCode::invalidInput,
                      "package: not a valid plugin package (zip): its central directory is cut "
                      "short"));
}

TEST(StoreErrors, DownloadErrorsKeepCodeAndPath) {
    struct Case {
        VlError in;
        VlError out;
    };
    // The code picks the category: tooLarge becomes "limit", while cancelled, notFound and io
    // become "download". Only the message changes; a path is carried over, as "/tmp/x" is.
    const Case cases[] = {
        {VlError(ErrorCode::tooLarge, "the response is larger than 50 MB"),
         VlError(ErrorCode::tooLarge, "limit: the response is larger than 50 MB")},
        {VlError(ErrorCode::cancelled, "cancelled", "/tmp/x"),
         VlError(ErrorCode::cancelled, "download: cancelled", "/tmp/x")},
        {VlError(ErrorCode::notFound, "HTTP 404"),
         VlError(ErrorCode::notFound, "download: HTTP 404")},
        {VlError(ErrorCode::io, "connection refused", "https://example.test/p.zip"),
         VlError(ErrorCode::io, "download: connection refused", "https://example.test/p.zip")},
    };
    for (const auto& c : cases) EXPECT_EQ(store::download_error(c.in), c.out) << c.in.message;
}
