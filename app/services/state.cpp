/*
 * Holds what set-up, the front end and incoming open requests share. The configuration store is
 * written once and then published through an atomic flag, so readers take no lock. Open requests
 * wait in a queue until the front end reports ready and afterwards go straight to the host; one
 * mutex orders that switch against deliveries.
 */
#include "app/services/state.hpp"

#include "app/dispatcher.hpp"
#include "platform/keyring.hpp"
#include "remote/secrets.hpp"

namespace vl::app {

namespace {

class SystemKeychain final : public remote::SecretStore {
  public:
    std::optional<std::string> get(const std::string& site_id) override {
        return keyring_.get(site_id);
    }
    bool set(const std::string& site_id, const std::string& secret) override {
        return keyring_.set(site_id, secret);
    }
    void remove(const std::string& site_id) override { keyring_.remove(site_id); }

  private:
    platform::KeyringSecrets keyring_;
};

}  // namespace

std::shared_ptr<remote::SecretStore> system_keychain() {
    return std::make_shared<SystemKeychain>();
}

bool AppState::install_config(config_store::ConfigStore store) {
    bool installed = false;
    std::call_once(config_once_, [&] {
        config_.emplace(std::move(store));
        // Set after `emplace` and paired with the acquire load in config(): a thread that reads
        // true also sees the finished store.
        config_set_.store(true, std::memory_order_release);
        installed = true;
    });
    return installed;
}

const config_store::ConfigStore* AppState::config() const {
    return config_set_.load(std::memory_order_acquire) ? &*config_ : nullptr;
}

Result<const config_store::ConfigStore*> AppState::require_config() const {
    if (auto* c = config()) return c;
    return fail(ErrorCode::internal, "the configuration store is not ready");
}

void AppState::deliver_opens(std::vector<cli::OpenRequest> requests, Host& host) {
    // Held across the check and the push. Otherwise a request could be queued just after
    // mark_ready_and_take_queue emptied the queue, and would stay there.
    std::lock_guard lock(queue_mu_);
    if (frontend_ready_.load()) {
        host.emit("vl://open", cli::to_json(requests));
    } else {
        for (auto& r : requests) queue_.push_back(std::move(r));
    }
}

std::vector<cli::OpenRequest> AppState::mark_ready_and_take_queue() {
    std::lock_guard lock(queue_mu_);
    frontend_ready_.store(true);
    // Leaves an empty vector behind, so each queued request is handed out once.
    return std::exchange(queue_, {});
}

void AppState::mark_not_ready() {
    std::lock_guard lock(queue_mu_);
    frontend_ready_.store(false);
}

const std::vector<std::string_view>& state_names() {
    static const std::vector<std::string_view> names = {
        "AppState",        "Watchers",    "FindInFilesJobs", "Walks",    "LargeFiles",
        "ProcessTable",    "PtyTable",    "HashJobs",        "HttpJobs", "PluginInstalls",
        "PluginDownloads", "CompareJobs", "LogJobs",         "Remote",
    };
    return names;
}

}  // namespace vl::app
