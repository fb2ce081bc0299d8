/*
 * Reads the remote records from JSON and writes them back as JSON. Readers check the kind of each
 * value and stop at the first problem, handing its error up through Result; a record is returned
 * only when all of its reads succeeded. Enum names go through tables or lists in enumerator order,
 * and a site's fields through one table that serves both its object and its array form. Names and
 * paths that may not be UTF-8 pass through name_text on the way out, and a site's folder through
 * name_bytes on the way in.
 */
#include "core/remote/types.hpp"

#include <array>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/remote/path.hpp"

namespace vl::remote {

namespace {

// The order must match RemoteProtocol: to_string uses the enum value as an index here, and
// protocol_from_json casts the index back to the enum.
constexpr std::array<std::string_view, 4> kProtocols = {"sftp", "ftp", "ftpsExplicit",
                                                        "ftpsImplicit"};
// In the order of RemoteAuth, for the same two-way use of the index.
constexpr std::array<std::string_view, 3> kAuths = {"password", "keyFile", "agent"};

// Gives the position of the string in `names`, compared exactly and with case. The allowed names
// are joined first because both errors quote them, for example "one of `password`, `keyFile`,
// `agent`".
template <std::size_t N>
Result<std::size_t> variant_index(const nlohmann::json& j,
                                  const std::array<std::string_view, N>& names) {
    std::string allowed;
    for (std::size_t i = 0; i < N; ++i) allowed += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    if (!j.is_string()) return fail(json_read::invalid_type(j, fmt::format("one of {}", allowed)));
    const auto& s = j.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s) return i;
    return fail(
        VlError::invalid_input(fmt::format("unknown value `{}`, expected one of {}", s, allowed)));
}

Status read_string(const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return fail(json_read::invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
}

// Null stands for absent.
Status read_optional_string(const nlohmann::json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Read into a local first, so a value of the wrong kind leaves `out` as it was.
    std::string s;
    if (auto r = read_string(v, s); !r) return r;
    out = std::move(s);
    return {};
}

Status read_bool(const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) return fail(json_read::invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

// The limit handed to read_unsigned is the largest 16-bit value, which the narrowing cast relies
// on.
Status read_u16(const nlohmann::json& v, std::uint16_t& out) {
    std::uint64_t n = 0;
    if (auto s = json_read::read_unsigned(v, 65535, n); !s) return s;
    out = static_cast<std::uint16_t>(n);
    return {};
}

// A field's position is its case number in read_site_field and its place in the array form, so a
// field moved or inserted here must be moved there too. The required fields must stay in front,
// since kSiteRequired is a count from the start.
constexpr std::array<const char*, 12> kSiteFields = {
    "id",   "name",    "protocol",   "host",    "port",         "user",
    "auth", "keyPath", "initialDir", "passive", "nameEncoding", "savePassword"};
// The fields before "keyPath" are required.
constexpr std::size_t kSiteRequired = 7;

// `index` is a position in kSiteFields. The value goes straight into `s`, so after an error the
// site is half filled and the caller must drop it.
Status read_site_field(RemoteSite& s, std::size_t index, const nlohmann::json& v) {
    switch (index) {
        case 0:
            return read_string(v, s.id);
        case 1:
            return read_string(v, s.name);
        case 2: {
            auto p = protocol_from_json(v);
            if (!p) return fail(p.error());
            s.protocol = *p;
            return {};
        }
        case 3:
            return read_string(v, s.host);
        case 4:
            return read_u16(v, s.port);
        case 5:
            return read_string(v, s.user);
        case 6: {
            auto a = auth_from_json(v);
            if (!a) return fail(a.error());
            s.auth = *a;
            return {};
        }
        case 7:
            return read_optional_string(v, s.keyPath);
        case 8: {
            auto r = read_optional_string(v, s.initialDir);
            // JSON text becomes the bytes of the path here; a null folder stays absent and is not
            // converted.
            if (r && s.initialDir) s.initialDir = name_bytes(*s.initialDir);
            return r;
        }
        case 9:
            return read_bool(v, s.passive);
        case 10:
            return read_string(v, s.nameEncoding);
        case 11:
            return read_bool(v, s.savePassword);
    }
    return {};
}

VlError missing_field(std::string_view key) {
    return json_read::missing_key(key);
}

// Uses the enum value as an offset, so the list needs one name for each enumerator in declaration
// order. The views point at string literals, so they stay valid after the temporary list is gone.
template <class Enum>
std::string_view name_of(Enum v, std::initializer_list<std::string_view> names) {
    return *(names.begin() + static_cast<std::size_t>(v));
}

std::string_view keychain_name(KeychainUse k) {
    return name_of(k, {"none", "used", "saved", "unavailable"});
}
std::string_view secret_name(SecretKind k) {
    return name_of(k, {"password", "passphrase"});
}

}  // namespace

std::string_view to_string(RemoteProtocol p) {
    return kProtocols[static_cast<std::size_t>(p)];
}
std::string_view to_string(RemoteAuth a) {
    return kAuths[static_cast<std::size_t>(a)];
}
std::string_view to_string(EntryKind k) {
    return name_of(k, {"file", "dir", "symlink", "other"});
}

Result<RemoteProtocol> protocol_from_json(const nlohmann::json& j) {
    auto i = variant_index(j, kProtocols);
    if (!i) return fail(i.error());
    // The index is below the table size, so the cast gives a declared enumerator.
    return static_cast<RemoteProtocol>(*i);
}

Result<RemoteAuth> auth_from_json(const nlohmann::json& j) {
    auto i = variant_index(j, kAuths);
    if (!i) return fail(i.error());
    return static_cast<RemoteAuth>(*i);
}

// The array form is read by position and the object form by key; both go through read_site_field.
// Keys of an object that are not in kSiteFields are ignored.
Result<RemoteSite> RemoteSite::from_json(const nlohmann::json& j) {
    RemoteSite s;
    if (j.is_array()) {
        // Seven to twelve elements are accepted; with seven, everything from keyPath on keeps its
        // default.
        if (j.size() < kSiteRequired || j.size() > kSiteFields.size())
            return fail(json_read::not_a_record(j, kSiteFields, kSiteRequired));
        for (std::size_t i = 0; i < j.size(); ++i)
            if (auto r = read_site_field(s, i, j[i]); !r) return fail(r.error());
        return s;
    }
    if (!j.is_object()) return fail(json_read::not_a_record(j, kSiteFields, kSiteRequired));
    // Fields are read in table order, not in the order of the JSON, so with several bad values the
    // one earliest in the table is reported.
    for (std::size_t i = 0; i < kSiteFields.size(); ++i) {
        auto it = j.find(kSiteFields[i]);
        if (it == j.end()) continue;
        if (auto r = read_site_field(s, i, *it); !r) return fail(r.error());
    }
    // Runs after the values are read, so a field of the wrong kind is reported before a missing
    // one.
    for (std::size_t i = 0; i < kSiteRequired; ++i)
        if (!j.contains(kSiteFields[i])) return fail(missing_field(kSiteFields[i]));
    return s;
}

Result<RemoteConnectRequest> RemoteConnectRequest::from_json(const nlohmann::json& j) {
    if (!j.is_object()) return fail(json_read::invalid_type(j, "an object"));
    RemoteConnectRequest r;
    auto site = j.find("site");
    if (site == j.end()) return fail(missing_field("site"));
    auto s = RemoteSite::from_json(*site);
    if (!s) return fail(s.error());
    r.site = std::move(*s);
    if (auto it = j.find("secret"); it != j.end()) {
        // The refusal names the kind of value only: the value may be the secret itself.
        if (!it->is_null() && !it->is_string())
            return fail(VlError::invalid_input("`secret` must be a string or null"));
        // Only null or a string gets this far, so the error of the general reader, which is built
        // from the value, is not reached.
        if (auto st = read_optional_string(*it, r.secret); !st) return fail(st.error());
    }
    // An absent key leaves `remember` false, but an explicit null is refused because read_bool
    // takes booleans only.
    if (auto it = j.find("remember"); it != j.end())
        if (auto st = read_bool(*it, r.remember); !st) return fail(st.error());
    return r;
}

Result<RemoteHostKey> RemoteHostKey::from_json(const nlohmann::json& j) {
    if (!j.is_object()) return fail(json_read::invalid_type(j, "an object"));
    RemoteHostKey k;
    if (auto s = json_read::req_string(j, "host", k.host); !s) return fail(s.error());
    auto port = j.find("port");
    if (port == j.end()) return fail(missing_field("port"));
    if (auto s = read_u16(*port, k.port); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "keyType", k.keyType); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "fingerprint", k.fingerprint); !s) return fail(s.error());
    return k;
}

