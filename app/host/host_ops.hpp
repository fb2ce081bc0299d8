#pragma once
// What the page asks of the window and the desktop besides commands: title, full screen,
// keep-above, native dialogs and the opener.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/host/gtk_host.hpp"
#include "core/error.hpp"

namespace vl::app::host {

// The content type of the JSON replies to the page.
inline constexpr std::string_view kJson = "application/json";

// Runs one "__host/<op>" call on the UI thread; `reply` is finished now or later.
void run_host_op(GtkHost& host, std::string_view op, const nlohmann::json& args, ReplyHandle reply);

// The opener's rules, kept apart from GTK so they can be checked alone.
Result<std::string> checked_https_url(std::string_view url);
// The file address a saved file is shown under in the web browser: an existing regular file's.
Result<std::string> browser_file_uri(std::string_view path);
// The folder that "reveal" opens for a path: its parent; never the item itself.
Result<std::string> reveal_folder(std::string_view path);

// File drag-and-drop on the web view, reported to the page as "__vl://drop".
void install_file_drop(GtkHost& host);

// Printing of the web view's page for print_webview.
void install_page_printer(GtkHost& host);

}  // namespace vl::app::host
