/*
 * Reduces parsed log entries to counts, time buckets, latency figures and a list of the slowest
 * requests, then writes them as one JSON report. For an entry, Aggregator::prepare hashes the keys
 * and prefetches table cells, and add updates the tables with those hashes; merge folds one
 * aggregator into another, and report comes last because it consumes the object. The tables start
 * exact and give up detail at fixed limits: TopCounter drops low-count keys, Distinct falls back
 * to an estimate, Latency to a histogram and Timeline to wider buckets.
 */
#include "core/loganalyze/aggregate.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "core/loganalyze/normalize.hpp"

namespace vl::loganalyze::aggregate {

namespace {

// Drawn once, on first use, then fixed for the life of the process. Slots store their hashes, and
// rebuild and merge reuse them without hashing the key again, so a seed that changed would make
// equal keys look different.
std::size_t process_seed() {
    static const std::size_t seed = [] {
        std::random_device rd;
        return (static_cast<std::size_t>(rd()) << 32) ^ rd();
    }();
    return seed;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The slow request that `a` would be kept over `b`: a longer duration, or the same with a
// smaller line.
bool stronger(const Slow& a, const Slow& b) {
    // Used as a heap comparator this puts the weakest request at the front, ready to be evicted;
    // used with std::sort it puts the slowest request first.
    return a.duration_us != b.duration_us ? a.duration_us > b.duration_us : a.line < b.line;
}

// Entry fields are views; a kept request stays in the heap after its entry is done, so it needs
// its own copy of the text.
std::optional<std::string> own(const std::optional<std::string_view>& v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

}  // namespace

std::size_t KeyHash::operator()(std::string_view s) const noexcept {
    return std::_Hash_bytes(s.data(), s.size(), process_seed());
}

namespace {

// Count descending, then key bytes ascending.
bool before(std::uint64_t count_a, std::string_view key_a, std::uint64_t count_b,
            std::string_view key_b) {
    // Two different keys never tie, so pruning and top lists come out the same whatever order the
    // slots are in.
    if (count_a != count_b) return count_a > count_b;
    return key_a < key_b;
}

// FNV hashes of similar texts differ little in their low bits: spread them for probing.
std::size_t spread(std::uint64_t h) {
    // The multiplication carries low-bit differences upwards; the shift brings the upper half down
    // to where the callers' masks look.
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> 32);
}

// A power-of-two table at most three quarters full with `items` entries.
std::size_t slots_for(std::size_t items) {
    // 11 items give 11 + 3 + 1 = 15, so 16 slots; 12 give 17, so 32. A slot is always left free,
    // which is what ends a probe for an absent key.
    return std::bit_ceil(std::max<std::size_t>(items + items / 3 + 1, 16));
}

}  // namespace

// Short keys lie in the slot itself; for long ones the slot holds an index into long_keys_. The
// view points into this table and must not be used after the table is rebuilt.
std::string_view TopCounter::key_of(const Slot& s) const {
    if (s.length != kLong) return {s.inline_key, s.length};
    std::uint32_t at;
    std::memcpy(&at, s.inline_key, sizeof at);
    return long_keys_[at];
}

// Before the first key there are no slots, and the mask would wrap around to all ones.
void TopCounter::prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
}

// Counts first and prunes afterwards, so a new key that takes the table over its cap competes with
// the others and may be dropped at once.
void TopCounter::add(std::string_view key, std::size_t hash, std::uint64_t line) {
    count(key, hash, 1, line);
    if (size_ > cap_) prune();
}

// Linear probing from the hash's home slot. A count of zero marks a free slot, so callers must
// pass a count above zero.
void TopCounter::count(std::string_view key, std::size_t hash, std::uint64_t count,
                       std::uint64_t line) {
    // Growing comes before probing because a rebuild moves the slots. The first key also passes
    // here, which creates the initial 16 slots.
    if (slots_.size() < slots_for(size_ + 1)) rebuild(slots_for(size_ + 1), occupied());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.count == 0) {
            s.hash = hash;
            s.count = count;
            s.first_line = line;
            if (key.size() < kInline) {
                std::memcpy(s.inline_key, key.data(), key.size());
                s.length = static_cast<std::uint16_t>(key.size());
            } else {
                auto at = static_cast<std::uint32_t>(long_keys_.size());
                long_keys_.emplace_back(key);
                std::memcpy(s.inline_key, &at, sizeof at);
                s.length = kLong;
            }
            ++size_;
            return;
        }
        // The stored hash is compared first, so key bytes are read only when the full hashes
        // agree.
        if (s.hash == hash && key_of(s) == key) {
            s.count += count;
            // Merged tables can bring lines in any order, so the smallest line is kept rather than
            // the first one seen.
            s.first_line = std::min(s.first_line, line);
            return;
        }
    }
}

