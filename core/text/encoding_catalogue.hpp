#pragma once
// The encodings a user can pick, as bootstrap lists them: [{"id", "label", "group"}].

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vl::encoding {

nlohmann::json catalogue_json();
std::vector<std::string_view> catalogue_ids();
const std::array<std::string_view, 17>& catalogue_groups();

}  // namespace vl::encoding
