#include "platform/default_apps.hpp"

#include <gio/gio.h>

#include "core/error.hpp"
#include "platform/gio.hpp"

namespace vl::platform {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    return true;
}

struct AppRef {
    const Gio& gio;
    GAppInfo* info = nullptr;
    explicit AppRef(const Gio& g, GAppInfo* i = nullptr) : gio(g), info(i) {}
    AppRef(AppRef&& o) noexcept : gio(o.gio), info(std::exchange(o.info, nullptr)) {}
    AppRef& operator=(AppRef&&) = delete;
    ~AppRef() {
        if (info) gio.object_unref(info);
    }
};

AppRef default_for(const Gio& gio, const std::string& mime) {
    return AppRef(gio, gio.app_info_get_default_for_type(mime.c_str(), FALSE));
}

bool is_own(const AppRef& app) {
    const char* id = app.info ? app.gio.app_info_get_id(app.info) : nullptr;
    return id && iequals_ascii(id, kOwnDesktopId);
}

AppRef own_app(const Gio& gio) {
    GList* all = gio.app_info_get_all();
    AppRef found(gio);
    for (GList* l = all; l; l = l->next) {
        auto* info = static_cast<GAppInfo*>(l->data);
        const char* id = gio.app_info_get_id(info);
        if (!found.info && id && iequals_ascii(id, kOwnDesktopId))
            found.info = static_cast<GAppInfo*>(gio.object_ref(info));
    }
    g_list_free_full(all, gio.object_unref);
    return found;
}

std::optional<FileType> file_type_of(const Gio& gio, const std::string& ext) {
    std::string name = "file." + ext;
    gboolean uncertain = FALSE;
    gchar* type = gio.content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type) return std::nullopt;
    std::optional<FileType> out;
    // An uncertain guess (several globs, as "ts" for video and Qt translations) still names a type.
    (void)uncertain;
    if (!gio.content_type_is_unknown(type)) {
        gchar* mime = gio.content_type_get_mime_type(type);
        if (mime) {
            out = FileType{mime, static_cast<bool>(gio.content_type_is_a(type, "text/plain"))};
            g_free(mime);
        }
    }
    g_free(type);
    return out;
}

}  // namespace

std::optional<FileType> file_type_of_extension(const std::string& ext) {
    auto g = gio();
    if (!g) return std::nullopt;
    return file_type_of(**g, ext);
}

nlohmann::ordered_json default_apps_status(const std::vector<std::string>& exts) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    auto g = gio();
    for (const auto& ext : exts) {
        nlohmann::ordered_json row;
        row["ext"] = ext;
        // Without GIO no type is known: every extension is reported as unsupported.
        auto type = g ? file_type_of(**g, ext) : std::nullopt;
        if (!type) {
            row["isDefault"] = false;
            row["supported"] = false;
            rows.push_back(std::move(row));
            continue;
        }
        AppRef app = default_for(**g, type->mime);
        row["isDefault"] = is_own(app);
        if (app.info) {
            const char* name = (*g)->app_info_get_display_name(app.info);
            const char* id = (*g)->app_info_get_id(app.info);
            row["handler"] = lossy_utf8(name ? name : id ? id : "");
        }
        row["supported"] = true;
        row["mimeType"] = type->mime;
        row["textual"] = type->textual;
        rows.push_back(std::move(row));
    }
    return rows;
}

nlohmann::ordered_json default_apps_set(const std::vector<std::string>& exts) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    auto g = gio();
    if (!g) {
        for (const auto& ext : exts)
            rows.push_back({{"ext", ext}, {"ok", false}, {"error", g.error().message}});
        return rows;
    }
    const Gio& gio = **g;
    AppRef own = own_app(gio);
    for (const auto& ext : exts) {
        nlohmann::ordered_json row;
        row["ext"] = ext;
        auto failed = [&](std::string error) {
            row["ok"] = false;
            row["error"] = std::move(error);
            rows.push_back(std::move(row));
        };
        if (!own.info) {
            failed(
                "Fennimar+ is not installed as a desktop application (fennimar-plus.desktop was "
                "not found)");
            continue;
        }
        auto type = file_type_of(gio, ext);
        if (!type) {
            failed("Linux has no file type for this extension");
            continue;
        }
        GError* error = nullptr;
        gio.app_info_set_as_default_for_type(own.info, type->mime.c_str(), &error);
        std::string message = error ? lossy_utf8(error->message) : "";
        if (error) g_error_free(error);
        // The outcome is what the system reports afterwards, whatever the call said.
        if (is_own(default_for(gio, type->mime))) {
            row["ok"] = true;
            rows.push_back(std::move(row));
        } else {
            failed(message.empty() ? "the default application did not change" : message);
        }
    }
    return rows;
}

}  // namespace vl::platform
