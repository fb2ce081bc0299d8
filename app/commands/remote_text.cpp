// Remote text documents: a file of a connected site opened and saved through the same decoding
// and encoding as a local one; only the transport differs.

#include <memory>

#include "app/commands/remote_common.hpp"
#include "app/dispatcher.hpp"
#include "app/services/remote_files.hpp"
#include "app/services/state.hpp"
#include "core/ipc.hpp"
#include "core/json_read.hpp"
#include "core/remote/remote.hpp"
#include "core/text/text.hpp"

namespace vl::app {

namespace {

// A remote document is held whole in memory: no read returns more, whatever "maxSize" asks.
constexpr std::uint64_t kReadCap = std::uint64_t{1} << 26;  // 64 MiB

struct WriteMeta {
    std::string siteId;
    std::string path;
    doc_io::SaveTarget target;
    // The id `remote_cancel` stops the save by; a save without one cannot be cancelled.
    std::optional<std::string> id;
};

// The header record, as an object with its three keys or an array of their values in order;
// an object may also name the save's "id".
Result<WriteMeta> read_write_meta(const nlohmann::json& j) {
    const nlohmann::json* fields[3] = {};
    static constexpr const char* kKeys[] = {"siteId", "path", "target"};
    if (j.is_array()) {
        if (j.size() != 3)
            return fail(json_read::invalid_type(j, "struct WriteMeta with 3 elements"));
        for (std::size_t i = 0; i < 3; ++i) fields[i] = &j[i];
    } else if (j.is_object()) {
        for (std::size_t i = 0; i < 3; ++i) {
            auto it = j.find(kKeys[i]);
            if (it == j.end()) return fail(json_read::missing_key(kKeys[i]));
            fields[i] = &*it;
        }
    } else {
        return fail(json_read::invalid_type(j, "struct WriteMeta"));
    }
    WriteMeta meta;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!fields[i]->is_string()) return fail(json_read::invalid_type(*fields[i], "a string"));
        (i == 0 ? meta.siteId : meta.path) = fields[i]->get<std::string>();
    }
    auto target = doc_io::SaveTarget::from_json(*fields[2]);
    if (!target) return fail(target.error());
    meta.target = std::move(*target);
    if (j.is_object()) {
        if (auto it = j.find("id"); it != j.end() && !it->is_null()) {
            if (!it->is_string()) return fail(json_read::invalid_type(*it, "a string"));
            meta.id = it->get<std::string>();
        }
    }
    return meta;
}

Result<Reply> read_text(CallContext& ctx) {
    auto options = doc_io::OpenOptions::from_json(ctx.arg("options"));
    if (!options) return fail(ctx.bad_argument("options", options.error()));
    const std::uint64_t limit = std::min(options->maxSize.value_or(kReadCap), kReadCap);
    auto path = remote_path(ctx.str("path"));
    if (!path) return fail(path.error());
    Cancellable call(pool_of(ctx),
                     ctx.has("id") ? std::optional<std::string>(ctx.str("id")) : std::nullopt);
    auto read = pool_of(ctx).read(ctx.str("siteId"), *path, limit, call.flag());
    if (!read) return fail(read.error());
    // The site is free again: decoding holds nobody up.
    auto doc = doc_io::decode_document(std::move(read->bytes), *options);
    if (!doc) return fail(doc.error());
    // Every object's keys sorted: nlohmann::json keeps them so, and the outer two are in order.
    const nlohmann::ordered_json head = {{"meta", nlohmann::ordered_json(doc->meta.to_json())},
                                         {"stat", nlohmann::ordered_json(read->stat.to_json())}};
    // Framed in the text's own buffer, which the read left room in.
    return Reply::bytes(ipc::byte_frame(head, std::move(doc->text)));
}

Result<Reply> write_text(CallContext& ctx) {
    if (!ctx.has_raw_body())
        return fail(VlError::invalid_input("remote_write_text expects a raw body"));
    auto header = ctx.meta_text();
    if (!header) return fail(header.error());
    auto parsed = ipc::parse_value(*header);
    if (!parsed) return fail(parsed.error());
    auto meta = read_write_meta(*parsed);
    if (!meta) return fail(ctx.bad_argument("meta", ipc::at_end_of(meta.error(), *header)));
    auto path = remote_path(meta->path);
    if (!path) return fail(path.error());
    std::string text = ctx.take_body();
    if (!encoding::valid_utf8(text)) return fail(VlError::invalid_input("text is not valid UTF-8"));
    // Encoded before the site is taken; what cannot be written is answered without it.
    auto bytes = doc_io::encode_document(std::move(text), meta->target);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) return Reply::json(doc_io::SaveOutcome{bytes->error()}.to_json());
    Cancellable call(pool_of(ctx), meta->id);
    auto stat = pool_of(ctx).write(
        meta->siteId, *path, std::make_shared<const std::string>(std::move(**bytes)), call.flag());
    if (!stat) return fail(stat.error());
    return Reply::json(doc_io::SaveOutcome{*stat}.to_json());
}

}  // namespace

void register_remote_text_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("remote_read_text", Placement::pool,
               {{"siteId", string}, {"path", string}, {"options", any, true}, {"id", string, true}},
               read_text);
    table.bind_body("remote_write_text", Placement::pool, header_reader(read_write_meta),
                    write_text);
}

}  // namespace vl::app
