#pragma once
// Plugin packages for tests, written by the fixture maker from JSON specs.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tests/build_bin.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::testing {

inline nlohmann::json plugin_manifest(std::string_view id, std::string_view version) {
    return {{"id", id},           {"name", "Mine"},
            {"publisher", "Me"},  {"description", "A plugin"},
            {"version", version}, {"engines", {{"vantorel", "^1.0.0"}}},
            {"apiVersion", 1}};
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs the fixture maker (make_zip.py) over specs that each name their file in "out", writing the
// spec list to `spec_path`; the bytes of each zip.
inline std::vector<std::string> make_zips(const std::string& spec_path,
                                          const std::vector<nlohmann::json>& specs) {
    std::ofstream(spec_path) << nlohmann::json(specs).dump();
    const std::string script = source_dir() + "/core/tests/data/make_zip.py";
    EXPECT_EQ(run_output("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(spec_path) +
                         " 2>&1"),
              "");
    std::vector<std::string> out;
    for (const auto& spec : specs) out.push_back(file_bytes(spec["out"].get<std::string>()));
    return out;
}

// The zip of a plugin with that manifest and these further files, written to `out`.
inline std::string write_plugin_zip(
    const std::string& out, const nlohmann::json& manifest,
    const std::vector<std::pair<std::string, std::string>>& files = {}) {
    nlohmann::json entries = nlohmann::json::array();
    entries.push_back({{"name", "plugin.json"}, {"text", manifest.dump()}});
    for (const auto& [name, text] : files) entries.push_back({{"name", name}, {"text", text}});
    return make_zips(out + ".json", {{{"entries", entries}, {"out", out}}}).front();
}

}  // namespace vl::testing
