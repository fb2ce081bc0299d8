#pragma once
// The desktop host: the GTK window "main" with its WebKit view, the two URI schemes (the
// embedded front end and the commands), and the host side of the page bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/host/appearance.hpp"
#include "app/host/bodies.hpp"
#include "app/host/context.hpp"
#include "app/host/page_crash.hpp"
#include "app/host/window_state.hpp"

namespace vl::app {
struct States;
class Runtime;
}  // namespace vl::app

namespace vl::app::host {

inline constexpr std::string_view kAppScheme = "vl-app";
inline constexpr std::string_view kIpcScheme = "vl-ipc";
// The HTML preview's scripted frame: one document at a time, at an address the host picks.
inline constexpr std::string_view kPreviewScheme = "vl-preview";
inline constexpr std::string_view kPageOrigin = "vl-app://localhost";
inline constexpr std::string_view kEntryUrl = "vl-app://localhost/index.html";

// G_CALLBACK for lambdas, whose commas the macro cannot take.
template <class Fn>
GCallback to_gcallback(Fn* fn) {
    return reinterpret_cast<GCallback>(fn);
}

struct HostOptions {
    bool automation = false;  // WebDriver may drive the view
};

// Finishes one scheme request exactly once, on the UI thread. Replies are readable by our page
// (Access-Control-Allow-Origin) unless `page_cors` is false.
class PendingReply {
  public:
    explicit PendingReply(WebKitURISchemeRequest* request, bool page_cors = true);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    void finish(int status, std::string_view content_type, std::string body,
                const std::vector<std::pair<std::string, std::string>>& extra_headers = {});

  private:
    WebKitURISchemeRequest* request_;
    bool page_cors_;
    bool done_ = false;
};
using ReplyHandle = std::shared_ptr<PendingReply>;

class GtkHost : public Host {
  public:
    GtkHost(States& states, Runtime& runtime, const AppContext& context, HostOptions options);
    ~GtkHost() override;

    void attach(Dispatcher& dispatcher) { dispatcher_ = &dispatcher; }
    // After gtk_init: builds the web context, the schemes, the window, and loads the page.
    void create_window();
    // Runs the event loop until an exit is requested; returns its exit code.
    int run();
    void focus_main_window();

    void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    void request_exit(int code) override;
    void run_on_ui(std::function<void()> fn) override;

    // One item for window.__vlHostReceive; items are delivered in order, batched per turn.
    void post_to_page(std::string item);

    // The bulk path (see app/host/webext): bodies the page sent as memfds, by id. UI thread.
    BodyShelf& bodies() { return bodies_; }
    void receive_bulk_body(WebKitUserMessage* message);
    // Hands a large reply to the page as a memfd with its content type (text types become
    // strings on the page's side); the id goes into the reply's header.
    void send_bulk_reply(const std::string& id, std::string_view type, int memfd);

    States& states() { return states_; }
    Runtime& runtime() { return runtime_; }
    Dispatcher& dispatcher() { return *dispatcher_; }
    const std::string& token() const { return token_; }
    GtkWindow* window() { return window_; }
    WebKitWebView* view() { return view_; }
    bool is_fullscreen() const { return window_state_.fullscreen; }
    const std::string& content_security_policy() const {
        return context_info_.content_security_policy;
    }

    // The preview document served under the preview scheme: a new address for each one, so
    // that a frame can reach only the document the page registered last.
    const std::string& serve_preview(std::string html);
    const std::string& preview_url() const { return preview_url_; }
    const std::string& preview_html() const { return preview_html_; }

  private:
    static gboolean flush_page_queue(gpointer self);
    void connect_window_signals();
    void schedule_state_save();
    void on_web_process_terminated(WebKitWebProcessTerminationReason reason);

    States& states_;
    Runtime& runtime_;
    Dispatcher* dispatcher_ = nullptr;
    AppContext context_info_;
    HostOptions options_;
    std::string token_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WindowState window_state_;
    std::unique_ptr<SystemAppearance> appearance_;
    guint save_timer_ = 0;
    int exit_code_ = 0;
    bool exit_requested_ = false;
    bool loop_running_ = false;

    BodyShelf bodies_;
    PageCrashWatch page_crashes_;
    std::string preview_url_;
    std::string preview_html_;

    std::mutex page_mu_;
    std::string page_items_;
    bool flush_scheduled_ = false;
};

}  // namespace vl::app::host
