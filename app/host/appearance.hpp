#pragma once
// The desktop's light or dark style reaches the page: WebKitGTK answers the page's
// "(prefers-color-scheme: dark)" from GTK's dark preference, and GTK 3 by itself does not read
// the desktop-wide style choice ("color-scheme" of org.gnome.desktop.interface), so the host
// copies that choice into GTK's preference and keeps it current.

#include <gio/gio.h>

namespace vl::app::host {

class SystemAppearance {
  public:
    // After gtk_init. Does nothing where the desktop has no such setting.
    SystemAppearance();
    ~SystemAppearance();
    SystemAppearance(const SystemAppearance&) = delete;
    SystemAppearance& operator=(const SystemAppearance&) = delete;

  private:
    static void on_changed(GSettings* settings, const char* key, gpointer self);
    void apply();

    GSettings* settings_ = nullptr;
    gulong handler_ = 0;
    // GTK's own preference at start (from settings.ini or GTK_THEME): a light desktop style
    // never switches off a dark preference the user gave GTK directly.
    gboolean gtk_prefers_dark_ = FALSE;
};

}  // namespace vl::app::host
