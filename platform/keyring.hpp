#pragma once
// Site secrets in the desktop's keychain: the freedesktop Secret Service (GNOME Keyring,
// KeePassXC, ...) through libsecret, opened on first use. An item is named by the attributes
// "service" and "account" ("site:" and the site id), so that
//   secret-tool lookup service "Fennimar+ Remote Files" account site:<id>
// finds it. Items the older edition stored under its own service are read and deleted, never
// written. Every call may block for seconds: never call one on the UI thread.
//
// Without a Secret Service (no session bus, or nothing providing the service) nothing is found
// and nothing is stored; the answers say so rather than keep secrets in memory as if saved.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vl::platform {

inline constexpr std::string_view kSecretService = "Fennimar+ Remote Files";
inline constexpr std::string_view kOlderSecretService = "Vantorel Remote Files";

class KeyringSecrets {
  public:
    KeyringSecrets();
    ~KeyringSecrets();
    KeyringSecrets(const KeyringSecrets&) = delete;
    KeyringSecrets& operator=(const KeyringSecrets&) = delete;

    // The current service's secret, else the older edition's (returned as it is, not copied).
    std::optional<std::string> get(const std::string& site_id);
    // Creates or replaces the current service's item; false when the keychain refused or
    // cannot be reached.
    bool set(const std::string& site_id, const std::string& secret);
    // Deletes the items of both services; missing items and failures are passed over.
    void remove(const std::string& site_id);

  private:
    struct Client;
    struct Entry;
    // The keychain item of `service` for the site, or nothing without a client.
    std::optional<Entry> entry(std::string_view service, const std::string& site_id);

    // Set up by the first call; a failed set-up leaves it empty for good.
    std::once_flag setup_;
    std::unique_ptr<Client> client_;
};

}  // namespace vl::platform
