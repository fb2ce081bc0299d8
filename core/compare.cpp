/*
 * Turns two lists of line ids into an ordered list of hunks, from packed bytes to packed bytes.
 * The ids are first squeezed into a small range, because the differ indexes an array by id. The
 * differ then works off an explicit stack of regions instead of recursing: each is trimmed, then
 * split at anchor lines or at a middle snake, or written down as a hunk. One step counter runs
 * through all regions and serves both the budget and the cancel checks. An exceeded budget still
 * gives a valid but coarser result marked approximate, while cancellation gives an error and no
 * hunks.
 */
#include "core/compare.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/json_read.hpp"

namespace vl::compare {

namespace {

// Means no line, no predecessor or no count yet. As the largest value it loses to a real count in
// a search for the minimum and lies above kMaxAnchorCount, so a search that found nothing fails
// that limit too.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kCheckEvery = 65'536;
constexpr std::uint32_t kMaxAnchorCount = 64;
constexpr std::size_t kInsertionSortLimit = 20;
constexpr std::size_t kRenumberCapacity = 1'048'576;
// A Myers vector entry whose furthest point would lie outside the region.
constexpr std::int64_t kUnreachable = -1;

VlError malformed() {
    return VlError::invalid_input("malformed comparison request");
}
VlError cancelled() {
    return VlError(ErrorCode::cancelled, "comparison cancelled");
}

// Builds the value byte by byte, so the result depends neither on the machine's byte order nor on
// the alignment of p. The bytes are unsigned and widened before the shift, which keeps a high byte
// from being sign-extended.
std::uint32_t load_u32(const char* p) {
    unsigned char b[4];
    std::memcpy(b, p, 4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void store_u32(char* p, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::memcpy(p, b, 4);
}

// Small ids index the per-id arrays directly; large or sparse ones are renumbered in order of
// first appearance so that the arrays stay near the number of lines. Returns the id space.
std::size_t densify(std::vector<std::uint32_t>& left, std::vector<std::uint32_t>& right) {
    if (left.empty() && right.empty()) return 0;
    std::uint32_t max = 0;
    for (auto id : left) max = std::max(max, id);
    for (auto id : right) max = std::max(max, id);
    // Two lines in all give a limit of 1032: ids 5 and 7 stay and need 8 slots, while an id of
    // 5000 causes renumbering.
    const std::uint64_t limit = 4 * (std::uint64_t(left.size()) + right.size()) + 1024;
    if (max < limit) return std::size_t(max) + 1;
    std::unordered_map<std::uint32_t, std::uint32_t> numbers;
    numbers.reserve(std::min(left.size(), kRenumberCapacity));
    // Both sides share one map, so ids that were equal across the sides stay equal. Left 9000 7
    // 9000 and right 7 8000 become 0 1 0 and 1 2, with an id space of 3.
    auto renumber = [&numbers](std::vector<std::uint32_t>& side) {
        for (auto& id : side) {
            const auto next = static_cast<std::uint32_t>(numbers.size());
            // An id already in the map keeps its first number; the proposed one is used just for a
            // new id.
            id = numbers.try_emplace(id, next).first->second;
        }
    };
    renumber(left);
    renumber(right);
    return numbers.size();
}

bool before(const Hunk& x, const Hunk& y) {
    return x.left_start != y.left_start ? x.left_start < y.left_start
                                        : x.right_start < y.right_start;
}

}  // namespace

void sort_and_merge(std::vector<Hunk>& hunks) {
    // Short lists are sorted in place by insertion. The strict comparison never moves a hunk past
    // one with the same starts, so this branch is as stable as the other.
    if (hunks.size() <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < hunks.size(); ++i) {
            Hunk h = hunks[i];
            std::size_t j = i;
            for (; j > 0 && before(h, hunks[j - 1]); --j) hunks[j] = hunks[j - 1];
            hunks[j] = h;
        }
    } else {
        std::stable_sort(hunks.begin(), hunks.end(), before);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        // Both sides must touch. Left 0..1, right 0..0 followed by left 1..2, right 0..3 becomes
        // left 0..2, right 0..3; a gap on either side means matched lines lie between and the
        // hunks stay apart. The kept hunks are packed at the front, where out never passes i.
        if (out > 0 && hunks[out - 1].left_end == hunks[i].left_start &&
            hunks[out - 1].right_end == hunks[i].right_start) {
            hunks[out - 1].left_end = hunks[i].left_end;
            hunks[out - 1].right_end = hunks[i].right_end;
        } else {
            hunks[out++] = hunks[i];
        }
    }
    hunks.resize(out);
}

namespace {

// Half-open ranges still to be compared, so a == b means no left line. myers_only is set on both
// parts of a middle-snake split, and their own parts inherit it, so the anchor step is not tried
// there again.
struct Region {
    std::uint32_t a, b, c, d;  // left a..b, right c..d
    bool myers_only;
};

// A run of equal lines, from its start to just past its end on each side, in whole-file positions.
// It may be empty, in which case it is just a point at which to split.
struct Snake {
    std::uint32_t start_left, start_right, end_left, end_right;
};

enum class Anchoring { none, split, no_anchor, cancelled };

class Differ {
  public:
    Differ(std::vector<std::uint32_t> left, std::vector<std::uint32_t> right, std::size_t id_space,
           std::uint64_t budget, const std::atomic<bool>& cancel)
        : left_(std::move(left)),
          right_(std::move(right)),
          ids_(id_space),
          next_(right_.size(), kNone),
          budget_(budget),
          cancel_(cancel) {
        stack_.push_back(Region{0, static_cast<std::uint32_t>(left_.size()), 0,
                                static_cast<std::uint32_t>(right_.size()), false});
    }

