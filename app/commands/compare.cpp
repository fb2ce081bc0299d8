// compare_diff_lines: the line compare of two id sequences on the blocking pool, cancelled
// through compare_cancel (bound with the shell's synchronous commands).

#include "core/compare.hpp"
#include "app/dispatcher.hpp"
#include "app/services/state.hpp"

namespace vl::app {

namespace {

Result<Reply> compare_diff_lines(CallContext& ctx) {
    if (!ctx.has_raw_body())
        return fail(VlError::invalid_input("compare_diff_lines expects a raw body"));
    auto meta_json = ctx.meta();
    if (!meta_json) return fail(meta_json.error());
    auto meta = compare::read_meta(*meta_json);
    if (!meta) return fail(ctx.bad_argument("meta", meta.error()));
    auto request = compare::decode_request(ctx.body());
    if (!request) return fail(request.error());
    ctx.take_body();  // the ids are copied out; drop the bytes before the diff runs

    JobGuard job(ctx.states().compare_jobs, meta->id);
    auto outcome = compare::diff(std::move(request->left), std::move(request->right), meta->budget,
                                 *job.flag());
    if (!outcome) return fail(outcome.error());
    return Reply::bytes(compare::encode_outcome(*outcome));
}

}  // namespace

void register_compare_commands(CommandTable& table) {
    table.bind_body("compare_diff_lines", Placement::pool, header_reader(compare::read_meta),
                    compare_diff_lines);
}

}  // namespace vl::app
