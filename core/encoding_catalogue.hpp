#pragma once
// The encodings a user can pick, as bootstrap lists them: [{"id", "label", "group"}].

#include <nlohmann/json.hpp>

namespace vl::encoding {

nlohmann::json catalogue_json();

}  // namespace vl::encoding
