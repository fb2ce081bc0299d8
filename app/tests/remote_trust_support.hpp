#pragma once
// What the tests of connecting and trusting share: a site as the page sends it, replies read
// as JSON, and an in-memory keychain that records what it was asked.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "core/remote/types.hpp"
#include "remote/secrets.hpp"

namespace vl::app::testing {

// The site record as the Site Manager sends it.
inline nlohmann::json site_json(const remote::RemoteSite& s) {
    nlohmann::json j = {{"id", s.id},
                        {"name", s.name},
                        {"protocol", remote::to_string(s.protocol)},
                        {"host", s.host},
                        {"port", s.port},
                        {"user", s.user},
                        {"auth", remote::to_string(s.auth)},
                        {"savePassword", s.savePassword}};
    if (s.keyPath) j["keyPath"] = *s.keyPath;
    return j;
}

// The reply's JSON text with its keys in the order sent, or the error's.
inline std::string reply_text(const Outcome& out) {
    if (auto* r = std::get_if<Reply>(&out)) return r->json_text();
    if (auto* e = std::get_if<VlError>(&out)) return e->to_json_text();
    return std::get<Rejection>(out).text;
}

inline nlohmann::json reply_json(const Outcome& out) {
    auto* r = std::get_if<Reply>(&out);
    if (!r) {
        ADD_FAILURE() << reply_text(out);
        return nullptr;
    }
    return nlohmann::json::parse(r->data);
}

// A stand-in for the system keychain, for tests that must never reach a real one.
class RecordingKeychain : public remote::SecretStore {
  public:
    std::optional<std::string> get(const std::string& site_id) override {
        std::lock_guard lock(mu);
        ++gets;
        auto it = items.find(site_id);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    bool set(const std::string& site_id, const std::string& secret) override {
        std::lock_guard lock(mu);
        ++sets;
        if (!stores) return false;
        items[site_id] = secret;
        return true;
    }
    void remove(const std::string& site_id) override {
        std::lock_guard lock(mu);
        ++removes;
        items.erase(site_id);
    }

    std::mutex mu;
    std::map<std::string, std::string> items;
    bool stores = true;  // false: a keychain that refuses to store
    int gets = 0;
    int sets = 0;
    int removes = 0;
};

}  // namespace vl::app::testing
