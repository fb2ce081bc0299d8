// Finding line breaks in byte ranges: the indexer's chunk walk (counting, checkpoints) and the
// readers' search for the next break.

#include "core/largefile/index.hpp"

#include <bit>

#include "core/largefile/breaks.hpp"

namespace vl::largefile {

namespace {

constexpr std::size_t kGroupBlocks = 1024;  // 64 KiB of masks at a time

// The unit that starts at `u` is a break unit: 0 none, '\n' or '\r'.
inline char unit_at(const unsigned char* d, std::size_t avail, std::size_t u, BreakKind kind) {
    if (kind == BreakKind::bytes)
        return (d[u] == '\n' || d[u] == '\r') ? static_cast<char>(d[u]) : 0;
    if (u + 2 > avail) return 0;
    unsigned char lo = kind == BreakKind::utf16le ? d[u] : d[u + 1];
    unsigned char hi = kind == BreakKind::utf16le ? d[u + 1] : d[u];
    return hi == 0 && (lo == '\n' || lo == '\r') ? static_cast<char>(lo) : 0;
}

// Calls visit(mask_base, lf, cr) for the masks of d[from, to) in groups.
template <class F>
void each_mask_block(const unsigned char* d, std::size_t from, std::size_t to, F&& visit) {
    std::uint64_t lf[kGroupBlocks], cr[kGroupBlocks];
    std::size_t pos = from;
    while (pos < to) {
        std::size_t blocks = std::min<std::size_t>(kGroupBlocks, (to - pos) / 64);
        if (blocks == 0) {
            break_masks_partial(d + pos, to - pos, lf[0], cr[0]);
            if (!visit(pos, lf[0], cr[0])) return;
            return;
        }
        break_masks(d + pos, blocks, lf, cr);
        for (std::size_t b = 0; b < blocks; ++b)
            if (!visit(pos + 64 * b, lf[b], cr[b])) return;
        pos += 64 * blocks;
    }
}

}  // namespace

void index_chunk(std::string_view data, std::size_t from, std::size_t to, std::uint64_t t,
                 const Layout& layout, ChunkWalk& w) {
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t avail = data.size();
    const BreakKind kind = layout.kind;
    const unsigned unit = layout.unit();
    std::size_t skip_until = from;
    // Unit starts lie at even distances from the data start.
    const std::uint64_t parity = (t - layout.data_start) & 1;

    auto on_unit = [&](std::size_t u, char c) {
        ++w.breaks;
        std::size_t e = u + unit;
        w.pending_cr = false;
        if (c == '\r') {
            if (e + unit > avail) {
                w.pending_cr = true;
            } else if (unit_at(d, avail, e, kind) == '\n') {
                e += unit;
            }
        }
        skip_until = e;
        std::uint64_t abs = t + e;
        if (abs > w.end) w.end = abs;
        if (w.breaks % kCheckpointLines == 0 || abs - w.last_checkpoint >= kCheckpointBytes) {
            w.noted.push_back({w.breaks, abs});
            w.last_checkpoint = abs;
        }
    };

    // Break bytes of UTF-16BE lie one past their unit's start, so look one byte further.
    const std::size_t mask_to = std::min(avail, to + (kind == BreakKind::utf16be ? 1 : 0));
    if (kind == BreakKind::bytes) {
        std::uint64_t carry = 0;
        std::uint64_t bits[kBreakGroup];
        std::uint8_t counts[kBreakGroup];
        auto slow = [&](std::size_t base, std::uint64_t v) {
            while (v) {
                std::size_t u = base + static_cast<std::size_t>(std::countr_zero(v));
                v &= v - 1;
                on_unit(u, static_cast<char>(d[u]));
            }
        };
        // No checkpoint can fall before `end`: count without looking at positions.
        auto quiet = [&](std::uint64_t n, std::size_t end) {
            return w.breaks % kCheckpointLines + n < kCheckpointLines &&
                   t + end + 1 - w.last_checkpoint < kCheckpointBytes;
        };
        std::size_t pos = from;
        while (to - pos >= 64) {
            std::size_t blocks = std::min(kBreakGroup, (to - pos) / 64);
            std::uint64_t total = break_bits(d + pos, blocks, carry, bits, counts);
            if (quiet(total, pos + 64 * blocks)) {
                w.breaks += total;
            } else {
                for (std::size_t b = 0; b < blocks; ++b) {
                    if (!counts[b]) continue;
                    if (quiet(counts[b], pos + 64 * (b + 1)))
                        w.breaks += counts[b];
                    else
                        slow(pos + 64 * b, bits[b]);
                }
            }
            pos += 64 * blocks;
        }
        if (pos < to) {
            std::uint64_t lf, cr;
            break_masks_partial(d + pos, to - pos, lf, cr);
            slow(pos, cr | (lf & ~((cr << 1) | carry)));
        }
    } else {
        each_mask_block(
            d, from, mask_to, [&](std::size_t base, std::uint64_t lf, std::uint64_t cr) {
                std::uint64_t cand = lf | cr;
                while (cand) {
                    std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(cand));
                    cand &= cand - 1;
                    std::size_t u = kind == BreakKind::utf16le ? pos : pos - 1;
                    if (kind == BreakKind::utf16be && pos == 0) continue;
                    if (u < skip_until || u >= to || ((u + parity) & 1)) continue;
                    if (char c = unit_at(d, avail, u, kind)) on_unit(u, c);
                }
                return true;
            });
    }
    // A fast-skipped block may hold the last break; settle the state a CR at the very end
    // leaves (a pair straddling the end, or a CR whose next unit lies past the data).
    if (kind == BreakKind::bytes && to > from) {
        std::size_t last = to - 1;
        if (d[last] == '\r') {
            if (last + 1 >= avail)
                w.pending_cr = true;
            else if (d[last + 1] == '\n' && t + to + 1 > w.end)
                w.end = t + to + 1;
        } else {
            w.pending_cr = false;
        }
    }
}

std::size_t find_break(std::string_view data, std::size_t from, BreakKind kind,
                       std::uint64_t base) {
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t found = n;
    each_mask_block(d, from, n, [&](std::size_t b, std::uint64_t lf, std::uint64_t cr) {
        std::uint64_t cand = lf | cr;
        while (cand) {
            std::size_t pos = b + static_cast<std::size_t>(std::countr_zero(cand));
            cand &= cand - 1;
            if (kind == BreakKind::bytes) {
                found = pos;
                return false;
            }
            if (kind == BreakKind::utf16be && pos == 0) continue;
            std::size_t u = kind == BreakKind::utf16le ? pos : pos - 1;
            if (u < from || ((u + base) & 1)) continue;
            if (unit_at(d, n, u, kind)) {
                found = u;
                return false;
            }
        }
        return true;
    });
    return found;
}

bool is_break_unit(std::string_view data, std::size_t u, BreakKind kind, char which) {
    return unit_at(reinterpret_cast<const unsigned char*>(data.data()), data.size(), u, kind) ==
           which;
}

}  // namespace vl::largefile
