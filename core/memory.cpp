#include "core/memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace vl::memory {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2 << 20;
    if (size < 4 * kHuge) return;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void release_pages(void* data, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (size < 16 * page) return;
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

PagesAhead::PagesAhead(int fd, std::size_t size, std::size_t ahead)
    : fd_(fd), size_(size), ahead_(ahead) {
    if (size < 2 * ahead) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to spare: the writer allocates its pages itself.
    }
}

PagesAhead::~PagesAhead() {
    stop_ = true;
    reached_.fetch_add(1);
    reached_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void PagesAhead::reached(std::size_t offset) {
    reached_.store(offset);
    reached_.notify_one();
}

void PagesAhead::run() {
    constexpr std::size_t kStep = 2 << 20;
    std::size_t done = 0;
    while (!stop_) {
        const std::size_t at = reached_.load();
        // As far ahead as the writer has come, up to `ahead_`: a short body costs no more.
        const std::size_t want = std::min(size_, at + std::min(at, ahead_));
        if (done >= want) {
            if (done >= size_) return;
            reached_.wait(at);
            continue;
        }
        // Pages the writer reached first are kept as they are. Allocating leaves the file's
        // size alone: it was set when the file was made.
        const std::size_t len = std::min(kStep, size_ - done);
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(done),
                        static_cast<off_t>(len)) != 0)
            return;
        done += len;
    }
}

}  // namespace vl::memory
