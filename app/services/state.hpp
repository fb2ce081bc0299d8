#pragma once
// The shared states that commands receive, built once at start-up in a fixed order.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/process/process_table.hpp"
#include "app/services/process/pty_session.hpp"
#include "app/services/walks.hpp"
#include "app/services/watchers.hpp"
#include "core/cli.hpp"
#include "core/config_store.hpp"
#include "core/jobs.hpp"
#include "core/largefile/largefile.hpp"
#include "core/store/store.hpp"
#include "remote/pool.hpp"

namespace vl::app {

class Host;

class AppState {
  public:
    AppState(std::vector<cli::OpenRequest> queued_opens, bool no_session, bool multi_instance)
        : queue_(std::move(queued_opens)),
          no_session_(no_session),
          multi_instance_(multi_instance) {}

    // Installed once by set-up, before any command runs.
    bool install_config(config_store::ConfigStore store);
    const config_store::ConfigStore* config() const;
    Result<const config_store::ConfigStore*> require_config() const;

    // Front end ready: requests go out as "vl://open"; before that they wait for bootstrap.
    // Both decisions happen under one lock.
    void deliver_opens(std::vector<cli::OpenRequest> requests, Host& host);
    std::vector<cli::OpenRequest> mark_ready_and_take_queue();
    // The page went away (its web process ended): requests wait again until it boots.
    void mark_not_ready();
    bool frontend_ready() const { return frontend_ready_.load(); }
    const std::atomic<bool>& frontend_ready_flag() const { return frontend_ready_; }

    void confirm_quit() { quit_confirmed_.store(true); }
    bool quit_confirmed() const { return quit_confirmed_.load(); }

    bool no_session() const { return no_session_; }
    bool multi_instance() const { return multi_instance_; }

  private:
    std::once_flag config_once_;
    std::optional<config_store::ConfigStore> config_;
    std::atomic<bool> config_set_{false};
    mutable std::mutex queue_mu_;
    std::vector<cli::OpenRequest> queue_;
    std::atomic<bool> frontend_ready_{false};
    std::atomic<bool> quit_confirmed_{false};
    const bool no_session_;
    const bool multi_instance_;
};

// Cancel registries that keep the common rules, each its own type.
struct HashJobs : JobTable {};
struct HexFindJobs : JobTable {};
struct HttpJobs : JobTable {};
struct PluginDownloads : JobTable {};
struct CompareJobs : JobTable {};
struct FindInFilesJobs {
    std::shared_ptr<SearchJobs> jobs = std::make_shared<SearchJobs>();
};
struct LogJobs : SearchJobs {};
struct LargeFiles : largefile::LargeFiles {};
struct ProcessTable : process::ProcessTable {};
struct PtyTable : process::PtyTable {};

// Staged plugin packages waiting for the user's commit or cancel.
struct PluginInstalls : store::PendingInstalls {};

// The desktop's keychain as the remote commands' secret store; it is reached on first use.
std::shared_ptr<remote::SecretStore> system_keychain();

// The remote commands' state: the connection pool and the keychain.
struct Remote {
    std::shared_ptr<remote::SecretStore> secrets = system_keychain();
    remote::RemotePool pool;
};

// Members are declared (and so built) in registration order.
struct States {
    States(std::vector<cli::OpenRequest> queued_opens, bool no_session, bool multi_instance)
        : app(std::move(queued_opens), no_session, multi_instance) {}

    AppState app;
    Watchers watchers;
    FindInFilesJobs find_in_files;
    Walks walks;
    LargeFiles large_files;
    ProcessTable processes;
    PtyTable ptys;
    HashJobs hash_jobs;
    HexFindJobs hex_find_jobs;
    HttpJobs http_jobs;
    PluginInstalls plugin_installs;
    PluginDownloads plugin_downloads;
    CompareJobs compare_jobs;
    LogJobs log_jobs;
    Remote remote;
};

// Names in registration order, for diagnostics and tests.
const std::vector<std::string_view>& state_names();

}  // namespace vl::app
