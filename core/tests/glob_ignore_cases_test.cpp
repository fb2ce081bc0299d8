// Glob, ignore-file and find-in-files filter cases shared with the browser preview
// (web/tests/base/glob-ignore-cases.test.ts): both match, walk and filter alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/folders.hpp"
#include "core/glob.hpp"
#include "core/search/filters.hpp"
#include "core/tests/shared_cases.hpp"
#include "core/tests/temp_tree.hpp"
#include "core/walk.hpp"

namespace glob_ignore_cases_test {
namespace {

using nlohmann::json;

// Parsed on the first call and kept until the process ends, so the three tests index one document
// and the references their loops hold stay valid. It is const, and nlohmann's const operator[] may
// not be given an absent key, so optional keys go through contains or value.
const json& table() {
    static const json doc = vl::testing::shared_cases("glob_ignore_cases.json");
    return doc;
}

TEST(GlobIgnoreCases, Globs) {
    // A table that loaded with few or no cases would let the loop pass without checking anything,
    // hence the floor of 21.
    ASSERT_GT(table()["globs"].size(), 20u);
    for (const json& c : table()["globs"]) {
        SCOPED_TRACE(c.dump());
        const json o = c.value("options", json::object());
        vl::glob::Options options;
        // Keys a case leaves out fall back to braces and strict_recursive on, the other two off.
        options.case_insensitive = o.value("caseInsensitive", false);
        options.braces = o.value("braces", true);
        options.backslash_escape = o.value("backslashEscape", false);
        options.strict_recursive = o.value("strictRecursive", true);
        auto g = vl::glob::Glob::compile(c["pattern"].get<std::string>(), options);
        if (c.contains("error")) {
            ASSERT_FALSE(g);
            EXPECT_EQ(g.error().message, c["error"].get<std::string>());
            continue;
        }
        ASSERT_TRUE(g) << g.error().message;
        for (const json& t : c["matches"]) EXPECT_TRUE(g->matches(t.get<std::string>())) << t;
        for (const json& t : c["misses"]) EXPECT_FALSE(g->matches(t.get<std::string>())) << t;
    }
}

TEST(GlobIgnoreCases, Walks) {
    ASSERT_GT(table()["walks"].size(), 20u);
    for (const json& c : table()["walks"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        vl::testing::TempDir t;
        for (const auto& [path, content] : c["tree"].items())
            t.write(path, content.get<std::string>());
        // Tree entries are files, so a directory that is to stay empty has to be listed apart.
        for (const json& folder : c.value("folders", json::array()))
            std::filesystem::create_directories(t / folder.get<std::string>());
        // A root below the temporary directory lets the tree hold entries above or beside the
        // walked folder.
        const std::string root = c.contains("root") ? t / c["root"].get<std::string>() : t.path();
        auto options = vl::folders::WalkOptions::from_json(c["options"]);
        ASSERT_TRUE(options) << options.error().message;
        // No user-wide excludes file from this machine.
        vl::walk::Options walker;
        walker.git_env = {};
        std::mutex mu;
        std::vector<std::string> found;
        auto summary = vl::folders::walk_files(
            {root}, *options, std::make_shared<std::atomic<bool>>(false),
            [&](std::vector<std::string> batch) {
                std::lock_guard lock(mu);
                // Cuts the root and its slash: under /tmp/x, /tmp/x/a/b.c is kept as a/b.c.
                for (auto& p : batch) found.push_back(p.substr(root.size() + 1));
            },
            &walker);
        if (c.contains("error")) {
            ASSERT_FALSE(summary);
            EXPECT_EQ(vl::error_code_name(summary.error().code), c["error"]["code"]);
            EXPECT_EQ(summary.error().message, c["error"]["message"]);
            continue;
        }
        ASSERT_TRUE(summary) << summary.error().message;
        // The order of arrival is not part of the expectation. Sorting is by byte, so B comes
        // before a, and the table has to list its files that way.
        std::ranges::sort(found);
        EXPECT_EQ(found, c["files"].get<std::vector<std::string>>());
    }
}

TEST(GlobIgnoreCases, FindInFilesFilters) {
    ASSERT_GT(table()["fileFilters"].size(), 20u);
    for (const json& c : table()["fileFilters"]) {
        SCOPED_TRACE(c.dump());
        const auto filters = vl::search::FileFilters::parse(c["filters"].get<std::string>());
        std::vector<std::string_view> parts;
        const std::string path = c["path"].get<std::string>();
        std::string_view rest = path;
        // Splits src/lib/a.c into parts src and lib, leaving a.c in rest. The views point into
        // path, which has to outlive them.
        for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
            parts.push_back(rest.substr(0, slash));
            rest.remove_prefix(slash + 1);
        }
        // The name is tested by itself, then each ancestor as a prefix from the top: src, then src
        // and lib. One excluded ancestor is enough to drop the file, whatever its name.
        bool admitted = filters.admits_file(rest);
        for (std::size_t n = 1; n <= parts.size(); ++n)
            if (filters.excludes_dir(
                    {parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n)}))
                admitted = false;
        EXPECT_EQ(admitted, c["admitted"].get<bool>());
    }
}

}  // namespace
}  // namespace glob_ignore_cases_test
