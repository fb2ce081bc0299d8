#include "core/tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/ipc.hpp"

namespace vl::tail {

using encoding::Kind;
using encoding::TextEncoding;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::size_t utf8_incomplete(std::string_view bytes) {
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t back = 0;  // continuation bytes at the end
    while (back < n && back < 3 && (at(n - 1 - back) & 0xC0) == 0x80) ++back;
    if (back == n || back == 3) return 0;
    const unsigned char lead = at(n - 1 - back);
    std::size_t expected = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        expected = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        expected = 4;
    const std::size_t have = back + 1;
    return have < expected ? have : 0;
}

std::size_t utf16_incomplete(std::string_view bytes, bool little_endian) {
    const std::size_t n = bytes.size();
    std::size_t held = n % 2;
    if (n < 2) return held;
    const std::size_t unit = n - held - 2;  // the last whole code unit
    const auto high = static_cast<unsigned char>(bytes[little_endian ? unit + 1 : unit]);
    if ((high & 0xFC) == 0xD8) held += 2;
    return held;
}

// Decoders of the converter replace malformed input; a malformed sequence that ends exactly at
// the end shows as the last U+FFFD going away when its bytes are left out. At most four bytes
// make one character in every such encoding.
std::size_t converter_incomplete(std::string_view bytes, TextEncoding enc) {
    const auto full = encoding::decode(bytes, enc).text;
    if (!full.ends_with(kReplacement)) return 0;
    const std::string_view before(full.data(), full.size() - kReplacement.size());
    for (std::size_t k = 1; k <= std::min<std::size_t>(4, bytes.size()); ++k) {
        if (encoding::decode(bytes.substr(0, bytes.size() - k), enc).text == before) return k;
    }
    return 0;
}

std::size_t bom_length(std::string_view bytes, TextEncoding enc) {
    switch (enc.kind()) {
        case Kind::utf8:
            return bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        case Kind::utf16le:
            return bytes.starts_with("\xFF\xFE") ? 2 : 0;
        case Kind::utf16be:
            return bytes.starts_with("\xFE\xFF") ? 2 : 0;
        default:
            return 0;
    }
}

// Only regular files, opened without ever blocking on a FIFO or a device; a folder in the
// wording tail readers expect.
Result<UniqueFd> open_regular_file(const std::string& path) {
    auto fd = file_io::open_regular(path);
    if (!fd && fd.error().code == ErrorCode::isDirectory)
        return fail(ErrorCode::isDirectory, "path is a directory", path);
    return fd;
}

}  // namespace

std::size_t incomplete_tail_len(std::string_view bytes, TextEncoding enc) {
    switch (enc.kind()) {
        case Kind::utf8:
            return utf8_incomplete(bytes);
        case Kind::utf16le:
            return utf16_incomplete(bytes, true);
        case Kind::utf16be:
            return utf16_incomplete(bytes, false);
        case Kind::whatwg:
            return converter_incomplete(bytes, enc);
        case Kind::iso8859_1:
        case Kind::oem:
            return 0;
    }
    return 0;
}

DecodedTail decode_tail(std::string bytes, bool at_file_start, TextEncoding enc) {
    const std::size_t given = bytes.size();
    const std::size_t mark = at_file_start ? bom_length(bytes, enc) : 0;
    const std::size_t held = incomplete_tail_len(std::string_view(bytes).substr(mark), enc);
    bytes.resize(given - held);
    bytes.erase(0, mark);
    auto decoded = encoding::decode(std::move(bytes), enc);
    return {std::move(decoded.text), decoded.lossy, given - held};
}

Result<TailResult> read_tail(const std::string& path, std::uint64_t offset,
                             std::string_view encoding_id, std::optional<std::uint64_t> max_bytes) {
    auto enc = TextEncoding::from_id(encoding_id);
    if (!enc)
        return fail(ErrorCode::unsupportedEncoding,
                    "unsupported encoding: " + std::string(encoding_id), path);
    if (max_bytes && *max_bytes > kMaxMaxBytes)
        return fail(ErrorCode::tooLarge,
                    fmt::format("maxBytes is larger than {} bytes", kMaxMaxBytes), path);
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "path is a directory", path);
    auto fd = open_regular_file(path);
    if (!fd) return fail(fd.error());
    struct ::stat fst {};
    if (::fstat(fd->get(), &fst) != 0) return fail_errno(errno, path);
    const auto size = static_cast<std::uint64_t>(fst.st_size);

    TailResult result;
    result.size = size;
    result.newOffset = offset;
    if (size < offset) {
        result.truncated = true;
        return result;
    }
    const std::uint64_t limit = max_bytes ? std::max(*max_bytes, kMinMaxBytes) : kDefaultMaxBytes;
    const std::uint64_t n = std::min(limit, size - offset);
    std::string bytes;
    int read_error = 0;
    // No zero fill: the buffer is written by pread and cut to what it returned.
    // The size asked for, not the callback's: libstdc++ 12 passes the grown capacity there.
    bytes.resize_and_overwrite(static_cast<std::size_t>(n), [&](char* buf, std::size_t) {
        const auto len = static_cast<std::size_t>(n);
        std::size_t got = 0;
        while (got < len) {
            const ssize_t r =
                ::pread(fd->get(), buf + got, len - got, static_cast<off_t>(offset + got));
            if (r < 0) {
                if (errno == EINTR) continue;
                read_error = errno;
                break;
            }
            if (r == 0) break;  // the file shrank while it was read
            got += static_cast<std::size_t>(r);
        }
        return got;
    });
    if (read_error != 0) return fail_errno(read_error, path);
    auto decoded = decode_tail(std::move(bytes), offset == 0, *enc);
    result.text = std::move(decoded.text);
    result.lossy = decoded.lossy;
    result.newOffset = offset + decoded.consumed;
    return result;
}

std::string frame(const TailResult& result) {
    // An ordinary json object keeps its keys sorted: lossy, newOffset, size, truncated.
    const nlohmann::json head = {{"lossy", result.lossy},
                                 {"newOffset", result.newOffset},
                                 {"size", result.size},
                                 {"truncated", result.truncated}};
    return ipc::byte_frame(head, result.text);
}

}  // namespace vl::tail
