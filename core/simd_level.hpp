#pragma once
// Which vector instructions the scanners and decoders use: the best the processor offers, chosen
// once, and capped on request so tests run every path on one machine.

namespace vl::simd {

enum class Level : int { baseline = 0, avx2 = 1, avx512 = 2 };

Level level();
// Never raises the level above what the processor offers.
void set_cap(Level cap);

}  // namespace vl::simd
