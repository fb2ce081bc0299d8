#pragma once
// A text document's road between disk and editor: read, detect, decode and normalise on open;
// restore line endings, encode and write atomically on save.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/shared_buffer.hpp"
#include "core/text/encoding.hpp"
#include "core/text/eol.hpp"

namespace vl::doc_io {

struct OpenOptions {
    std::optional<std::string> encoding;
    encoding::DetectOptions detect;
    std::optional<std::uint64_t> maxSize;
    bool preserveMixedEol = false;
    std::optional<eol::Eol> defaultEol;

    // Missing or null: every default.
    static Result<OpenOptions> from_json(const nlohmann::json& j);
};

struct TextMeta {
    std::string encoding;
    bool bom = false;
    eol::Eol eol = eol::Eol::lf;
    eol::EolStats eolStats;
    bool mixedEol = false;
    bool eolPreserved = false;
    bool lossy = false;
    bool binary = false;
    encoding::DetectSource detectedBy = encoding::DetectSource::empty;

    nlohmann::json to_json() const;
};

struct DecodedDoc {
    std::string text;
    TextMeta meta;
};

struct OpenedDocument {
    // With `headroom`, the text starts after that many bytes of unspecified content: room for a
    // reply's header, so a large text is framed where it lies.
    std::string text;
    std::size_t headroom = 0;
    TextMeta meta;
    FileStat stat;
    // Instead of `text` (then empty), when sharing was asked for: the text in a memory file,
    // after the same room, that can be handed to another process as it is.
    std::shared_ptr<SharedBuffer> shared;
};

struct SaveTarget {
    std::string encoding;
    bool bom = false;
    eol::Eol eol = eol::Eol::lf;
    bool preserveEol = false;
    bool replaceUnmappable = false;

    static Result<SaveTarget> from_json(const nlohmann::json& j);
};

struct SaveMeta {
    std::string path;
    SaveTarget target;

    static Result<SaveMeta> from_json(const nlohmann::json& j);
};

// {"kind": "saved", "stat"} or {"kind": "unmappable", "unmappable"}.
struct SaveOutcome {
    std::variant<FileStat, encoding::Unmappable> value;

    bool saved() const { return value.index() == 0; }
    nlohmann::json to_json() const;
};

// `headroom`: room to leave in front of the text (at least that much; 0: none).
// `share_from`: a UTF-8 file of at least that many bytes is read into a memory file
// (`OpenedDocument::shared`) through small buffers, so that no fresh memory of this process is
// faulted in; the room is then exactly `headroom`. `share_patience`: how long a reading thread
// waits for the stretches before its own to be placed before it parks its text further on
// (tests pass 0 to take that path every time).
Result<OpenedDocument> open_document(
    const std::string& path, const OpenOptions& options, std::size_t headroom = 0,
    std::uint64_t share_from = UINT64_MAX,
    std::chrono::microseconds share_patience = std::chrono::microseconds(200));
// The start of a document, to show while the whole is read: about its first `bytes` bytes (more
// only for the sample an encoding guess needs), decoded by the same rules as a whole open applied
// to them and cut after the last whole line. Its verdicts (encoding, line endings) are the
// start's own and may differ from the whole file's. Empty text when no line ends in it; the whole
// text when the file is that short.
Result<OpenedDocument> open_document_head(const std::string& path, const OpenOptions& options,
                                          std::size_t bytes);
Result<DecodedDoc> decode_document(std::string bytes, const OpenOptions& options);
// The bytes to write, or the report of the first character the encoding cannot hold.
Result<Expected<std::string, encoding::Unmappable>> encode_document(std::string text,
                                                                    const SaveTarget& target);
VlError unsupported_encoding(std::string_view id);

Result<SaveOutcome> save_document(const std::string& path, std::string text,
                                  const SaveTarget& target);

}  // namespace vl::doc_io
