// File drag-and-drop on the web view. The page's DOM gives no paths, so drags that carry
// file URIs are taken here, before WebKit's own handlers, and reported with local paths.

#include <gtk/gtk.h>

#include "app/host/host_ops.hpp"
#include "core/cli.hpp"

namespace vl::app::host {

namespace {

// One per view, shared by the four drag handlers. The tracked context is compared by address and
// no reference to it is held.
struct DropState {
    GtkHost* host;
    GdkDragContext* entered = nullptr;  // the drag we are tracking
    bool dropping = false;
};

// GTK owns the target list, so it is walked and not freed.
bool carries_uris(GdkDragContext* ctx) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> urls, paths;
    // Null means that the data held no URIs. The list then stays empty, which a drop reports to
    // the source as a failure.
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u) urls.emplace_back(*u);
        g_strfreev(uris);
    }
    for (auto& r : cli::requests_from_file_urls(urls)) paths.push_back(std::move(r.path));
    return paths;
}

// The paths key is present for enter and drop, even when the list is empty, and left out for the
// other types.
void send(DropState* s, const char* type, const std::vector<std::string>* paths = nullptr) {
    nlohmann::ordered_json e = {{"type", type}};
    if (paths) e["paths"] = *paths;
    s->host->emit("__vl://drop", e);
}

}  // namespace

void install_file_drop(GtkHost& host) {
    // The view owns the state and deletes it when it is finalized. The host is merely pointed to,
    // so it must outlive the handlers.
    auto* state = new DropState{&host};
    GtkWidget* view = GTK_WIDGET(host.view());
    g_object_set_data_full(G_OBJECT(view), "vl-drop", state,
                           [](gpointer p) { delete static_cast<DropState*>(p); });

    // Handlers connected this way run before the widget class's own, and returning TRUE ends the
    // emission, so WebKit does not see the motion of a file drag.
    g_signal_connect(
        view, "drag-motion",
        to_gcallback(
            +[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer p) -> gboolean {
                auto* s = static_cast<DropState*>(p);
                if (!carries_uris(ctx)) return FALSE;  // text and in-page drags stay WebKit's
                if (s->entered != ctx) {
                    s->entered = ctx;
                    s->dropping = false;
                    // The data arrives later through drag-data-received, which sends enter once
                    // the paths are known.
                    gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                } else {
                    send(s, "over");
                }
                // Having claimed the motion with TRUE, the handler must itself tell the source
                // that a copy would be accepted here.
                gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                return TRUE;
            }),
        state);
    g_signal_connect(view, "drag-leave",
                     to_gcallback(+[](GtkWidget* w, GdkDragContext* ctx, guint, gpointer p) {
                         auto* s = static_cast<DropState*>(p);
                         if (s->entered != ctx) return;
                         // This signal has no return value to claim it with, so stopping the
                         // emission is what keeps WebKit's handler out.
                         g_signal_stop_emission_by_name(w, "drag-leave");
                         // GTK leaves right before a drop; the drop itself reports the end.
                         if (!s->dropping) send(s, "leave");
                     }),
                     state);
    g_signal_connect(
        view, "drag-drop",
        to_gcallback(
            +[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer p) -> gboolean {
                auto* s = static_cast<DropState*>(p);
                if (!carries_uris(ctx)) return FALSE;
                // The data is requested again for the drop; with dropping set, drag-data-received
                // takes the answer as the drop and finishes the drag.
                s->entered = ctx;
                s->dropping = true;
                gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                return TRUE;
            }),
        state);
    g_signal_connect(view, "drag-data-received",
                     to_gcallback(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint,
                                      GtkSelectionData* data, guint, guint time, gpointer p) {
                         auto* s = static_cast<DropState*>(p);
                         if (s->entered != ctx) return;
                         g_signal_stop_emission_by_name(w, "drag-data-received");
                         auto paths = paths_of(data);
                         if (s->dropping) {
                             send(s, "drop", &paths);
                             // An empty list counts as a failed drop. The FALSE is for deletion:
                             // the source keeps its files.
                             gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
                             // Reset so that a later drag whose context gets the same address
                             // still begins with enter.
                             s->entered = nullptr;
                             s->dropping = false;
                         } else {
                             send(s, "enter", &paths);
                         }
                     }),
                     state);
}

}  // namespace vl::app::host
