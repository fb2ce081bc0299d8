#pragma once
// Statistics of a log analysis, bounded in memory however large the log: key counters prune
// themselves, unique addresses switch to an estimate, latencies to a histogram, and the
// timeline coarsens. One `Aggregator` per worker thread; merged in worker order for the report.
// Every line goes through these tables, so they are flat open-addressing tables: one probe
// usually touches one cache line, and nothing is allocated per line.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/loganalyze/formats.hpp"

namespace vl::loganalyze::aggregate {

struct Settings {
    std::uint64_t top_n = 20;
    std::uint64_t slowest = 20;
    std::uint64_t key_cap = 20000;
    bool path_with_query = false;
};

struct LogCount {
    std::string key;
    std::uint64_t count = 0;
    std::uint64_t first_line = 0;
    bool operator==(const LogCount&) const = default;
};

// Hashes text keys with a per-process seed (keys come from the log), and lets lookups take a
// string_view without building a string.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};

class TopCounter {
  public:
    explicit TopCounter(std::uint64_t cap = 20000) : cap_(std::max<std::uint64_t>(cap, 2)) {}
    void add(std::string_view key, std::uint64_t line) { add(key, KeyHash{}(key), line); }
    // The same with the key's KeyHash already taken.
    void add(std::string_view key, std::size_t hash, std::uint64_t line);
    // Brings the key's first slot into the cache ahead of its add.
    void prefetch(std::size_t hash) const;
    void merge(TopCounter&& other);
    void prune();
    std::vector<LogCount> top(std::uint64_t n) const;
    bool approximate() const { return approximate_; }
    std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t kInline = 38;
    // One cache line: a lookup of a short key touches nothing else. A longer key lives in
    // `long_keys_`, its index in `inline_key`. Free slots have a count of 0.
    struct alignas(64) Slot {
        std::size_t hash;
        std::uint64_t count;
        std::uint64_t first_line;
        char inline_key[kInline];
        std::uint16_t length;  // kLong for a key in `long_keys_`
    };
    static constexpr std::uint16_t kLong = UINT16_MAX;
    std::string_view key_of(const Slot& s) const;
    void count(std::string_view key, std::size_t hash, std::uint64_t count, std::uint64_t line);
    // A table of `slots` free slots holding the given occupied ones.
    void rebuild(std::size_t slots, const std::vector<const Slot*>& keep);
    std::vector<const Slot*> occupied() const;

    std::vector<Slot> slots_;  // linear probing, a power of two (or none before the first add)
    std::vector<std::string> long_keys_;
    std::size_t size_ = 0;
    std::uint64_t cap_;
    bool approximate_ = false;
};

class Distinct {
  public:
    Distinct();
    void add(std::string_view text) { add_hash(hash(text)); }
    // add() in two steps, so that the slot can be fetched ahead.
    static std::uint64_t hash(std::string_view text);
    void prefetch(std::uint64_t hash) const;
    void add_hash(std::uint64_t hash);
    void merge(Distinct&& other);
    std::uint64_t count() const;
    bool approximate() const { return !exact_; }

  private:
    // The exact hashes until there are too many: linear probing, 0 standing for a free slot
    // (a hash of 0 is kept aside).
    struct HashSet {
        std::vector<std::uint64_t> slots = std::vector<std::uint64_t>(1024, 0);
        std::size_t size = 0;
        bool has_zero = false;
        void insert(std::uint64_t h);
        std::size_t slot_of(std::uint64_t h) const;
        std::size_t count() const { return size + (has_zero ? 1 : 0); }
    };
    std::array<std::uint8_t, 4096> registers_{};
    std::optional<HashSet> exact_;
};

struct LogLatency {
    std::uint64_t count = 0;
    double min_ms = 0, avg_ms = 0, p50_ms = 0, p95_ms = 0, p99_ms = 0, max_ms = 0;
    bool approximate = false;
};

class Latency {
  public:
    static constexpr std::size_t kSampleLimit = 100'000;
    static constexpr std::size_t kBuckets = 1920;
    void add(std::uint64_t us);
    void use_histogram();
    void merge(Latency&& other);
    std::optional<LogLatency> report() const;
    static std::size_t bucket_of(std::uint64_t v);
    static std::uint64_t representative(std::size_t bucket);

