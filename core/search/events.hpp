#pragma once
// What a search reports: the matching files with their hits, the errors and the summary, and
// their events as compact JSON with a fixed key order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/hits.hpp"

namespace vl::search {

struct FindInFilesFile {
    std::string path;
    std::string encoding;
    std::uint32_t matches = 0;
    std::vector<FindInFilesHit> hits;
};

struct FindInFilesError {
    std::string path;
    std::string message;
};

struct FindInFilesSummary {
    std::vector<FindInFilesError> errors;  // the first 100
    std::uint32_t filesSearched = 0;
    std::uint32_t filesMatched = 0;
    std::uint32_t matches = 0;
    std::uint32_t skipped = 0;
    std::uint32_t binary = 0;
    std::uint32_t errorCount = 0;
    bool cancelled = false;
    bool truncated = false;
};

// {"type":"files","files":[{"path","encoding","matches","hits":[{"line","col","len","text","ranges"}]}]}
std::string files_event_json(const std::vector<FindInFilesFile>& files);
// {"type":"progress","searched","current"}
std::string progress_event_json(std::uint32_t searched, std::string_view current);
// {"type":"done","filesSearched",...,"errors":[{"path","message"}],"errorCount"}
std::string done_event_json(const FindInFilesSummary& summary);

}  // namespace vl::search