    Result<Outcome> run() {
        while (!stack_.empty()) {
            Region r = stack_.back();
            stack_.pop_back();
            if (!handle(r)) return fail(cancelled());
        }
        // Hunks arrive out of order, because the anchor step records one-sided gaps at once while
        // the two-sided gaps around them wait on the stack.
        sort_and_merge(hunks_);
        return Outcome{std::move(hunks_), approximate_, steps_};
    }

  private:
    // Per-id counters for one anchor step. A slot counts as empty unless its mark equals the
    // current generation, which spares clearing the whole array for each region.
    struct IdSlot {
        std::uint32_t mark;
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t first;  // first unclaimed right occurrence
    };

    // Adds steps; false once the cancel flag is seen at a check.
    bool tick(std::uint64_t n) {
        steps_ += n;
        if (steps_ < next_check_) return true;
        // The flag is read about once per 65,536 steps, so a small comparison may finish without
        // looking at it here. Relaxed order is enough, since the flag announces no other data.
        next_check_ = steps_ + kCheckEvery;
        return !cancel_.load(std::memory_order_relaxed);
    }

    void record(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        hunks_.push_back(Hunk{a, b, c, d});
    }

    void give_up(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        approximate_ = true;
        record(a, b, c, d);
    }

    std::uint32_t next_generation() {
        // Slots start with mark 0, so 0 must never be a live generation. When the counter wraps,
        // the marks are wiped and counting restarts at 1, or old marks could pass for current
        // ones.
        if (++generation_ == 0) {
            for (auto& slot : ids_) slot.mark = 0;
            generation_ = 1;
        }
        return generation_;
    }

    // Settles one region or replaces it by smaller ones on the stack; false means cancelled.
    // Trimming and the one-sided cases come before the budget test, so they stay exact even when
    // the budget is spent. With a budget of 0, left 1 2 3 against right 1 4 3 still trims to the
    // middle line before giving up.
    bool handle(Region r) {
        auto [a, b, c, d, myers_only] = r;
        while (a < b && c < d && left_[a] == right_[c]) ++a, ++c;
        while (a < b && c < d && left_[b - 1] == right_[d - 1]) --b, --d;
        if (!tick(1)) return false;
        if (a == b && c == d) return true;
        if (a == b || c == d) {
            record(a, b, c, d);
            return true;
        }
        if (steps_ > budget_) {
            give_up(a, b, c, d);
            return true;
        }
        if (!myers_only) {
            switch (anchor(a, b, c, d)) {
                case Anchoring::cancelled:
                    return false;
                // With no id in common the whole region is one replacement. That is an exact
                // answer, so the approximate flag stays as it is.
                case Anchoring::none:
                    record(a, b, c, d);
                    return true;
                case Anchoring::split:
                    return true;
                case Anchoring::no_anchor:
                    break;
            }
        }
        Snake snake;
        switch (middle_snake(a, b, c, d, snake)) {
            case SnakeSearch::cancelled:
                return false;
            case SnakeSearch::gave_up:
                give_up(a, b, c, d);
                return true;
            case SnakeSearch::found:
                break;
        }
        // The lines of the snake match and go into neither part. The rear part is pushed first so
        // that the front part is popped first.
        stack_.push_back(Region{snake.end_left, b, snake.end_right, d, true});
        stack_.push_back(Region{a, snake.start_left, c, snake.start_right, true});
        return true;
    }

