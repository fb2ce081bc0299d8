// Document commands: file_stat, file_open and file_save, thin shells around core/text/doc_io.

#include <cstring>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "core/ipc.hpp"
#include "core/text/text.hpp"

namespace vl::app {

namespace {

// Room left in front of an opened text for the reply's header.
constexpr std::size_t kHeaderRoom = 4096;
// A text from this size on is read into shared memory and framed there: a transport hands it on
// without a copy, and the read faults in no fresh memory of this process.
constexpr std::uint64_t kShareDocumentFrom = 1 << 20;

Result<Reply> file_open(CallContext& ctx) {
    auto options = doc_io::OpenOptions::from_json(ctx.arg("options"));
    if (!options) return fail(ctx.bad_argument("options", options.error()));
    auto doc = doc_io::open_document(ctx.str("path"), *options, kHeaderRoom, kShareDocumentFrom);
    if (!doc) return fail(doc.error());
    nlohmann::json head = {{"meta", doc->meta.to_json()}, {"stat", doc->stat.to_json()}};
    if (doc->shared) {
        if (ipc::frame_head_in_room(head, doc->shared->data(), doc->headroom))
            return Reply::shared_bytes(std::move(doc->shared));
        doc->text.assign(doc->shared->view());
    }
    return Reply::bytes(ipc::byte_frame_in_room(head, std::move(doc->text), doc->headroom));
}

// The start of a file the page shows while the whole is read: small enough to cross at once.
constexpr std::size_t kHeadBytes = 64 << 10;

Result<Reply> file_open_head(CallContext& ctx) {
    auto options = doc_io::OpenOptions::from_json(ctx.arg("options"));
    if (!options) return fail(ctx.bad_argument("options", options.error()));
    auto doc = doc_io::open_document_head(ctx.str("path"), *options, kHeadBytes);
    if (!doc) return fail(doc.error());
    nlohmann::json head = {{"meta", doc->meta.to_json()}, {"stat", doc->stat.to_json()}};
    return Reply::bytes(ipc::byte_frame(head, doc->text));
}

Result<Reply> file_save(CallContext& ctx) {
    if (!ctx.has_raw_body()) return fail(VlError::invalid_input("file_save expects a raw body"));
    auto meta_json = ctx.meta();  // refuses a key given twice
    if (!meta_json) return fail(meta_json.error());
    auto header = ipc::percent_decode(ctx.call().headers.find("x-vl-meta")->second);
    auto meta = doc_io::SaveMeta::from_json(*meta_json);
    if (!meta) return fail(ctx.bad_argument("meta", ipc::at_end_of(meta.error(), *header)));
    std::string text = ctx.take_body();
    if (!encoding::valid_utf8(text)) return fail(VlError::invalid_input("text is not valid UTF-8"));
    auto outcome = doc_io::save_document(meta->path, std::move(text), meta->target);
    if (!outcome) return fail(outcome.error());
    return Reply::json(outcome->to_json());
}

}  // namespace

void register_document_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("file_stat", Placement::pool, {{"path", path}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto st = file_io::stat(ctx.str("path"));
                   if (!st) {
                       if (st.error().code == ErrorCode::notFound) return Reply::null();
                       return fail(st.error());
                   }
                   return Reply::json(st->to_json());
               });
    table.bind("file_open", Placement::pool, {{"path", path}, {"options", any, true}}, file_open);
    table.bind("file_open_head", Placement::pool, {{"path", path}, {"options", any, true}},
               file_open_head);
    table.bind_body("file_save", Placement::pool, header_reader(doc_io::SaveMeta::from_json),
                    file_save);
}

}  // namespace vl::app
