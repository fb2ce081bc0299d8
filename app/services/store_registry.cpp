/*
 * Fetches the registry index, then its signature, and lets `store::accept_index` decide on the
 * pair. A failed index download ends the work at once, while a failed signature download is
 * normally passed on as a result for that decision.
 */
#include "app/services/store_registry.hpp"

#include <algorithm>
#include <chrono>

#include "app/services/store_download.hpp"
#include "core/store/store.hpp"

namespace vl::app {

Result<store::RegistryIndex> fetch_registry_with(std::string_view url, std::string_view public_key,
                                                 bool allow_unsigned, std::string_view user_agent,
                                                 const plugins::FetchLimits& limits,
                                                 const CancelFlag& cancel) {
    const auto start = std::chrono::steady_clock::now();
    auto index = http_get(url, limits, user_agent, cancel, {});
    if (!index) return fail(std::move(index.error()));

    const std::uint64_t used = whole_ms_since(start);
    // If the index used up the budget, the signature gets 0 ms and http_get fails it before
    // sending anything.
    const plugins::FetchLimits signature_limits{
        .max_bytes = std::min(limits.max_bytes, store::kSignatureMaxBytes),
        .timeout_ms = used < limits.timeout_ms ? limits.timeout_ms - used : 0,
        .stall_secs = limits.stall_secs};
    auto signature = http_get(store::signature_url(url), signature_limits, user_agent, cancel, {});

    if (cancel->load())
        return fail(store::fail("download", "the download was cancelled", ErrorCode::cancelled));
    // http_get gives a timeout the cancelled code too, so running out of time also ends here
    // unless unsigned indexes are allowed.
    if (!signature && signature.error().code == ErrorCode::cancelled && !allow_unsigned)
        return fail(std::move(signature.error()));
    // A view into the body held by `signature`, which must outlive the call below.
    const Result<std::string_view> signature_text =
        signature ? Result<std::string_view>(signature->body())
                  : Result<std::string_view>(fail(signature.error()));
    return store::accept_index(index->body(), signature_text, public_key, allow_unsigned,
                               store::tamper_proof_route(index->urls));
}

}  // namespace vl::app
