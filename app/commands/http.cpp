// http_request: the HTTP client's requests, carried out by curl, answered as a byte frame of
// the response record and the body. http_cancel stops one.

#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/services/http_run.hpp"
#include "app/services/state.hpp"
#include "core/app_info.hpp"
#include "core/json_read.hpp"

namespace vl::app {

namespace {

// The header {"id", "request"}, read as the command below reads it.
Status read_http_meta(const nlohmann::json& meta) {
    std::string id;
    if (auto s = json_read::req_string(meta, "id", id); !s) return s;
    auto it = meta.find("request");
    if (it == meta.end() || it->is_null()) return fail(json_read::missing_key("request"));
    if (auto request = http::read_request(*it); !request) return fail(request.error());
    return {};
}

Result<Reply> http_request_command(CallContext& ctx) {
    auto meta = ctx.meta();
    if (!meta) return fail(meta.error());
    std::string id;
    if (auto s = json_read::req_string(*meta, "id", id); !s)
        return fail(ctx.bad_argument("meta", s.error()));
    auto it = meta->find("request");
    if (it == meta->end() || it->is_null())
        return fail(ctx.bad_argument("meta", json_read::missing_key("request")));
    auto request = http::read_request(*it);
    if (!request) return fail(ctx.bad_argument("request", request.error()));
    const std::string body = ctx.has_raw_body() ? ctx.take_body() : std::string();
    const std::string user_agent = app_info::user_agent();

    JobGuard job(ctx.states().http_jobs, id);
    auto reply = http_request(*request, body, user_agent, job.flag());
    if (!reply) return fail(reply.error());
    return framed_reply(reply->head, std::move(reply->body), reply->headroom);
}

}  // namespace

void register_http_commands(CommandTable& table) {
    table.bind_body("http_request", Placement::pool, read_http_meta, http_request_command);

    table.bind("http_cancel", Placement::ui, {{"id", ArgType::string}},
               cancel_on<HttpJobs>([](States& s) -> HttpJobs& { return s.http_jobs; }, "id"));
}

}  // namespace vl::app
