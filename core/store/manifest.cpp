/*
 * Checks a plugin's plugin.json and reads what hangs on it. parse_manifest validates the required
 * fields and keeps the parsed object, referenced_files lists paths it names, and check_references
 * looks these up among the package entries. read_locales loads the translations from disk, so it
 * has to come after unpacking. The first checks refuse with package errors, while read_locales
 * drops an unusable file and installed_version gives none.
 */
#include "core/store/manifest.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/store/errors.hpp"
#include "core/store/plugins.hpp"

namespace vl::store {

namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view skip_byte_order_marks(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// Records whether the top-level "apiVersion" (the last one, as the parsed object keeps it) was
// written as a non-negative integer literal: the parser reports those, and only those, as
// unsigned numbers, so 1.0, 1e0, -1 and "1" are told apart from 1 without the value's double.
class ApiVersionLiteral : public nlohmann::json_sax<json> {
  public:
    // Stays false when no top-level "apiVersion" occurs, so a missing field is refused like a
    // wrong one.
    bool is_whole_number = false;

    bool null() override { return value(false); }
    bool boolean(bool) override { return value(false); }
    bool number_integer(number_integer_t) override { return value(false); }
    bool number_unsigned(number_unsigned_t) override { return value(true); }
    bool number_float(number_float_t, const string_t&) override { return value(false); }
    bool string(string_t&) override { return value(false); }
    bool binary(binary_t&) override { return value(false); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        // Depth 1 is the inside of the outermost object; an "apiVersion" key in a nested object
        // does not count.
        at_api_version_ = depth_ == 1 && k == "apiVersion";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool value(bool whole) {
        // Overwritten at each occurrence, so {"apiVersion":1,"apiVersion":"1"} ends as false.
        if (depth_ == 1 && at_api_version_) is_whole_number = whole;
        at_api_version_ = false;
        return true;
    }
    // An object or array is itself a value, so it is recorded as not whole before the depth rises;
    // afterwards the depth would be 2 and the test in value would miss it.
    bool open() {
        (void)value(false);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool at_api_version_ = false;
};

// Also true for the empty string, which is how "" fails as a required name.
bool is_blank_text(const std::string& s) {
    return std::ranges::all_of(s, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

VlError required(std::string_view field) {
    return package_error(fmt::format("plugin.json: \"{}\" is required", field));
}

// The member's text when it is a string.
const std::string* string_member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into the object and holds only as long as that member does; null stands
    // for a missing key, another type or a parent that is no object.
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// "0" passes and "01" does not. The digits are never converted, so a long number cannot overflow.
bool is_number(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }) &&
           (s.size() == 1 || s.front() != '0');
}

// One or more "."-separated non-empty identifiers of ASCII letters, digits and "-".
bool is_identifier_list(std::string_view s) {
    for (;;) {
        const std::size_t dot = s.find('.');
        const std::string_view id = s.substr(0, dot);
        // An empty identifier comes from a leading, trailing or doubled dot: "a..b" gives "a" and
        // then "".
        if (id.empty() || !std::ranges::all_of(id, [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-';
            }))
            return false;
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

// The views point into the entries, so the set must not outlive them. Directories are left out, so
// a manifest path that names a folder is not found.
std::set<std::string_view> file_paths(const std::vector<Entry>& entries) {
    std::set<std::string_view> out;
    for (const auto& e : entries)
        if (!e.is_dir) out.insert(e.path);
    return out;
}

}  // namespace

Result<PackageInfo> parse_manifest(std::string_view text) {
    text = skip_byte_order_marks(text);
    json manifest;
    try {
        manifest = json::parse(text);
    } catch (const json::parse_error& e) {
        return vl::fail(package_error(fmt::format("plugin.json is not valid JSON: {}", e.what())));
    }
    if (!manifest.is_object()) return vl::fail(package_error("plugin.json must hold an object"));

    const std::string* id = string_member(manifest, "id");
    if (!id) return vl::fail(required("id"));
    if (!plugins::check_id(*id))
        return vl::fail(package_error(fmt::format("plugin.json: \"{}\" is not a plugin id", *id)));
    for (const char* field : {"name", "publisher"}) {
        const std::string* value = string_member(manifest, field);
        if (!value || is_blank_text(*value)) return vl::fail(required(field));
    }
    // Unlike name and publisher, a description may be blank; it only has to be a string.
    if (!string_member(manifest, "description")) return vl::fail(required("description"));
    const std::string* version = string_member(manifest, "version");
    if (!version) return vl::fail(required("version"));
    if (!is_semver(*version))
        return vl::fail(
            package_error(fmt::format("plugin.json: \"{}\" is not a semantic version", *version)));
    const auto engines = manifest.find("engines");
    const std::string* engine =
        engines != manifest.end() ? string_member(*engines, "vantorel") : nullptr;
    if (!engine || is_blank_text(*engine)) return vl::fail(required("engines.vantorel"));

    ApiVersionLiteral literal;
    // The text parsed above, so this pass cannot fail.
    (void)json::sax_parse(text, &literal);
    if (!literal.is_whole_number) return vl::fail(required("apiVersion"));

    // The id and version are copied before the manifest is moved from, since both pointers lead
    // into it.
    PackageInfo info{{}, *id, *version};
    info.manifest = std::move(manifest);
    return info;
}

bool is_semver(std::string_view text) {
    if (text.size() > 100) return false;
    std::string_view core = text;
    // The build part is cut off first because it may contain "-": in "1.2.3+a-b" the hyphen would
    // otherwise be taken for the start of a pre-release.
    if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        if (!is_identifier_list(core.substr(plus + 1))) return false;
        core = core.substr(0, plus);
    }
    if (const std::size_t minus = core.find('-'); minus != std::string_view::npos) {
        if (!is_identifier_list(core.substr(minus + 1))) return false;
        core = core.substr(0, minus);
    }
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return false;
        if (!is_number(core.substr(0, dot))) return false;
        core.remove_prefix(i < 2 ? dot + 1 : core.size());
    }
    return true;
}

std::vector<FileReference> referenced_files(const json& manifest) {
    std::vector<FileReference> out;
    for (const char* key : {"main", "icon"})
        if (const std::string* path = string_member(manifest, key)) out.push_back({key, *path});
    const auto contributes = manifest.find("contributes");
    if (contributes == manifest.end() || !contributes->is_object()) return out;
    if (auto locales = contributes->find("locales");
        locales != contributes->end() && locales->is_object())
        for (const auto& [code, path] : locales->items())
            if (path.is_string()) out.push_back({"locales." + code, path.get<std::string>()});
    static constexpr std::pair<const char*, const char*> kLists[] = {
        {"themes", "file"}, {"languages", "udl"}, {"functionList", "parser"}, {"panels", "html"}};
    for (const auto& [list, member] : kLists) {
        auto items = contributes->find(list);
        if (items == contributes->end() || !items->is_array()) continue;
        // The label carries the position in the manifest's array, as in
        // "contributes.themes[0].file"; an item without the member is passed over but still counts
        // in the index.
        for (std::size_t i = 0; i < items->size(); ++i)
            if (const std::string* path = string_member((*items)[i], member))
                out.push_back({fmt::format("contributes.{}[{}].{}", list, i, member), *path});
    }
    return out;
}

Status check_references(const json& manifest, const std::vector<Entry>& entries) {
    // Paths are compared byte for byte with the normalised entry paths, so "./a.js" does not match
    // an entry stored as "a.js".
    const auto files = file_paths(entries);
    for (const auto& ref : referenced_files(manifest))
        if (!files.contains(ref.path))
            return vl::fail(package_error(fmt::format("{}: \"{}\" is not in the package", ref.label,
                                                      escape_entry_name(ref.path))));
    return {};
}

Locales read_locales(const json& manifest, const std::vector<Entry>& entries,
                     const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (auto contributes = manifest.find("contributes");
        contributes != manifest.end() && contributes->is_object())
        if (auto locales = contributes->find("locales");
            locales != contributes->end() && locales->is_object())
            for (const auto& [code, path] : locales->items())
                if (path.is_string()) pairs.emplace_back(code, path.get<std::string>());
    // "en" takes its share of the budget before any other language.
    std::ranges::stable_partition(pairs, [](const auto& p) { return p.first == "en"; });

    const auto files = file_paths(entries);
    Locales out;
    std::uint64_t used = 0;
    for (const auto& [code, path] : pairs) {
        if (!files.contains(path)) continue;
        const std::string target = file_io::join(folder, path);
        struct stat st {};
        // lstat does not follow a symbolic link, so a link as the last part of the path is not a
        // regular file and is skipped.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto length = static_cast<std::uint64_t>(st.st_size);
        // A file over the budget is skipped without ending the loop: with 3584 KiB used, one of
        // 600 KiB is left out, yet a later one of 400 KiB still fits in the 4096.
        if (length > kMaxLocaleBytes || used + length > kMaxLocalesBytes) continue;
        auto bytes = file_io::read_all(target, kMaxLocaleBytes);
        // The budget is tested again with the bytes really read, since the file may have changed
        // after lstat.
        if (!bytes || used + bytes->size() > kMaxLocalesBytes || !is_valid_utf8(*bytes)) continue;
        used += bytes->size();
        out.emplace(code, std::string(skip_byte_order_marks(*bytes)));
    }
    return out;
}

std::optional<std::string> installed_version(const std::string& folder) {
    auto bytes = file_io::read_all(file_io::join(folder, "plugin.json"));
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    // With exceptions off, a parse failure gives a discarded value, which is no object, so
    // string_member returns null and the result is none. A version that is found is returned as
    // written, without is_semver.
    const json manifest = json::parse(skip_byte_order_marks(*bytes), nullptr, false);
    if (const std::string* version = string_member(manifest, "version")) return *version;
    return std::nullopt;
}

}  // namespace vl::store
