// Remote sites: connecting and disconnecting, listing and status through the connection pool,
// and the cancel of a transfer by id.

#include <algorithm>

#include "app/commands/cancel.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/remote_path.hpp"
#include "remote/ftp_ops.hpp"
#include "remote/pool.hpp"

namespace vl::app {

namespace {

using remote::Conn;
using remote::FtpConn;
using remote::RemoteConnectRequest;
using remote::RemoteEntry;
using remote::SftpConn;

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

remote::RemotePool& pool_of(CallContext& ctx) {
    return ctx.states().remote.pool;
}

// Byte order of the names, the server's order among equal names.
void sort_by_name(std::vector<RemoteEntry>& rows) {
    std::ranges::stable_sort(rows, [](const RemoteEntry& a, const RemoteEntry& b) {
        return std::ranges::lexicographical_compare(a.name, b.name, [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
}

Result<std::vector<RemoteEntry>> list_op(Conn& conn, std::string path) {
    return std::visit(overloaded{[&](std::shared_ptr<SftpConn>& c) { return c->list(path); },
                                 [&](FtpConn& c) { return remote::ftp::list(c, path); }},
                      conn.link);
}

Result<std::optional<FileStat>> stat_op(Conn& conn, std::string path) {
    return std::visit(overloaded{[&](std::shared_ptr<SftpConn>& c) { return c->stat(path); },
                                 [&](FtpConn& c) { return remote::ftp::stat(c, path); }},
                      conn.link);
}

}  // namespace

void register_remote_transfer_commands(CommandTable& table);

void register_remote_commands(CommandTable& table) {
    using enum ArgType;
    register_remote_transfer_commands(table);

    table.bind("remote_connect", Placement::pool, {{"request", object}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto request = RemoteConnectRequest::from_json(ctx.arg("request"));
                   if (!request) return fail(ctx.bad_argument("request", request.error()));
                   auto config = ctx.states().app.require_config();
                   if (!config) return fail(config.error());
                   auto known_hosts = (*config)->resolve("remote/known_hosts");
                   if (!known_hosts) return fail(known_hosts.error());
                   auto outcome = pool_of(ctx).connect(*request, *known_hosts);
                   if (!outcome) return fail(outcome.error());
                   return Reply::ordered(outcome->to_json());
               });

    table.bind("remote_disconnect", Placement::pool, {{"siteId", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   pool_of(ctx).disconnect(ctx.str("siteId"));
                   return Reply::null();
               });

    table.bind("remote_list", Placement::pool, {{"siteId", string}, {"path", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto rows = pool_of(ctx).run<std::vector<RemoteEntry>>(
                       ctx.str("siteId"), remote::op_limit::list,
                       remote::normalize(ctx.str("path")), list_op);
                   if (!rows) return fail(rows.error());
                   sort_by_name(*rows);
                   auto out = nlohmann::ordered_json::array();
                   for (const auto& row : *rows) out.push_back(row.to_json());
                   return Reply::ordered(out);
               });

    table.bind("remote_stat", Placement::pool, {{"siteId", string}, {"path", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto stat = pool_of(ctx).run<std::optional<FileStat>>(
                       ctx.str("siteId"), remote::op_limit::stat,
                       remote::normalize(ctx.str("path")), stat_op);
                   if (!stat) return fail(stat.error());
                   return *stat ? Reply::json((*stat)->to_json()) : Reply::null();
               });

    table.bind("remote_cancel", Placement::ui, {{"id", string}},
               [](CallContext& ctx) -> Result<Reply> {
                   pool_of(ctx).cancel(ctx.str("id"));
                   return Reply::null();
               });
}

}  // namespace vl::app
