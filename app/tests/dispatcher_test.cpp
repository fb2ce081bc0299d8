#include "app/dispatcher.hpp"
#include "core/tests/build_bin.hpp"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/setup.hpp"
#include "app/services/state.hpp"
#include "app/tests/dispatch_harness.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::app {
namespace dispatcher_test {
namespace {

cli::OpenRequest open_request(std::string path) {
    cli::OpenRequest r;
    r.path = std::move(path);
    return r;
}

using Fixture = testing::DispatchHarness;

CommandTable full_table() {
    CommandTable t;
    register_all_commands(t);
    return t;
}

// A family on its way in: the page may call it only while it says the command is unavailable.
constexpr std::string_view kComing[] = {"coming_soon"};

CommandTable table_with_coming_family() {
    CommandTable t(kComing);
    register_all_commands(t);
    return t;
}

TEST(CommandTable, HasEveryCommandOnceWithItsPlacement) {
    CommandTable table = full_table();
    const auto& cmds = table.commands();
    EXPECT_EQ(cmds.size(), 97u);
    std::set<std::string> names;
    int ui = 0, task = 0, pool = 0, ordered = 0, not_built = 0;
    for (const auto& c : cmds) {
        names.insert(c.name);
        // A built command states where it runs; one not built yet has neither.
        EXPECT_EQ(c.placement.has_value(), static_cast<bool>(c.handler)) << c.name;
        if (!c.placement)
            ++not_built;
        else
            (c.placement == Placement::ui        ? ui
             : c.placement == Placement::task    ? task
             : c.placement == Placement::ordered ? ordered
                                                 : pool)++;
    }
    EXPECT_EQ(names.size(), 97u);
    EXPECT_EQ(not_built, 0);
    EXPECT_EQ(ui, 19);
    EXPECT_EQ(task, 1);
    EXPECT_EQ(pool, 73);
    EXPECT_EQ(ordered, 4);
    // The ones the front end relies on running synchronously.
    for (const char* n :
         {"bootstrap", "app_quit", "process_kill", "process_ack", "pty_kill", "pty_ack",
          "pty_resize", "largefile_close", "fs_walk_cancel", "find_in_files_cancel",
          "largefile_cancel", "hash_cancel", "hex_find_cancel", "http_cancel", "compare_cancel",
          "log_cancel", "plugin_install_abort", "remote_cancel", "clipboard_write_formats"})
        EXPECT_EQ(table.find(n)->placement, Placement::ui) << n;
    // The configuration store's: one at a time in arrival order; only reads may skip an idle lane.
    for (const char* n : {"config_read", "config_write", "config_delete", "config_list"}) {
        EXPECT_EQ(table.find(n)->placement, Placement::ordered) << n;
        EXPECT_EQ(static_cast<bool>(table.find(n)->at_once),
                  std::string_view(n) == "config_read" || std::string_view(n) == "config_list")
            << n;
    }
    EXPECT_EQ(table.find("default_apps_open_system_settings")->placement, Placement::task);
    EXPECT_EQ(table.find("file_open")->placement, Placement::pool);
    for (const char* n : {"plugin_install_prepare", "plugin_install_download",
                          "plugin_install_commit", "plugin_install_cancel"})
        EXPECT_EQ(table.find(n)->placement, Placement::pool) << n;
}

TEST(CommandTable, BindingANameTwiceIsRefused) {
    CommandTable table = full_table();
    auto handler = [](CallContext&) -> Result<Reply> { return Reply::null(); };
    EXPECT_THROW(table.bind("file_open", Placement::pool, {}, handler), std::logic_error);
    EXPECT_EQ(table.commands().size(), 97u);
    CommandTable coming = table_with_coming_family();
    EXPECT_FALSE(coming.find("coming_soon")->handler);
    coming.bind("coming_soon", Placement::pool, {}, handler);  // a command not built takes its body
    EXPECT_TRUE(coming.find("coming_soon")->handler);
    EXPECT_EQ(coming.find("coming_soon")->placement, Placement::pool);
    EXPECT_EQ(coming.commands().size(), 98u);
}

// The page's command tables as its build writes them: for each command its domain, arguments
// {key, type, optional}, whether a byte body carries them, and, while this program does not
// build the command, the message the page gives instead of calling it.
nlohmann::json page_tables() {
    const auto file =
        std::filesystem::path(vl::testing::source_dir()) / "web/build/command-tables.json";
    std::ifstream in(file);
    if (!in) {
        ADD_FAILURE() << file << " is missing: `npm run build` in web/ writes it";
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(in).at("commands");
}

// What differs between the commands the page can call and the ones this table declares.
std::vector<std::string> contract_problems(const CommandTable& table, const nlohmann::json& page) {
    std::vector<std::string> out;
    auto say = [&](std::string_view name, std::string text) {
        out.push_back(fmt::format("{}: {}", name, text));
    };
    for (const auto& c : table.commands())
        if (!page.contains(c.name)) say(c.name, "declared here, but the page never calls it");
    for (const auto& [name, command] : page.items()) {
        const CommandSpec* spec = table.find(name);
        if (!spec) {
            say(name, "the page calls it, but it is not declared here");
            continue;
        }
        const bool guarded = command.contains("unavailable");
        if (!spec->handler) {
            // A family not built yet: the page must not reach it without telling the user.
            if (!guarded) say(name, "not built, and the page calls it without saying so");
            continue;
        }
        if (guarded) say(name, "built, but the page still says it is unavailable");
        if (command.contains("cancel") && !table.find(command["cancel"].get<std::string>()))
            say(name, "its cancel command is not declared here");
        if (command.at("body").get<bool>()) {
            // The header record of a byte-body call is read by the command itself.
            if (!spec->params.empty())
                say(name, "the page sends a byte body, but JSON arguments are declared");
            continue;
        }
        std::map<std::string, std::pair<std::string, bool>> sent;
        for (const auto& a : command.at("args"))
            sent[a.at("key").get<std::string>()] = {a.at("type").get<std::string>(),
                                                    a.at("optional").get<bool>()};
        for (const auto& p : spec->params) {
            auto it = sent.find(p.key);
            if (it == sent.end()) {
                say(name, fmt::format("the page does not send `{}`", p.key));
                continue;
            }
            const auto& [type, optional] = it->second;
            if (type != arg_type_name(p.type))
                say(name, fmt::format("`{}` is {} here, {} on the page", p.key,
                                      arg_type_name(p.type), type));
            if (optional != p.optional)
                say(name, fmt::format("`{}` is {} here, {} on the page", p.key,
                                      p.optional ? "optional" : "required",
                                      optional ? "optional" : "required"));
            sent.erase(it);
        }
        for (const auto& [key, _] : sent)
            say(name, fmt::format("the page sends `{}`, which is not declared here", key));
    }
    return out;
}

// Every command the page can call is declared here with the same argument names and types, and
// nothing is declared that the page never calls; one not built yet is guarded on the page.
TEST(CommandTable, MatchesThePagesCommandTables) {
    const nlohmann::json page = page_tables();
    EXPECT_EQ(page.size(), 97u);
    EXPECT_EQ(contract_problems(full_table(), page), std::vector<std::string>{});
    // The plugin store's installs are built: the page calls them without a warning.
    ASSERT_TRUE(page.contains("plugin_install_commit"));
    EXPECT_FALSE(page["plugin_install_commit"].contains("unavailable"));
}

TEST(CommandTable, ADriftedPageTableIsFound) {
    nlohmann::json page = page_tables();
    ASSERT_TRUE(page.contains("git_blame_line"));
    // A command not built yet that the page guards.
    const CommandTable table = table_with_coming_family();
    const std::string not_built = "coming_soon";
    page[not_built] = {{"domain", "coming"},
                       {"args", nlohmann::json::array()},
                       {"unavailable", "Not in this build yet."}};
    EXPECT_EQ(contract_problems(table, page), std::vector<std::string>{});
    auto args_of = [&](const char* name) -> nlohmann::json& { return page[name]["args"]; };
    args_of("git_blame_line")[1]["type"] = "string";  // "line" sent as a string
    args_of("hex_read_slice").erase(2);               // "length" no longer sent
    args_of("config_write").push_back({{"key", "mode"}, {"type", "u32"}, {"optional", true}});
    args_of("tail_read")[3]["optional"] = false;   // "maxBytes" now required
    page[not_built].erase("unavailable");          // a path to a command not built
    page["file_stat"]["unavailable"] = "not yet";  // a built command still refused
    page.erase("pty_which");
    page["pty_whence"] = page["pty_write"];
    std::set<std::string> problems;
    for (auto& p : contract_problems(table, page)) problems.insert(p);
    EXPECT_EQ(problems, (std::set<std::string>{
                            "git_blame_line: `line` is u32 here, string on the page",
                            "hex_read_slice: the page does not send `length`",
                            "config_write: the page sends `mode`, which is not declared here",
                            "tail_read: `maxBytes` is optional here, required on the page",
                            not_built + ": not built, and the page calls it without saying so",
                            "file_stat: built, but the page still says it is unavailable",
                            "pty_which: declared here, but the page never calls it",
                            "pty_whence: the page calls it, but it is not declared here",
                        }));
}

TEST(Dispatcher, UnknownAndCaseDifferentNamesAreNotHandled) {
    Fixture f;
    for (const char* n : {"File_open", "bootstrap ", "nope", ""}) {
        Call c;
        c.name = n;
        bool called = false;
        EXPECT_FALSE(f.dispatcher.dispatch(std::move(c), [&](Outcome) { called = true; })) << n;
        EXPECT_FALSE(called);
    }
}

TEST(Dispatcher, ArgumentErrorsAreRejectionsNamingKeyAndCommand) {
    Fixture f;
    struct Case {
        nlohmann::json args;
        const char* text;
    } cases[] = {
        {nlohmann::json::object(), "config_read: missing argument name"},
        {nlohmann::json{{"name", 3}},
         "config_read: argument name: expected a string, got the number 3"},
        {nlohmann::json::array({"a"}),
         "config_read: the arguments must be an object, got an array of 1 value"},
    };
    for (const auto& c : cases) {
        auto out = f.call("config_read", c.args);
        auto* r = std::get_if<Rejection>(&out);
        ASSERT_NE(r, nullptr) << c.args.dump();
        EXPECT_EQ(r->text, c.text);
    }
    EXPECT_EQ(parse_args("config_read", "{").error().text,
              "config_read: the arguments are not JSON");
    EXPECT_EQ(parse_args("config_read", R"({"name":"a","name":"b"})").error().text,
              "config_read: key `name` is given twice");
}

TEST(Dispatcher, CommandOfAFeatureNotBuiltSaysSo) {
    States states({}, false, false);
    HeadlessHost host;
    Runtime runtime;
    Dispatcher d(states, host, runtime, table_with_coming_family());
    Call c;
    c.name = "coming_soon";
    c.args = {{"anything", 1}};
    auto out = call_and_wait(d, c);
    auto* e = std::get_if<VlError>(&out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, "coming_soon is not available in this build yet");
}

TEST(Dispatcher, BootstrapTakesQueueOnceAndKeepsKeyOrder) {
    States states({open_request("/tmp/a.txt")}, true, false);
    HeadlessHost host;
    Runtime runtime;
    CommandTable t;
    register_all_commands(t);
    Dispatcher d(states, host, runtime, std::move(t));
    Call c;
    c.name = "bootstrap";
    auto first = std::get<Reply>(call_and_wait(d, c));
    auto second = std::get<Reply>(call_and_wait(d, c));
    auto j1 = nlohmann::ordered_json::parse(first.data);
    std::vector<std::string> keys;
    for (auto& [k, v] : j1.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"platform", "version", "homeDir", "pendingOpens", "flags",
                                        "encodings", "appDir", "exePath", "buildCommit"}));
    EXPECT_EQ(j1["platform"], "linux");
    EXPECT_EQ(j1["pendingOpens"].size(), 1u);
    EXPECT_EQ(j1["flags"].dump(), R"({"noSession":true,"multiInstance":false})");
    EXPECT_TRUE(nlohmann::json::parse(second.data)["pendingOpens"].empty());
    EXPECT_TRUE(states.app.frontend_ready());
}

TEST(Dispatcher, OpensAfterReadyAreEmitted) {
    std::vector<std::string> events;
    States states({}, false, false);
    HeadlessHost host([&](std::string_view e, const nlohmann::ordered_json& p) {
        events.push_back(std::string(e) + p.dump());
    });
    states.app.deliver_opens({open_request("/a")}, host);
    EXPECT_TRUE(events.empty());
    auto queued = states.app.mark_ready_and_take_queue();
    EXPECT_EQ(queued.size(), 1u);
    states.app.deliver_opens({open_request("/b")}, host);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], R"(vl://open[{"path":"/b"}])");

    // The page's process died: what arrives before the reloaded page boots waits for it.
    states.app.mark_not_ready();
    states.app.deliver_opens({open_request("/c")}, host);
    EXPECT_EQ(events.size(), 1u);
    queued = states.app.mark_ready_and_take_queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].path, "/c");
}

