/*
 * Reads a zip held in memory along two separate paths. ZipArchive::open gives the bytes to libzip,
 * which then serves member descriptions and data by index, and also searches the end records
 * itself to keep the central directory's offset. That offset is a starting point for
 * walk_central_directory, which parses the headers without libzip, and the local offsets it
 * collects can be tested with has_local_header. The raw parsing shares one rule: fits() or a size
 * check comes before the unchecked le16, le32 and le64 reads.
 */
#include "core/store/zip.hpp"

#include <zip.h>

#include <cstring>
#include <utility>

namespace vl::store {

namespace {

constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kLocalFixed = 30;
constexpr std::size_t kEndFixed = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndFixed = 56;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// Does no bounds check, so the caller must know that both bytes exist. The casts to unsigned char
// keep bytes of 0x80 and above from being sign-extended into the high half.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}
std::uint64_t le64(std::string_view b, std::size_t at) {
    return le32(b, at) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
}

// Whether `size` bytes from `offset` lie inside `bytes`.
bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
    // Subtracts instead of adding offset and size, because the sum of two 64-bit values read from
    // the archive could wrap. With 100 bytes, offset 90 takes size 10 but not 11.
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// The central directory's offset from the end records, searched from the end as a reader does:
// the last end record whose comment ends inside the bytes, and the ZIP64 end record its locator
// points to when there is one.
std::uint64_t find_central_directory(std::string_view bytes) {
    if (bytes.size() < kEndFixed) return 0;
    // The comment length is a 16-bit field, so the record can start at most 65535 + 22 bytes
    // before the end; shorter input is searched from 0.
    const std::size_t lowest =
        bytes.size() - std::min<std::size_t>(bytes.size(), 0xFFFF + kEndFixed);
    for (std::size_t at = bytes.size() - kEndFixed + 1; at-- > lowest;) {
        if (le32(bytes, at) != kEndSignature) continue;
        // A signature can also occur by chance inside a comment or member data; a candidate whose
        // comment would run past the end is skipped and the search goes on towards the front.
        if (!fits(bytes, at + kEndFixed, le16(bytes, at + 20))) continue;
        std::uint64_t offset = le32(bytes, at + 16);
        if (at >= kZip64LocatorSize &&
            le32(bytes, at - kZip64LocatorSize) == kZip64LocatorSignature) {
            const std::uint64_t end64 = le64(bytes, at - kZip64LocatorSize + 8);
            // If the locator's target is out of range or lacks the signature, the 32-bit offset
            // read above stands.
            if (fits(bytes, end64, kZip64EndFixed) && le32(bytes, end64) == kZip64EndSignature)
                offset = le64(bytes, end64 + 48);
        }
        return offset;
    }
    return 0;
}

// The local header offset of a central header, from its ZIP64 extra field when the 32-bit field
// is saturated.
std::uint64_t local_offset(std::string_view header) {
    std::uint64_t offset = le32(header, 42);
    if (offset != 0xFFFFFFFF) return offset;
    const std::size_t name = le16(header, 28);
    // Relies on walk_central_directory having cut the header to its full length, so the name and
    // extra field lie inside it.
    std::string_view extra = header.substr(kCentralFixed + name, le16(header, 30));
    while (extra.size() >= 4) {
        const std::uint16_t id = le16(extra, 0);
        const std::size_t length = le16(extra, 2);
        // A record that claims more than is left ends the search, and the saturated 32-bit value
        // is returned.
        if (length > extra.size() - 4) break;
        if (id == kZip64ExtraId) {
            // Present in this order, each only when its 32-bit field is saturated.
            std::size_t at = 4;
            // With both sizes saturated, at goes 4, 12, 20, so the offset is read only when the
            // record's length is at least 24; with neither, 8 is enough.
            if (le32(header, 24) == 0xFFFFFFFF) at += 8;  // uncompressed size
            if (le32(header, 20) == 0xFFFFFFFF) at += 8;  // compressed size
            if (at + 8 <= 4 + length) return le64(extra, at);
            break;
        }
        extra.remove_prefix(4 + length);
    }
    return offset;
}

// Copies the text before zip_error_fini, which frees the storage it may point into.
std::string error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

}  // namespace

ZipReader::ZipReader(ZipReader&& o) noexcept : file_(std::exchange(o.file_, nullptr)) {}
// Swapping leaves the old handle to the moved-from object, whose destructor closes it.
ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
    std::swap(file_, o.file_);
    return *this;
}
ZipReader::~ZipReader() {
    if (file_) zip_fclose(file_);
}

