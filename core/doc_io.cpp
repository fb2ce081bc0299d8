/*
 * Turns files into text with a record of their encoding and line breaks, and turns text back into
 * bytes on save. open_document checks and reads the file, then hands the bytes to decode_document,
 * which settles the encoding, strips the mark, counts the breaks and usually normalises them to
 * LF. save_document runs encode_document to the end before it touches the file. Nothing is kept
 * here between calls, so whatever a save needs to know must arrive in its SaveTarget.
 */
#include "core/doc_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/json_read.hpp"
#include "core/memory.hpp"

namespace vl::doc_io {

namespace {

using encoding::DetectSource;
using encoding::Kind;
using encoding::TextEncoding;

VlError unsupported(std::string_view id) {
    return VlError(ErrorCode::unsupportedEncoding, fmt::format("unsupported encoding: {}", id));
}

Status read_eol(const nlohmann::json& obj, const char* key, bool required,
                std::optional<eol::Eol>& out) {
    auto it = obj.find(key);
    // Null counts as absent only for an optional key, and `out` then keeps its value. A required
    // null goes on to eol_from_json, which reports it as a wrong type.
    if (it == obj.end() || (!required && it->is_null())) {
        if (required) return fail(VlError::invalid_input(fmt::format("missing field `{}`", key)));
        return {};
    }
    auto e = eol::eol_from_json(*it);
    if (!e) return fail(e.error());
    out = *e;
    return {};
}

constexpr std::size_t kFrameHeadroom = 64 * 1024;

// Reads at most `limit` + 1 bytes, so a file that grows, or a device that never ends, cannot
// take more memory than the limit allows.
Result<std::string> read_bounded(int fd, std::uint64_t size_hint, std::uint64_t limit,
                                 const std::string& path) {
    // The extra byte lets the caller tell "exactly at the limit" from "over it": with a limit of
    // 10, a result of 11 bytes means too large. UINT64_MAX is kept as it is, since adding one
    // would wrap to 0 and nothing would be read.
    const std::uint64_t cap = limit == UINT64_MAX ? UINT64_MAX : limit + 1;
    // The expected size plus one byte to see the end, and room for the reply's frame header so
    // the command can frame the text where it lies.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size_hint + 1, cap));
    // For a file measured at 100 bytes `want` is 101, so the first round has room left for the
    // read that returns 0. Without that byte, a second round would have to enlarge the buffer just
    // to find the end.
    std::string out;
    out.reserve(want + kFrameHeadroom);
    memory::prefer_huge_pages(out.data(), out.capacity());
    int err = 0;
    bool at_end = false;
    while (!at_end && err == 0 && out.size() < cap) {
        // Rounds after the first happen only when the file is longer than expected. They add 1 MiB
        // or half the current size, whichever is more, so 4 MiB grows to 6 MiB, and never go
        // beyond `cap`.
        std::size_t target =
            out.size() < want
                ? want
                : static_cast<std::size_t>(std::min<std::uint64_t>(
                      out.size() + std::max<std::size_t>(1 << 20, out.size() / 2), cap));
        // Read straight into the string's storage: no zero-filling of memory about to be
        // overwritten.
        std::size_t filled = out.size();
        // The callback returns the number of bytes really read, which becomes the string's size;
        // bytes from earlier rounds stay in front. It must not throw, so a read error leaves
        // through `err` and is reported after the loop.
        out.resize_and_overwrite(target, [&](char* buf, std::size_t) {
            while (filled < target) {
                ssize_t n = ::read(fd, buf + filled, target - filled);
                if (n < 0) {
                    // A signal interrupted the call before any data arrived, so the same read is
                    // tried again.
                    if (errno == EINTR) continue;
                    err = errno;
                    break;
                }
                if (n == 0) {
                    at_end = true;
                    break;
                }
                filled += static_cast<std::size_t>(n);
            }
            return filled;
        });
    }
    // An error discards what was read so far; a partial text is never returned.
    if (err) return fail_errno(err, path);
    return out;
}

VlError too_large(std::uint64_t size, const std::string& path) {
    return VlError(ErrorCode::tooLarge, fmt::format("file is {} bytes", size), path);
}

}  // namespace

// ---- JSON -----------------------------------------------------------------------------------

Result<OpenOptions> OpenOptions::from_json(const nlohmann::json& j) {
    OpenOptions o;
    // JSON null stands for default options, whereas any other value that is not an object is an
    // error.
    if (j.is_null()) return o;
    if (auto s = json_read::expect_object(j, "struct OpenOptions"); !s) return fail(s.error());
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
    if (auto s = json_read::expect_object(j, "struct SaveTarget"); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "encoding", t.encoding); !s) return fail(s.error());
    if (auto s = json_read::req_bool(j, "bom", t.bom); !s) return fail(s.error());
    std::optional<eol::Eol> style;
    if (auto s = read_eol(j, "eol", true, style); !s) return fail(s.error());
    // The dereference relies on the `required` argument above: read_eol has then either failed or
    // set `style`.
    t.eol = *style;
    std::optional<bool> flag;
    if (auto s = json_read::opt_bool(j, "preserveEol", flag); !s) return fail(s.error());
    t.preserveEol = flag.value_or(false);
    // Cleared between the two keys, so that a value read for preserveEol cannot carry over to
    // replaceUnmappable.
    flag.reset();
    if (auto s = json_read::opt_bool(j, "replaceUnmappable", flag); !s) return fail(s.error());
    t.replaceUnmappable = flag.value_or(false);
    return t;
}

