// clipboard_read_text: the read happens on the UI thread; this task waits for its answer.
// clipboard_write_formats: checks the formats, then writes them on the UI thread it runs on.

#include <chrono>
#include <future>

#include "app/dispatcher.hpp"
#include "app/services/system.hpp"
#include "core/printexport/printexport.hpp"

namespace vl::app {

namespace {
constexpr auto kDeadline = std::chrono::seconds(3);

Result<Reply> write_formats(CallContext& ctx) {
    auto formats = printexport::read_formats(ctx.arg("formats"));
    if (!formats) return fail(ctx.bad_argument("formats", formats.error()));
    if (auto ok = printexport::validate(*formats); !ok) return fail(ok.error());
    auto clipboard = platform::installed_clipboard();
    if (!clipboard)
        return fail(ErrorCode::io, "no clipboard is available: the program has no display");
    auto written = clipboard->write_formats(std::move(formats->text), std::move(formats->html),
                                            std::move(formats->rtf));
    if (!written) return fail(ErrorCode::io, "the clipboard could not be set");
    return Reply::json({{"html", written->html}, {"rtf", written->rtf}});
}
}  // namespace

void register_clipboard_commands(CommandTable& table) {
    using enum ArgType;
    table.bind(
        "clipboard_read_text", Placement::pool, {{"skipConcealed", boolean}},
        [](CallContext& ctx) -> Result<Reply> {
            auto clipboard = platform::installed_clipboard();
            if (!clipboard)
                return fail(ErrorCode::io, "no clipboard is available: the program has no display");
            const bool skip = ctx.boolean("skipConcealed");
            // Only the UI closure owns the promise: if the UI thread drops it unanswered, the wait
            // below learns so from the broken promise.
            auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
            auto answer = promise->get_future();
            ctx.host().run_on_ui([clipboard, skip, p = std::move(promise)]() mutable {
                clipboard->read_text(skip, [p = std::move(p)](std::optional<std::string> text) {
                    p->set_value(std::move(text));
                });
            });
            if (answer.wait_for(kDeadline) != std::future_status::ready)
                return fail(ErrorCode::io, "the application holding the clipboard did not answer");
            try {
                auto text = answer.get();
                return text ? Reply::json(nlohmann::json(*text)) : Reply::null();
            } catch (const std::future_error&) {
                return fail(ErrorCode::internal, "the clipboard read was dropped");
            }
        });
    table.bind("clipboard_write_formats", Placement::ui, {{"formats", any}}, write_formats);
}

}  // namespace vl::app
