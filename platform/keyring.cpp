#include "platform/keyring.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <libsecret/secret.h>

#include "core/system_library.hpp"

namespace vl::platform {

// libsecret, loaded on first use: most runs of the programs never touch the keychain. Not
// file-local: KeyringSecrets::Client, a member of a public class, points to it.
struct Libsecret {
    static constexpr const char* kSoname = "libsecret-1.so.0";
    decltype(&secret_service_get_sync) service_get_sync;
    decltype(&secret_service_lookup_sync) service_lookup_sync;
    decltype(&secret_service_store_sync) service_store_sync;
    decltype(&secret_service_clear_sync) service_clear_sync;
    decltype(&secret_value_new) value_new;
    decltype(&secret_value_get) value_get;
    decltype(&secret_value_unref) value_unref;

    void bind(SystemLibrary& lib) {
        lib.bind("secret_service_get_sync", service_get_sync);
        lib.bind("secret_service_lookup_sync", service_lookup_sync);
        lib.bind("secret_service_store_sync", service_store_sync);
        lib.bind("secret_service_clear_sync", service_clear_sync);
        lib.bind("secret_value_new", value_new);
        lib.bind("secret_value_get", value_get);
        lib.bind("secret_value_unref", value_unref);
    }
};

namespace {

// Items are matched by their attributes only, so that items stored by the older edition or by
// `secret-tool` are found whatever schema name they carry.
const SecretSchema kSchema = {
    "io.fennimar.plus.RemoteFiles",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Failures are never reported: their text may name the item, and nothing here needs it.
void drop(GError* error) {
    if (error) g_error_free(error);
}

}  // namespace

struct KeyringSecrets::Client {
    const Libsecret* lib;
    SecretService* service;  // libsecret's shared one, kept for the process's life
};

struct KeyringSecrets::Entry {
    const Client& client;
    std::string service;
    std::string account;

    // The item's attributes; the table points into this entry.
    GHashTable* attributes() const {
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
        return table;
    }

    std::optional<std::string> secret() const {
        GHashTable* attrs = attributes();
        GError* error = nullptr;
        SecretValue* value =
            client.lib->service_lookup_sync(client.service, &kSchema, attrs, nullptr, &error);
        g_hash_table_unref(attrs);
        drop(error);
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = client.lib->value_get(value, &length);
        std::optional<std::string> found;
        if (bytes) found.emplace(bytes, length);
        client.lib->value_unref(value);
        return found;
    }

    bool store(const std::string& secret) const {
        GHashTable* attrs = attributes();
        // Stored with its length: a secret is whatever the user typed, NUL included.
        SecretValue* value =
            client.lib->value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        const std::string label = fmt::format("{} ({})", service, account);
        GError* error = nullptr;
        const gboolean stored = client.lib->service_store_sync(
            client.service, &kSchema, attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
            nullptr, &error);
        client.lib->value_unref(value);
        g_hash_table_unref(attrs);
        drop(error);
        return stored;
    }

    void clear() const {
        GHashTable* attrs = attributes();
        GError* error = nullptr;
        (void)client.lib->service_clear_sync(client.service, &kSchema, attrs, nullptr, &error);
        g_hash_table_unref(attrs);
        drop(error);
    }
};

KeyringSecrets::KeyringSecrets() = default;
KeyringSecrets::~KeyringSecrets() = default;

std::optional<KeyringSecrets::Entry> KeyringSecrets::entry(std::string_view service,
                                                           const std::string& site_id) {
    std::call_once(setup_, [this] {
        auto lib = load_table<Libsecret>();
        if (!lib) return;
        GError* error = nullptr;
        SecretService* service =
            (*lib)->service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        drop(error);
        if (service) client_ = std::make_unique<Client>(Client{*lib, service});
    });
    if (!client_) return std::nullopt;
    return Entry{*client_, std::string(service), "site:" + site_id};
}

std::optional<std::string> KeyringSecrets::get(const std::string& site_id) {
    for (std::string_view service : {kSecretService, kOlderSecretService})
        if (auto e = entry(service, site_id))
            if (auto secret = e->secret()) return secret;
    return std::nullopt;
}

bool KeyringSecrets::set(const std::string& site_id, const std::string& secret) {
    auto e = entry(kSecretService, site_id);
    return e && e->store(secret);
}

void KeyringSecrets::remove(const std::string& site_id) {
    for (std::string_view service : {kSecretService, kOlderSecretService})
        if (auto e = entry(service, site_id)) e->clear();
}

}  // namespace vl::platform
