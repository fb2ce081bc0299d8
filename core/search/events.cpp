/*
 * Turns search results into JSON events, one string per call, whose "type" is "files", "progress"
 * or "done". The text is put together by hand: keys and punctuation are literals, numbers go
 * through fmt, and paths, messages and hit text go through append_json_string. No state is kept
 * between calls, and no newline follows an event, so separating events is left to the caller.
 */
#include "core/search/events.hpp"

#include <fmt/format.h>

#include "core/json_write.hpp"

namespace vl::search {

using json_write::append_json_string;

namespace {

void append_bool(std::string& out, bool b) {
    out += b ? "true" : "false";
}

void append_hit(std::string& out, const FindInFilesHit& h) {
    // fmt needs "{{" for one literal brace, while the pieces added with += are plain text and use
    // a single one.
    fmt::format_to(std::back_inserter(out), "{{\"line\":{},\"col\":{},\"len\":{},\"text\":", h.line,
                   h.col, h.len);
    append_json_string(out, h.text);
    out += ",\"ranges\":[";
    // The pairs (0,3) and (5,2) come out as [[0,3],[5,2]], and no ranges give an empty array.
    for (std::size_t i = 0; i < h.ranges.size(); ++i)
        fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", h.ranges[i].first,
                       h.ranges[i].second);
    out += "]}";
}

}  // namespace

std::string files_event_json(const std::vector<FindInFilesFile>& files) {
    std::string out;
    out.reserve(128);
    out += "{\"type\":\"files\",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        if (i) out.push_back(',');
        out += "{\"path\":";
        append_json_string(out, f.path);
        out += ",\"encoding\":";
        append_json_string(out, f.encoding);
        fmt::format_to(std::back_inserter(out), ",\"matches\":{},\"hits\":[", f.matches);
        for (std::size_t k = 0; k < f.hits.size(); ++k) {
            if (k) out.push_back(',');
            append_hit(out, f.hits[k]);
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

std::string progress_event_json(std::uint32_t searched, std::string_view current) {
    std::string out;
    out.reserve(128);
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"progress\",\"searched\":{},\"current\":", searched);
    append_json_string(out, current);
    out.push_back('}');
    return out;
}

std::string done_event_json(const FindInFilesSummary& s) {
    std::string out;
    out.reserve(128);
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"done\",\"filesSearched\":{},\"filesMatched\":{},\"matches\":{},"
                   "\"skipped\":{},\"binary\":{},\"cancelled\":",
                   s.filesSearched, s.filesMatched, s.matches, s.skipped, s.binary);
    append_bool(out, s.cancelled);
    out += ",\"truncated\":";
    append_bool(out, s.truncated);
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < s.errors.size(); ++i) {
        if (i) out.push_back(',');
        out += "{\"path\":";
        append_json_string(out, s.errors[i].path);
        out += ",\"message\":";
        append_json_string(out, s.errors[i].message);
        out.push_back('}');
    }
    // The count is a field of its own, not errors.size(), so the two may differ. "{}" takes the
    // number and "}}" closes the event: a count of 3 ends in "errorCount":3}.
    fmt::format_to(std::back_inserter(out), "],\"errorCount\":{}}}", s.errorCount);
    return out;
}

}  // namespace vl::search
