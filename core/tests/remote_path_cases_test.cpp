// Remote path and permission cases shared with the browser preview
// (web/tests/remote/path-cases.test.ts): both give the same paths and permission texts.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/remote/path.hpp"
#include "core/tests/shared_cases.hpp"

namespace remote_path_cases_test {
namespace {

using nlohmann::json;

// The file is read once, on first use, and the reference stays valid for every test, because the
// document is a static local.
const json& table() {
    static const json doc = vl::testing::shared_cases("remote_path_cases.json");
    return doc;
}

TEST(RemotePathCases, Normalize) {
    // An emptied list would make the loop below pass without checking anything, so the table must
    // hold more than ten cases.
    ASSERT_GT(table()["normalize"].size(), 10u);
    for (const json& c : table()["normalize"])
        EXPECT_EQ(vl::remote::normalize(c["path"].get<std::string>()),
                  c["normal"].get<std::string>())
            << c.dump();
}

TEST(RemotePathCases, Join) {
    ASSERT_GT(table()["join"].size(), 5u);
    for (const json& c : table()["join"])
        EXPECT_EQ(vl::remote::join(c["folder"].get<std::string>(), c["name"].get<std::string>()),
                  c["path"].get<std::string>())
            << c.dump();
}

TEST(RemotePathCases, Parent) {
    ASSERT_GT(table()["parent"].size(), 5u);
    for (const json& c : table()["parent"]) {
        // An empty optional becomes JSON null, so the table can write "no parent" as null and one
        // comparison covers both outcomes.
        auto got = vl::remote::parent(c["path"].get<std::string>());
        EXPECT_EQ(got ? json(*got) : json(nullptr), c["parent"]) << c.dump();
    }
}

TEST(RemotePathCases, PermissionTexts) {
    ASSERT_GT(table()["permissions"].size(), 5u);
    for (const json& c : table()["permissions"]) {
        // The mode goes to `permissions_string` with whatever file type bits it has. The masking
        // comes only in the comparison after it, since a text holds no type: 0100644 would come
        // back as 0644.
        const auto mode = c["mode"].get<std::uint32_t>();
        EXPECT_EQ(vl::remote::permissions_string(mode), c["text"].get<std::string>()) << c.dump();
        // A listing's text reads back as the low twelve bits.
        EXPECT_EQ(vl::remote::parse_permissions(c["text"].get<std::string>()), mode & 07777)
            << c.dump();
    }
}

}  // namespace
}  // namespace remote_path_cases_test
