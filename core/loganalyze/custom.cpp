// Log lines described by a user's regular expression with named groups.
//
// RE2 is the engine: linear time and a compiled-size limit (`max_mem`), so a user's pattern
// cannot stall a run. Its \d, \w and \s are ASCII-only; Unicode classes are \p{...}.
// A compiled RE2 may be searched from several threads at once; it locks only briefly around
// its shared DFA cache, never for a whole search.
#include <array>
#include <charconv>
#include <vector>

#include <re2/re2.h>

#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/text.hpp"
#include "core/loganalyze/time.hpp"

namespace vl::loganalyze {

namespace {

enum Field : std::size_t {
    kTime,
    kClient,
    kMethod,
    kPath,
    kStatus,
    kBytes,
    kReferrer,
    kAgent,
    kRouter,
    kBackend,
    kDuration,
    kLevel,
    kMessage,
    kRequest,
    kFieldCount,
};

// Group names per field, in the order they are tried.
const std::vector<std::string_view> kGroupNames[kFieldCount] = {
    {"time", "timestamp"},
    {"ip", "client"},
    {"method"},
    {"path", "url", "uri"},
    {"status", "code"},
    {"bytes", "size"},
    {"referrer", "referer"},
    {"ua", "agent", "useragent"},
    {"router"},
    {"backend", "service", "upstream"},
    {"duration", "latency"},
    {"level", "severity"},
    {"msg", "message"},
    {"request"},
};

// Debian's RE2 reads named groups only as "(?P<name>"; the "(?<name>" spelling is rewritten.
// Escapes and character classes are left alone, and so is look-behind "(?<=" / "(?<!" (which
// RE2 then refuses with its own message).
std::string rewrite_named_groups(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 8);
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\') {
            out.push_back(c);
            if (i + 1 < p.size()) out.push_back(p[++i]);
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A ']' right after '[' or "[^" is a literal member.
            if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
            if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
            continue;
        }
        if (c == '(' && i + 3 < p.size() && p[i + 1] == '?' && p[i + 2] == '<' &&
            (text::is_alpha(p[i + 3]) || p[i + 3] == '_')) {
            out += "(?P<";
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

template <class T>
std::optional<T> unsigned_number(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || !text::is_digit(s[0])) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

class CustomPattern {
  public:
    std::unique_ptr<RE2> re;
    int groups = 0;
    // Per field, the capture indexes of its named groups in trying order.
    std::array<std::vector<int>, kFieldCount> fields;
};

Result<std::shared_ptr<const CustomPattern>> compile_custom(std::string_view pattern) {
    if (text::trim(pattern).empty())
        return fail(VlError::invalid_input("the custom format has no pattern"));
    RE2::Options options;  // UTF-8, default max_mem as the size limit
    options.set_log_errors(false);
    auto compiled = std::make_shared<CustomPattern>();
    auto rewritten = rewrite_named_groups(pattern);
    compiled->re =
        std::make_unique<RE2>(re2::StringPiece(rewritten.data(), rewritten.size()), options);
    if (!compiled->re->ok())
        return fail(VlError::invalid_input("invalid pattern: " + compiled->re->error()));
    const auto& named = compiled->re->NamedCapturingGroups();
    if (named.empty()) return fail(VlError::invalid_input("the custom format has no named groups"));
    compiled->groups = compiled->re->NumberOfCapturingGroups();
    for (std::size_t f = 0; f < kFieldCount; ++f)
        for (auto name : kGroupNames[f])
            if (auto it = named.find(std::string(name)); it != named.end())
                compiled->fields[f].push_back(it->second);
    return std::shared_ptr<const CustomPattern>(std::move(compiled));
}

std::optional<Entry> parse_custom(const CustomPattern& pattern, std::string_view line) {
    constexpr int kOnStack = 32;
    std::array<re2::StringPiece, kOnStack> small;
    std::vector<re2::StringPiece> big;
    const int n = pattern.groups + 1;
    re2::StringPiece* groups = small.data();
    if (n > kOnStack) {
        big.resize(static_cast<std::size_t>(n));
        groups = big.data();
    }
    if (!pattern.re->Match(re2::StringPiece(line.data(), line.size()), 0, line.size(),
                           RE2::UNANCHORED, groups, n))
        return std::nullopt;
    // The first group of the field that took part in the match, even when its text is then
    // rejected.
    auto group = [&](Field f) -> std::optional<std::string_view> {
        for (int g : pattern.fields[f])
            if (groups[g].data() != nullptr)
                return std::string_view(groups[g].data(), groups[g].size());
        return std::nullopt;
    };
    Entry e;
    if (auto t = group(kTime))
        if (auto v = formats::dash_rule(*t))
            if (auto when = time::parse_any(*v)) e.time_ms = when->ms;
    if (auto t = group(kClient))
        if (auto v = formats::dash_rule(*t)) e.client = formats::strip_port(*v);
    if (auto t = group(kMethod)) e.method = formats::dash_rule(*t);
    if (auto t = group(kPath)) e.path = formats::dash_rule(*t);
    if (auto t = group(kStatus))
        if (auto v = formats::dash_rule(*t)) e.status = unsigned_number<std::uint16_t>(*v);
    if (auto t = group(kBytes))
        if (auto v = formats::dash_rule(*t)) e.bytes = unsigned_number<std::uint64_t>(*v);
    if (auto t = group(kReferrer)) e.referrer = formats::dash_rule(*t);
    if (auto t = group(kAgent)) e.user_agent = formats::dash_rule(*t);
    if (auto t = group(kRouter)) e.router = formats::dash_rule(*t);
    if (auto t = group(kBackend)) e.backend = formats::dash_rule(*t);
    if (auto t = group(kDuration))
        if (auto v = formats::dash_rule(*t)) e.duration_us = normalize::parse_duration_us(*v, 1000);
    if (auto t = group(kLevel)) {
        if (auto v = formats::dash_rule(*t)) {
            if (auto canon = normalize::canonical_level(*v)) {
                e.level = canon;
            } else {
                e.level = e.keep(*v, true);
            }
        }
    }
    if (auto t = group(kMessage)) e.message = formats::dash_rule(*t);
    if (auto t = group(kRequest)) {
        if (auto v = formats::dash_rule(*t)) {
            if (auto split = formats::split_request(*v)) {
                if (!e.method) e.method = split->first;
                if (!e.path) e.path = split->rest;
            }
        }
    }
    return e;
}

}  // namespace vl::loganalyze
