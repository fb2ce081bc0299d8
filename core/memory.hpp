#pragma once
// Memory hints for the large buffers of whole-file reads and conversions.

#include <cstddef>
#include <cstdint>

namespace vl::memory {

// Asks for huge pages behind a large buffer (transparent huge pages in "madvise" mode): a
// fraction of the page faults when a big file is read or converted into fresh memory.
// Small buffers and systems without the feature are left alone.
void prefer_huge_pages(void* data, std::size_t size);

// Gives the whole pages inside a large buffer's range back to the system: a buffer that is being
// consumed from the front stops counting against memory while its output grows. The range reads
// as zeros afterwards. Small ranges are left alone.
void release_pages(void* data, std::size_t size);

// Whether a buffer of `bytes` could be held at all (physical memory plus swap). Whole-file
// reads check it first, so a huge sparse file is refused as too large instead of failing
// inside the allocator.
bool fits_in_memory(std::uint64_t bytes);

}  // namespace vl::memory
