#pragma once
// Moving a staged plugin into "plugins/<id>", the installed version put back when that fails.

#include <functional>
#include <optional>
#include <string>

#include "core/config_store.hpp"
#include "core/error.hpp"
#include "core/store/stage.hpp"

namespace vl::store {

struct InstallOutcome {
    std::string id;
    std::string version;
    std::optional<std::string> previous_version;
};

// {"id", "version", "previousVersion"}, in that order.
std::string install_outcome_json(const InstallOutcome& outcome);

// Renames `from` to `to`; with `no_replace` an existing `to` is an error. Answers 0 or an errno
// value. Tests put one in that refuses a chosen rename.
using Rename = std::function<int(const std::string& from, const std::string& to, bool no_replace)>;
int system_rename(const std::string& from, const std::string& to, bool no_replace);

// Swaps the staged plugin in. The installed version waits in "<staging>/.previous" meanwhile and
// goes with the staging folder on success. When it cannot be put back after a failed swap, the
// staging folder is kept and the error says where that version is.
Result<InstallOutcome> commit(const config_store::ConfigStore& store, const StagedPackage& package,
                              const Rename& rename = system_rename);

}  // namespace vl::store