std::vector<const TopCounter::Slot*> TopCounter::occupied() const {
    std::vector<const Slot*> out;
    out.reserve(size_);
    for (const auto& s : slots_)
        if (s.count != 0) out.push_back(&s);
    return out;
}

// The pointers in keep refer to the current slots_, so the new table is filled completely before
// it replaces the old one. Only the long keys still in use are copied, which frees the text of
// dropped ones. The caller must pass enough slots for keep, or count would start a rebuild of its
// own.
void TopCounter::rebuild(std::size_t slots, const std::vector<const Slot*>& keep) {
    TopCounter table(cap_);
    table.slots_.assign(slots, Slot{});
    table.long_keys_.reserve(long_keys_.size());
    for (const Slot* s : keep) table.count(key_of(*s), s->hash, s->count, s->first_line);
    slots_ = std::move(table.slots_);
    long_keys_ = std::move(table.long_keys_);
    size_ = table.size_;
}

// Keeps the cap_ / 2 strongest keys: with a cap of 10, the eleventh key cuts the table to 5.
// Cutting to half leaves room for many new keys before the next prune. A dropped key that returns
// starts again from zero with a later first line, hence the approximate mark.
void TopCounter::prune() {
    std::size_t keep = static_cast<std::size_t>(cap_ / 2);
    auto order = occupied();
    if (keep < order.size()) {
        // Only the split between kept and dropped keys matters here, so a full sort is not needed.
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep),
                         order.end(), [&](const Slot* a, const Slot* b) {
                             return before(a->count, key_of(*a), b->count, key_of(*b));
                         });
        order.resize(keep);
    }
    rebuild(slots_for(order.size() + 1), order);
    approximate_ = true;
}

// The cap is applied once at the end, so the counts of both sides are added up before a key can be
// dropped. Until then the table may exceed its cap.
void TopCounter::merge(TopCounter&& other) {
    approximate_ = approximate_ || other.approximate_;
    for (const Slot* s : other.occupied())
        count(other.key_of(*s), s->hash, s->count, s->first_line);
    if (size_ > cap_) prune();
}

// Sorts just the first k pointers and copies their keys, so the result stays valid after the table
// changes. Asking for more than there are keys returns them all.
std::vector<LogCount> TopCounter::top(std::uint64_t n) const {
    auto order = occupied();
    auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, order.size()));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                      [&](const Slot* a, const Slot* b) {
                          return before(a->count, key_of(*a), b->count, key_of(*b));
                      });
    std::vector<LogCount> out;
    out.reserve(k);
    for (std::size_t i = 0; i < k; ++i)
        out.push_back({std::string(key_of(*order[i])), order[i]->count, order[i]->first_line});
    return out;
}

std::size_t Distinct::HashSet::slot_of(std::uint64_t h) const {
    return spread(h) & (slots.size() - 1);
}

// Zero marks an empty cell, so a hash of zero is kept as a flag instead. The masks need
// slots.size() to be a power of two, which doubling preserves.
void Distinct::HashSet::insert(std::uint64_t h) {
    if (h == 0) {
        has_zero = true;
        return;
    }
    // Keeps the table at most half full: with 16 cells the ninth insertion widens it to 32. The
    // test runs before the lookup, so a value already present can trigger it too.
    if (2 * (size + 1) > slots.size()) {
        std::vector<std::uint64_t> wider(2 * slots.size(), 0);
        const std::size_t mask = wider.size() - 1;
        for (auto v : slots) {
            if (v == 0) continue;
            std::size_t i = spread(v) & mask;
            while (wider[i] != 0) i = (i + 1) & mask;
            wider[i] = v;
        }
        slots = std::move(wider);
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = slot_of(h);; i = (i + 1) & mask) {
        if (slots[i] == h) return;
        if (slots[i] == 0) {
            slots[i] = h;
            ++size;
            return;
        }
    }
}