Result<SaveMeta> SaveMeta::from_json(const nlohmann::json& j) {
    SaveMeta m;
    if (auto s = json_read::expect_object(j, "struct SaveMeta"); !s) return fail(s.error());
    if (auto s = json_read::req_string(j, "path", m.path); !s) return fail(s.error());
    auto it = j.find("target");
    if (it == j.end()) return fail(VlError::invalid_input("missing field `target`"));
    auto t = SaveTarget::from_json(*it);
    if (!t) return fail(t.error());
    m.target = std::move(*t);
    return m;
}

nlohmann::json SaveOutcome::to_json() const {
    // The "kind" field tells the reader which of the two other fields to expect.
    if (const auto* st = std::get_if<FileStat>(&value))
        return {{"kind", "saved"}, {"stat", st->to_json()}};
    return {{"kind", "unmappable"},
            {"unmappable", std::get<encoding::Unmappable>(value).to_json()}};
}

// ---- open -----------------------------------------------------------------------------------

Result<OpenedDocument> open_document(const std::string& path, const OpenOptions& options) {
    // The type is checked before anything is opened, because merely opening a FIFO can block until
    // a writer appears.
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "path is a directory", path);
    // A FIFO, socket or device would block the reader or never end; only files are documents.
    if (!S_ISREG(st.st_mode))
        return fail(ErrorCode::invalidInput, "path is not a regular file", path);
    const std::uint64_t limit = options.maxSize.value_or(UINT64_MAX);
    // Refused by the measured size, before any memory is reserved for the content.
    if (static_cast<std::uint64_t>(st.st_size) > limit ||
        !memory::fits_in_memory(static_cast<std::uint64_t>(st.st_size)))
        return fail(too_large(st.st_size, path));

    // Measured again on opening, as the path may lead to another file by now. This second size
    // only steers the read; the stat handed to the caller is the first one.
    struct ::stat fst {};
    auto opened = files::open_regular(path, &fst);
    if (!opened) return fail(std::move(opened.error()));
    UniqueFd fd = std::move(*opened);

    Result<std::string> bytes;
    try {
        bytes = read_bounded(fd.get(), static_cast<std::uint64_t>(fst.st_size), limit, path);
    } catch (const std::bad_alloc&) {
        // A file larger than memory (a sparse one, say) and no size limit from the caller.
        return fail(too_large(fst.st_size, path));
    } catch (const std::length_error&) {
        // The string throws this when the requested capacity exceeds the largest size a string can
        // have, so it is the same condition as running out of memory.
        return fail(too_large(fst.st_size, path));
    }
    if (!bytes) return fail(bytes.error());
    if (bytes->size() > limit) {
        // The file grew after it was measured.
        ::fstat(fd.get(), &fst);
        // With a limit of 1000 and a file that grew from 900 to 5000 bytes, reading stopped at
        // 1001 but 5000 is reported. The maximum keeps the figure from falling below what was
        // read, should the file have shrunk again.
        return fail(too_large(std::max<std::uint64_t>(fst.st_size, bytes->size()), path));
    }
    auto decoded = decode_document(std::move(*bytes), options);
    if (!decoded) return fail(decoded.error());
    // This stat dates from before the read. If the file is modified meanwhile, a later stat can
    // differ from it and so reveal that the text is out of date.
    FileStat stat = fsx::stat_from(st);
    return OpenedDocument{std::move(decoded->text), std::move(decoded->meta), stat};
}

