/*
 * Turns JSON options for opening and saving a text document into structs, turns results back into
 * JSON, and writes documents to disk in a chosen encoding and line-break style. The parsers stop
 * at the first bad field and pass its error on. Text to be saved comes in as UTF-8 with LF breaks.
 * A UTF-8 target is streamed straight into the file, while other encodings go through
 * encode_document, which builds all the bytes before the file is written. Characters the encoding
 * cannot hold are a normal outcome for the caller to handle, not an error.
 */
#include "core/text/doc_io.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/json_read.hpp"

namespace vl::doc_io {

VlError unsupported_encoding(std::string_view id) {
    return VlError(ErrorCode::unsupportedEncoding, fmt::format("unsupported encoding: {}", id));
}

namespace {

using encoding::TextEncoding;

// Reads a line-break style into `out`. For an optional key, a missing or null value leaves `out`
// as it was. For a required key, a missing one is an error, and null goes on to eol_from_json like
// any other value.
Status read_eol(const nlohmann::json& obj, const char* key, bool required,
                std::optional<eol::Eol>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || (!required && it->is_null())) {
        if (required) return fail(json_read::missing_key(key));
        return {};
    }
    auto e = eol::eol_from_json(*it);
    if (!e) return fail(e.error());
    out = *e;
    return {};
}

}  // namespace

// ---- JSON -----------------------------------------------------------------------------------

Result<OpenOptions> OpenOptions::from_json(const nlohmann::json& j) {
    OpenOptions o;
    // Null means that no options were given, so the defaults stand; any other value that is not an
    // object is refused below.
    if (j.is_null()) return o;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    if (auto s = json_read::opt_string(j, "encoding", o.encoding); !s) return fail(s.error());
    if (auto it = j.find("detect"); it != j.end() && !it->is_null()) {
        auto d = encoding::DetectOptions::from_json(*it);
        if (!d) return fail(d.error());
        o.detect = std::move(*d);
    }
    if (auto s = json_read::opt_u64(j, "maxSize", o.maxSize); !s) return fail(s.error());
    std::optional<bool> preserve;
    if (auto s = json_read::opt_bool(j, "preserveMixedEol", preserve); !s) return fail(s.error());
    o.preserveMixedEol = preserve.value_or(false);
    if (auto s = read_eol(j, "defaultEol", false, o.defaultEol); !s) return fail(s.error());
    return o;
}

nlohmann::json TextMeta::to_json() const {
    // The members `eol` and `encoding` share their names with namespaces. This compiles because a
    // name followed by :: is looked up without regard to data members.
    return {{"encoding", encoding},
            {"bom", bom},
            {"eol", eol::eol_name(eol)},
            {"eolStats", eolStats.to_json()},
            {"mixedEol", mixedEol},
            {"eolPreserved", eolPreserved},
            {"lossy", lossy},
            {"binary", binary},
            {"detectedBy", encoding::detect_source_name(detectedBy)}};
}

Result<SaveTarget> SaveTarget::from_json(const nlohmann::json& j) {
    SaveTarget t;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "encoding", t.encoding); !s) return fail(s.error());
    if (auto s = json_read::req_bool(j, "bom", t.bom); !s) return fail(s.error());
    std::optional<eol::Eol> style;
    if (auto s = read_eol(j, "eol", true, style); !s) return fail(s.error());
    // With `required` set, read_eol either fails or fills `style`, so there is a value to read
    // here.
    t.eol = *style;
    std::optional<bool> flag;
    if (auto s = json_read::opt_bool(j, "preserveEol", flag); !s) return fail(s.error());
    t.preserveEol = flag.value_or(false);
    // The variable is used for both flags. Clearing it keeps the value of preserveEol from
    // carrying over when replaceUnmappable is absent.
    flag.reset();
    if (auto s = json_read::opt_bool(j, "replaceUnmappable", flag); !s) return fail(s.error());
    t.replaceUnmappable = flag.value_or(false);
    return t;
}

Result<SaveMeta> SaveMeta::from_json(const nlohmann::json& j) {
    SaveMeta m;
    if (auto s = json_read::expect_object(j); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "path", m.path); !s) return fail(s.error());
    // Only a missing key is caught here. A null target is passed on, and the object check in
    // SaveTarget::from_json deals with it.
    auto it = j.find("target");
    if (it == j.end()) return fail(json_read::missing_key("target"));
    auto t = SaveTarget::from_json(*it);
    if (!t) return fail(t.error());
    m.target = std::move(*t);
    return m;
}

nlohmann::json SaveOutcome::to_json() const {
    if (const auto* st = std::get_if<FileStat>(&value))
        return {{"kind", "saved"}, {"stat", st->to_json()}};
    return {{"kind", "unmappable"},
            {"unmappable", std::get<encoding::Unmappable>(value).to_json()}};
}

// ---- save -----------------------------------------------------------------------------------

Result<Expected<std::string, encoding::Unmappable>> encode_document(std::string text,
                                                                    const SaveTarget& target) {
    // The result has two layers: the outer error means the encoding id is unknown, the inner one
    // that the text holds characters the encoding cannot express.
    auto enc = TextEncoding::from_id(target.encoding);
    if (!enc) return fail(unsupported_encoding(target.encoding));
    const bool convert = !target.preserveEol && target.eol != eol::Eol::lf;
    // The text already has LF breaks, so an LF target or preserved breaks need no conversion, and
    // the string can be moved along instead of copied.
    if (!convert)
        return encoding::encode_owned(std::move(text), *enc, target.bom, target.replaceUnmappable);
    // `text` is not moved here, because it is needed unchanged for the second run if this one
    // fails.
    auto bytes = encoding::encode_owned(eol::from_lf(text, target.eol), *enc, target.bom,
                                        target.replaceUnmappable);
    if (bytes) return bytes;
    // Report the position in the text as received (LF breaks), not in the converted one. CR and
    // LF are written by every encoding, so the same character is first and the count is equal.
    return encoding::encode(std::string_view(text), *enc, target.bom, false);
}

Result<SaveOutcome> save_document(const std::string& path, std::string text,
                                  const SaveTarget& target) {
    // The id is checked before anything is written, so an unknown encoding leaves the file alone.
    auto enc = TextEncoding::from_id(target.encoding);
    if (!enc) return fail(unsupported_encoding(target.encoding));
    if (enc->kind() == encoding::Kind::utf8) {
        // The text is already UTF-8: its line breaks are converted piece by piece while it is
        // written, so no second copy of a large text is ever held.
        const eol::Eol style = target.preserveEol ? eol::Eol::lf : target.eol;
        const bool bom = target.bom;
        auto st = file_io::write_atomic_from(
            path,
            [&](const file_io::ByteSink& sink) {
                // The sink returns 0 on success. Any other value is handed back at once, so
                // nothing more is written after a failure. The three bytes are the UTF-8 byte
                // order mark and must come before the text.
                if (bom)
                    if (int e = sink("\xEF\xBB\xBF")) return e;
                return eol::from_lf_in_pieces(text, style, sink);
            },
            0666);
        if (!st) return fail(st.error());
        return SaveOutcome{*st};
    }
    auto bytes = encode_document(std::move(text), target);
    if (!bytes) return fail(bytes.error());
    // Unmappable characters end the save before the file is touched, and the caller gets their
    // details inside a successful result.
    if (!*bytes) return SaveOutcome{bytes->error()};
    // The first star opens the outer result and the second the inner one; both were checked above.
    auto st = file_io::write_atomic_with_mode(path, **bytes, 0666);
    if (!st) return fail(st.error());
    return SaveOutcome{*st};
}

}  // namespace vl::doc_io
