// The package and manifest cases shared with the browser preview's in-memory store
// (web/tests/pluginstore/shared-cases.test.ts): both stage or refuse each package alike, and
// take or refuse each manifest alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/store/manifest.hpp"
#include "core/store/stage.hpp"
#include "core/tests/shared_cases.hpp"
#include "core/tests/store_packages.hpp"
#include "core/tests/temp_tree.hpp"

namespace store_archive_cases_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs two JSON tables through the store: each package case is staged, each manifest case is
// parsed and has its references checked, and the outcome is held against the case's "ok" or
// "error" object. Package specs are gathered first and built into zips in one batch, then found
// again by index when the cases run.
json table(const char* name) {
    return vl::testing::shared_cases(name);
}

// Parsed on the first call and kept for the whole run, so the returned reference stays valid. The
// document is const, and nlohmann's const lookup does not add a missing key, so "cases" must be
// there.
const json& cases() {
    static const json doc = table("store_archive_cases.json");
    return doc["cases"];
}

// A refusal as the table gives it: its code and its message, or the message's start.
void expect_error(const vl::VlError& got, const json& error) {
    EXPECT_EQ(vl::error_code_name(got.code), error["code"].get<std::string>());
    // A case without "message" must give "messageStartsWith"; there is no third form.
    if (error.contains("message"))
        EXPECT_EQ(got.message, error["message"].get<std::string>());
    else
        EXPECT_TRUE(got.message.starts_with(error["messageStartsWith"].get<std::string>()))
            << got.message;
}

// Directory iteration has no fixed order, so the relative paths are sorted before they are
// compared. Only regular files are listed: an empty folder does not show.
std::vector<std::string> files_below(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::ranges::sort(out);
    return out;
}

TEST(StoreArchiveCases, EveryPackageIsStagedOrRefusedAsTheTableSays) {
    // A table cut down to 30 cases or fewer fails here instead of passing with little to run.
    ASSERT_GT(cases().size(), 30u);
    vl::testing::TempDir t;
    // Every package of the table, made by one run of the fixture maker.
    std::vector<json> specs;
    // Maps a case to its spec; SIZE_MAX marks a case without a package, whose bytes are its
    // "text". If only cases 0 and 2 have packages, this starts as {0, SIZE_MAX, 1}.
    std::vector<std::size_t> spec_of(cases().size(), SIZE_MAX);
    for (std::size_t i = 0; i < cases().size(); ++i) {
        if (!cases()[i].contains("package")) continue;
        // A copy, because the output path is added to it and the table is const.
        json spec = cases()[i]["package"];
        spec["out"] = t / fmt::format("case-{}.zip", i);
        // Taken before the push, when the size is still the index the spec is about to get.
        spec_of[i] = specs.size();
        specs.push_back(std::move(spec));
    }
    // Read through spec_of below, so the zips must come back one per spec and in the order of the
    // specs.
    const std::vector<std::string> zips = vl::testing::make_zips(t / "specs.json", specs);

    for (std::size_t i = 0; i < cases().size(); ++i) {
        const json& c = cases()[i];
        SCOPED_TRACE(c["name"].get<std::string>());
        std::string bytes =
            spec_of[i] != SIZE_MAX ? zips[spec_of[i]] : c["text"].get<std::string>();
        // Cuts a zip or a text alike. A "cutTo" beyond the end would pad with zero bytes instead.
        if (c.contains("cutTo")) bytes.resize(c["cutTo"].get<std::size_t>());
        // Each case has its own config folder, so nothing staged by one case can affect the next.
        vl::config_store::ConfigStore store(t / fmt::format("cfg-{}", i));
        std::optional<std::string> expected_id;
        if (c.contains("expectedId")) expected_id = c["expectedId"].get<std::string>();
        auto staged = vl::store::stage(store, bytes, expected_id);
        if (c.contains("ok")) {
            ASSERT_TRUE(staged) << staged.error().message;
            const json& ok = c["ok"];
            EXPECT_EQ(staged->id, ok["id"].get<std::string>());
            EXPECT_EQ(staged->version, ok["version"].get<std::string>());
            if (ok.contains("locales")) EXPECT_EQ(json(staged->locales), ok["locales"]);
            // Compares sizes instead of texts, but over the whole map, so a missing or extra
            // locale fails too.
            if (ok.contains("localeSizes")) {
                json sizes = json::object();
                for (const auto& [code, text] : staged->locales) sizes[code] = text.size();
                EXPECT_EQ(sizes, ok["localeSizes"]);
            }
            const auto files = files_below(staged->root);
            // The count the stage reports must agree with the files on disk, whichever form the
            // table uses. A case without "files" must give "fileCount".
            EXPECT_EQ(staged->files, files.size());
            if (ok.contains("files")) {
                EXPECT_EQ(files, ok["files"].get<std::vector<std::string>>());
            } else {
                EXPECT_EQ(files.size(), ok["fileCount"].get<std::size_t>());
            }
            continue;
        }
        ASSERT_FALSE(staged);
        expect_error(staged.error(), c["error"]);
    }
}

TEST(StoreManifestCases, EveryManifestIsTakenOrRefusedAsTheTableSays) {
    const json doc = table("store_manifest_cases.json");
    ASSERT_GT(doc["cases"].size(), 30u);
    for (const json& c : doc["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        auto info = vl::store::parse_manifest(c["text"].get<std::string>());
        vl::Status checked;
        if (info) {
            std::vector<vl::store::Entry> entries;
            // A case that lists no files stands for a package holding just its manifest.
            const json files = c.value("files", json::array({"plugin.json"}));
            for (const json& f : files) {
                std::string path = f.get<std::string>();
                const bool is_dir = path.ends_with('/');
                if (is_dir) path.pop_back();
                // The name keeps its trailing slash while the path loses it, and the size before
                // the push serves as the index: "docs/" in second place becomes {"docs/", "docs",
                // 1, true}.
                entries.push_back({f.get<std::string>(), path, entries.size(), is_dir});
            }
            checked = vl::store::check_references(info->manifest, entries);
        }
        if (c.contains("ok")) {
            ASSERT_TRUE(info) << info.error().message;
            ASSERT_TRUE(checked) << checked.error().message;
            EXPECT_EQ(info->id, c["ok"]["id"].get<std::string>());
            EXPECT_EQ(info->version, c["ok"]["version"].get<std::string>());
            continue;
        }
        // When parsing failed, the check never ran; the && stops before looking at its untouched
        // default.
        ASSERT_FALSE(info && checked);
        // The error comes from the step that failed: the reference check if the manifest parsed,
        // otherwise the parser.
        expect_error(info ? checked.error() : info.error(), c["error"]);
    }
}

}  // namespace
}  // namespace store_archive_cases_test
