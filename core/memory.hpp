#pragma once
// Memory hints for the large buffers of whole-file reads and conversions.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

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

// Gives a memory file its pages on a thread of its own, a stretch ahead of a writer that fills
// it from the front (a child process writing its output into it): the writer's writes then only
// copy, and a page is zeroed only where a write covers part of it. The pages are not mapped into
// this process, so giving them back later costs no page-table work. It runs at most as far ahead as
// the writer has come, so a short fill costs little. Small files are left alone.
class PagesAhead {
  public:
    PagesAhead(int fd, std::size_t size, std::size_t ahead);
    ~PagesAhead();
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

    // The writer has filled the buffer up to `offset`.
    void reached(std::size_t offset);

  private:
    void run();

    int fd_;
    std::size_t size_;
    std::size_t ahead_;
    std::atomic<std::size_t> reached_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vl::memory
