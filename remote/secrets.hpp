#pragma once
// The keychain of site secrets: the password of a password site, or the passphrase of a key
// file, under the site's id. Every call may block while the system answers, so callers keep
// it off the UI thread. Nothing here is an error: a keychain that cannot be reached finds
// nothing and stores nothing.

#include <optional>
#include <string>

namespace vl::remote {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    virtual std::optional<std::string> get(const std::string& site_id) = 0;
    // True only when the secret is stored where a later start finds it.
    virtual bool set(const std::string& site_id, const std::string& secret) = 0;
    // A site with nothing stored is no failure.
    virtual void remove(const std::string& site_id) = 0;
};

}  // namespace vl::remote
