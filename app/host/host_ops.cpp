/*
 * Carries out the page's requests to the window and the desktop, choosing the branch by the op
 * string and answering through the reply handle. Window and preview requests are answered before
 * run_host_op returns; dialogs and launches pass the handle to a heap object that the GTK or GIO
 * callback takes back and frees, so their answer comes later. Paths and web addresses first go
 * through a checking function, whose error becomes the reply. Reveal also leaves the UI thread: it
 * waits for D-Bus in a worker and comes back through run_on_ui, since replies must be finished on
 * the UI thread.
 */
#include "app/host/host_ops.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>

#include <gio/gio.h>

#include "app/services/runtime.hpp"
#include "core/json_write.hpp"

namespace vl::app::host {

namespace {

void reply_json(const ReplyHandle& reply, const nlohmann::json& value) {
    reply->finish(200, kJson, vl::json_write::dump(value));
}

// A failed operation still has a JSON body, under status 422, which sets it apart from the
// plain-text 404 of an unknown op.
void reply_error(const ReplyHandle& reply, const VlError& error) {
    reply->finish(422, kJson, error.to_json_text());
}

// A missing key and a value of another type both read as an empty string, so callers cannot tell
// them from an empty argument.
std::string str_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing key, the number 1 and the string "true" all give false.
bool bool_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure gives
// false.
bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Case-insensitive "*.ext" for GTK's case-sensitive patterns.
std::string pattern_for(std::string_view ext) {
    // A lone star also matches names without a dot, which "*.*" would miss.
    if (ext == "*" || ext.empty()) return "*";
    std::string p = "*.";
    for (char c : ext) {
        // Each ASCII letter becomes a class of its two cases: "md" gives "*.[mM][dD]" and "7z"
        // gives "*.7[zZ]".
        if (g_ascii_isalpha(c)) {
            p += '[';
            p += g_ascii_tolower(c);
            p += g_ascii_toupper(c);
            p += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            // Inside brackets a star or question mark stands for itself, so an extension from the
            // page cannot widen the pattern: "a*" gives "*.[aA][*]".
            p += '[';
            p += c;
            p += ']';
        } else {
            p += c;
        }
    }
    return p;
}

// State of one open dialog, owned by its response handler. The reply handle in it keeps the page's
// request open until the user answers.
struct DialogCall {
    GtkFileChooserNative* dialog;
    ReplyHandle reply;
    bool many;
};

// Builds the dialog, shows it and returns at once; the response handler sends the result. The page
// gets null on cancel, an array of paths when "multiple" was set, even for a single choice, and
// one string otherwise.
void show_file_dialog(GtkHost& host, const nlohmann::json& o, bool save, ReplyHandle reply) {
    // Saving ignores "directory" and "multiple": it names one file, and GTK does not allow
    // multiple selection with the save action.
    const bool directory = !save && bool_arg(o, "directory");
    const bool many = !save && bool_arg(o, "multiple");
    const std::string title = str_arg(o, "title");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.empty() ? (save ? "Save" : "Open") : title.c_str(),
                                    host.window(), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, many);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    const std::string start = str_arg(o, "defaultPath");
    if (!start.empty()) {
        if (is_dir(start)) {
            gtk_file_chooser_set_current_folder(chooser, start.c_str());
        } else {
            // A start that is not a folder is split: "/work/new.txt" opens the dialog in "/work"
            // if that folder exists. Saving then suggests "new.txt", which need not exist yet,
            // while opening preselects the file only if it is there.
            gchar* folder = g_path_get_dirname(start.c_str());
            gchar* base = g_path_get_basename(start.c_str());
            if (is_dir(folder)) gtk_file_chooser_set_current_folder(chooser, folder);
            if (save)
                gtk_file_chooser_set_current_name(chooser, base);
            else if (g_file_test(start.c_str(), G_FILE_TEST_EXISTS))
                gtk_file_chooser_set_filename(chooser, start.c_str());
            g_free(folder);
            g_free(base);
        }
    }
    // Folder dialogs get no filters. Entries of the wrong type are skipped, so one bad filter does
    // not fail the request.
    if (auto it = o.find("filters"); it != o.end() && it->is_array() && !directory) {
        for (const auto& f : *it) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            const std::string name = str_arg(f, "name");
            gtk_file_filter_set_name(filter, name.c_str());
            if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
                for (const auto& e : *exts)
                    if (e.is_string())
                        gtk_file_filter_add_pattern(filter,
                                                    pattern_for(e.get<std::string>()).c_str());
            // The chooser takes over the new filter's floating reference, so nothing is released
            // here.
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }

