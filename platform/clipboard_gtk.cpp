// The GTK implementation of the clipboard. Reading: targets first (for the concealed markers),
// then the password-manager hint when offered, then the text. Every step is asynchronous on the
// GTK main context, so the UI thread never waits for the application that owns the clipboard.
// Writing: the formats are kept by the clipboard owner and handed out per target on request.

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

// What the clipboard owner hands out; freed by GTK when the clipboard is cleared or taken.
struct Offered {
    std::string text;
    std::optional<std::string> html;
    std::optional<std::string> rtf;
};

enum TargetInfo : guint { kText, kHtml, kRtf };

void offered_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* offered = static_cast<const Offered*>(data);
    const std::string* bytes = &offered->text;
    if (info == kHtml && offered->html) bytes = &*offered->html;
    if (info == kRtf && offered->rtf) bytes = &*offered->rtf;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes->data()),
                           static_cast<gint>(bytes->size()));
}

void offered_clear(GtkClipboard*, gpointer data) {
    delete static_cast<Offered*>(data);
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

    std::optional<Written> write_formats(std::string text, std::optional<std::string> html,
                                         std::optional<std::string> rtf) override {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_clear(cb);
        std::vector<GtkTargetEntry> targets;
        auto add = [&](std::string_view name, TargetInfo info) {
            targets.push_back({const_cast<gchar*>(name.data()), 0, info});
        };
        for (auto name : kTextTargets) add(name, kText);
        if (html)
            for (auto name : kHtmlTargets) add(name, kHtml);
        if (rtf)
            for (auto name : kRtfTargets) add(name, kRtf);
        Written written{html.has_value(), rtf.has_value()};
        auto* offered = new Offered{std::move(text), std::move(html), std::move(rtf)};
        // On refusal GTK has not taken the data, so it is still ours to free.
        if (!gtk_clipboard_set_with_data(cb, targets.data(), static_cast<guint>(targets.size()),
                                         offered_get, offered_clear, offered)) {
            delete offered;
            return std::nullopt;
        }
        return written;
    }
};

}  // namespace

std::shared_ptr<Clipboard> make_gtk_clipboard() {
    return std::make_shared<GtkClipboardReader>();
}

}  // namespace vl::platform