TEST(Dispatcher, AppQuitConfirmsAndExitsWithZero) {
    Fixture f;
    auto out = f.call("app_quit");
    EXPECT_EQ(std::get<Reply>(out).data, "null");
    EXPECT_TRUE(f.states.app.quit_confirmed());
    EXPECT_EQ(f.host.exit_code(), 0);
}

TEST(Dispatcher, CancelBeforeStartIsRemembered) {
    Fixture f;
    EXPECT_EQ(std::get<Reply>(f.call("hash_cancel", {{"id", "h1"}})).data, "null");
    auto flag = f.states.hash_jobs.start("h1");
    EXPECT_TRUE(flag->load());
    f.states.hash_jobs.end("h1", flag);
    EXPECT_FALSE(f.states.hash_jobs.start("h1")->load());  // the mark was used up
}

TEST(Dispatcher, PoolCommandThatThrowsIsInternal) {
    CommandTable t;
    t.bind("udl_folder", Placement::pool, {},
           [](CallContext&) -> Result<Reply> { throw std::runtime_error("boom"); });
    States states({}, false, false);
    HeadlessHost host;
    Runtime runtime;
    Dispatcher d(states, host, runtime, std::move(t));
    Call c;
    c.name = "udl_folder";
    auto out = call_and_wait(d, std::move(c));
    auto* e = std::get_if<VlError>(&out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, ErrorCode::internal);
    EXPECT_NE(e->message.find("boom"), std::string::npos);
}

