/*
 * Runs the main window and its web view, and carries traffic between the page and the rest of the
 * program. Requests come in through custom URI schemes and user messages and are passed to the
 * serve functions; answers go back through PendingReply or send_bulk_reply, and events through a
 * queue that is flushed as one script call. GTK and WebKit are touched on the main loop's thread,
 * which run_on_ui and post_to_page reach from other threads. create_window has to come before run,
 * which blocks until request_exit and then saves the window state.
 */
#include "app/host/gtk_host.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gio/gunixfdlist.h>

#include "app/host/embedded.hpp"
#include "app/host/host_ops.hpp"
#include "app/host/shutdown.hpp"
#include "app/host/transport.hpp"
#include "app/services/state.hpp"
#include "core/app_info.hpp"
#include "core/file_io.hpp"

#include "core/json_write.hpp"
#include "core/random_hex.hpp"
#include "platform/page_printer.hpp"

namespace vl::app::host {

namespace {

// The search resumes after the inserted token, so the replaced text is not scanned again and the
// loop ends whatever the token contains.
std::string with_token(std::string js, const std::string& token) {
    const std::string_view mark = "__VL_TOKEN__";
    for (auto pos = js.find(mark); pos != std::string::npos;
         pos = js.find(mark, pos + token.size()))
        js.replace(pos, mark.size(), token);
    return js;
}

// Carries a std::function through GLib's single gpointer argument.
struct UiCall {
    std::function<void()> fn;
};

// Takes ownership of the call, so it is freed after its one run; G_SOURCE_REMOVE keeps GLib from
// calling again with the dead pointer.
gboolean run_ui_call(gpointer p) {
    std::unique_ptr<UiCall> call(static_cast<UiCall*>(p));
    call->fn();
    return G_SOURCE_REMOVE;
}

}  // namespace

// Holds its own reference, because the answer may come long after WebKit's scheme callback has
// returned.
PendingReply::PendingReply(WebKitURISchemeRequest* request, bool page_cors)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), page_cors_(page_cors) {}

PendingReply::~PendingReply() {
    // Every request is answered once; one dropped on the floor would hang the page's fetch.
    if (!done_) {
        // g_idle_add may be called from any thread, so the request is failed on the main loop
        // whichever thread drops the reply. The closure takes over the reference and releases it,
        // which is why this branch returns before the unref below.
        auto* req = request_;
        auto* call = new UiCall{[req] {
            GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "no reply");
            webkit_uri_scheme_request_finish_error(req, err);
            g_error_free(err);
            g_object_unref(req);
        }};
        g_idle_add(run_ui_call, call);
        return;
    }
    g_object_unref(request_);
}

