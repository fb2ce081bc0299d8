#include "core/encoding_catalogue.hpp"

namespace vl::encoding {

// Filled in when the codecs are built into the program.
nlohmann::json catalogue_json() {
    return nlohmann::json::array();
}

}  // namespace vl::encoding
