#pragma once
// Files compressed into the executable at build time (the front end and the host script).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl::app::host {

struct EmbeddedEntry {
    const char* path;  // URL path, "/index.html", "/assets/..."
    std::size_t offset;
    std::size_t packed_size;
    std::size_t size;
    std::uint32_t crc;
};

struct EmbeddedSet {
    const unsigned char* blob;
    const EmbeddedEntry* entries;
    std::size_t count;
};

extern const EmbeddedSet web_assets;
extern const EmbeddedSet host_resources;

// The decompressed file, or none when the set has no such path.
std::optional<std::string> load(const EmbeddedSet& set, std::string_view path);

std::string_view content_type(std::string_view path);

}  // namespace vl::app::host