    // Looks for the ids that occur equally often on both sides, at the lowest such count, and
    // pairs their occurrences in order. The longest run of pairs that rises on both sides becomes
    // the anchors, and the gaps between them become new regions or hunks. Each anchor takes a line
    // out of both sides, so a split always leaves less to compare.
    Anchoring anchor(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        const std::uint32_t gen = next_generation();
        for (std::uint32_t i = a; i < b; ++i) {
            IdSlot& s = ids_[left_[i]];
            if (s.mark != gen) s = IdSlot{gen, 0, 0, kNone};
            ++s.left;
        }
        bool common = false;
        // Going backwards and linking each line in front of the list leaves s.first at the
        // earliest occurrence, with next_ leading on in ascending order. Ids without a current
        // mark do not occur on the left and are skipped.
        for (std::uint32_t j = d; j-- > c;) {
            IdSlot& s = ids_[right_[j]];
            if (s.mark != gen) continue;
            ++s.right;
            next_[j] = s.first;
            s.first = j;
            common = true;
        }
        if (!tick(std::uint64_t(b - a) + (d - c))) return Anchoring::cancelled;
        if (!common) return Anchoring::none;

        std::uint32_t k = kNone;
        for (std::uint32_t i = a; i < b; ++i) {
            const IdSlot& s = ids_[left_[i]];
            // The id comes from the left, so its count is at least 1 and equal counts imply that
            // it is on the right too. Nothing can beat 1, hence the early exit.
            if (s.left == s.right && s.left < k) {
                k = s.left;
                if (k == 1) break;
            }
        }
        // Also taken when no id has equal counts, as k is then still kNone. Myers' search handles
        // the region instead.
        if (k > kMaxAnchorCount) return Anchoring::no_anchor;

        pair_left_.clear();
        pair_right_.clear();
        for (std::uint32_t i = a; i < b; ++i) {
            IdSlot& s = ids_[left_[i]];
            if (s.left != k || s.right != k) continue;
            // The list holds exactly k right lines and is read k times, so it cannot run out. The
            // first left occurrence gets the first right one, the second gets the second, and so
            // on.
            const std::uint32_t j = s.first;
            s.first = next_[j];
            pair_left_.push_back(i);
            pair_right_.push_back(j);
        }
        if (!tick(std::uint64_t(b - a) + pair_left_.size())) return Anchoring::cancelled;

        longest_chain();
        // Gaps from the last to the first, so that the first is handled first.
        std::uint32_t end_left = b;
        std::uint32_t end_right = d;
        // There is one more gap than there are anchors. For left 0..5, right 0..6 and an anchor at
        // left 2, right 3, the gaps are 3..5 with 4..6, then 0..2 with 0..3. A gap that is empty
        // on both sides leaves no trace.
        for (std::size_t n = chain_.size() + 1; n-- > 0;) {
            std::uint32_t start_left = a;
            std::uint32_t start_right = c;
            if (n > 0) {
                start_left = pair_left_[chain_[n - 1]] + 1;
                start_right = pair_right_[chain_[n - 1]] + 1;
            }
            const bool has_left = start_left < end_left;
            const bool has_right = start_right < end_right;
            if (has_left && has_right)
                stack_.push_back(Region{start_left, end_left, start_right, end_right, false});
            else if (has_left || has_right)
                record(start_left, end_left, start_right, end_right);
            if (n > 0) {
                end_left = pair_left_[chain_[n - 1]];
                end_right = pair_right_[chain_[n - 1]];
            }
        }
        return Anchoring::split;
    }

    // Patience sorting over the pairs' right lines; chain_ holds pair indexes in order.
    void longest_chain() {
        const std::size_t count = pair_right_.size();
        tops_.clear();
        predecessor_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t value = pair_right_[i];
            // tops_[n] is the pair with the smallest right line that ends a chain of n + 1 pairs.
            // These right lines rise from pile to pile, which the binary search relies on.
            auto pile = std::partition_point(tops_.begin(), tops_.end(), [&](std::uint32_t top) {
                return pair_right_[top] < value;
            });
            predecessor_[i] = pile == tops_.begin() ? kNone : *(pile - 1);
            if (pile == tops_.end())
                tops_.push_back(static_cast<std::uint32_t>(i));
            else
                *pile = static_cast<std::uint32_t>(i);
        }
        chain_.resize(tops_.size());
        // Only the end of the longest chain is known, so the chain is filled from the back through
        // the predecessors.
        std::uint32_t at = tops_.empty() ? kNone : tops_.back();
        for (std::size_t n = tops_.size(); n-- > 0;) {
            chain_[n] = at;
            at = predecessor_[at];
        }
    }

