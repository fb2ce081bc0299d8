#pragma once
// Line compare on sequences of 32-bit line ids: common prefix and suffix trimmed, unique (then
// rarest equally frequent) lines chained as anchors, Myers' middle snake where no anchor exists,
// all under a step budget. Works on ids only; the caller turns lines into ids.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vl::compare {

inline constexpr std::uint64_t kDefaultBudget = 400'000'000;

// Left lines [left_start, left_end) are replaced by right lines [right_start, right_end).
struct Hunk {
    std::uint32_t left_start = 0;
    std::uint32_t left_end = 0;
    std::uint32_t right_start = 0;
    std::uint32_t right_end = 0;
    bool operator==(const Hunk&) const = default;
};

struct Request {
    std::vector<std::uint32_t> left;
    std::vector<std::uint32_t> right;
};

struct DiffMeta {
    std::string id;
    std::uint64_t budget = kDefaultBudget;
};

struct Outcome {
    std::vector<Hunk> hunks;
    bool approximate = false;  // the budget cut some region short
    std::uint64_t steps = 0;
};

// u32 LE: n, m, n left ids, m right ids; exactly 8 + 4n + 4m bytes.
Result<Request> decode_request(std::string_view bytes);

// "id" required, "budget" u64 or null (absent or null: the default); other keys ignored.
Result<DiffMeta> read_meta(const nlohmann::json& meta);

// Fails with "cancelled" when `cancel` is set at the start or at a step check.
Result<Outcome> diff(std::vector<std::uint32_t> left, std::vector<std::uint32_t> right,
                     std::uint64_t budget, const std::atomic<bool>& cancel);

// Stable sort by (left start, right start), then hunks that start where the previous one ends
// on both sides are folded into it.
void sort_and_merge(std::vector<Hunk>& hunks);

// u32 LE: the approximate flag, then four values per hunk.
std::string encode_outcome(const Outcome& outcome);

}  // namespace vl::compare