Distinct::Distinct() : exact_(std::in_place) {}

// FNV-1a with no seed: equal texts give equal hashes in each Distinct, which merge depends on.
std::uint64_t Distinct::hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

void Distinct::prefetch(std::uint64_t h) const {
    if (exact_) __builtin_prefetch(&exact_->slots[exact_->slot_of(h)], 1);
}

// Feeds the HyperLogLog registers and, while it exists, the exact set. The registers are kept up
// from the start because they could not be filled later, once the exact set is gone.
void Distinct::add_hash(std::uint64_t h) {
    // Mixes the bits first, since the register choice and the rank below read the top bits and
    // need them evenly spread.
    std::uint64_t x = h + 0x9e3779b97f4a7c15ULL;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // The top 12 bits pick one of 4096 registers. The rank is the position of the first set bit in
    // the other 52: bits starting 001 give 3. The added 0x800 sits just below those 52 bits and
    // caps the rank at 53 when they are all zero.
    auto index = static_cast<std::size_t>(x >> 52);
    auto rank = static_cast<std::uint8_t>(1 + std::countl_zero((x << 12) | 0x800));
    registers_[index] = std::max(registers_[index], rank);
    if (exact_) {
        exact_->insert(h);
        if (exact_->count() > 100'000) exact_.reset();
    }
}

// Taking the larger of each register pair gives the registers that adding both inputs to one
// object would have given. The exact set survives only if both sides still have theirs and the
// union stays within the limit.
void Distinct::merge(Distinct&& other) {
    for (std::size_t i = 0; i < registers_.size(); ++i)
        registers_[i] = std::max(registers_[i], other.registers_[i]);
    if (exact_ && other.exact_) {
        for (auto v : other.exact_->slots)
            if (v != 0) exact_->insert(v);
        // Zero cells were skipped as empty above, so a real zero hash has to be carried over
        // separately.
        if (other.exact_->has_zero) exact_->insert(0);
        if (exact_->count() > 100'000) exact_.reset();
    } else {
        exact_.reset();
    }
}

// Exact while the set exists, otherwise the HyperLogLog estimate from the sum of 2^-rank over the
// registers.
std::uint64_t Distinct::count() const {
    if (exact_) return exact_->count();
    const double m = 4096;
    double sum = 0;
    std::size_t zeros = 0;
    for (auto r : registers_) {
        sum += std::ldexp(1.0, -static_cast<int>(r));
        if (r == 0) ++zeros;
    }
    double e = (0.7213 / (1 + 1.079 / m)) * m * m / sum;
    // Low estimates are biased, so up to 10240 the share of untouched registers is used instead:
    // 1024 zeros of 4096 give 4096 * ln 4, about 5678.
    if (e <= 2.5 * m && zeros > 0) e = m * std::log(m / static_cast<double>(zeros));
    return static_cast<std::uint64_t>(std::round(e));
}

// Values below 64 get a bucket each; above that, each power of two is split into 32 equal buckets.
// For 1000, b is 9 and 1000 >> 4 is 62, so the bucket is 64 + 32 * 3 + 30 = 190.
std::size_t Latency::bucket_of(std::uint64_t v) {
    if (v < 64) return static_cast<std::size_t>(v);
    int b = 63 - std::countl_zero(v);
    return static_cast<std::size_t>(64 + 32 * (b - 6) + static_cast<int>((v >> (b - 5)) - 32));
}

// The middle of bucket j, undoing bucket_of. For 190, s is 4, the lower bound is 62 << 4 = 992 and
// the bucket is 16 wide, so the answer is 992 + 7 = 999.
std::uint64_t Latency::representative(std::size_t j) {
    if (j < 64) return j;
    unsigned s = static_cast<unsigned>(j >> 5) - 1;
    return ((32 + (j % 32)) << s) + (((std::uint64_t{1} << s) - 1) >> 1);
}

// Minimum, maximum, count and sum stay independent of the histogram, so they lose nothing when the
// samples are replaced by buckets.
void Latency::add(std::uint64_t d) {
    if (count_ == 0 || d < min_) min_ = d;
    max_ = std::max(max_, d);
    ++count_;
    sum_ = saturating_add(sum_, d);
    if (histogram_) {
        ++(*histogram_)[bucket_of(d)];
        return;
    }
    samples_.push_back(d);
    if (samples_.size() > kSampleLimit) use_histogram();
}

// May be called again: the samples are emptied after being counted, so a second call adds nothing.
// From here on add writes to the buckets directly.
void Latency::use_histogram() {
    if (!histogram_) histogram_ = std::make_unique<std::array<std::uint64_t, kBuckets>>();
    for (auto s : samples_) ++(*histogram_)[bucket_of(s)];
    samples_ = {};
}

void Latency::merge(Latency&& other) {
    // An empty side has no meaningful minimum to compare.
    if (other.count_ == 0) return;
    if (count_ == 0 || other.min_ < min_) min_ = other.min_;
    max_ = std::max(max_, other.max_);
    count_ += other.count_;
    sum_ = saturating_add(sum_, other.sum_);
    if (histogram_ || other.histogram_ || samples_.size() + other.samples_.size() > kSampleLimit) {
        // Both sides are converted first, since samples and buckets cannot be added to each other.
        use_histogram();
        other.use_histogram();
        for (std::size_t i = 0; i < kBuckets; ++i) (*histogram_)[i] += (*other.histogram_)[i];
    } else {
        samples_.insert(samples_.end(), other.samples_.begin(), other.samples_.end());
    }
}

std::optional<LogLatency> Latency::report() const {
    if (count_ == 0) return std::nullopt;
    // Nearest rank, rounded up: for 10 values p50 is rank 5, and p95 and p99 are both rank 10.
    // Ranks count from 1, hence the minus one when indexing.
    auto rank = [&](std::uint64_t p) { return (count_ * p + 99) / 100; };
    const std::uint64_t ranks[3] = {rank(50), rank(95), rank(99)};
    std::uint64_t values[3];
    if (!histogram_) {
        // The method is const, so a copy is sorted and samples_ keeps its order.
        auto sorted = samples_;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 3; ++i) values[i] = sorted[ranks[i] == 0 ? 0 : ranks[i] - 1];
    } else {
        for (int i = 0; i < 3; ++i) {
            std::uint64_t want = std::max<std::uint64_t>(ranks[i], 1), sum = 0;
            values[i] = max_;
            for (std::size_t j = 0; j < kBuckets; ++j) {
                sum += (*histogram_)[j];
                if (sum >= want) {
                    // A bucket's middle can lie outside the values seen: if all durations were
                    // 1000, the middle 999 is raised to 1000.
                    values[i] = std::clamp(representative(j), min_, max_);
                    break;
                }
            }
        }
    }
    LogLatency out;
    out.count = count_;
    // Durations are held in microseconds and reported in milliseconds.
    out.min_ms = static_cast<double>(min_) / 1000;
    out.avg_ms = static_cast<double>(sum_) / static_cast<double>(count_) / 1000;
    out.p50_ms = static_cast<double>(values[0]) / 1000;
    out.p95_ms = static_cast<double>(values[1]) / 1000;
    out.p99_ms = static_cast<double>(values[2]) / 1000;
    out.max_ms = static_cast<double>(max_) / 1000;
    out.approximate = histogram_ != nullptr;
    return out;
}

void Bucket::add(const Bucket& o) {
    total += o.total;
    s2xx += o.s2xx;
    s3xx += o.s3xx;
    s4xx += o.s4xx;
    s5xx += o.s5xx;
    warn += o.warn;
    error += o.error;
}

namespace {
// Integer division rounds towards zero, which would put times just before the epoch into the
// bucket after it. For t = -1 and w = 60000, q goes from 0 to -1 and the result is -60000.
std::int64_t floor_to(std::int64_t t, std::int64_t w) {
    std::int64_t q = t / w;
    if (t % w != 0 && t < 0) --q;
    return q * w;
}
}  // namespace

// Starts are multiples of one width, so their raw low bits can be much alike; without spreading
// they would crowd into few cells.
std::size_t Timeline::home(std::int64_t start) const {
    return spread(static_cast<std::uint64_t>(start)) & (cells_.size() - 1);
}

void Timeline::prefetch(std::int64_t t) const {
    __builtin_prefetch(&cells_[home(floor_to(t, width_))], 1);
}

// Finds or creates the bucket for a start that is already rounded to the width. The reference
// holds only until the next call, which may move the cells.
Bucket& Timeline::at(std::int64_t start) {
    // kFree marks unused cells, so a bucket that really starts there cannot live in the table and
    // is kept aside. It still counts towards size_.
    if (start == kFree) {
        if (!at_free_) {
            at_free_.emplace();
            ++size_;
        }
        return *at_free_;
    }
    // Repeated hits on the same bucket skip hashing and probing. SIZE_MAX means that no cell is
    // remembered.
    if (last_ != SIZE_MAX && cells_[last_].start == start) return cells_[last_].counts;
    if (2 * (size_ + 1) > cells_.size()) grow();
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t i = home(start);; i = (i + 1) & mask) {
        Cell& c = cells_[i];
        if (c.start == start) return cells_[last_ = i].counts;
        if (c.start == kFree) {
            c.start = start;
            c.counts = Bucket{};
            ++size_;
            return cells_[last_ = i].counts;
        }
    }
}