    enum class SnakeSearch { found, gave_up, cancelled };

    // The start of the furthest path on diagonal k after d edits, from the neighbouring
    // diagonals of round d - 1; moves that would leave the n × m region do not count.
    static std::int64_t furthest(const std::int64_t* v, std::int64_t k, std::int64_t d,
                                 std::int64_t n, std::int64_t m) {
        if (d == 0) return 0;
        std::int64_t best = kUnreachable;
        // v[k] holds the left lines consumed on diagonal k, and the right lines are that minus k.
        // The tests on k keep the outermost diagonals from reading a neighbour that round d - 1
        // did not write and that may be left from another region.
        if (k < d) {
            const std::int64_t down = v[k + 1];
            if (down != kUnreachable && down - k <= m) best = down;
        }
        if (k > -d) {
            const std::int64_t prev = v[k - 1];
            // The unreachable test must come first, because -1 + 1 would pass for a real position
            // 0. On a tie the step that consumes a right line is kept.
            if (prev != kUnreachable && prev + 1 <= n && prev + 1 > best) best = prev + 1;
        }
        return best;
    }

    // Searches from both ends at once, one more edit per round, until the two paths overlap; the
    // run being followed at that moment is the split. Memory stays linear in the region size,
    // since just the furthest point per diagonal is kept. Taken alone, left 1 2 against right 2 3
    // meets in round 1 and yields the run at left 1..2, right 0..1.
    SnakeSearch middle_snake(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             Snake& out) {
        const std::int64_t n = b - a;
        const std::int64_t m = d - c;
        const std::int64_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        const std::int64_t d_max = (n + m + 1) / 2;
        // Diagonals run from -d_max to d_max, plus one spare on each side. With 3 left and 2 right
        // lines d_max is 3, which makes 9 entries with diagonal 0 at index 4. The buffers only
        // grow and are not cleared in between.
        const std::size_t size = std::size_t(2 * d_max + 3);
        if (forward_.size() < size) {
            forward_.resize(size);
            backward_.resize(size);
        }
        std::int64_t* fwd = forward_.data() + d_max + 1;
        std::int64_t* bwd = backward_.data() + d_max + 1;
        fwd[1] = 0;
        bwd[1] = 0;
        const std::uint32_t* lf = left_.data() + a;
        const std::uint32_t* rf = right_.data() + c;
        // The backward search counts from the end of the region, so it indexes these with negative
        // offsets.
        const std::uint32_t* lb = left_.data() + b - 1;
        const std::uint32_t* rb = right_.data() + d - 1;

        for (std::int64_t D = 0; D <= d_max; ++D) {
            if (steps_ > budget_) return SnakeSearch::gave_up;
            for (std::int64_t k = -D; k <= D; k += 2) {
                const std::int64_t x0 = furthest(fwd, k, D, n, m);
                if (x0 == kUnreachable) {
                    fwd[k] = kUnreachable;
                    // A dead diagonal costs a step too, so budget and cancellation still advance
                    // where no path remains.
                    if (!tick(1)) return SnakeSearch::cancelled;
                    continue;
                }
                std::int64_t x = x0;
                std::int64_t y = x0 - k;
                while (x < n && y < m && lf[x] == rf[y]) ++x, ++y;
                if (!tick(std::uint64_t(x - x0 + 1))) return SnakeSearch::cancelled;
                fwd[k] = x;
                const std::int64_t reverse = delta - k;
                // The edit count is odd exactly when the size difference is. An odd one is found
                // here, against the backward points of the previous round, hence the strict
                // bounds; an even one is found below against this round's forward points.
                if (odd && reverse > -D && reverse < D) {
                    const std::int64_t back = bwd[reverse];
                    // Forward diagonal k is backward diagonal delta - k. The paths overlap once
                    // the left lines consumed from both ends add up to n.
                    if (back != kUnreachable && x + back >= n) {
                        out = Snake{a + std::uint32_t(x0), c + std::uint32_t(x0 - k),
                                    a + std::uint32_t(x), c + std::uint32_t(y)};
                        return SnakeSearch::found;
                    }
                }
            }
            for (std::int64_t k = -D; k <= D; k += 2) {
                const std::int64_t x0 = furthest(bwd, k, D, n, m);
                if (x0 == kUnreachable) {
                    bwd[k] = kUnreachable;
                    if (!tick(1)) return SnakeSearch::cancelled;
                    continue;
                }
                std::int64_t x = x0;
                std::int64_t y = x0 - k;
                while (x < n && y < m && lb[-x] == rb[-y]) ++x, ++y;
                if (!tick(std::uint64_t(x - x0 + 1))) return SnakeSearch::cancelled;
                bwd[k] = x;
                const std::int64_t reverse = delta - k;
                if (!odd && reverse >= -D && reverse <= D) {
                    const std::int64_t ahead = fwd[reverse];
                    if (ahead != kUnreachable && x + ahead >= n) {
                        // Backward counts are turned into positions by subtracting from the ends,
                        // so the furthest point becomes the start of the run.
                        out = Snake{b - std::uint32_t(x), d - std::uint32_t(y),
                                    b - std::uint32_t(x0), d - std::uint32_t(x0 - k)};
                        return SnakeSearch::found;
                    }
                }
            }
        }
        return SnakeSearch::gave_up;
    }

