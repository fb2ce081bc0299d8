// hash_files: digests of a list of files with throttled progress, and hash_cancel.

#include <fmt/format.h>

#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/hash.hpp"

namespace vl::app {

void register_hash_commands(CommandTable& table) {
    using enum ArgType;
    table.bind(
        "hash_files", Placement::pool,
        {{"id", string}, {"paths", paths}, {"algorithm", string}, {"onProgress", channel}},
        [](CallContext& ctx) -> Result<Reply> {
            std::string name = ctx.str("algorithm");
            auto algorithm = hash::algorithm_from_name(name);
            if (!algorithm)
                return fail(
                    ErrorCode::invalidInput,
                    fmt::format("unknown variant `{}`, expected one of `md5`, `sha1`, `sha256`, "
                                "`sha512`",
                                name));
            std::vector<std::string> paths;
            for (const auto& p : ctx.arg("paths")) {
                if (!p.is_string())
                    return fail(ErrorCode::invalidInput,
                                "invalid type: expected a sequence of strings");
                paths.push_back(p.get<std::string>());
            }
            auto channel = ctx.channel("onProgress");
            JobGuard job(ctx.states().hash_jobs, ctx.str("id"));
            hash::ProgressThrottle throttle;
            auto result = hash::hash_files(
                paths, *algorithm, *job.flag(),
                [&](std::uint32_t index, const std::string& path, std::uint64_t done,
                    std::uint64_t total) {
                    if (!channel || !throttle.should_send(done, total)) return;
                    send_or_drop(
                        channel,
                        {{"index", index}, {"path", path}, {"done", done}, {"total", total}});
                });
            if (!result) return fail(result.error());
            auto out = nlohmann::json::array();
            for (const auto& h : *result) out.push_back(h.to_json());
            return Reply::json(out);
        });

    table.bind("hash_cancel", Placement::ui, {{"id", string}},
               cancel_on<HashJobs>([](States& s) -> HashJobs& { return s.hash_jobs; }, "id"));
}

}  // namespace vl::app