void Timeline::grow() {
    std::vector<Cell> old = std::exchange(cells_, std::vector<Cell>(2 * cells_.size()));
    const std::size_t mask = cells_.size() - 1;
    for (const Cell& c : old) {
        if (c.start == kFree) continue;
        // The starts in the old table are distinct, so looking for a free cell is enough.
        std::size_t i = home(c.start);
        while (cells_[i].start != kFree) i = (i + 1) & mask;
        cells_[i] = c;
    }
    // The remembered index belonged to the old layout.
    last_ = SIZE_MAX;
}

std::vector<LogTimeBucket> Timeline::sorted() const {
    std::vector<LogTimeBucket> out;
    out.reserve(size_);
    if (at_free_) out.push_back({kFree, *at_free_});
    for (const Cell& c : cells_)
        if (c.start != kFree) out.push_back({c.start, c.counts});
    std::sort(out.begin(), out.end(),
              [](const LogTimeBucket& a, const LogTimeBucket& b) { return a.start < b.start; });
    return out;
}

// Past 20'000 buckets the width moves one step, from minutes to hours or from hours to days. At
// day width there is no further step, so the table just grows.
void Timeline::add(std::int64_t t, const Bucket& delta) {
    at(floor_to(t, width_)).add(delta);
    if (size_ > 20'000 && width_ != kDay) coarsen(width_ == kMinute ? kHour : kDay);
}

// Only ever widens, as merged counts cannot be split again. The new width must be a multiple of
// the old one, so that each old bucket falls whole into one new bucket.
void Timeline::coarsen(std::int64_t width) {
    if (width <= width_) return;
    Timeline wider;
    wider.width_ = width;
    for (const auto& b : sorted()) wider.at(floor_to(b.start, width)).add(b.counts);
    *this = std::move(wider);
}

// Both sides are brought to the wider of the two widths first; otherwise equal starts would stand
// for different spans.
void Timeline::merge(Timeline&& other) {
    auto w = std::max(width_, other.width_);
    coarsen(w);
    other.coarsen(w);
    for (const auto& b : other.sorted()) at(b.start).add(b.counts);
}

std::pair<std::int64_t, std::vector<LogTimeBucket>> Timeline::report(std::int64_t first_time,
                                                                     std::int64_t last_time) {
    std::int64_t span = last_time - first_time;
    // Up to 3 hours asks for minutes, up to 3 days for hours, beyond that for days. A timeline
    // that is already wider stays so, which is why the width in use is returned with the buckets.
    coarsen(span <= 10'800'000 ? kMinute : span <= 259'200'000 ? kHour : kDay);
    std::vector<LogTimeBucket> buckets = sorted();
    if (buckets.empty()) return {width_, buckets};
    std::int64_t first = buckets.front().start, last = buckets.back().start;
    // Gaps are filled only if the result has at most 2000 buckets; a longer range is returned with
    // its gaps.
    if ((last - first) / width_ > 1999) return {width_, buckets};
    // A bucket for every unit in between, empty ones included.
    std::vector<LogTimeBucket> out;
    auto next = buckets.begin();
    // All starts lie a whole number of widths apart, so this loop meets each existing bucket
    // exactly once.
    for (std::int64_t s = first; s <= last; s += width_) {
        if (next != buckets.end() && next->start == s) {
            out.push_back(*next++);
        } else {
            out.push_back({s, Bucket{}});
        }
    }
    return {width_, out};
}

// The kIp, kPath and similar constants index this vector, so it must hold all kCounters entries
// from the start.
Aggregator::Aggregator(Settings settings) : settings_(settings) {
    counters_.reserve(kCounters);
    for (int i = 0; i < kCounters; ++i) counters_.emplace_back(settings.key_cap);
}

void Aggregator::add_unparsed(std::uint64_t line) {
    ++total_lines_;
    ++unparsed_lines_;
    if (!first_unparsed_ || line < *first_unparsed_) first_unparsed_ = line;
}

// Changes no totals, so it can run some entries ahead of add while the prefetched cells load.
// Should a table grow in between, only the prefetch is wasted, because add finds the cell again
// from the hash.
Aggregator::Keys Aggregator::prepare(const Entry& e) const {
    Keys k;
    if (e.client) {
        k.ip_hash = KeyHash{}(*e.client);
        // Two hashes of the same text: the seeded one places the key in the counter, the unseeded
        // one goes to the distinct count.
        k.ip_distinct = Distinct::hash(*e.client);
        counters_[kIp].prefetch(k.ip_hash);
        unique_.prefetch(k.ip_distinct);
    }
    if (e.path) {
        k.path = settings_.path_with_query ? *e.path : normalize::strip_query(*e.path);
        k.path_hash = KeyHash{}(*k.path);
        counters_[kPath].prefetch(k.path_hash);
    }
    if (e.time_ms) timeline_.prefetch(*e.time_ms);
    return k;
}

// The keys must come from prepare for this same entry; path and client hashes are used unchecked.
// Absent fields are skipped, so the totals of different counters need not agree.
void Aggregator::add(const Entry& e, std::uint64_t line, const Keys& keys) {
    ++total_lines_;
    ++parsed_lines_;
    Bucket delta;
    delta.total = 1;
    if (e.status || e.method) ++requests_;
    if (e.status) {
        unsigned s = *e.status;
        // 404 goes to index 3; codes outside 100 to 599 share index 5.
        ++status_classes_[s >= 100 && s <= 599 ? s / 100 - 1 : 5];
        switch (s / 100) {
            case 2:
                delta.s2xx = 1;
                break;
            case 3:
                delta.s3xx = 1;
                break;
            case 4:
                delta.s4xx = 1;
                break;
            case 5:
                delta.s5xx = 1;
                break;
            default:
                break;
        }
        // Counter keys are text, so the code is written to a stack buffer; the counter copies it
        // if the key is new.
        char digits[8];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, s);
        counters_[kStatus].add(std::string_view(digits, static_cast<std::size_t>(end - digits)),
                               line);
    }
    if (e.method) counters_[kMethod].add(*e.method, line);
    if (e.client) {
        counters_[kIp].add(*e.client, keys.ip_hash, line);
        unique_.add_hash(keys.ip_distinct);
    }
    if (keys.path) counters_[kPath].add(*keys.path, keys.path_hash, line);
    if (e.user_agent) {
        counters_[kAgent].add(*e.user_agent, line);
        // Remembers the verdict per user agent. At 4096 entries the whole cache is dropped, which
        // costs repeated checks but changes no result.
        bool bot;
        if (auto it = bot_cache_.find(*e.user_agent); it != bot_cache_.end()) {
            bot = it->second;
        } else {
            bot = normalize::is_bot(*e.user_agent);
            if (bot_cache_.size() >= 4096) bot_cache_.clear();
            bot_cache_.emplace(std::string(*e.user_agent), bot);
        }
        if (bot) {
            ++bot_requests_;
            counters_[kBot].add(*e.user_agent, line);
        }
    }
    if (e.referrer) counters_[kReferrer].add(*e.referrer, line);
    if (e.router) counters_[kRouter].add(*e.router, line);
    if (e.backend) counters_[kBackend].add(*e.backend, line);
    if (e.bytes) bytes_total_ += *e.bytes;
    if (e.level) {
        const auto& level = *e.level;
        counters_[kLevel].add(level, line);
        // Levels are compared exactly, in capitals. Other levels are counted under kLevel but
        // leave the timeline's warn and error figures alone.
        if (level == "WARN") {
            delta.warn = 1;
        } else if (level == "ERROR" || level == "ALERT" || level == "FATAL" ||
                   level == "CRITICAL" || level == "EMERGENCY") {
            delta.error = 1;
            if (e.message) counters_[kError].add(normalize::normalize_message(*e.message), line);
        }
    }
    if (e.duration_us) {
        latency_.add(*e.duration_us);
        // With a limit of zero the heap stays empty, and offer_slow would read the front of an
        // empty vector.
        if (settings_.slowest > 0) offer_slow(e, line);
    }
    if (e.time_ms) {
        auto t = *e.time_ms;
        time_min_ = time_min_ ? std::min(*time_min_, t) : t;
        time_max_ = time_max_ ? std::max(*time_max_, t) : t;
        // Runs last, when delta has its status and level parts. An entry without a time counts in
        // the totals but not in the timeline.
        timeline_.add(t, delta);
    }
}

