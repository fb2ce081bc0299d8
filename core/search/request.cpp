/*
 * Turns parsed JSON into a find-in-files request, from an object looked up by key or from an array
 * read by position. Both forms go through one table of names and one switch on the index, so a
 * field's place in the table is its identity. The first field with a wrong type or value ends the
 * read with that field's error, and a field that is absent keeps the default its struct gives it.
 */
#include "core/search/request.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"

namespace vl::search {

namespace {

// The index of a name here is both its case in read_field and its position in the array form. A
// new or moved entry therefore needs the same change in the switch.
constexpr std::array<const char*, 13> kFields = {"directory",
                                                 "filters",
                                                 "search",
                                                 "mode",
                                                 "matchCase",
                                                 "wholeWord",
                                                 "dotMatchesNewline",
                                                 "inSubfolders",
                                                 "inHiddenFolders",
                                                 "respectGitignore",
                                                 "maxFileSize",
                                                 "maxHits",
                                                 "detect"};

Status read_string(const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return fail(json_read::invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
}

Status read_bool(const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) return fail(json_read::invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

using json_read::read_unsigned;

Status read_field(FindInFilesRequest& r, std::size_t index, const nlohmann::json& v) {
    switch (index) {
        case 0:
            return read_string(v, r.directory);
        case 1:
            return read_string(v, r.filters);
        case 2:
            return read_string(v, r.search);
        case 3: {
            auto m = mode_from_json(v);
            if (!m) return fail(m.error());
            r.mode = *m;
            return {};
        }
        case 4:
            return read_bool(v, r.matchCase);
        case 5:
            return read_bool(v, r.wholeWord);
        case 6:
            return read_bool(v, r.dotMatchesNewline);
        case 7:
            return read_bool(v, r.inSubfolders);
        case 8:
            return read_bool(v, r.inHiddenFolders);
        case 9:
            return read_bool(v, r.respectGitignore);
        case 10:
            return read_unsigned(v, UINT64_MAX, r.maxFileSize);
        case 11: {
            // Read into 64 bits with UINT32_MAX as the limit, so that the narrowing cast below
            // cannot lose bits.
            std::uint64_t n = 0;
            if (auto s = read_unsigned(v, UINT32_MAX, n); !s) return s;
            r.maxHits = static_cast<std::uint32_t>(n);
            return {};
        }
        case 12: {
            auto d = encoding::DetectOptions::from_json(v);
            if (!d) return fail(d.error());
            r.detect = std::move(*d);
            return {};
        }
    }
    // Reached only by an index outside the table, which from_json's loops rule out.
    return {};
}

}  // namespace

Result<FindInFilesMode> mode_from_json(const nlohmann::json& j) {
    if (!j.is_string())
        return fail(json_read::invalid_type(j, "one of `normal`, `extended`, `regex`"));
    // The type test above has to come first, since get_ref throws when the value is not a string.
    const auto& s = j.get_ref<const std::string&>();
    if (s == "normal") return FindInFilesMode::normal;
    if (s == "extended") return FindInFilesMode::extended;
    if (s == "regex") return FindInFilesMode::regex;
    return fail(VlError::invalid_input(
        fmt::format("unknown value `{}`, expected one of `normal`, `extended`, `regex`", s)));
}

Result<FindInFilesRequest> FindInFilesRequest::from_json(const nlohmann::json& j) {
    FindInFilesRequest r;
    if (j.is_array()) {
        // A shorter array is accepted: one with three entries sets directory, filters and search
        // and leaves the rest at their defaults. A longer one is refused before any entry is read.
        if (j.size() > kFields.size()) return fail(json_read::not_a_record(j, kFields, 0));
        for (std::size_t i = 0; i < j.size(); ++i)
            if (auto s = read_field(r, i, j[i]); !s) return fail(s.error());
        return r;
    }
    if (!j.is_object()) return fail(json_read::not_a_record(j, kFields, 0));
    // Walks the table and not the object, so with two bad fields the one that stands first in the
    // table is reported, whatever their order in the input.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        auto it = j.find(kFields[i]);
        if (it == j.end()) continue;
        if (auto s = read_field(r, i, *it); !s) return fail(s.error());
    }
    return r;
}

}  // namespace vl::search
