// Uploads and downloads of whole files with progress on the call's channel; their cancel,
// `remote_cancel`, sits with the other remote commands.

#include <fmt/format.h>

#include "app/commands/remote_common.hpp"
#include "app/dispatcher.hpp"
#include "app/services/remote_files.hpp"
#include "app/services/state.hpp"
#include "core/remote/remote.hpp"

namespace vl::app {

namespace {

// A transfer registered under the call's id for its whole run, with a progress sink that posts
// each report on "onEvent".
class Transfer {
  public:
    // The members are initialised in the order they are declared, and progress_ needs both pool_
    // and id_, so it must stay last. start_transfer gives the cancel flag that goes into the
    // progress object, which ties `remote_cancel` to the running copy. The sink holds its own
    // reference to the channel.
    explicit Transfer(CallContext& ctx)
        : pool_(pool_of(ctx)),
          id_(ctx.str("id")),
          progress_(pool_.start_transfer(id_),
                    [channel = ctx.channel("onEvent")](std::uint64_t done,
                                                       std::optional<std::uint64_t> total) {
                        // An unknown total is written as JSON null: 10 bytes done gives
                        // {"type":"progress","done":10,"total":null}. A report that cannot be sent
                        // is dropped and the transfer goes on.
                        send_text_or_drop(
                            channel, fmt::format(R"({{"type":"progress","done":{},"total":{}}})",
                                                 done, total ? std::to_string(*total) : "null"));
                    }) {}
    // Runs on success, error and exception alike, so the id does not stay registered after the
    // call. A copy would end the same transfer twice, hence no copying.
    ~Transfer() { pool_.end_transfer(id_); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    remote::RemotePool& pool() { return pool_; }
    remote::Progress& progress() { return progress_; }

  private:
    remote::RemotePool& pool_;
    std::string id_;
    remote::Progress progress_;
};

}  // namespace

void register_remote_transfer_commands(CommandTable& table) {
    using enum ArgType;

    table.bind("remote_upload", Placement::pool,
               {{"id", string},
                {"siteId", string},
                {"localPath", path},
                {"remotePath", string},
                {"onEvent", channel}},
               [](CallContext& ctx) -> Result<Reply> {
                   // Declared as a string rather than a path, because its text must be turned back
                   // into bytes; remote_path does that and its own NUL check. "localPath" had that
                   // check in the dispatcher.
                   auto target = remote_path(ctx.str("remotePath"));
                   if (!target) return fail(target.error());
                   // Made only once the path is accepted, so a refused path registers nothing. It
                   // has to outlive the upload, which uses its pool and progress.
                   Transfer transfer(ctx);
                   auto stat = remote::upload(transfer.pool(), ctx.str("siteId"),
                                              ctx.str("localPath"), *target, transfer.progress());
                   if (!stat) return fail(stat.error());
                   return Reply::json(stat->to_json());
               });

    table.bind("remote_download", Placement::pool,
               {{"id", string},
                {"siteId", string},
                {"remotePath", string},
                {"localPath", path},
                {"onEvent", channel}},
               [](CallContext& ctx) -> Result<Reply> {
                   auto source = remote_path(ctx.str("remotePath"));
                   if (!source) return fail(source.error());
                   // As for an upload, the id is registered from here until the handler returns.
                   Transfer transfer(ctx);
                   auto done = remote::download(transfer.pool(), ctx.str("siteId"), *source,
                                                ctx.str("localPath"), transfer.progress());
                   if (!done) return fail(done.error());
                   return Reply::null();
               });
}

}  // namespace vl::app
