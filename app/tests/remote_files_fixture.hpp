#pragma once
// The remote file commands through the dispatcher against a real server on 127.0.0.1. The
// cases that hold for every protocol are written once against `TestSite`; each protocol's test
// file provides its server (the SSH and FTP fixtures cannot share one file) and instantiates
// them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/tests/command_fixture.hpp"
#include "core/config_store.hpp"

namespace vl::app::testing {

// A started server and how to reach it.
class TestSite {
  public:
    virtual ~TestSite() = default;
    // The "site" record of remote_connect (its id is "t") and the secret, if any.
    virtual nlohmann::json site() const = 0;
    virtual std::optional<std::string> secret() const { return std::nullopt; }
    // The known-hosts text that trusts the server.
    virtual std::string known_hosts() const { return ""; }
    // The folder the cases work in: its remote path, and where it lies on the local disk.
    virtual std::string remote_dir() const = 0;
    virtual std::filesystem::path local_dir() const = 0;
    // The requests the server logged.
    virtual std::string log() const = 0;
    virtual bool is_ftp() const = 0;
};

struct SiteMaker {
    const char* name;
    // Null when the server did not start (the failure is reported).
    std::function<std::unique_ptr<TestSite>()> make;
};

// Writes a local file, making its folders.
inline void put_file(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class RemoteFilesFixture : public CommandFixture {
  protected:
    RemoteFilesFixture() {
        EXPECT_TRUE(states_.app.install_config(config_store::ConfigStore(dir_ + "/cfg")));
    }

    // Starts using `site`: trusts it and connects it as "t".
    ::testing::AssertionResult connect(std::unique_ptr<TestSite> site) {
        if (!site) return ::testing::AssertionFailure() << "the server did not start";
        site_ = std::move(site);
        std::filesystem::create_directories(dir_ + "/cfg/remote");
        std::ofstream(dir_ + "/cfg/remote/known_hosts") << site_->known_hosts();
        std::filesystem::create_directories(site_->local_dir());
        nlohmann::json request = {{"site", site_->site()}};
        if (auto secret = site_->secret()) request["secret"] = *secret;
        auto out = call("remote_connect", {{"request", request}});
        auto* reply = std::get_if<Reply>(&out);
        if (!reply) return ::testing::AssertionFailure() << describe(out);
        auto j = nlohmann::json::parse(reply->data);
        if (j["kind"] != "connected") return ::testing::AssertionFailure() << reply->data;
        return ::testing::AssertionSuccess();
    }

    // Calls `name` for the site "t".
    Outcome run(const std::string& name, nlohmann::json args) {
        args["siteId"] = "t";
        return call(name, std::move(args));
    }
    static std::string describe(const Outcome& out) {
        if (auto* r = std::get_if<Reply>(&out)) return "reply " + r->data;
        if (auto* e = std::get_if<VlError>(&out)) return "error " + e->to_json_text();
        return "rejected " + std::get<Rejection>(out).text;
    }
    // The reply's JSON text, failing the case on an error.
    static std::string ok(const Outcome& out) {
        if (auto* r = std::get_if<Reply>(&out)) return r->data;
        ADD_FAILURE() << describe(out);
        return "";
    }
    // The error's JSON text, failing the case on a reply.
    static std::string error(const Outcome& out) {
        if (auto* e = std::get_if<VlError>(&out)) return e->to_json_text();
        ADD_FAILURE() << describe(out);
        return "";
    }

    // The remote path of `name` inside the working folder, and its local path.
    std::string remote(std::string_view name) const {
        return site_->remote_dir() + "/" + std::string(name);
    }
    std::filesystem::path local(std::string_view name) const { return site_->local_dir() / name; }

    std::unique_ptr<TestSite> site_;
};

class RemoteFileCommands : public RemoteFilesFixture,
                           public ::testing::WithParamInterface<SiteMaker> {
  protected:
    void SetUp() override { ASSERT_TRUE(connect(GetParam().make())); }
};

inline std::string site_name(const ::testing::TestParamInfo<SiteMaker>& info) {
    return info.param.name;
}

}  // namespace vl::app::testing
