// The page printer of the desktop window: WebKit's print operation on the main web view, shown
// through GTK's print dialog. VL_PRINT_TO_FILE=<path.pdf> prints without the dialog through
// GTK's file printer, for unattended runs.

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "app/host/host_ops.hpp"
#include "platform/page_printer.hpp"

namespace vl::app::host {

namespace {

struct PrintJob {
    std::function<void(std::optional<std::string>)> done;
    std::optional<std::string> error;
};

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<PrintJob*>(data)->error =
        error && error->message ? error->message : "printing failed";
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    g_signal_handlers_disconnect_by_data(operation, job);
    job->done(std::move(job->error));
    delete job;
    g_object_unref(operation);
}

// Settings for GTK's "Print to File" printer writing a PDF to `path`.
GtkPrintSettings* file_settings(const char* path) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    GFile* file = g_file_new_for_path(path);
    gchar* uri = g_file_get_uri(file);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    g_object_unref(file);
    return settings;
}

class GtkPagePrinter : public platform::PagePrinter {
  public:
    GtkPagePrinter(WebKitWebView* view, GtkWindow* window) : view_(view), window_(window) {}

    void print(std::function<void(std::optional<std::string>)> done) override {
        WebKitPrintOperation* operation = webkit_print_operation_new(view_);
        auto* job = new PrintJob{std::move(done), std::nullopt};
        g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
        g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
        if (const char* path = g_getenv("VL_PRINT_TO_FILE"); path && *path) {
            GtkPrintSettings* settings = file_settings(path);
            webkit_print_operation_set_print_settings(operation, settings);
            g_object_unref(settings);
            webkit_print_operation_print(operation);
            return;
        }
        // The dialog runs its own loop; printing goes on after it closes and ends in "finished".
        if (webkit_print_operation_run_dialog(operation, window_) ==
            WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
            g_signal_handlers_disconnect_by_data(operation, job);
            job->done(std::nullopt);
            delete job;
            g_object_unref(operation);
        }
    }

  private:
    WebKitWebView* view_;
    GtkWindow* window_;
};

}  // namespace

void install_page_printer(GtkHost& host) {
    platform::install_page_printer(std::make_shared<GtkPagePrinter>(host.view(), host.window()));
}

}  // namespace vl::app::host
