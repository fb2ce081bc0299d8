/*
 * Advises the kernel about the pages behind large buffers and compares a wanted size with the
 * machine's memory; the results of the madvise calls are ignored.
 */
#include "core/memory.hpp"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>

namespace vl::memory {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2 << 20;
    if (size < 4 * kHuge) return;
    // The start is rounded up and the end down, so only whole 2 MiB blocks are named.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void release_pages(void* data, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (size < 16 * page) return;
    // Rounding inwards matters more here: dropping a partly covered page would also zero
    // neighbouring bytes outside the range.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool fits_in_memory(std::uint64_t bytes) {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return true;  // unknown: let the allocator decide
    const std::uint64_t total =
        (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
    return bytes <= total;
}

}  // namespace vl::memory