// Compares with the weakest kept request before building a Slow, so strings are copied only for
// requests that can enter the list.
void Aggregator::offer_slow(const Entry& e, std::uint64_t line) {
    auto d = *e.duration_us;
    if (slow_.size() >= settings_.slowest) {
        const Slow& weakest = slow_.front();
        if (!(d > weakest.duration_us || (d == weakest.duration_us && line <= weakest.line)))
            return;
    }
    push_slow(Slow{e.time_ms, own(e.method), own(e.path), own(e.client), e.status, line, d});
}

// Enforces the limit itself, so merge can push requests without the check in offer_slow.
void Aggregator::push_slow(Slow s) {
    slow_.push_back(std::move(s));
    std::push_heap(slow_.begin(), slow_.end(), stronger);
    if (slow_.size() > settings_.slowest) {
        std::pop_heap(slow_.begin(), slow_.end(), stronger);
        slow_.pop_back();
    }
}

// First lines are combined by minimum, so aggregators may be merged in any order, but their line
// numbers must count from the same origin. The bot cache is left out, as it holds no results.
void Aggregator::merge(Aggregator&& o) {
    if (o.first_unparsed_ && (!first_unparsed_ || *o.first_unparsed_ < *first_unparsed_))
        first_unparsed_ = o.first_unparsed_;
    if (o.time_min_) time_min_ = time_min_ ? std::min(*time_min_, *o.time_min_) : *o.time_min_;
    if (o.time_max_) time_max_ = time_max_ ? std::max(*time_max_, *o.time_max_) : *o.time_max_;
    total_lines_ += o.total_lines_;
    parsed_lines_ += o.parsed_lines_;
    unparsed_lines_ += o.unparsed_lines_;
    requests_ += o.requests_;
    for (std::size_t i = 0; i < status_classes_.size(); ++i)
        status_classes_[i] += o.status_classes_[i];
    bot_requests_ += o.bot_requests_;
    bytes_total_ += o.bytes_total_;
    timeline_.merge(std::move(o.timeline_));
    for (int i = 0; i < kCounters; ++i) counters_[i].merge(std::move(o.counters_[i]));
    unique_.merge(std::move(o.unique_));
    latency_.merge(std::move(o.latency_));
    if (settings_.slowest > 0)
        for (auto& s : o.slow_) push_slow(std::move(s));
}

