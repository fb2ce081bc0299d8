#pragma once
// Returning freed heap memory to the system, in the native process and in the web process.
// By default glibc raises its mmap threshold to the largest block freed so far and its trim
// threshold to twice that, so after a few replies of a megabyte or two every worker thread's
// arena keeps megabytes of freed memory at its top, which malloc_trim does not shrink for threads'
// arenas. Fixed thresholds stop that; the scheduled trims then return the free blocks left between
// used ones. Header-only: the web extension, a module of its own, uses it too.

#include <glib.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>

namespace vl::app::host {

// Bodies from this size on schedule a trim.
inline constexpr std::size_t kTrimAfterBytes = 256u * 1024;
// A burst of bodies (a session's documents opening) is followed by one trim, not one each.
inline constexpr guint kTrimDelayMs = 500;
// In the web process some copies of a body live until the page's garbage collector runs, so a
// second trim follows later.
inline constexpr guint kLateTrimDelayMs = 10'000;

namespace detail {

struct TrimTimer {
    guint delay_ms;
    std::atomic<bool> pending{false};

    void schedule() {
        if (pending.exchange(true)) return;
        g_timeout_add(
            delay_ms,
            [](gpointer self) -> gboolean {
                static_cast<TrimTimer*>(self)->pending.store(false);
                (void)::malloc_trim(0);  // answers only whether memory was released
                return G_SOURCE_REMOVE;
            },
            this);
    }
};

}  // namespace detail

// Set once at start. Blocks from kTrimAfterBytes on are mapped on their own and unmapped when
// freed, and an arena's top is given back once it passes kArenaTopKept.
inline constexpr int kArenaTopKept = 1024 * 1024;

inline void keep_heap_thresholds_fixed() {
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kTrimAfterBytes));
    (void)::mallopt(M_TRIM_THRESHOLD, kArenaTopKept);
}

// Schedules a malloc_trim on the default main context soon, and another later, after a body of
// `bytes` was handled or is about to be freed; callable from any thread.
inline void trim_heap_soon(std::size_t bytes) {
    static detail::TrimTimer soon{kTrimDelayMs};
    static detail::TrimTimer late{kLateTrimDelayMs};
    if (bytes < kTrimAfterBytes) return;
    soon.schedule();
    late.schedule();
}

}  // namespace vl::app::host
