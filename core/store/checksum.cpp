/*
 * Checks bytes against a SHA-256 written as text: the text is normalised and its form checked
 * before anything is hashed, so a malformed checksum is reported as such and not as a mismatch.
 */
#include "core/store/checksum.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "core/base.hpp"
#include "core/hash.hpp"
#include "core/store/errors.hpp"

namespace vl::store {

Status verify_sha256(std::string_view bytes, std::string_view checksum) {
    std::string expected(base::trim_white_space(checksum));
    std::ranges::transform(expected, expected.begin(), [](char c) {
        // tolower is undefined for negative values other than EOF, hence the cast for bytes from
        // 0x80 up.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    const bool well_formed = expected.size() == 64 && std::ranges::all_of(expected, [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                             });
    if (!well_formed)
        return vl::fail(fail("checksum", fmt::format("\"{}\" is not a SHA-256 checksum", expected),
                             ErrorCode::invalidInput));
    auto digest = hash::hash_bytes(hash::HashAlgorithm::sha256, bytes);
    if (!digest) return vl::fail(std::move(digest.error()));
    // Both sides are compared as text, which is why upper-case digits in the checksum were folded
    // first.
    if (*digest != expected)
        return vl::fail(
            fail("checksum",
                 fmt::format("the package's SHA-256 is {}, but {} was expected", *digest, expected),
                 ErrorCode::invalidInput));
    return {};
}

}  // namespace vl::store
