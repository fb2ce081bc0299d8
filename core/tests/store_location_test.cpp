// Redirect locations of store downloads against the current address.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/store/location.hpp"

using namespace vl;

TEST(StoreLocation, ResolvesAgainstTheCurrentAddress) {
    struct Case {
        const char* current;
        const char* location;
        std::optional<std::string> next;
    };
    const Case cases[] = {
        {"https://h.test:8443/a/b?x", "c", "https://h.test:8443/a/c"},
        {"https://h.test:8443/a/b?x", "/c", "https://h.test:8443/c"},
        {"https://h.test:8443/a/b?x", "//o/c", "https://o/c"},
        {"http://h.test/a/b?x", "//o/c", "http://o/c"},
        {"https://h.test/a/b", "  HTTPS://Other.test/p?q  ", "HTTPS://Other.test/p?q"},
        {"https://h.test/a/b", "\thttp://o.test/\r\n", "http://o.test/"},
        // No path: the relative name goes right after the origin's "/".
        {"https://h.test", "c", "https://h.test/c"},
        {"https://h.test?q=/x/y", "c", "https://h.test/c"},
        {"https://h.test#/x/", "c?d", "https://h.test/c?d"},
        {"https://h.test/dir/", "../c", "https://h.test/dir/../c"},
        {"https://h.test/a/b", "", "https://h.test/a/"},
        // Only http and https are taken as they are; another scheme is a relative name.
        {"https://h.test/a/b", "ftp://o/c", "https://h.test/a/ftp://o/c"},
        {"h.test/a/b", "c", std::nullopt},
        {"h.test/a/b", "//o/c", std::nullopt},
        {"h.test/a/b", "https://o/c", "https://o/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store::resolve_location(c.current, c.location), c.next)
            << c.current << " + " << c.location;
}
