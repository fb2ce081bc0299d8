/*
 * Finds a file in a compiled-in set by its exact path and inflates it with zlib, and picks a MIME
 * type from a path's extension.
 */
#include "app/host/embedded.hpp"

#include <zlib.h>

namespace vl::app::host {

std::optional<std::string> load(const EmbeddedSet& set, std::string_view path) {
    for (std::size_t i = 0; i < set.count; ++i) {
        const EmbeddedEntry& e = set.entries[i];
        if (path != e.path) continue;
        std::string out(e.size, '\0');
        // Goes in as the buffer's capacity and comes back as the number of bytes written. Data
        // that inflates to fewer than e.size bytes is refused just as corrupt data is.
        uLongf size = e.size;
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, set.blob + e.offset,
                       e.packed_size) != Z_OK ||
            size != e.size)
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::string_view content_type(std::string_view path) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".md", "text/markdown; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    };
    // Matching is case-sensitive and includes the dot, so /app.js.map is JSON while /LOGO.PNG
    // falls through to the generic type. No extension here is a suffix of another, so their order
    // does not matter.
    for (const auto& t : kTypes)
        if (path.ends_with(t.ext)) return t.type;
    return "application/octet-stream";
}

}  // namespace vl::app::host
