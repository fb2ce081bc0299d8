#pragma once
// The case tables in core/tests/data that the browser preview's tests run too: one rule, one
// table, both back ends held to it.

#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/tests/build_bin.hpp"

namespace vl::testing {

// The table `name` (a file of core/tests/data), parsed; a missing table throws, so its tests fail
// rather than pass over no cases.
inline nlohmann::json shared_cases(const std::string& name) {
    std::ifstream in(source_dir() + "/core/tests/data/" + name);
    if (!in) throw std::runtime_error("case table not found: " + name);
    return nlohmann::json::parse(in);
}

}  // namespace vl::testing