// Ordered work waits at the gate until the test opens it.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    bool reached = false;

    void pass() {
        std::unique_lock lock(mu);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    bool wait_until_reached() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return reached; });
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

// Outcomes of calls dispatched without waiting, in the order they came back, with the thread
// each was answered on.
struct Replies {
    struct Got {
        std::string label;
        Outcome outcome;
        std::thread::id thread;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Got> got;

    ReplySink sink(std::string label) {
        return [this, label = std::move(label)](Outcome o) {
            std::lock_guard lock(mu);
            got.push_back({label, std::move(o), std::this_thread::get_id()});
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return got.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(mu);
        return got.size();
    }
};

Call call_of(std::string name, nlohmann::json args) {
    Call c;
    c.name = std::move(name);
    c.args = std::move(args);
    return c;
}

// The desktop sends store calls back to back without waiting: each must see every earlier one,
// so they queue behind whatever ordered work is pending, the small read included, and finish in
// the order they were issued.
TEST(Dispatcher, ConfigCommandsFinishInIssueOrderBehindPendingOrderedWork) {
    Fixture f;
    vl::testing::TempDir dir;
    ASSERT_TRUE(install_config_store(f.states.app, dir.path()));
    ASSERT_EQ(std::get<Reply>(f.call("config_write", {{"name", "a.json"}, {"data", "one"}})).data,
              "null");

    Gate gate;
    f.runtime.spawn_ordered([&] { gate.pass(); });
    ASSERT_TRUE(gate.wait_until_reached());
    Replies replies;
    const std::pair<std::string, nlohmann::json> calls[] = {
        {"config_write", {{"name", "a.json"}, {"data", "two"}}},
        {"config_write", {{"name", "a.json"}, {"data", "three"}}},
        {"config_read", {{"name", "a.json"}}},
        {"config_delete", {{"name", "a.json"}}},
        {"config_list", {{"dir", ""}}},
    };
    for (const auto& [name, args] : calls)
        ASSERT_TRUE(f.dispatcher.dispatch(call_of(name, args), replies.sink(name)));
    // All of them wait on the lane behind the gate; none ran elsewhere.
    EXPECT_EQ(replies.count(), 0u);
    EXPECT_EQ(f.runtime.ordered_pending(), 1u + std::size(calls));
    gate.release();

    ASSERT_TRUE(replies.wait_for(std::size(calls)));
    std::vector<std::string> order, answers;
    for (const auto& g : replies.got) {
        order.push_back(g.label);
        answers.push_back(std::get<Reply>(g.outcome).json_text());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"config_write", "config_write", "config_read",
                                               "config_delete", "config_list"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"null", "null", R"("three")", "null", "[]"}));
}

