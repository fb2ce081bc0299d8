/*
 * Copies the desktop-wide colour scheme into GTK's dark-theme preference, once at construction and
 * again each time GSettings signals a change. The constructor leaves settings_ null when it backs
 * out early, and the destructor then has nothing to undo.
 */
#include "app/host/appearance.hpp"

#include <gtk/gtk.h>

namespace vl::app::host {

namespace {
constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "color-scheme";
}  // namespace

SystemAppearance::SystemAppearance() {
    GtkSettings* gtk = gtk_settings_get_default();
    // g_settings_new aborts the process for a schema that is not installed, and reading an absent
    // key aborts too, so both are looked up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!gtk || !source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) return;
    const bool has_key = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    if (!has_key) return;
    // Must be read before the first apply, which can overwrite this same property.
    g_object_get(gtk, "gtk-application-prefer-dark-theme", &gtk_prefers_dark_, nullptr);
    settings_ = g_settings_new(kSchema);
    handler_ = g_signal_connect(settings_, "changed::color-scheme", G_CALLBACK(on_changed), this);
    apply();
}

SystemAppearance::~SystemAppearance() {
    if (!settings_) return;
    g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

void SystemAppearance::on_changed(GSettings*, const char*, gpointer self) {
    static_cast<SystemAppearance*>(self)->apply();
}

void SystemAppearance::apply() {
    gchar* scheme = g_settings_get_string(settings_, kKey);
    const gboolean dark = g_strcmp0(scheme, "prefer-dark") == 0 || gtk_prefers_dark_;
    g_free(scheme);
    GtkSettings* gtk = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(gtk, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (current != dark) g_object_set(gtk, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace vl::app::host
