#include "platform/gio.hpp"

namespace vl::platform {

void Gio::bind(SystemLibrary& lib) {
    // GObject's functions are found through GIO, which links it.
    lib.bind("g_object_ref", object_ref);
    lib.bind("g_object_unref", object_unref);
    lib.bind("g_file_new_for_path", file_new_for_path);
    lib.bind("g_file_trash", file_trash);
    lib.bind("g_app_info_get_all", app_info_get_all);
    lib.bind("g_app_info_get_default_for_type", app_info_get_default_for_type);
    lib.bind("g_app_info_get_id", app_info_get_id);
    lib.bind("g_app_info_get_display_name", app_info_get_display_name);
    lib.bind("g_app_info_set_as_default_for_type", app_info_set_as_default_for_type);
    lib.bind("g_content_type_guess", content_type_guess);
    lib.bind("g_content_type_is_unknown", content_type_is_unknown);
    lib.bind("g_content_type_is_a", content_type_is_a);
    lib.bind("g_content_type_get_mime_type", content_type_get_mime_type);
}

}  // namespace vl::platform
