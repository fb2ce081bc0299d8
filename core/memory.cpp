#include "core/memory.hpp"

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

PagesAhead::PagesAhead(char* data, std::size_t size, std::size_t ahead)
    : data_(data), size_(size), ahead_(ahead) {
    if (size < 2 * ahead) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to spare: the writer faults its pages in itself.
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
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    constexpr std::uintptr_t kStep = 2 << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    const std::uintptr_t end = (base + size_) & ~(kStep - 1);
    std::uintptr_t done = (base + kStep - 1) & ~(kStep - 1);  // whole steps only
    while (!stop_) {
        const std::size_t at = reached_.load();
        // As far ahead as the writer has come, up to `ahead_`: a short body costs no more.
        const std::uintptr_t want = std::min<std::uintptr_t>(end, base + at + std::min(at, ahead_));
        if (done >= want) {
            if (done >= end) return;
            reached_.wait(at);
            continue;
        }
        // Pages the writer reached first are simply skipped by the kernel.
        if (::madvise(reinterpret_cast<void*>(done), kStep, MADV_POPULATE_WRITE) != 0) return;
        done += kStep;
    }
}

}  // namespace vl::memory