    // Ownership passes to the response handler through the raw pointer, so the handler must run
    // once and nothing here may use the call afterwards.
    auto* call = new DialogCall{dialog, std::move(reply), many};
    g_signal_connect(dialog, "response",
                     to_gcallback(+[](GtkNativeDialog*, gint response, gpointer p) {
                         std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(p));
                         GtkFileChooser* chooser = GTK_FILE_CHOOSER(call->dialog);
                         nlohmann::json result = nullptr;
                         // Any other response, such as cancelling or closing, leaves the result
                         // null: the page sees that nothing was chosen, not an error.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (call->many) {
                                 result = nlohmann::json::array();
                                 GSList* names = gtk_file_chooser_get_filenames(chooser);
                                 for (GSList* n = names; n; n = n->next) {
                                     // File names on Linux need not be valid UTF-8, but JSON text
                                     // must be, so each name passes through lossy_utf8. The
                                     // strings and the list nodes are freed separately, as both
                                     // belong to the caller.
                                     result.push_back(lossy_utf8(static_cast<char*>(n->data)));
                                     g_free(n->data);
                                 }
                                 g_slist_free(names);
                             } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                                 result = lossy_utf8(name);
                                 g_free(name);
                             }
                         }
                         reply_json(call->reply, result);
                         // Releases the reference from the dialog's creation, which kept it alive
                         // while it was on screen.
                         g_object_unref(call->dialog);
                     }),
                     call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Opens the URI with its default application. A folder's failure names the folder, and says
// so plainly when no application opens folders at all.
void launch_uri(const std::string& uri, ReplyHandle reply,
                std::optional<std::string> folder = std::nullopt) {
    // Travels through GIO as a raw pointer and is freed by the callback on success and failure
    // alike. The folder is set only when revealing, and changes the error text.
    struct Launch {
        ReplyHandle reply;
        std::optional<std::string> folder;
    };
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer p) {
            std::unique_ptr<Launch> launch(static_cast<Launch*>(p));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                reply_json(launch->reply, nullptr);
                return;
            }
            // Only these two codes count as having no handler. Other failures, and those of plain
            // addresses, keep GIO's own message.
            const bool no_handler =
                error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
                          g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
            std::string message = error ? error->message : "could not open";
            if (launch->folder && no_handler) message = "no application is set up to open folders";
            reply_error(launch->reply, VlError(ErrorCode::io, std::move(message), launch->folder));
            if (error) g_error_free(error);
        },
        new Launch{std::move(reply), std::move(folder)});
}

// Opens a file address in the web browser: the handler of web addresses, never the file type's
// default application, which may be this editor or something that runs the file.
void launch_in_browser(const std::string& uri, ReplyHandle reply) {
    GAppInfo* browser = g_app_info_get_default_for_uri_scheme("https");
    if (!browser) browser = g_app_info_get_default_for_uri_scheme("http");
    if (!browser) {
        reply_error(reply, VlError(ErrorCode::io, "no web browser is set up", {}));
        return;
    }
    // A zeroed node with its data set is already a complete one-item list, so none has to be
    // allocated.
    GList uris{};
    uris.data = const_cast<char*>(uri.c_str());
    g_app_info_launch_uris_async(
        browser, &uris, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            // Takes back the heap copy of the handle, which kept the request open while the launch
            // ran.
            std::unique_ptr<ReplyHandle> reply(static_cast<ReplyHandle*>(p));
            GError* error = nullptr;
            if (g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error)) {
                reply_json(*reply, nullptr);
            } else {
                reply_error(*reply,
                            VlError(ErrorCode::io, error ? error->message : "could not open", {}));
                if (error) g_error_free(error);
            }
        },
        new ReplyHandle(std::move(reply)));
    // The launch may still be running here; the pending operation holds its own reference to its
    // source object.
    g_object_unref(browser);
}

// The file manager's ShowItems selects the item in its folder; without one, open the folder.
void reveal(GtkHost& host, const std::string& path, ReplyHandle reply) {
    // Checked before any work is queued, so a relative or missing path is answered at once.
    auto folder = reveal_folder(path);
    if (!folder) {
        reply_error(reply, folder.error());
        return;
    }
    gchar* item_uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    gchar* folder_uri = g_filename_to_uri(folder->c_str(), nullptr, nullptr);
    std::string item = item_uri ? item_uri : "", folder_text = folder_uri ? folder_uri : "";
    g_free(item_uri);
    g_free(folder_uri);
    // The D-Bus call can block for up to three seconds, which would freeze the window on the UI
    // thread. The strings and the reply are captured by value because this function returns first;
    // the host is captured by reference and must outlive the task.
    host.runtime().spawn_blocking([&host, item, folder_text, folder = *folder, reply] {
        bool shown = false;
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            // The closing null marks the end of the array for the "^as" part of the format, which
            // reads plain C strings.
            const gchar* items[] = {item.c_str(), nullptr};
            GVariant* out = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
            // Any answer counts as shown. With no bus, no file manager service, an error or a
            // timeout, shown stays false and the folder is opened instead.
            if (out) {
                shown = true;
                g_variant_unref(out);
            }
            g_object_unref(bus);
        }
        host.run_on_ui([shown, folder_text, folder, reply] {
            if (shown)
                reply_json(reply, nullptr);
            else
                launch_uri(folder_text, reply, folder);
        });
    });
}

}  // namespace

