#pragma once
// Unpredictable identifiers (tokens, shared-memory names) from the kernel's entropy.
// Header-only so that the web-process extension can use it without linking the core library.

#include <sys/random.h>

#include <cstddef>
#include <string>

namespace vl {

// `bytes` random bytes as lower-case hexadecimal.
inline std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace vl