  private:
    std::vector<std::uint64_t> samples_;
    std::unique_ptr<std::array<std::uint64_t, kBuckets>> histogram_;
    std::uint64_t count_ = 0, sum_ = 0, min_ = 0, max_ = 0;
};

struct Bucket {
    std::uint64_t total = 0, s2xx = 0, s3xx = 0, s4xx = 0, s5xx = 0, warn = 0, error = 0;
    void add(const Bucket& o);
};

struct LogTimeBucket {
    std::int64_t start;
    Bucket counts;
};

class Timeline {
  public:
    static constexpr std::int64_t kMinute = 60'000, kHour = 3'600'000, kDay = 86'400'000;
    void add(std::int64_t t, const Bucket& delta);
    // Brings the slot of time t into the cache ahead of its add.
    void prefetch(std::int64_t t) const;
    void coarsen(std::int64_t width);
    void merge(Timeline&& other);
    // The unit's width and the buckets to show for times between `first` and `last`.
    std::pair<std::int64_t, std::vector<LogTimeBucket>> report(std::int64_t first,
                                                               std::int64_t last);
    std::int64_t width() const { return width_; }

  private:
    static constexpr std::int64_t kFree = INT64_MIN;  // the start of a free slot
    struct alignas(64) Cell {
        std::int64_t start = kFree;
        Bucket counts;
    };
    Bucket& at(std::int64_t start);
    void grow();
    std::size_t home(std::int64_t start) const;
    // The buckets in start order.
    std::vector<LogTimeBucket> sorted() const;

    // Linear probing over one-line cells. A bucket starting at kFree itself is kept aside.
    std::vector<Cell> cells_ = std::vector<Cell>(256);
    std::optional<Bucket> at_free_;
    std::size_t size_ = 0;
    // Logs mostly come in time order: the cell of the last start added.
    std::size_t last_ = SIZE_MAX;
    std::int64_t width_ = kMinute;
};

struct Slow {
    std::optional<std::int64_t> time;
    std::optional<std::string> method, path, ip;
    std::optional<std::uint16_t> status;
    std::uint64_t line = 0;
    std::uint64_t duration_us = 0;
};

class Aggregator {
  public:
    explicit Aggregator(Settings settings = {});
    // An entry's keys for the big tables, hashed, with their slots asked for: the tables miss
    // the cache on most lines, so a caller that prepares the next entry before it adds this
    // one overlaps those misses with its own work.
    struct Keys {
        std::optional<std::string_view> path;  // as counted: without its query unless asked
        std::size_t ip_hash = 0, path_hash = 0;
        std::uint64_t ip_distinct = 0;
    };
    Keys prepare(const Entry& entry) const;
    void add(const Entry& entry, std::uint64_t line) { add(entry, line, prepare(entry)); }
    void add(const Entry& entry, std::uint64_t line, const Keys& keys);
    // Lines the run counts itself: blank, or rejected by the parser.
    void add_blank() { ++total_lines_; }
    void add_unparsed(std::uint64_t line);
    void merge(Aggregator&& other);
    // The report in its JSON form; `format` is the name of the format the run used.
    nlohmann::ordered_json report(std::string_view format) &&;

  private:
    void offer_slow(const Entry& e, std::uint64_t line);
    void push_slow(Slow s);

    Settings settings_;
    std::uint64_t total_lines_ = 0, parsed_lines_ = 0, unparsed_lines_ = 0, requests_ = 0;
    std::optional<std::uint64_t> first_unparsed_;
    std::optional<std::int64_t> time_min_, time_max_;
    std::array<std::uint64_t, 6> status_classes_{};
    std::uint64_t bot_requests_ = 0, bytes_total_ = 0;
    enum {
        kStatus,
        kMethod,
        kIp,
        kPath,
        kAgent,
        kBot,
        kReferrer,
        kRouter,
        kBackend,
        kLevel,
        kError,
        kCounters
    };
    std::vector<TopCounter> counters_;
    Distinct unique_;
    Latency latency_;
    std::vector<Slow> slow_;  // a heap whose top is the weakest kept request
    Timeline timeline_;
    std::unordered_map<std::string, bool, KeyHash, std::equal_to<>> bot_cache_;
};

}  // namespace vl::loganalyze::aggregate
