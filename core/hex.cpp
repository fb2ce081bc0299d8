/*
 * Reads bounded slices of a file and searches files for a byte sequence. read_slice and find_bytes
 * both open through open_regular, which also settles the size that offsets are checked against.
 * find_bytes then slides a window over the file and gives each filling to find_in, which picks
 * memchr for one byte, an AVX2 filter where the CPU has it, or memmem. The descriptor is owned by
 * the OpenedFile, so each return path closes it.
 */
#include "core/hex.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/file_io.hpp"

namespace vl::hex {

namespace {

bool equal_at(const std::uint8_t* at, std::span<const std::uint8_t> needle) {
    return std::memcmp(at, needle.data(), needle.size()) == 0;
}

// candidates is the number of possible start positions, not the haystack length, so equal_at stays
// inside the haystack. memchr jumps to the next first byte; when the full comparison fails, the
// loop's ++i resumes one past that hit, so overlapping matches are not skipped.
std::size_t find_scalar(const std::uint8_t* h, std::size_t from, std::size_t candidates,
                        std::span<const std::uint8_t> needle) {
    const std::uint8_t first = needle.front();
    for (std::size_t i = from; i < candidates; ++i) {
        const void* hit = std::memchr(h + i, first, candidates - i);
        if (!hit) return npos;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - h);
        if (equal_at(h + i, needle)) return i;
    }
    return npos;
}

#if defined(__x86_64__)
// Positions whose first and last needle bytes both match, 64 at a time; only those are compared
// in full. Loads never pass the haystack's end: the last byte read is at i + 63 + m - 1 < n.
__attribute__((target("avx2"))) std::size_t find_avx2(const std::uint8_t* h, std::size_t n,
                                                      std::span<const std::uint8_t> needle) {
    // Needs 2 <= m <= n: find_in deals with the other lengths, and a larger m would make
    // candidates wrap. With n = 100 and m = 5 there are 96 candidates: one block of 64 is filtered
    // here and the last 32 go to find_scalar.
    const std::size_t m = needle.size();
    const std::size_t candidates = n - m + 1;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(needle.front()));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(needle.back()));
    const std::uint8_t* middle = needle.data() + 1;
    const std::size_t middle_len = m >= 2 ? m - 2 : 0;
    std::size_t i = 0;
    for (; i + 64 <= candidates; i += 64) {
        const std::uint8_t* a = h + i;
        const std::uint8_t* b = h + i + m - 1;
        const __m256i lo = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), first),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), last));
        const __m256i hi = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32)), first),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32)), last));
        // Bit k of the mask stands for position i + k. The casts to uint32_t matter: movemask
        // returns an int, and widening a negative one would set the upper 32 bits.
        std::uint64_t mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi)))
             << 32);
        // Bits are taken from the lowest up, so the first full match is also the earliest one. The
        // end bytes are known to match, so only the middle is compared; for m = 2 that is zero
        // bytes and the candidate is a match at once.
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (std::memcmp(h + at + 1, middle, middle_len) == 0) return at;
            // Clears the lowest set bit: 0b1100 becomes 0b1000.
            mask &= mask - 1;
        }
    }
    return find_scalar(h, i, candidates, needle);
}

// Guards find_avx2, whose instructions would fault on a CPU without AVX2. The answer is kept after
// the first call.
bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

std::size_t find_in(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
    const std::size_t n = haystack.size(), m = needle.size();
    // An empty needle counts as not found, although memmem would match it at once.
    if (m == 0 || m > n) return npos;
    if (m == 1) {
        const void* hit = std::memchr(haystack.data(), needle.front(), n);
        return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) -
                                              haystack.data())
                   : npos;
    }
#if defined(__x86_64__)
    if (have_avx2()) return find_avx2(haystack.data(), n, needle);
#endif
    const void* hit = ::memmem(haystack.data(), n, needle.data(), m);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - haystack.data())
               : npos;
}