// With nothing ordered pending a small read or a listing is answered on the caller's thread;
// a large file and every change go to the lane.
TEST(Dispatcher, OnlySmallStoreReadsSkipAnIdleLane) {
    Fixture f;
    vl::testing::TempDir dir;
    ASSERT_TRUE(install_config_store(f.states.app, dir.path()));
    dir.write("small.json", "{}");
    dir.write("big.txt", std::string(1u << 20, 'b'));
    struct Case {
        const char* name;
        nlohmann::json args;
        bool at_once;
    } cases[] = {
        {"config_read", {{"name", "small.json"}}, true},
        {"config_read", {{"name", "missing.json"}}, true},
        {"config_list", {{"dir", ""}}, true},
        {"config_read", {{"name", "big.txt"}}, false},
        {"config_write", {{"name", "small.json"}, {"data", "{}"}}, false},
        {"config_delete", {{"name", "missing.json"}}, false},
    };
    for (const auto& c : cases) {
        Replies replies;
        ASSERT_TRUE(f.dispatcher.dispatch(call_of(c.name, c.args), replies.sink(c.name)));
        ASSERT_TRUE(replies.wait_for(1));
        EXPECT_TRUE(std::holds_alternative<Reply>(replies.got[0].outcome)) << c.args.dump();
        EXPECT_EQ(replies.got[0].thread == std::this_thread::get_id(), c.at_once)
            << c.name << c.args.dump();
        // The lane is idle again before the next case (it counts a job until it returns).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (f.runtime.ordered_pending() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(f.runtime.ordered_pending(), 0u);
    }
}

TEST(CommandTable, OnlyOrderedCommandsMayBeAnsweredAtOnce) {
    CommandTable t;
    auto handler = [](CallContext&) -> Result<Reply> { return Reply::null(); };
    auto always = [](const Call&, States&) { return true; };
    EXPECT_THROW(t.bind("a", Placement::pool, {}, handler, always), std::logic_error);
    EXPECT_THROW(t.bind("b", Placement::ui, {}, handler, always), std::logic_error);
    t.bind("c", Placement::ordered, {}, handler, always);
    EXPECT_TRUE(t.find("c")->at_once);
}

}  // namespace
}  // namespace dispatcher_test
}  // namespace vl::app
