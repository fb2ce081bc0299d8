#pragma once
// LF and CR positions of byte text as bit masks, one 64-bit mask pair per 64 bytes.

#include <cstddef>
#include <cstdint>

namespace vl::largefile {

// Bit i of lf[b] / cr[b] is set when byte 64 * b + i is an LF / a CR.
void break_masks(const unsigned char* p, std::size_t blocks, std::uint64_t* lf, std::uint64_t* cr);
inline constexpr std::size_t kBreakGroup = 1024;  // blocks per call at most
// Bit i of bits[b] is set when a break starts at byte 64 * b + i: every CR, and every LF that
// does not follow a CR (`carry` holds whether the byte before p was a CR). counts[b] is the
// number of bits; the total is returned.
std::uint64_t break_bits(const unsigned char* p, std::size_t blocks, std::uint64_t& carry,
                         std::uint64_t* bits, std::uint8_t* counts);
// The same for the last n < 64 bytes.
void break_masks_partial(const unsigned char* p, std::size_t n, std::uint64_t& lf,
                         std::uint64_t& cr);

}  // namespace vl::largefile
