/*
 * Reduces file extensions to one canonical lower-case spelling. checked passes each entry through
 * normalize_ext, keeps order and duplicates, and gives up the whole list at the first entry that
 * has no such spelling.
 */
#include "core/default_apps.hpp"

#include <fmt/format.h>

namespace vl::default_apps {

std::optional<std::string> normalize_ext(std::string_view t) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    // Length is measured after trimming, so " ..PDF " counts as three bytes and becomes "pdf",
    // while "..." ends up empty and yields nothing.
    if (t.empty() || t.size() > 32) return std::nullopt;
    std::string out;
    for (char c : t) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '_' || c == '-';
        // An inner dot or blank fails here: "tar.gz" and ". pdf" are both rejected.
        if (!ok) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

Result<std::vector<std::string>> checked(const std::vector<std::string>& exts) {
    if (exts.size() > kMaxExtensions) return fail(VlError::invalid_input("too many extensions"));
    std::vector<std::string> out;
    for (const auto& e : exts) {
        auto n = normalize_ext(e);
        if (!n)
            return fail(
                VlError::invalid_input(fmt::format("not a file extension: {}", quoted_literal(e))));
        out.push_back(std::move(*n));
    }
    return out;
}

}  // namespace vl::default_apps
