/*
 * Gives tests of the connection pool a way to connect a site, run simple operations on it and
 * watch what happens. A test first calls connect_or_fail, then hands stat_op or list_op to the
 * pool's run, which supplies the connection. Recorder collects progress reports behind a mutex,
 * since they may arrive on another thread, while count_of and eventually help to check logs and
 * conditions that take time to come true.
 */
#pragma once
// What the pool tests share: operations that dispatch on the connection, and connecting a site
// through the pool.

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "remote/errors.hpp"
#include "remote/ftp_ops.hpp"
#include "remote/pool.hpp"
#include "remote/tests/process_tree.hpp"

namespace vl::remote::testing {

using namespace std::chrono_literals;

using Event = std::pair<std::uint64_t, std::optional<std::uint64_t>>;

// A transfer's progress sink that keeps every report; `on_report` runs after each.
struct Recorder {
    std::mutex mu;
    std::vector<Event> events;
    std::function<void()> on_report;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // The callback keeps this object's address, so a Recorder must not be moved. cancel has to be
    // declared before progress, which copies it here.
    Progress progress{cancel, [this](std::uint64_t done, std::optional<std::uint64_t> total) {
                          {
                              std::lock_guard lock(mu);
                              events.emplace_back(done, total);
                          }
                          // Runs after the lock is given up, so that it may call seen(), which
                          // would otherwise deadlock on the same mutex.
                          if (on_report) on_report();
                      }};
    std::vector<Event> seen() {
        std::lock_guard lock(mu);
        return events;
    }
};

inline std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits (bounded) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check, so that a condition that came true during the final sleep still counts.
    return done();
}

inline Result<std::optional<FileStat>> stat_op(Conn& conn, std::string path) {
    return conn.stat(path);
}

inline Result<std::vector<RemoteEntry>> list_op(Conn& conn, std::string path) {
    return conn.list(path);
}

// Connects `site` through the pool and expects it connected.
inline void connect_or_fail(RemotePool& pool, const RemoteSite& site,
                            const std::string& known_hosts,
                            std::optional<std::string> secret = std::nullopt) {
    RemoteConnectRequest request{site, std::move(secret), false};
    auto outcome = pool.connect(request, known_hosts);
    ASSERT_TRUE(outcome) << outcome.error().to_json_text();
    // A successful outcome can hold something other than Connected, so both are checked. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(std::holds_alternative<Connected>(outcome->value)) << outcome->to_json().dump();
}

inline void expect_error(const VlError& e, ErrorCode code, std::string_view message) {
    EXPECT_EQ(e.code, code) << e.to_json_text();
    EXPECT_EQ(e.message, message);
    EXPECT_FALSE(e.path);
}

}  // namespace vl::remote::testing
