#include "app/host/heap_trim.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace heap_trim_test {
namespace {

// Resident anonymous memory of this process, in KiB.
long anonymous_kib() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0) kib = std::strtol(line + 8, nullptr, 10);
    std::fclose(f);
    return kib;
}

// A worker thread that makes and frees many small blocks, as a command's reply does.
void churn_on_a_worker(std::size_t total) {
    std::thread worker([total] {
        std::vector<char*> blocks;
        for (std::size_t made = 0; made < total; made += 4096) {
            auto* block = static_cast<char*>(std::malloc(4000));
            std::memset(block, 1, 4000);
            asm volatile("" : : "r"(block) : "memory");
            blocks.push_back(block);
        }
        for (char* block : blocks) std::free(block);
    });
    worker.join();
}

// A reply of a few megabytes freed once used to raise glibc's thresholds, after which every
// worker thread's arena kept what it had freed.
TEST(HeapThresholds, AWorkerThreadGivesBackWhatItFreedAfterALargeBlockWasFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "the address sanitizer's allocator stands in for glibc's, whose thresholds this checks";
#endif
    vl::app::host::keep_heap_thresholds_fixed();
    void* large = std::malloc(4u << 20);
    std::memset(large, 1, 4u << 20);
    asm volatile("" : : "r"(large) : "memory");  // the block must really be made and freed
    std::free(large);

    const long before = anonymous_kib();
    ASSERT_GT(before, 0);
    churn_on_a_worker(6u << 20);
    const long kept = anonymous_kib() - before;
    EXPECT_LT(kept, 3 * 1024) << "KiB kept after the worker freed 6 MiB";
}

}  // namespace
}  // namespace heap_trim_test
