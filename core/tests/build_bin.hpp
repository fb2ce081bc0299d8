#pragma once
// Where the programs under test live.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vl::testing {

// VL_BUILD_BIN (ctest sets it), else the folder of this test binary, which the build puts beside
// the programs: a test run by hand from any folder still finds them.
inline std::string build_bin_dir() {
    if (const char* bin = std::getenv("VL_BUILD_BIN")) return bin;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace vl::testing
