#pragma once
// The registry index's signature: a detached minisign signature checked against the public key
// the user set. Only pre-hashed signatures (Ed25519 over the BLAKE2b-512 of the file) pass.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vl::store {

// The signature's trusted comment (the text after "trusted comment: ", possibly empty) when
// `signature` is a current minisign signature of `index` by the key in `public_key`; otherwise
// a "signature" error. The key text may hold the key file's comment line, blanks and BOMs.
Result<std::string> verify_minisign(std::string_view public_key, std::string_view index,
                                    std::string_view signature);

}  // namespace vl::store
