#pragma once
// What the page asks of the window and the desktop besides commands: title, full screen,
// keep-above, native dialogs and the opener.

#include <string>

#include <nlohmann/json.hpp>

#include "app/host/gtk_host.hpp"
#include "core/error.hpp"

namespace vl::app::host {

// Runs one "__host/<op>" call on the UI thread; `reply` is finished now or later.
void run_host_op(GtkHost& host, std::string_view op, const nlohmann::json& args, ReplyHandle reply);

// The opener's rules, kept apart from GTK so they can be checked alone.
Result<std::string> checked_https_url(std::string_view url);
// A file address the browser may open: one of this computer's regular files, written anew.
bool is_file_url(std::string_view url);
Result<std::string> checked_file_url(std::string_view url);
// The folder that "reveal" opens for a path: its parent; never the item itself.
Result<std::string> reveal_folder(std::string_view path);

// File drag-and-drop on the web view, reported to the page as "__vl://drop".
void install_file_drop(GtkHost& host);

// Printing of the web view's page for print_webview.
void install_page_printer(GtkHost& host);

}  // namespace vl::app::host
