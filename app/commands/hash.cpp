// hash_files: digests of a list of files with throttled progress, and hash_cancel.

#include <fmt/format.h>

#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/hash.hpp"

namespace vl::app {

// Hashes a list of files on the pool and lets the UI side stop the work by id. The algorithm name
// and the paths are resolved first, so a bad one fails before any job is registered. The job guard
// then ties the id to a flag in hash_jobs, which the hashing is given, and hash_cancel marks the
// same id in the same registry.
void register_hash_commands(CommandTable& table) {
    using enum ArgType;
    table.bind(
        "hash_files", Placement::pool,
        {{"id", string}, {"paths", paths}, {"algorithm", string}, {"onProgress", channel}},
        [](CallContext& ctx) -> Result<Reply> {
            std::string name = ctx.str("algorithm");
            auto algorithm = hash::algorithm_from_name(name);
            if (!algorithm)
                return fail(ctx.bad_argument(
                    "algorithm", VlError::invalid_input(fmt::format(
                                     "unknown value `{}`, expected one of `md5`, `sha1`, "
                                     "`sha256`, `sha512`",
                                     name))));
            auto paths = ctx.strings("paths");
            if (!paths) return fail(paths.error());
            auto channel = ctx.channel("onProgress");
            JobGuard job(ctx.states().hash_jobs, ctx.str("id"));
            // One throttle serves the whole list, and the callback holds it by reference so that
            // its state carries over from one report to the next.
            hash::ProgressThrottle throttle;
            auto result = hash::hash_files(
                *paths, *algorithm, *job.flag(),
                [&](std::uint32_t index, const std::string& path, std::uint64_t done,
                    std::uint64_t total) {
                    // The channel is tested first, so without one the throttle is never consulted.
                    if (!channel || !throttle.should_send(done, total)) return;
                    send_or_drop(
                        channel,
                        {{"index", index}, {"path", path}, {"done", done}, {"total", total}});
                });
            if (!result) return fail(result.error());
            // An explicit array, so that an empty result answers [] and not null.
            auto out = nlohmann::json::array();
            for (const auto& h : *result) out.push_back(h.to_json());
            return Reply::json(out);
        });

    table.bind("hash_cancel", Placement::ui, {{"id", string}},
               cancel_on<HashJobs>([](States& s) -> HashJobs& { return s.hash_jobs; }, "id"));
}

}  // namespace vl::app
