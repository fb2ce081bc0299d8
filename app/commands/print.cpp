// print_webview: the print dialog and the printing run on the UI thread; this task waits for
// them, for as long as the user keeps the dialog open.

#include <future>

#include "app/dispatcher.hpp"
#include "app/services/system.hpp"

namespace vl::app {

void register_print_commands(CommandTable& table) {
    table.bind("print_webview", Placement::pool, {}, [](CallContext& ctx) -> Result<Reply> {
        auto printer = platform::installed_page_printer();
        if (!printer) return fail(ErrorCode::internal, "printing needs the application window");
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto answer = promise->get_future();
        ctx.host().run_on_ui([printer, p = std::move(promise)]() mutable {
            printer->print([p = std::move(p)](std::optional<std::string> error) {
                p->set_value(std::move(error));
            });
        });
        try {
            auto error = answer.get();
            if (error) return fail(ErrorCode::internal, *error);
            return Reply::null();
        } catch (const std::future_error&) {
            return fail(ErrorCode::internal, "the print request was dropped");
        }
    });
}

}  // namespace vl::app