std::string HexSlice::to_json_text() const {
    // Written by hand from a table of the 256 numbers: a 64 KiB slice as a JSON tree costs
    // more than the read itself.
    struct Digits {
        char text[4];
        std::uint8_t len;
    };
    static const auto table = [] {
        std::array<Digits, 256> t{};
        for (unsigned v = 0; v < 256; ++v) {
            auto s = std::to_string(v);
            std::memcpy(t[v].text, s.data(), s.size());
            t[v].len = static_cast<std::uint8_t>(s.size());
        }
        return t;
    }();
    const std::string head = "{\"totalSize\":" + std::to_string(totalSize) +
                             ",\"offset\":" + std::to_string(offset) + ",\"bytes\":[";
    // Reserves the worst case: three digits and a comma for each byte, plus the two closing
    // brackets. The fixed copy of 4 bytes below therefore fits even for the last byte, and the
    // final resize cuts the surplus.
    std::string out(head.size() + bytes.size() * 4 + 2, '\0');
    char* p = out.data();
    std::memcpy(p, head.data(), head.size());
    p += head.size();
    for (std::uint8_t b : bytes) {
        std::memcpy(p, table[b].text, 4);  // the spare bytes are overwritten next
        p += table[b].len;
        *p++ = ',';
    }
    // Steps back over the last comma so that the bracket replaces it: the bytes 7 and 255 give
    // "7,255," and end as "7,255]}". An empty slice has no comma to drop and would lose its "["
    // here.
    if (!bytes.empty()) --p;
    *p++ = ']';
    *p++ = '}';
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

Result<OpenedFile> open_regular(const std::string& path) {
    struct ::stat st {};
    auto fd = file_io::open_regular(path, &st);
    if (!fd) return fail(std::move(fd.error()));
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) {
        // Files such as /proc/cpuinfo say 0 and still hold bytes: only a read finds their end.
        auto block = std::make_unique_for_overwrite<char[]>(kMaxSlice);
        for (;;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kMaxSlice, kMaxMeasured - size));
            // The measuring limit is reached, so the size stays at kMaxMeasured even if the file
            // holds more.
            if (want == 0) break;
            auto got = file_io::read_at(fd->get(), block.get(), want, size, path);
            if (!got) return fail(got.error());
            size += *got;
            // A read shorter than asked is taken as the end. A file that is really empty stops
            // here in the first round with size 0.
            if (*got < want) break;
        }
    }
    return OpenedFile{std::move(*fd), size};
}

Result<HexSlice> read_slice_at(int fd, std::uint64_t size, std::uint64_t offset,
                               std::uint32_t length, const std::string& path) {
    HexSlice slice;
    slice.totalSize = size;
    // Clamping the offset first keeps size - slice.offset from wrapping below. With size 100,
    // offset 90 and length 50, 10 bytes are wanted; an offset of 200 becomes 100 and gives an
    // empty slice without an error.
    slice.offset = std::min(offset, size);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>({length, kMaxSlice, size - slice.offset}));
    slice.bytes.assign(want, 0);
    auto got = file_io::read_at(fd, slice.bytes.data(), want, slice.offset, path);
    if (!got) return fail(got.error());
    slice.bytes.resize(*got);  // the file got shorter since its size was read
    return slice;
}

Result<HexSlice> read_slice(const std::string& path, std::uint64_t offset, std::uint32_t length) {
    auto file = open_regular(path);
    if (!file) return fail(file.error());
    return read_slice_at(file->fd.get(), file->size, offset, length, path);
}

Result<std::optional<std::uint64_t>> find_bytes(const std::string& path,
                                                std::span<const std::uint8_t> needle,
                                                std::uint64_t start_offset,
                                                const FindLimits& limits) {
    using Found = std::optional<std::uint64_t>;
    const std::size_t m = needle.size();
    if (m == 0 || m > kMaxNeedle)
        return fail(VlError::invalid_input("invalid binary search pattern length"));
    auto file = open_regular(path);
    if (!file) return fail(file.error());
    // The order of the two tests matters: the subtraction is unsigned and would wrap for a start
    // past the end.
    if (start_offset >= file->size || file->size - start_offset < m) return Found{};
    // Reads stop at the bound; without one they go on until the end even when the file grew.
    const std::uint64_t end = limits.max_bytes && *limits.max_bytes < UINT64_MAX - start_offset
                                  ? start_offset + *limits.max_bytes
                                  : UINT64_MAX;

    // The window keeps the last m - 1 bytes of the previous read in front of the next one, so a
    // match across two reads is found.
    const std::size_t carry_max = m - 1;
    // held is at most carry_max when a read starts, so a full chunk fits behind it.
    auto window = std::make_unique<std::uint8_t[]>(carry_max + kSearchChunk);
    std::size_t held = 0;
    std::uint64_t window_offset = start_offset;
    std::uint64_t next_read = start_offset;
    for (;;) {
        if (limits.cancel && limits.cancel->load(std::memory_order_relaxed))
            return fail(ErrorCode::cancelled, "search cancelled");
        // Bytes at or past the bound are not read into the window, so a match that crosses it
        // cannot be found.
        if (next_read >= end) return Found{};
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kSearchChunk, end - next_read));
        auto got = file_io::read_at(file->fd.get(), window.get() + held, want, next_read, path);
        if (!got) return fail(got.error());
        if (*got == 0) return Found{};
        next_read += *got;
        held += *got;
        const std::size_t at = find_in({window.get(), held}, needle);
        // window_offset is the file offset of window[0], which turns a position in the window into
        // one in the file.
        if (at != npos) return Found{window_offset + at};
        // For a needle of 4 bytes, a first full read of 524288 from offset 0 keeps 3 bytes and
        // moves window_offset to 524285. The kept part is too short to hold a whole match, so
        // nothing is searched twice in vain. After a short read everything may be kept, and source
        // and target can overlap, hence memmove.
        const std::size_t keep = std::min(held, carry_max);
        std::memmove(window.get(), window.get() + held - keep, keep);
        window_offset += held - keep;
        held = keep;
    }
}

}  // namespace vl::hex