Expected<std::size_t, std::string> ZipReader::read(char* out, std::size_t size) {
    const zip_int64_t n = zip_fread(file_, out, size);
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file_)));
    return static_cast<std::size_t>(n);
}

Expected<ZipArchive, std::string> ZipArchive::open(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return std::unexpected(error_text(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed open does not take the source over, so it is freed here; after success the
        // archive owns it.
        zip_source_free(source);
        return std::unexpected(error_text(&error));
    }
    zip_error_fini(&error);
    return ZipArchive(archive, find_central_directory(bytes));
}

ZipArchive::ZipArchive(ZipArchive&& o) noexcept
    : archive_(std::exchange(o.archive_, nullptr)),
      central_directory_offset_(o.central_directory_offset_) {}
ZipArchive& ZipArchive::operator=(ZipArchive&& o) noexcept {
    std::swap(archive_, o.archive_);
    central_directory_offset_ = o.central_directory_offset_;
    return *this;
}
ZipArchive::~ZipArchive() {
    // Read-only: closing writes nothing; discard frees without looking for changes.
    if (archive_) zip_discard(archive_);
}

std::uint64_t ZipArchive::member_count() const {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    // libzip answers -1 for a null archive, as after a move; that counts as no members.
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Expected<ZipMember, std::string> ZipArchive::member(std::uint64_t index) const {
    ZipMember m;
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
    if (!name) return std::unexpected(std::string(zip_strerror(archive_)));
    m.name = name;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) != 0)
        return std::unexpected(std::string(zip_strerror(archive_)));
    m.host_system = system;
    m.external_attributes = attributes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0)
        return std::unexpected(std::string(zip_strerror(archive_)));
    m.method = static_cast<std::uint16_t>(st.comp_method);
    // The method counts only when libzip marks the field as filled in.
    m.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    m.size = st.size;
    m.compressed_size = st.comp_size;
    return m;
}

Expected<ZipReader, std::string> ZipArchive::open_member(std::uint64_t index) const {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) return std::unexpected(std::string(zip_strerror(archive_)));
    return ZipReader(file);
}

CentralWalk walk_central_directory(std::string_view bytes, std::uint64_t offset,
                                   std::size_t max_headers) {
    CentralWalk walk;
    while (fits(bytes, offset, 4) && le32(bytes, offset) == kCentralSignature) {
        // Tested only once another signature is seen: with max_headers 2, two headers end as done
        // and a third gives too_many. Headers already collected are kept on either early stop.
        if (walk.headers.size() == max_headers) {
            walk.stop = WalkStop::too_many;
            return walk;
        }
        if (!fits(bytes, offset, kCentralFixed)) {
            walk.stop = WalkStop::cut_short;
            return walk;
        }
        // Sums the fixed part, name, extra field and comment in 64 bits; the largest total is 46 +
        // 3 * 65535.
        const std::uint64_t length = kCentralFixed + std::uint64_t{le16(bytes, offset + 28)} +
                                     le16(bytes, offset + 30) + le16(bytes, offset + 32);
        if (!fits(bytes, offset, length)) {
            walk.stop = WalkStop::cut_short;
            return walk;
        }
        const std::string_view header = bytes.substr(offset, length);
        // The name is a view into bytes, so the result must not outlive them.
        walk.headers.push_back(
            {header.substr(kCentralFixed, le16(header, 28)), local_offset(header)});
        offset += length;
    }
    return walk;
}

bool has_local_header(std::string_view bytes, std::uint64_t offset) {
    if (!fits(bytes, offset, kLocalFixed) || le32(bytes, offset) != kLocalSignature) return false;
    return fits(bytes, offset + kLocalFixed,
                std::uint64_t{le16(bytes, offset + 26)} + le16(bytes, offset + 28));
}

}  // namespace vl::store