// Callable only on an expiring object: it may widen the timeline and it sorts slow_ out of heap
// order, so nothing should be added afterwards. Values that were never seen, such as times or
// latency, are left out instead of being written as null.
nlohmann::ordered_json Aggregator::report(std::string_view format) && {
    using nlohmann::ordered_json;
    auto list = [&](int counter, std::uint64_t n) {
        ordered_json out = ordered_json::array();
        for (auto& c : counters_[counter].top(n))
            out.push_back(
                ordered_json{{"key", c.key}, {"count", c.count}, {"firstLine", c.first_line}});
        return out;
    };
    ordered_json r;
    r["format"] = format;
    r["totalLines"] = total_lines_;
    r["parsedLines"] = parsed_lines_;
    r["unparsedLines"] = unparsed_lines_;
    if (first_unparsed_) r["firstUnparsedLine"] = *first_unparsed_;
    r["requests"] = requests_;
    if (time_min_) r["timeStart"] = *time_min_;
    if (time_max_) r["timeEnd"] = *time_max_;
    // Without timed entries the report says "minute" with an empty timeline.
    std::int64_t width = Timeline::kMinute;
    ordered_json timeline = ordered_json::array();
    if (time_min_ && time_max_) {
        auto [w, buckets] = timeline_.report(*time_min_, *time_max_);
        width = w;
        for (const auto& b : buckets)
            timeline.push_back(ordered_json{{"start", b.start},
                                            {"total", b.counts.total},
                                            {"s2xx", b.counts.s2xx},
                                            {"s3xx", b.counts.s3xx},
                                            {"s4xx", b.counts.s4xx},
                                            {"s5xx", b.counts.s5xx},
                                            {"warn", b.counts.warn},
                                            {"error", b.counts.error}});
    }
    r["bucket"] = width == Timeline::kMinute ? "minute" : width == Timeline::kHour ? "hour" : "day";
    r["timeline"] = std::move(timeline);
    r["statusClasses"] = ordered_json{{"c1xx", status_classes_[0]}, {"c2xx", status_classes_[1]},
                                      {"c3xx", status_classes_[2]}, {"c4xx", status_classes_[3]},
                                      {"c5xx", status_classes_[4]}, {"other", status_classes_[5]}};
    const auto n = settings_.top_n;
    // Status codes and levels have fixed limits of 100 and 20, whatever top_n is.
    r["statusCodes"] = list(kStatus, 100);
    r["methods"] = list(kMethod, n);
    r["ips"] = list(kIp, n);
    r["paths"] = list(kPath, n);
    r["userAgents"] = list(kAgent, n);
    r["bots"] = list(kBot, n);
    r["botRequests"] = bot_requests_;
    r["referrers"] = list(kReferrer, n);
    r["routers"] = list(kRouter, n);
    r["backends"] = list(kBackend, n);
    r["levels"] = list(kLevel, 20);
    r["errorMessages"] = list(kError, n);
    r["uniqueIps"] = unique_.count();
    r["uniqueIpsApprox"] = unique_.approximate();
    r["bytesTotal"] = bytes_total_;
    if (auto lat = latency_.report())
        r["latency"] = ordered_json{{"count", lat->count},  {"minMs", lat->min_ms},
                                    {"avgMs", lat->avg_ms}, {"p50Ms", lat->p50_ms},
                                    {"p95Ms", lat->p95_ms}, {"p99Ms", lat->p99_ms},
                                    {"maxMs", lat->max_ms}, {"approximate", lat->approximate}};
    std::sort(slow_.begin(), slow_.end(), stronger);
    ordered_json slowest = ordered_json::array();
    for (const auto& s : slow_) {
        ordered_json j{{"line", s.line}, {"durationMs", static_cast<double>(s.duration_us) / 1000}};
        if (s.time) j["time"] = *s.time;
        if (s.method) j["method"] = *s.method;
        if (s.path) j["path"] = *s.path;
        if (s.status) j["status"] = *s.status;
        if (s.ip) j["ip"] = *s.ip;
        slowest.push_back(std::move(j));
    }
    r["slowest"] = std::move(slowest);
    // Covers the key counters alone; unique IPs and latency carry flags of their own.
    bool approximate = false;
    for (const auto& c : counters_) approximate = approximate || c.approximate();
    r["approximate"] = approximate;
    return r;
}

}  // namespace vl::loganalyze::aggregate
