#pragma once
// Plugin packages as zip archives read from memory: libzip for the members and their data (CRC
// checked), and our own bounded walk of the raw central directory, which libzip does not expose.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

struct zip;
struct zip_file;

namespace vl::store {

// One member as the central directory describes it.
struct ZipMember {
    std::string name;  // UTF-8 when the archive marks it so, else decoded from code page 437
    std::uint8_t host_system = 0;  // of "version made by": 0 MS-DOS, 3 Unix, ...
    std::uint32_t external_attributes = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
    std::uint64_t size = 0;             // declared uncompressed size
    std::uint64_t compressed_size = 0;  // declared
};

// One member's data being decompressed; the CRC is checked when the end is read.
class ZipReader {
  public:
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();
    // Up to `size` bytes; 0 at the end. The error is the reader's text.
    Expected<std::size_t, std::string> read(char* out, std::size_t size);

  private:
    friend class ZipArchive;
    explicit ZipReader(zip_file* file) : file_(file) {}
    zip_file* file_ = nullptr;
};

// An archive over bytes that must outlive it.
class ZipArchive {
  public:
    // The error is the reader's text.
    static Expected<ZipArchive, std::string> open(std::string_view bytes);
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    std::uint64_t member_count() const;
    Expected<ZipMember, std::string> member(std::uint64_t index) const;
    Expected<ZipReader, std::string> open_member(std::uint64_t index) const;
    // Where the central directory starts, as the end records give it.
    std::uint64_t central_directory_offset() const { return central_directory_offset_; }

  private:
    ZipArchive(zip* archive, std::uint64_t cd_offset)
        : archive_(archive), central_directory_offset_(cd_offset) {}
    zip* archive_ = nullptr;
    std::uint64_t central_directory_offset_ = 0;
};

// One header of the raw central directory.
struct CentralHeader {
    std::string_view name;  // the raw bytes
    std::uint64_t local_header_offset = 0;
};

enum class WalkStop { done, too_many, cut_short };

struct CentralWalk {
    WalkStop stop = WalkStop::done;
    std::vector<CentralHeader> headers;
};

// Walks header after header from `offset` while a header signature follows, stopping after
// `max_headers` when one more follows or where a header would reach past the end of `bytes`.
CentralWalk walk_central_directory(std::string_view bytes, std::uint64_t offset,
                                   std::size_t max_headers);

// Whether a whole local header (with its name and extra field) starts at `offset`.
bool has_local_header(std::string_view bytes, std::uint64_t offset);

}  // namespace vl::store
