#pragma once
// The registry index as the store hands it to the page: its text and whether its signature was
// verified. An unsigned index is taken only where the caller allows it and the way it came
// could not be tampered with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/store/plugin_fetch.hpp"

namespace vl::store {

struct RegistryIndex {
    std::string text;
    bool is_signed = false;
    std::optional<std::string> warning;          // the signature error set aside, when unsigned
    std::optional<std::string> trusted_comment;  // when signed; may be empty
};

// {"text", "signed", "warning", "trustedComment"}, every key always, in that order.
std::string registry_index_json(const RegistryIndex& index);

// The index download's limits; the signature gets at most 64 KiB and what is left of the time.
inline constexpr plugins::FetchLimits kIndexLimits{
    .max_bytes = 8'388'608, .timeout_ms = 60'000, .stall_secs = 20};
inline constexpr std::uint64_t kSignatureMaxBytes = 65'536;

// Where the signature of the index at `index_url` is: the URL with ".minisig" after it, query
// and all.
std::string signature_url(std::string_view index_url);

// Whether `url` begins with "https://" in any letter case.
bool is_https(std::string_view url);

// Whether every address an index was requested from was HTTPS or on this machine (127.0.0.0/8,
// [::1], localhost). Only then can nobody on the way have swapped an unsigned index.
bool tamper_proof_route(const std::vector<std::string>& urls);

// What the caller gets for the downloaded index and the outcome of its signature download. A
// signature fault is an error unless unsigned indexes are allowed and `tamper_proof` holds;
// then the index comes marked unsigned, with the fault as its warning.
Result<RegistryIndex> accept_index(std::string_view index,
                                   const Result<std::string_view>& signature,
                                   std::string_view public_key, bool allow_unsigned,
                                   bool tamper_proof);

}  // namespace vl::store
