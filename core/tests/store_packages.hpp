#pragma once
// Plugin packages for tests, written by the fixture maker from JSON specs.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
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

// The zip of a plugin with that manifest and these further files, written to `out`.
inline std::string write_plugin_zip(
    const std::string& out, const nlohmann::json& manifest,
    const std::vector<std::pair<std::string, std::string>>& files = {}) {
    nlohmann::json entries = nlohmann::json::array();
    entries.push_back({{"name", "plugin.json"}, {"text", manifest.dump()}});
    for (const auto& [name, text] : files) entries.push_back({{"name", name}, {"text", text}});
    const std::string spec = out + ".json";
    std::ofstream(spec) << nlohmann::json{{"entries", entries}}.dump();
    const std::string script = source_dir() + "/core/tests/data/make_zip.py";
    (void)run_output("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(spec) + " " +
                     shell_quote(out));
    return file_bytes(out);
}

}  // namespace vl::testing
