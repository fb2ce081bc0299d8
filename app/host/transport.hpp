#pragma once
// The two URI schemes: "vl-app" serves the embedded front end; "vl-ipc" carries commands.

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app/host/gtk_host.hpp"

namespace vl::app::host {

void serve_asset(GtkHost& host, WebKitURISchemeRequest* request);
void serve_command(GtkHost& host, WebKitURISchemeRequest* request);
// "vl-preview": the preview document registered last, to the main view only, at its address only.
void serve_preview_document(GtkHost& host, WebKitURISchemeRequest* request);
// The same for a small command sent as a user message through the web-process extension.
void serve_command_message(GtkHost& host, WebKitUserMessage* message);

// Who may call commands: only the main window's top-level page from our own origin, and
// only with this launch's token, which the host script gives to the top frame alone.
struct CallerFacts {
    std::string_view method;
    std::string_view token;   // the "x-vl-token" header
    std::string_view origin;  // the "Origin" header
    bool from_main_view = false;
    std::string_view page_uri;  // the main view's current address
};
bool caller_allowed(const CallerFacts& facts, std::string_view expected_token);

// The page's content-security policy; `bridge_digest` is the Base64 SHA-256 of the plugin
// panels' bridge script, empty when the build has none.
std::string content_security_policy(std::string_view bridge_digest);

// The policy the scripted preview document is served with: inline scripts and styles, images,
// media and fonts only as data, no connections, forms or frames, and sandboxed into an origin of
// its own even if it is ever shown outside its frame.
std::string preview_frame_policy();

// Which addresses the view may navigate to: our own pages (plugin panels are blob: documents of
// our origin) and, for frames, only "about:srcdoc" and "about:blank" and the preview document
// served last, `preview_url` (each with fragments). Nothing from the web loads inside the
// editor, so a script in a preview frame cannot carry data away by navigating.
bool navigation_allowed(std::string_view uri, std::string_view preview_url = {});

// Per-call channels: {"__vlChannel": n} argument values become channels to the page.
ChannelFactory page_channels(GtkHost& host);

}  // namespace vl::app::host
