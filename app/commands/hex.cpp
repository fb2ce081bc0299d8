// hex_read_slice and hex_find_bytes: stateless byte windows and byte search for the hex viewer;
// hex_find_cancel stops a search.

#include "core/hex.hpp"
#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/services/state.hpp"

namespace vl::app {

// Answers each request from the path and offset it carries, with no file handle kept between
// calls. What the commands do share is the hex_find_jobs registry: a search given an id registers
// there, and hex_find_cancel marks that id. A search without an id runs with no cancel flag set
// here.
void register_hex_commands(CommandTable& table) {
    using enum ArgType;
    table.bind("hex_read_slice", Placement::pool,
               {{"path", path}, {"offset", u64}, {"length", u32}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto slice = hex::read_slice(ctx.str("path"), ctx.u64("offset"),
                                                static_cast<std::uint32_t>(ctx.u64("length")));
                   if (!slice) return fail(slice.error());
                   return Reply{Reply::Kind::json, slice->to_json_text()};
               });
    // With an id the search can be cancelled by hex_find_cancel; maxBytes bounds how far it reads.
    table.bind("hex_find_bytes", Placement::pool,
               {{"path", path},
                {"needle", bytes},
                {"startOffset", u64},
                {"id", string, true},
                {"maxBytes", u64, true}},
               [](CallContext& ctx) -> Result<Reply> {
                   std::vector<std::uint8_t> needle;
                   // The needle comes as a JSON array of numbers: [255, 0] becomes the bytes FF
                   // 00. The cast keeps the low eight bits, so 256 would turn into 0; the range
                   // has to be held by the bytes argument type.
                   for (const auto& b : ctx.arg("needle"))
                       needle.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
                   hex::FindLimits limits;
                   if (ctx.has("maxBytes")) limits.max_bytes = ctx.u64("maxBytes");
                   // Declared outside the branch because limits.cancel is a raw pointer to the
                   // job's flag: the guard must live until find_bytes has returned.
                   std::optional<JobGuard> job;
                   if (ctx.has("id")) {
                       job.emplace(ctx.states().hex_find_jobs, ctx.str("id"));
                       limits.cancel = job->flag().get();
                   }
                   auto found =
                       hex::find_bytes(ctx.str("path"), needle, ctx.u64("startOffset"), limits);
                   if (!found) return fail(found.error());
                   // A failed search was handled above; an empty inner result means no match and
                   // answers null. Presence is tested, not the value, so a result of 0 is still a
                   // match.
                   return *found ? Reply::json(**found) : Reply::null();
               });

    table.bind(
        "hex_find_cancel", Placement::ui, {{"id", string}},
        cancel_on<HexFindJobs>([](States& s) -> HexFindJobs& { return s.hex_find_jobs; }, "id"));
}

}  // namespace vl::app