// ordered_json keeps the order of insertion. The keys are those from_json reads.
nlohmann::ordered_json RemoteHostKey::to_json() const {
    nlohmann::ordered_json j;
    j["host"] = host;
    j["port"] = port;
    j["keyType"] = keyType;
    j["fingerprint"] = fingerprint;
    return j;
}

nlohmann::ordered_json RemoteConnectOutcome::to_json() const {
    nlohmann::ordered_json j;
    // v arrives as a const reference, so decay_t is needed before its type can be compared. The
    // last branch takes whatever the tests above did not name, which is NeedSecret; a new
    // alternative needs its own branch before it.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Connected>) {
                j["kind"] = "connected";
                j["home"] = name_text(v.home);
                j["keychain"] = keychain_name(v.keychain);
            } else if constexpr (std::is_same_v<T, HostKeyUnknown>) {
                j["kind"] = "hostKeyUnknown";
                j["hostKey"] = v.hostKey.to_json();
            } else if constexpr (std::is_same_v<T, HostKeyChanged>) {
                j["kind"] = "hostKeyChanged";
                j["hostKey"] = v.hostKey.to_json();
                j["knownFingerprint"] = v.knownFingerprint;
            } else {
                j["kind"] = "needSecret";
                j["secret"] = secret_name(v.secret);
                j["rejected"] = v.rejected;
            }
        },
        value);
    return j;
}