// Returns the address as GLib writes it back after parsing, so the text that is opened comes from
// the same parse that was checked.
Result<std::string> checked_https_url(std::string_view url) {
    const std::string text(url);
    // The encoded flag keeps percent escapes as they were written; decoding them could change the
    // meaning of the address.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return fail(ErrorCode::invalidInput, "not a valid address");
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // The scheme is compared without regard to case, so "HTTPS" passes and "http" does not. Both
    // pointers belong to the parsed address, so this must come before its unref.
    const bool ok = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
    gchar* normal = g_uri_to_string(uri);
    std::string out = normal ? normal : "";
    g_free(normal);
    g_uri_unref(uri);
    if (!ok) return fail(ErrorCode::invalidInput, "only https addresses can be opened");
    return out;
}

Result<std::string> browser_file_uri(std::string_view path) {
    if (!path.starts_with('/'))
        return fail(ErrorCode::invalidInput, "the path must be absolute", std::string(path));
    const std::string p(path);
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted, while folders, devices and
    // pipes are refused below.
    if (::stat(p.c_str(), &st) != 0) return fail_errno(errno, p);
    if (!S_ISREG(st.st_mode))
        return fail(ErrorCode::invalidInput, "only files can be opened in the browser", p);
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (!uri) return fail(ErrorCode::invalidInput, "the path has no file address", p);
    std::string out = uri;
    g_free(uri);
    return out;
}

Result<std::string> reveal_folder(std::string_view path) {
    if (!path.starts_with('/'))
        return fail(ErrorCode::invalidInput, "the path must be absolute", std::string(path));
    struct stat st {};
    const std::string p(path);
    // lstat looks at the entry itself, so even a symbolic link whose target is gone can be
    // revealed in its folder.
    if (::lstat(p.c_str(), &st) != 0) return fail_errno(errno, p);
    // For "/work/a.txt" this gives "/work". GLib allocates the result, hence the copy and the
    // free.
    gchar* parent = g_path_get_dirname(p.c_str());
    std::string folder = parent;
    g_free(parent);
    if (!is_dir(folder)) return fail(ErrorCode::notFound, "the folder does not exist", folder);
    return folder;
}

void run_host_op(GtkHost& host, std::string_view op, const nlohmann::json& args,
                 ReplyHandle reply) {
    if (op == "window.setTitle") {
        gtk_window_set_title(host.window(), str_arg(args, "title").c_str());
        reply_json(reply, nullptr);
    } else if (op == "window.setFullscreen") {
        // This only asks the window manager for the change, so the reply does not confirm that the
        // window has switched.
        if (bool_arg(args, "on"))
            gtk_window_fullscreen(host.window());
        else
            gtk_window_unfullscreen(host.window());
        reply_json(reply, nullptr);
    } else if (op == "window.isFullscreen") {
        reply_json(reply, host.is_fullscreen());
    } else if (op == "window.setAlwaysOnTop") {
        gtk_window_set_keep_above(host.window(), bool_arg(args, "on"));
        reply_json(reply, nullptr);
    } else if (op == "dialog.open" || op == "dialog.save") {
        show_file_dialog(host, args, op == "dialog.save", std::move(reply));
    } else if (op == "preview.serve") {
        // Unlike the other text arguments, a missing html is an error and not an empty string; an
        // html that is present but empty is accepted.
        auto html = args.find("html");
        if (html == args.end() || !html->is_string()) {
            reply_error(reply, VlError{ErrorCode::invalidInput, "html must be a string", {}});
            return;
        }
        reply_json(reply, {{"url", host.serve_preview(html->get<std::string>())}});
    } else if (op == "opener.openUrl") {
        auto url = checked_https_url(str_arg(args, "url"));
        if (!url)
            reply_error(reply, url.error());
        else
            launch_uri(*url, std::move(reply));
    } else if (op == "opener.openFileInBrowser") {
        // A missing path reads as empty here and in reveal, and then fails the absolute-path test.
        auto uri = browser_file_uri(str_arg(args, "path"));
        if (!uri)
            reply_error(reply, uri.error());
        else
            launch_in_browser(*uri, std::move(reply));
    } else if (op == "opener.reveal") {
        reveal(host, str_arg(args, "path"), std::move(reply));
    } else {
        reply->finish(404, "text/plain; charset=utf-8",
                      "host call " + std::string(op) + " not found");
    }
}

}  // namespace vl::app::host
