#pragma once
// The registry index and its minisign signature, downloaded and checked for the plugin store.

#include <string_view>

#include "core/error.hpp"
#include "core/jobs.hpp"
#include "core/store/store.hpp"

namespace vl::app {

// Downloads the index at `url` under `limits` and then its signature under the rest of the
// same time budget, and hands both to `store::accept_index`. A cancel ends it as cancelled
// whatever the downloads gave.
Result<store::RegistryIndex> fetch_registry_with(std::string_view url, std::string_view public_key,
                                                 bool allow_unsigned, std::string_view user_agent,
                                                 const plugins::FetchLimits& limits,
                                                 const CancelFlag& cancel);

}  // namespace vl::app
