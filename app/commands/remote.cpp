// Remote sites: connecting and disconnecting through the connection pool, and the cancel of a
// transfer by id.

#include "app/commands/cancel.hpp"
#include "app/commands/remote_common.hpp"
#include "app/commands/remote_trust.hpp"
#include "app/dispatcher.hpp"
#include "app/services/remote_files.hpp"
#include "app/services/state.hpp"

namespace vl::app {

namespace {

using remote::RemoteConnectRequest;

}  // namespace

// Listing, status and the changes to a site's files.
void register_remote_file_commands(CommandTable& table);
void register_remote_text_commands(CommandTable& table);
void register_remote_transfer_commands(CommandTable& table);

// These calls may stand in any order, since a command is found by its exact name; a name bound by
// two of them makes bind throw std::logic_error at registration.
void register_remote_commands(CommandTable& table) {
    using enum ArgType;
    register_remote_text_commands(table);
    register_remote_file_commands(table);
    register_remote_trust_commands(table);
    register_remote_transfer_commands(table);

    table.bind("remote_connect", Placement::pool, {{"request", object}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto request = RemoteConnectRequest::from_json(ctx.arg("request"));
                   if (!request) return fail(ctx.bad_argument("request", request.error()));
                   // Without a configuration directory the command ends here, before the pool is
                   // asked to connect.
                   auto known_hosts = known_hosts_path(ctx);
                   if (!known_hosts) return fail(known_hosts.error());
                   // The secret store stays owned by the states and is lent as a raw pointer,
                   // which is null while no store is set up.
                   auto outcome = pool_of(ctx).connect(*request, *known_hosts,
                                                       ctx.states().remote.secrets.get());
                   if (!outcome) return fail(outcome.error());
                   return Reply::ordered(outcome->to_json());
               });

    table.bind("remote_disconnect", Placement::pool, {{"siteId", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   pool_of(ctx).disconnect(ctx.str("siteId"));
                   return Reply::null();
               });

    // A ui command runs inside dispatch itself, so a cancel does not queue behind the pool calls
    // it is meant to stop.
    table.bind("remote_cancel", Placement::ui, {{"id", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   // The id reaches whatever was registered with start_transfer: uploads,
                   // downloads, and text reads or saves that were given an id. The null reply does
                   // not tell whether one was found.
                   pool_of(ctx).cancel(ctx.str("id"));
                   return Reply::null();
               });
}

}  // namespace vl::app
