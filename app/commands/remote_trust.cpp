// What the user decided to trust or remember about remote sites: trusting a server's key,
// forgetting a server's keys, and forgetting a site's stored secret. None of them opens a
// connection; a change of trust takes effect at the next connect.

#include "app/commands/remote_trust.hpp"

#include "app/services/remote_files.hpp"
#include "app/services/state.hpp"
#include "core/json_read.hpp"
#include "core/remote/remote.hpp"

namespace vl::app {

namespace {

Status port_number(const nlohmann::json& v) {
    std::uint64_t port = 0;
    return json_read::read_unsigned(v, 65535, port);
}

}  // namespace

Result<std::string> known_hosts_path(CallContext& ctx) {
    auto config = ctx.states().app.require_config();
    if (!config) return fail(config.error());
    return (*config)->resolve("remote/known_hosts");
}

void register_remote_trust_commands(CommandTable& table) {
    using enum ArgType;

    table.bind("remote_trust_host", Placement::pool, {{"hostKey", object}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto key = remote::RemoteHostKey::from_json(ctx.arg("hostKey"));
                   if (!key) return fail(ctx.bad_argument("hostKey", key.error()));
                   auto path = known_hosts_path(ctx);
                   if (!path) return fail(path.error());
                   if (auto trusted = remote::trust_host(*path, *key); !trusted)
                       return fail(trusted.error());
                   return Reply::null();
               });

    table.bind("remote_forget_host", Placement::pool,
               {{"host", string}, {"port", integer, false, port_number}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto path = known_hosts_path(ctx);
                   if (!path) return fail(path.error());
                   auto removed = remote::forget_host(*path, ctx.str("host"),
                                                      static_cast<std::uint16_t>(ctx.u64("port")));
                   if (!removed) return fail(removed.error());
                   return Reply::json(*removed);
               });

    table.bind("remote_forget_secret", Placement::pool, {{"siteId", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   if (auto& secrets = ctx.states().remote.secrets)
                       secrets->remove(ctx.str("siteId"));
                   return Reply::null();
               });
}

}  // namespace vl::app