Result<DecodedDoc> decode_document(std::string bytes, const OpenOptions& options) {
    TextMeta meta;
    TextEncoding enc = TextEncoding::utf8();
    std::size_t mark = 0;
    bool keep_for_nul = false;
    if (options.encoding) {
        auto forced = TextEncoding::from_id(*options.encoding);
        if (!forced) return fail(unsupported(*options.encoding));
        enc = *forced;
        auto starts = [&](std::string_view m) { return std::string_view(bytes).starts_with(m); };
        // With a forced encoding, only that encoding's own mark is stripped. A file starting with
        // FF FE but forced to UTF-8 keeps those two bytes, and they are decoded like the rest.
        if ((enc.kind() == Kind::utf8 && starts("\xEF\xBB\xBF"))) mark = 3;
        if ((enc.kind() == Kind::utf16le && starts("\xFF\xFE")) ||
            (enc.kind() == Kind::utf16be && starts("\xFE\xFF")))
            mark = 2;
        meta.detectedBy = DetectSource::override_;
        if (enc.kind() != Kind::utf16le && enc.kind() != Kind::utf16be) {
            // A zero byte near the start suggests data that is not plain text, so mixed breaks are
            // then left alone. UTF-16 is exempt because its ASCII characters contain zero bytes.
            // The subtraction cannot underflow: `mark` is set only after that many bytes have
            // matched.
            std::size_t n = std::min<std::size_t>(bytes.size() - mark, 8192);
            keep_for_nul = std::memchr(bytes.data() + mark, 0, n) != nullptr;
        }
    } else {
        auto d = encoding::detect(bytes, options.detect);
        enc = d.encoding;
        mark = d.bomLength;
        meta.binary = d.binary;
        meta.detectedBy = d.source;
    }
    meta.bom = mark != 0;
    meta.encoding = enc.id();
    // The decoder expects the bytes that follow the mark, so it has to go first.
    if (mark) bytes.erase(0, mark);
    // Detection has already checked the whole input as UTF-8 when it says "utf8" or "ascii".
    const bool known_valid = enc.kind() == Kind::utf8 && (meta.detectedBy == DetectSource::utf8 ||
                                                          meta.detectedBy == DetectSource::ascii);
    // A forced "utf8" has the source override_, so it does not take the shortcut and still goes
    // through decode.
    auto decoded = known_valid ? encoding::Decoded{std::move(bytes), false}
                               : encoding::decode(std::move(bytes), enc);
    meta.lossy = decoded.lossy;
    // Counted before normalising, since afterwards only LF would be left to count.
    meta.eolStats = eol::count(decoded.text);
    meta.mixedEol = meta.eolStats.mixed();
    // Only mixed breaks are ever preserved. Uniform ones become LF even in binary content, because
    // `meta.eol` alone is enough to restore them.
    meta.eolPreserved = meta.mixedEol && (meta.binary || keep_for_nul || options.preserveMixedEol);
    if (!meta.eolPreserved) eol::normalize_to_lf_in_place(decoded.text);
    // The most frequent style wins, and ties go to CRLF, then LF: two CRLF and two LF give CRLF. A
    // text without breaks takes defaultEol, or LF if there is none.
    meta.eol = eol::choose(meta.eolStats, options.defaultEol);
    return DecodedDoc{std::move(decoded.text), std::move(meta)};
}

// ---- save -----------------------------------------------------------------------------------

Result<std::expected<std::string, encoding::Unmappable>> encode_document(std::string text,
                                                                         const SaveTarget& target) {
    auto enc = TextEncoding::from_id(target.encoding);
    if (!enc) return fail(unsupported(target.encoding));
    const bool convert = !target.preserveEol && target.eol != eol::Eol::lf;
    if (!convert)
        return encoding::encode_owned(std::move(text), *enc, target.bom, target.replaceUnmappable);
    // from_lf turns every LF into the target break, so a text that still holds CR LF would come
    // out with CR CR LF. Text opened with eolPreserved therefore needs preserveEol here. `text` is
    // only viewed, not moved, because the failure path below encodes it again.
    auto bytes = encoding::encode_owned(eol::from_lf(text, target.eol), *enc, target.bom,
                                        target.replaceUnmappable);
    if (bytes) return bytes;
    // Report the position in the text as received (LF breaks), not in the converted one. CR and
    // LF are written by every encoding, so the same character is first and the count is equal.
    return encoding::encode(std::string_view(text), *enc, target.bom, false);
}

Result<SaveOutcome> save_document(const std::string& path, std::string text,
                                  const SaveTarget& target) {
    auto bytes = encode_document(std::move(text), target);
    if (!bytes) return fail(bytes.error());
    // A character the encoding cannot hold is a regular outcome, not an error, and the file on
    // disk has not been touched at this point.
    if (!*bytes) return SaveOutcome{bytes->error()};
    auto st = fsx::write_atomic_with_mode(path, **bytes, 0666);
    if (!st) return fail(st.error());
    return SaveOutcome{*st};
}

}  // namespace vl::doc_io