// The first call wins and later ones do nothing. It calls WebKit directly, so it belongs on the
// main loop's thread.
void PendingReply::finish(int status, std::string_view content_type, std::string body,
                          const std::vector<std::pair<std::string, std::string>>& extra_headers) {
    if (done_) return;
    done_ = true;
    // The body moves to the heap and GBytes deletes it with its last reference, so a large reply
    // is not copied and outlives this function for as long as WebKit reads it.
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Once custom headers are set, the content type must be repeated among them.
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    // The page and the command scheme are different origins: without the first header the page's
    // fetch is refused, and without the second its script cannot see x-vl-bulk.
    if (page_cors_) {
        soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                                     std::string(kPageOrigin).c_str());
        soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "x-vl-bulk");
    }
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    // Applied last and by replacement, so a caller can override any of the headers set above,
    // Cache-Control for instance.
    for (const auto& [name, value] : extra_headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, so they are not freed here; the three objects
    // below are still ours to release.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request_, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

GtkHost::GtkHost(States& states, Runtime& runtime, const AppContext& context, HostOptions options)
    : states_(states),
      runtime_(runtime),
      context_info_(context),
      options_(options),
      token_(random_hex(32)) {}

GtkHost::~GtkHost() {
    platform::install_page_printer(nullptr);
}

// The order matters: the schemes must be registered before the view loads anything, and the
// signals connected before the first load so that the navigation rule covers it too. The host is
// passed to the callbacks as a bare pointer and must outlive them.
void GtkHost::create_window() {
    // With no store, a failed read or no saved entry, window_state_ keeps its defaults.
    if (auto* store = states_.app.config()) {
        if (auto text = store->read(std::string(kWindowStateFile)); text && *text)
            window_state_ = parse_window_state(**text);
    }

    // Created before the view, so that GTK's dark preference is already settled when the page
    // first asks for it.
    appearance_ = std::make_unique<SystemAppearance>();
    context_ = webkit_web_context_new();
    // The web extension sits beside the program's libraries; without it, everything goes
    // through the command scheme.
    const std::string ext_dir = app_info::executable_location().dir + "/../lib/fennimar-plus";
    if (std::filesystem::exists(ext_dir + "/vl-web-extension.so"))
        webkit_web_context_set_web_extensions_directory(context_, ext_dir.c_str());
    if (options_.automation) webkit_web_context_set_automation_allowed(context_, TRUE);
    webkit_web_context_register_uri_scheme(
        context_, std::string(kAppScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) {
            serve_asset(*static_cast<GtkHost*>(self), r);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context_, std::string(kIpcScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) {
            serve_command(*static_cast<GtkHost*>(self), r);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context_, std::string(kPreviewScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) {
            serve_preview_document(*static_cast<GtkHost*>(self), r);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Our page calls the command scheme by fetch, which WebKit allows across schemes when the
    // target is CORS-enabled; marking both secure avoids mixed-content blocking between them.
    for (auto scheme : {kAppScheme, kIpcScheme}) {
        const std::string s(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    // Secure, so that our secure page may frame it; never CORS-enabled: nothing fetches from it.
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(kPreviewScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The token is filled into a copy; context_info_ keeps the placeholder.
    const std::string script = with_token(context_info_.host_script, token_);
    const gchar* allow[] = {"vl-app://localhost/*", nullptr};
    // Injected at document start, so it runs before the page's own scripts. Limiting it to the top
    // frame and to our own address keeps the token out of framed documents.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // These properties can be set only at construction, hence g_object_new. The view keeps its own
    // reference to the content manager, so ours is dropped right after.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", options_.automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                g_getenv("VL_CONSOLE") != nullptr);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window_), context_info_.window_label.c_str());
    gtk_window_set_role(window_, context_info_.window_label.c_str());
    gtk_window_set_title(window_, context_info_.product.c_str());
    // The normal size and position are set before maximizing or going fullscreen, so that leaving
    // those states has a sensible size to return to.
    gtk_window_set_default_size(window_, window_state_.width, window_state_.height);
    GdkGeometry geometry{};
    geometry.min_width = context_info_.min_width;
    geometry.min_height = context_info_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // A position is restored only when both coordinates were saved; otherwise the window manager
    // places the window.
    if (window_state_.x && window_state_.y)
        gtk_window_move(window_, *window_state_.x, *window_state_.y);
    gtk_window_set_decorated(window_, window_state_.decorated);
    if (window_state_.maximized) gtk_window_maximize(window_);
    if (window_state_.fullscreen) gtk_window_fullscreen(window_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    connect_window_signals();
    install_file_drop(*this);
    install_page_printer(*this);

    webkit_web_view_load_uri(view_, std::string(kEntryUrl).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkHost::connect_window_signals() {
    // The close button never closes the window by itself: the page runs its quit flow.
    g_signal_connect(window_, "delete-event",
                     to_gcallback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         // TRUE stops GTK's default handling, which would destroy the window.
                         static_cast<GtkHost*>(self)->emit("__vl://close-requested", nullptr);
                         return TRUE;
                     }),
                     this);

    g_signal_connect(window_, "configure-event",
                     to_gcallback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                         auto* host = static_cast<GtkHost*>(self);
                         auto& s = host->window_state_;
                         // Size and position are recorded only in the normal state. A window of
                         // 1280 by 820 that is maximized keeps 1280 by 820 in the saved state,
                         // next to the maximized flag.
                         if (!s.maximized && !s.fullscreen) {
                             int width = 0, height = 0, x = 0, y = 0;
                             gtk_window_get_size(GTK_WINDOW(w), &width, &height);
                             gtk_window_get_position(GTK_WINDOW(w), &x, &y);
                             s.width = width;
                             s.height = height;
                             s.x = x;
                             s.y = y;
                         }
                         host->schedule_state_save();
                         return FALSE;
                     }),
                     this);
    g_signal_connect(
        window_, "window-state-event",
        to_gcallback(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
            auto* host = static_cast<GtkHost*>(self);
            auto& s = host->window_state_;
            // These flags are also what the configure handler tests before it records a size.
            s.maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
            s.fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
            host->schedule_state_save();
            return FALSE;
        }),
        this);

    // Only our own pages may be shown in the view, and a frame may show only an empty document,
    // its source document or the preview document served last. WebKit does not say which frame
    // a navigation is for, so the rule is one for all of them; sandboxed frames cannot navigate
    // the top page anyway. New windows are never opened.
    g_signal_connect(view_, "decide-policy",
                     to_gcallback(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                      WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         // FALSE leaves the decision to WebKit; the navigation that led to this
                         // response has already been through the check below.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                             auto* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(d));
                             const char* uri = webkit_uri_request_get_uri(
                                 webkit_navigation_action_get_request(action));
                             // Read at the time of each navigation, so a newer preview document
                             // makes the address of the one before it unacceptable.
                             const auto& preview = static_cast<GtkHost*>(self)->preview_url();
                             if (navigation_allowed(uri ? uri : "", preview)) return FALSE;
                         }
                         // Reached by a refused navigation and by a request for a new window,
                         // which skips the check above.
                         webkit_policy_decision_ignore(d);
                         return TRUE;
                     }),
                     this);

    g_signal_connect(
        view_, "user-message-received",
        to_gcallback(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
            // The name picks the handler. TRUE claims the message; FALSE leaves an unknown one to
            // WebKit's default handling.
            const char* name = webkit_user_message_get_name(message);
            auto* host = static_cast<GtkHost*>(self);
            if (g_strcmp0(name, "vl-call") == 0)
                serve_command_message(*host, message);
            else if (g_strcmp0(name, "vl-bulk-body") == 0)
                host->receive_bulk_body(message);
            else
                return FALSE;
            return TRUE;
        }),
        this);
    g_signal_connect(view_, "load-changed",
                     to_gcallback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // Bodies of a page that went away are never claimed.
                         if (event == WEBKIT_LOAD_STARTED)
                             static_cast<GtkHost*>(self)->bodies_.clear();
                     }),
                     this);

    g_signal_connect(
        view_, "web-process-terminated",
        to_gcallback(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            static_cast<GtkHost*>(self)->on_web_process_terminated(reason);
        }),
        this);

    if (options_.automation) {
        g_signal_connect(
            context_, "automation-started",
            to_gcallback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                // Connected for each session as it starts. The driver asks for a web view and is
                // given the existing one, so it drives the real window and no second one is made.
                g_signal_connect(
                    session, "create-web-view",
                    to_gcallback(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                        return static_cast<GtkHost*>(s)->view_;
                    }),
                    self);
            }),
            this);
        // The driver ends its session by closing the view.
        g_signal_connect(view_, "close", to_gcallback(+[](WebKitWebView*, gpointer self) {
                             auto* host = static_cast<GtkHost*>(self);
                             // Quitting is confirmed directly here, without the close-requested
                             // event that the window's close button sends to the page.
                             host->states_.app.confirm_quit();
                             host->request_exit(0);
                         }),
                         this);
    }
}

