#pragma once
// The find-in-files request, read strictly: wrong types and unknown modes are refused with the
// reader's wording, unknown keys are ignored, and the array form follows the field order.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/search/pattern.hpp"
#include "core/text/text.hpp"

namespace vl::search {

struct FindInFilesRequest {
    std::string directory;
    std::string filters;
    std::string search;
    FindInFilesMode mode = FindInFilesMode::normal;
    bool matchCase = false;
    bool wholeWord = false;
    bool dotMatchesNewline = false;
    bool inSubfolders = true;
    bool inHiddenFolders = false;
    bool respectGitignore = false;
    std::uint64_t maxFileSize = 104857600;
    std::uint32_t maxHits = 20000;
    encoding::DetectOptions detect;

    static Result<FindInFilesRequest> from_json(const nlohmann::json& j);
};

Result<FindInFilesMode> mode_from_json(const nlohmann::json& j);

}  // namespace vl::search
