// The GTK implementation of the clipboard: targets first (for the concealed markers), then the
// password-manager hint when offered, then the text. Every step is asynchronous on the GTK main
// context, so the UI thread never waits for the application that owns the clipboard.

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/clipboard.hpp"

namespace vl::platform {

namespace {

struct Request {
    bool skip_concealed;
    std::function<void(std::optional<std::string>)> done;
};

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<Request> req(static_cast<Request*>(data));
    req->done(text ? std::optional<std::string>(text) : std::nullopt);
}

void request_text(GtkClipboard* cb, std::unique_ptr<Request> req) {
    gtk_clipboard_request_text(cb, on_text, req.release());
}

void on_password_hint(GtkClipboard* cb, GtkSelectionData* selection, gpointer data) {
    std::unique_ptr<Request> req(static_cast<Request*>(data));
    gint length = 0;
    const guchar* bytes =
        selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
    if (bytes && length > 0 &&
        password_hint_is_secret(std::string_view(reinterpret_cast<const char*>(bytes),
                                                 static_cast<std::size_t>(length)))) {
        req->done(std::nullopt);
        return;
    }
    request_text(cb, std::move(req));
}

void on_targets(GtkClipboard* cb, GdkAtom* atoms, gint n_atoms, gpointer data) {
    std::unique_ptr<Request> req(static_cast<Request*>(data));
    std::vector<std::string> targets;
    for (gint i = 0; atoms && i < n_atoms; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        targets.emplace_back(name);
        g_free(name);
    }
    if (targets_mark_concealed(targets)) {
        req->done(std::nullopt);
        return;
    }
    if (std::find(targets.begin(), targets.end(), kPasswordHintTarget) != targets.end()) {
        gtk_clipboard_request_contents(cb,
                                       gdk_atom_intern_static_string(kPasswordHintTarget.data()),
                                       on_password_hint, req.release());
        return;
    }
    request_text(cb, std::move(req));
}

class GtkClipboardReader : public Clipboard {
  public:
    void read_text(bool skip_concealed,
                   std::function<void(std::optional<std::string>)> done) override {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        auto req = std::make_unique<Request>(Request{skip_concealed, std::move(done)});
        if (!skip_concealed) {
            request_text(cb, std::move(req));
            return;
        }
        gtk_clipboard_request_targets(cb, on_targets, req.release());
    }
};

}  // namespace

std::shared_ptr<Clipboard> make_gtk_clipboard() {
    return std::make_shared<GtkClipboardReader>();
}

}  // namespace vl::platform
