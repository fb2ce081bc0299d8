/*
 * Holds the fixed menu of encodings a user can choose from and serves it in three forms: the group
 * order, the plain ids, and a JSON array with id, label and group. The ids and the JSON are both
 * read from one constant table, so they agree in content and order. The group list is kept
 * separately, and nothing checks it against the table, so a new group has to be added in both
 * places.
 */
#include "core/text/encoding_catalogue.hpp"

namespace vl::encoding {

namespace {
// The strings are literals with static lifetime. `id` has to be a name that TextEncoding::from_id
// accepts, `label` is the display text, and `group` has to match an entry of kGroups letter for
// letter.
struct Entry {
    const char* id;
    const char* label;
    const char* group;
};

// The encodings a user can pick, in menu order. Groups appear in the order of kGroups.
constexpr Entry kCatalogue[] = {
    {"utf-8", "UTF-8", "unicode"},
    {"utf-16le", "UTF-16 LE", "unicode"},
    {"utf-16be", "UTF-16 BE", "unicode"},
    {"iso-8859-6", "ISO 8859-6", "arabic"},
    {"cp720", "OEM 720", "arabic"},
    {"windows-1256", "Windows-1256", "arabic"},
    {"iso-8859-4", "ISO 8859-4", "baltic"},
    {"iso-8859-13", "ISO 8859-13", "baltic"},
    {"cp775", "OEM 775", "baltic"},
    {"windows-1257", "Windows-1257", "baltic"},
    {"iso-8859-14", "ISO 8859-14", "celtic"},
    {"iso-8859-5", "ISO 8859-5", "cyrillic"},
    {"koi8-r", "KOI8-R", "cyrillic"},
    {"koi8-u", "KOI8-U", "cyrillic"},
    {"x-mac-cyrillic", "Macintosh Cyrillic", "cyrillic"},
    {"cp855", "OEM 855", "cyrillic"},
    {"ibm866", "OEM 866", "cyrillic"},
    {"windows-1251", "Windows-1251", "cyrillic"},
    {"cp852", "OEM 852", "centralEuropean"},
    {"windows-1250", "Windows-1250", "centralEuropean"},
    {"big5", "Big5 (Traditional)", "chinese"},
    {"gbk", "GBK / GB2312 (Simplified)", "chinese"},
    {"gb18030", "GB18030", "chinese"},
    {"iso-8859-2", "ISO 8859-2", "easternEuropean"},
    {"iso-8859-7", "ISO 8859-7", "greek"},
    {"cp737", "OEM 737", "greek"},
    {"cp869", "OEM 869", "greek"},
    {"windows-1253", "Windows-1253", "greek"},
    {"iso-8859-8", "ISO 8859-8", "hebrew"},
    {"cp862", "OEM 862", "hebrew"},
    {"windows-1255", "Windows-1255", "hebrew"},
    {"shift_jis", "Shift-JIS", "japanese"},
    {"euc-jp", "EUC-JP", "japanese"},
    {"iso-2022-jp", "ISO-2022-JP", "japanese"},
    {"euc-kr", "Windows 949 / EUC-KR", "korean"},
    {"cp861", "OEM 861: Icelandic", "northEuropean"},
    {"cp865", "OEM 865: Nordic", "northEuropean"},
    {"windows-874", "TIS-620 / Windows-874", "thai"},
    {"iso-8859-3", "ISO 8859-3", "turkish"},
    {"cp857", "OEM 857", "turkish"},
    {"windows-1254", "Windows-1254 / ISO 8859-9", "turkish"},
    {"iso-8859-1", "ISO 8859-1", "westernEuropean"},
    {"iso-8859-15", "ISO 8859-15", "westernEuropean"},
    {"cp850", "OEM 850", "westernEuropean"},
    {"cp858", "OEM 858", "westernEuropean"},
    {"cp860", "OEM 860: Portuguese", "westernEuropean"},
    {"cp863", "OEM 863: French", "westernEuropean"},
    {"cp437", "OEM-US (437)", "westernEuropean"},
    {"windows-1252", "Windows-1252", "westernEuropean"},
    {"macintosh", "Mac Roman", "westernEuropean"},
    {"windows-1258", "Windows-1258", "vietnamese"},
};
}  // namespace

// The length 17 is part of the return type, so adding a group means changing it here, in the local
// array and in the header. Returning a reference is fine because the array is static.
const std::array<std::string_view, 17>& catalogue_groups() {
    static constexpr std::array<std::string_view, 17> kGroups = {
        "unicode",         "arabic",    "baltic",          "celtic", "cyrillic",
        "centralEuropean", "chinese",   "easternEuropean", "greek",  "hebrew",
        "japanese",        "korean",    "northEuropean",   "thai",   "turkish",
        "westernEuropean", "vietnamese"};
    return kGroups;
}

// The views point at the literals in kCatalogue, so they stay valid after the vector is gone.
std::vector<std::string_view> catalogue_ids() {
    std::vector<std::string_view> ids;
    for (const auto& e : kCatalogue) ids.emplace_back(e.id);
    return ids;
}

nlohmann::json catalogue_json() {
    // Starts as an explicit array, because a default json value is null. Each inner list of
    // string-keyed pairs becomes an object.
    auto out = nlohmann::json::array();
    for (const auto& e : kCatalogue)
        out.push_back({{"id", e.id}, {"label", e.label}, {"group", e.group}});
    return out;
}

}  // namespace vl::encoding