// The page is loaded again and restores its session at boot; its documents' unsaved text is in
// the backups it wrote while it ran.
void GtkHost::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
    // The watch is given the time of the termination and decides between doing nothing, reloading
    // and quitting.
    const auto action = page_crashes_.on_terminated(reason, PageCrashWatch::Clock::now());
    if (action == PageCrashWatch::Action::ignore) return;
    const std::string_view why = termination_reason_text(reason);
    if (action == PageCrashWatch::Action::give_up) {
        // The count is the permitted reloads plus the crash that was one too many: a limit of 3
        // would print 4.
        std::fprintf(stderr,
                     "[fennimar-plus] the page's web process %.*s again, %d times within %lld s: "
                     "quitting\n",
                     static_cast<int>(why.size()), why.data(), PageCrashWatch::kMostReloads + 1,
                     static_cast<long long>(PageCrashWatch::kWindow.count()));
        // The non-zero exit code becomes the result of run.
        request_exit(1);
        return;
    }
    // A string_view need not end in a zero, so its length is passed through %.*s.
    std::fprintf(stderr, "[fennimar-plus] the page's web process %.*s: reloading the page\n",
                 static_cast<int>(why.size()), why.data());
    // Files handed over meanwhile wait for the reloaded page instead of going to the dead one.
    states_.app.mark_not_ready();
    webkit_web_view_load_uri(view_, std::string(kEntryUrl).c_str());
}

// Written shortly after the last change, and again at exit.
void GtkHost::schedule_state_save() {
    // Each change restarts the wait. Changes at 0, 300 and 600 ms lead to a single write at about
    // 1400 ms, so dragging the window does not write on every step.
    if (save_timer_) g_source_remove(save_timer_);
    save_timer_ = g_timeout_add(
        800,
        [](gpointer p) -> gboolean {
            auto* h = static_cast<GtkHost*>(p);
            // Cleared first, because this source ends when the callback returns and its id must
            // not be passed to g_source_remove afterwards.
            h->save_timer_ = 0;
            // Window state is a convenience: a failed write leaves the last one, and the next
            // change tries again.
            if (auto* store = h->states_.app.config())
                (void)store->write(std::string(kWindowStateFile),
                                   window_state_json(h->window_state_));
            return G_SOURCE_REMOVE;
        },
        this);
}

