// hex_read_slice and hex_find_bytes: stateless byte windows and byte search for the hex viewer.

#include "core/hex.hpp"
#include "app/dispatcher.hpp"

namespace vl::app {

void register_hex_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("hex_read_slice", {{"path", string}, {"offset", u64}, {"length", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto slice = hex::read_slice(ctx.str("path"), ctx.u64("offset"),
                                                static_cast<std::uint32_t>(ctx.u64("length")));
                   if (!slice) return fail(slice.error());
                   return Reply{Reply::Kind::json, slice->to_json_text()};
               });
    table.bind("hex_find_bytes", {{"path", string}, {"needle", bytes}, {"startOffset", u64}},
               [](CallContext& ctx) -> Result<Reply> {
                   std::vector<std::uint8_t> needle;
                   for (const auto& b : ctx.arg("needle"))
                       needle.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
                   auto found = hex::find_bytes(ctx.str("path"), needle, ctx.u64("startOffset"));
                   if (!found) return fail(found.error());
                   return *found ? Reply::json(**found) : Reply::null();
               });
}

}  // namespace vl::app
