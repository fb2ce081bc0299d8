#pragma once
// Where the programs under test and the test files live.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vl::testing {

// VL_BUILD_BIN (ctest sets it), else the folder of this test binary, which the build puts beside
// the programs: a test run by hand from any folder still finds them.
inline std::string build_bin_dir() {
    if (const char* bin = std::getenv("VL_BUILD_BIN")) return bin;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The checkout the build folder was configured from, read from its CMake cache rather than
// compiled in: no test object holds the checkout's path, so every clone shares cached objects.
inline std::string source_dir() {
    std::ifstream cache(std::filesystem::path(build_bin_dir()).parent_path() / "CMakeCache.txt");
    constexpr std::string_view key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.starts_with(key)) return line.substr(key.size());
    return {};
}

}  // namespace vl::testing