// Blocks until an exit is requested and returns its code. When the request was handled before this
// point the loop is not entered, since no later gtk_main_quit would end it.
int GtkHost::run() {
    if (!exit_requested_) {
        loop_running_ = true;
        gtk_main();
        loop_running_ = false;
    }
    // The write below covers whatever the pending timer would have saved.
    if (save_timer_) g_source_remove(save_timer_);
    // At exit there is no one left to tell; the window then opens with the last saved state.
    if (auto* store = states_.app.config())
        (void)store->write(std::string(kWindowStateFile), window_state_json(window_state_));
    // Comes after the state is written, so the save does not wait for child processes to stop.
    shutdown::stop_children_for_exit();
    return exit_code_;
}

// Holds one document at a time, under a fresh random address for each call. The returned reference
// is to a member that the next call overwrites, so copy it if it has to last. No lock guards these
// members, and the policy handler reads the address on the main loop's thread, so call this there.
const std::string& GtkHost::serve_preview(std::string html) {
    preview_html_ = std::move(html);
    preview_url_ = std::string(kPreviewScheme) + "://" + random_hex(32) + "/";
    return preview_url_;
}

void GtkHost::focus_main_window() {
    run_on_ui([this] {
        // Tested inside the closure, which runs later, and not at the time of the call, when the
        // window may not exist yet.
        if (!window_) return;
        gtk_window_deiconify(window_);
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    });
}

void GtkHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    nlohmann::ordered_json item = nlohmann::ordered_json::array({1, event, payload});
    post_to_page(vl::json_write::dump(item));
}

// The exit fields are touched only on the main loop's thread, so they need no lock. The first
// request wins: a 0 followed by a 1 exits with 0.
void GtkHost::request_exit(int code) {
    run_on_ui([this, code] {
        if (exit_requested_) return;
        exit_requested_ = true;
        exit_code_ = code;
        // Without a running loop there is nothing to quit; run sees exit_requested_ and skips the
        // loop.
        if (loop_running_) gtk_main_quit();
    });
}

// Callable from any thread. The function is queued even when the caller is already on the main
// loop's thread, so it has not run when this returns. The default priority puts it ahead of
// ordinary idle work, redrawing included, and equal priorities keep the order of the calls.
void GtkHost::run_on_ui(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_ui_call, new UiCall{std::move(fn)}, nullptr);
}

// Callable from any thread; item must be complete JSON. Items gather in one comma-separated string
// until the loop gets to the flush: two events posted in a row become a,b and reach the page in
// order through one script call.
void GtkHost::post_to_page(std::string item) {
    std::lock_guard lock(page_mu_);
    if (!page_items_.empty()) page_items_ += ',';
    page_items_ += item;
    // One flush at a time is enough, because it takes everything that has gathered by the time it
    // runs.
    if (!flush_scheduled_) {
        flush_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_page_queue, this, nullptr);
    }
}

void GtkHost::receive_bulk_body(WebKitUserMessage* message) {
    auto id = parse_body_message(webkit_user_message_get_parameters(message));
    // The list belongs to the message and is null when no descriptor was sent. Anything but
    // exactly one descriptor is dropped without an answer.
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!id || !fds || g_unix_fd_list_get_length(fds) != 1) return;
    // Only the descriptor is kept here; the command reads it on a worker, by its real size.
    UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
    // g_unix_fd_list_get returns a duplicate that is ours to close, whatever becomes of the
    // message; a failed duplication is not shelved.
    if (fd) bodies_.put(std::move(*id), std::move(fd));
}

// The descriptor list takes ownership of memfd, so the caller must not close it afterwards.
void GtkHost::send_bulk_reply(const std::string& id, std::string_view type, int memfd) {
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&memfd, 1);
    const std::string type_text(type);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        "vl-bulk-reply", g_variant_new("(ss)", id.c_str(), type_text.c_str()), fds);
    g_object_unref(fds);
    // No callback is given, so a failed delivery is not reported here.
    webkit_web_view_send_message_to_page(view_, message, nullptr, nullptr, nullptr);
}

gboolean GtkHost::flush_page_queue(gpointer p) {
    auto* self = static_cast<GtkHost*>(p);
    std::string items;
    {
        // Taking the text and clearing the flag under one lock means that no item is stranded: one
        // posted before the swap is in this batch, and one posted after it schedules another
        // flush. The script then runs without the lock, so other threads can go on posting.
        std::lock_guard lock(self->page_mu_);
        items.swap(self->page_items_);
        self->flush_scheduled_ = false;
    }
    // Without a view the items just taken are discarded.
    if (items.empty() || !self->view_) return G_SOURCE_REMOVE;
    // The && test turns the call into a no-op on a page that has not defined the receiver; that
    // batch is lost, not kept for later.
    std::string js = "window.__vlHostReceive&&window.__vlHostReceive([" + items + "])";
    webkit_web_view_evaluate_javascript(self->view_, js.data(), static_cast<gssize>(js.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace vl::app::host
