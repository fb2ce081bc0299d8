/*
 * Picks the vector level as the lower of what the processor offers, detected once, and a
 * process-wide cap that can change at run time.
 */
#include "core/simd_level.hpp"

#include <algorithm>
#include <atomic>

namespace vl::simd {

namespace {

Level detect() {
    __builtin_cpu_init();
    // Every listed feature is required: with avx512f but no avx512vbmi2 the processor falls
    // through to the avx2 test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt"))
        return Level::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return Level::avx2;
    return Level::baseline;
}

// Starts at the highest level, so it limits nothing until set_cap() lowers it.
std::atomic<int> g_cap{static_cast<int>(Level::avx512)};

}  // namespace

Level level() {
    static const Level offered = detect();
    return static_cast<Level>(
        std::min(static_cast<int>(offered), g_cap.load(std::memory_order_relaxed)));
}

void set_cap(Level cap) {
    g_cap.store(static_cast<int>(cap), std::memory_order_relaxed);
}

}  // namespace vl::simd
