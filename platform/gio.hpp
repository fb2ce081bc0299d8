#pragma once
// The few GIO functions the Trash and default applications use, loaded on first use: linked, GIO
// and GObject (with their own dependencies) would be loaded at every start of every program,
// though most runs never touch either feature. GLib itself stays linked.

#include <gio/gio.h>

#include "core/error.hpp"
#include "core/system_library.hpp"

namespace vl::platform {

struct Gio {
    static constexpr const char* kSoname = "libgio-2.0.so.0";
    decltype(&g_object_ref) object_ref;
    decltype(&g_object_unref) object_unref;
    decltype(&g_file_new_for_path) file_new_for_path;
    decltype(&g_file_trash) file_trash;
    decltype(&g_app_info_get_all) app_info_get_all;
    decltype(&g_app_info_get_default_for_type) app_info_get_default_for_type;
    decltype(&g_app_info_get_id) app_info_get_id;
    decltype(&g_app_info_get_display_name) app_info_get_display_name;
    decltype(&g_app_info_set_as_default_for_type) app_info_set_as_default_for_type;
    decltype(&g_content_type_guess) content_type_guess;
    decltype(&g_content_type_is_unknown) content_type_is_unknown;
    decltype(&g_content_type_is_a) content_type_is_a;
    decltype(&g_content_type_get_mime_type) content_type_get_mime_type;

    void bind(SystemLibrary& lib);
};

// The functions, loaded by the first call from any thread; internal when GIO is missing.
inline Result<const Gio*> gio() {
    return load_table<Gio>();
}

}  // namespace vl::platform