    std::vector<std::uint32_t> left_;
    std::vector<std::uint32_t> right_;
    // Indexed directly by line id, so each id must be below the id space passed to the
    // constructor.
    std::vector<IdSlot> ids_;
    std::vector<std::uint32_t> next_;  // per right line: the next right occurrence of its id
    std::vector<Region> stack_;
    std::vector<Hunk> hunks_;
    std::uint64_t steps_ = 0;
    std::uint64_t next_check_ = kCheckEvery;
    const std::uint64_t budget_;
    const std::atomic<bool>& cancel_;
    bool approximate_ = false;
    std::uint32_t generation_ = 0;
    std::vector<std::int64_t> forward_;
    std::vector<std::int64_t> backward_;
    // Scratch of the anchor step, reused between regions.
    std::vector<std::uint32_t> pair_left_;
    std::vector<std::uint32_t> pair_right_;
    std::vector<std::uint32_t> tops_;
    std::vector<std::uint32_t> predecessor_;
    std::vector<std::uint32_t> chain_;
};

}  // namespace

Result<Request> decode_request(std::string_view bytes) {
    if (bytes.size() < 8) return fail(malformed());
    const std::uint64_t n = load_u32(bytes.data());
    const std::uint64_t m = load_u32(bytes.data() + 4);
    // 64-bit arithmetic: a hostile header can neither wrap the length nor get anything
    // allocated before the length is known to match.
    if (bytes.size() != 8 + 4 * n + 4 * m) return fail(malformed());
    Request request;
    request.left.resize(n);
    request.right.resize(m);
    const char* p = bytes.data() + 8;
    for (auto& id : request.left) id = load_u32(p), p += 4;
    for (auto& id : request.right) id = load_u32(p), p += 4;
    return request;
}

Result<DiffMeta> read_meta(const nlohmann::json& meta) {
    if (auto s = json_read::expect_object(meta); !s) return fail(s.error());
    DiffMeta out;
    if (auto s = json_read::req_string(meta, "id", out.id); !s) return fail(s.error());
    std::optional<std::uint64_t> budget;
    if (auto s = json_read::opt_u64(meta, "budget", budget); !s) return fail(s.error());
    // Tests presence, not value: an explicit 0 replaces the default.
    if (budget) out.budget = *budget;
    return out;
}

Result<Outcome> diff(std::vector<std::uint32_t> left, std::vector<std::uint32_t> right,
                     std::uint64_t budget, const std::atomic<bool>& cancel) {
    // The differ first reads the flag after thousands of steps, so one set beforehand is caught
    // here, before any work.
    if (cancel.load(std::memory_order_relaxed)) return fail(cancelled());
    // Rewrites both lists in place, so it must run before they are moved into the differ.
    const std::size_t id_space = densify(left, right);
    Differ differ(std::move(left), std::move(right), id_space, budget, cancel);
    return differ.run();
}

std::string encode_outcome(const Outcome& outcome) {
    // The size is fixed up front: no hunks give 4 bytes, two hunks give 36.
    std::string out(4 + 16 * outcome.hunks.size(), '\0');
    char* p = out.data();
    store_u32(p, outcome.approximate ? 1 : 0);
    p += 4;
    for (const Hunk& h : outcome.hunks) {
        store_u32(p, h.left_start);
        store_u32(p + 4, h.left_end);
        store_u32(p + 8, h.right_start);
        store_u32(p + 12, h.right_end);
        p += 16;
    }
    return out;
}

}  // namespace vl::compare