// Builds the object by hand, so the punctuation between fields is part of the text pieces and
// their order matters. The lambda's `key` carries the opening brace or comma, the quoted key and
// the colon.
void RemoteEntry::append_json(std::string& out) const {
    auto text = [&](std::string_view key, std::string_view value) {
        out += key;
        json_write::append_json_string_of_valid(out, name_text(value));
    };
    text("{\"name\":", name);
    text(",\"path\":", path);
    out += ",\"kind\":\"";
    out += to_string(kind);
    // Leaves the value of mtimeMs open for the next statement, which writes null for an absent
    // time and also for NaN or infinity, as JSON has no number for them.
    fmt::format_to(std::back_inserter(out), "\",\"size\":{},\"mtimeMs\":", size);
    // Written as nlohmann writes numbers, so both forms of a row read the same.
    out += mtimeMs && std::isfinite(*mtimeMs) ? nlohmann::json(*mtimeMs).dump() : "null";
    out += ",\"permissions\":";
    if (permissions)
        json_write::append_json_string(out, *permissions);
    else
        out += "null";
    // The mode is written in decimal: 0755 appears as 493.
    out += mode ? fmt::format(",\"mode\":{}", *mode) : std::string(",\"mode\":null");
    out += ",\"linkTarget\":";
    if (linkTarget)
        json_write::append_json_string_of_valid(out, name_text(*linkTarget));
    else
        out += "null";
    out += targetIsDir ? ",\"targetIsDir\":true}" : ",\"targetIsDir\":false}";
}

// Parses the text of append_json instead of listing the fields again, so the two forms cannot
// drift apart.
nlohmann::ordered_json RemoteEntry::to_json() const {
    std::string text;
    append_json(text);
    return nlohmann::ordered_json::parse(text);
}

nlohmann::ordered_json RemoteTransferEvent::to_json() const {
    nlohmann::ordered_json j;
    j["type"] = "progress";
    j["done"] = done;
    // Both arms are given the same type because the conditional operator needs one; an unknown
    // total is written as null.
    j["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace vl::remote
