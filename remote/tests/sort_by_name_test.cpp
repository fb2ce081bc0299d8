// The order of listing rows: the unsigned bytes of the names, a name before the longer ones it
// begins, and the server's order among equal names.

#include <gtest/gtest.h>

#include "remote/pool.hpp"

namespace vl::remote {
namespace sort_by_name_test {
namespace {

std::vector<RemoteEntry> rows_named(const std::vector<std::string>& names) {
    std::vector<RemoteEntry> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        RemoteEntry e;
        e.name = names[i];
        e.path = "/" + std::to_string(i);  // where the server listed it
        rows.push_back(e);
    }
    return rows;
}

TEST(SortByName, BytesShorterFirstAndStable) {
    struct Case {
        std::vector<std::string> listed;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {{"b", "B", "a.txt", "a", "_x", "A"}, {"A", "B", "_x", "a", "a.txt", "b"}},
        // Bytes above 0x7f are unsigned: after every ASCII name.
        {{"\xc3\xa9t\xc3\xa9", "z", "\x7f", "Z"}, {"Z", "z", "\x7f", "\xc3\xa9t\xc3\xa9"}},
        {{"ab", "a", "", "abc"}, {"", "a", "ab", "abc"}},
        {{"file10", "file9", "File1"}, {"File1", "file10", "file9"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        auto rows = rows_named(c.listed);
        sort_by_name(rows);
        std::vector<std::string> names;
        for (const auto& r : rows) names.push_back(r.name);
        EXPECT_EQ(names, c.sorted);
    }

    // Equal names keep the server's order.
    auto rows = rows_named({"x", "a", "x", "a", "x"});
    sort_by_name(rows);
    std::vector<std::string> paths;
    for (const auto& r : rows) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/1", "/3", "/0", "/2", "/4"}));
}

}  // namespace
}  // namespace sort_by_name_test
}  // namespace vl::remote
