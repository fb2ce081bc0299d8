// The file-system, watch and default-application commands through the dispatcher, and through
// vlcall where the environment of the process matters (Trash, desktop files, PATH).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/temp_tree.hpp"

namespace vl::app {
namespace fs_commands_test {
namespace {

using namespace std::chrono_literals;
using vl::testing::run_output;
using vl::testing::shell_quote;
using vl::testing::TempDir;

// Keeps the messages a command streams back, in order of arrival, so a test can look at them
// afterwards. A watcher may send while the test thread is polling, so the mutex guards the vector
// on both sides.
struct RecordingChannel : Channel {
    std::mutex mu;
    std::vector<nlohmann::json> messages;
    void send(const nlohmann::json& m) override {
        std::lock_guard lock(mu);
        messages.push_back(m);
    }
    // Takes the lock, so the polling loops can call it while a watcher is still sending.
    std::size_t count() {
        std::lock_guard lock(mu);
        return messages.size();
    }
};

// Runs commands in-process against a headless host. The dispatcher is built from the states, host
// and runtime, so it is declared after them: members are built in order and destroyed in reverse,
// and the dispatcher goes before what it was given.
struct Fixture : ::testing::Test {
    States states{{}, false, true};
    HeadlessHost host;
    Runtime runtime;
    std::unique_ptr<Dispatcher> dispatcher;
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();

    // The table is moved into the dispatcher, so all registration has to be done before that.
    Fixture() {
        CommandTable table;
        register_all_commands(table);
        dispatcher = std::make_unique<Dispatcher>(states, host, runtime, std::move(table));
    }
    // Runs before any member is destroyed, so work still finishing on the runtime finds the
    // states, host and dispatcher in place.
    ~Fixture() override { runtime.shutdown(); }

    // Blocks until the command has its outcome. Whatever channel a command asks for, it gets the
    // fixture's one recording channel, so messages of successive calls pile up in one list and
    // tests clear it between steps.
    Outcome call(const std::string& name, nlohmann::json args) {
        Call c;
        c.name = name;
        // Gives the two streaming commands the channel argument they need, so tests need not spell
        // it out. The key written depends on the command alone: fs_walk_files gets onBatch,
        // watch_start gets onEvent.
        for (const char* key : {"onBatch", "onEvent"})
            if (!args.contains(key) && (name == "fs_walk_files" || name == "watch_start"))
                args[name == "fs_walk_files" ? "onBatch" : "onEvent"] = {{"__vlChannel", 1}};
        c.args = std::move(args);
        // The lambda owns a share of the channel through this copy, so it does not depend on the
        // fixture object.
        auto ch = channel;
        c.channels = [ch](std::string_view, const nlohmann::json&) -> std::shared_ptr<Channel> {
            return ch;
        };
        return call_and_wait(*dispatcher, std::move(c));
    }
    // Flattens the three kinds of outcome into one comparable string. The "error " and "rejected "
    // prefixes keep a failure from passing for a successful reply with the same text.
    std::string reply(const Outcome& o) {
        if (auto* r = std::get_if<Reply>(&o)) return r->data;
        if (auto* e = std::get_if<VlError>(&o)) return "error " + e->to_json_text();
        return "rejected " + std::get<Rejection>(o).text;
    }
};

TEST_F(Fixture, WalkRepliesWithTheSummaryAndHonoursEarlyCancels) {
    TempDir t;
    // Spreads the files over three folders, 234 in d0 and 233 each in d1 and d2. 700 is more than
    // one batch of 512 holds, so the walk has to send at least two messages.
    for (int i = 0; i < 700; ++i) t.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i));
    // The second root does not exist: it adds no files and does not turn the walk into an error.
    auto r = call(
        "fs_walk_files",
        {{"id", "w"}, {"roots", {t.path(), t / "missing"}}, {"options", {{"exclude", {".git"}}}}});
    EXPECT_EQ(reply(r), R"({"files":700,"truncated":false,"cancelled":false})");
    std::size_t paths = 0;
    // Reads the list right after the call without waiting, so the test also relies on all batches
    // being sent before the reply.
    for (auto& m : channel->messages) {
        ASSERT_TRUE(m.is_array());
        EXPECT_LE(m.size(), 512u);
        paths += m.size();
    }
    EXPECT_EQ(paths, 700u);
    // A finished walk must take its id out of the registry.
    EXPECT_EQ(states.walks.size(), 0u);

    // A cancel before the walk: the walk ends at once and the mark is gone afterwards.
    channel->messages.clear();
    // Cancelling an id that no walk uses yet is not an error; it leaves a set flag that the next
    // walk with this id picks up.
    EXPECT_EQ(reply(call("fs_walk_cancel", {{"id", "early"}})), "null");
    r = call("fs_walk_files",
             {{"id", "early"}, {"roots", {t.path()}}, {"options", nlohmann::json::object()}});
    EXPECT_EQ(reply(r), R"({"files":0,"truncated":false,"cancelled":true})");
    EXPECT_EQ(channel->count(), 0u);
    // The same id again: "cancelled" is false now, so the earlier mark was used up. A limit of 0
    // files counts as truncated, although nothing was listed.
    r = call("fs_walk_files",
             {{"id", "early"}, {"roots", {t.path()}}, {"options", {{"maxFiles", 0}}}});
    EXPECT_EQ(reply(r), R"({"files":0,"truncated":true,"cancelled":false})");

    r = call("fs_walk_files",
             {{"id", "x"}, {"roots", {t.path()}}, {"options", {{"exclude", {"[a"}}}}});
    EXPECT_EQ(
        reply(r),
        R"(error {"code":"invalidInput","message":"bad exclude pattern \"[a\": unclosed character class; missing ']'"})");
    // A value of the wrong type is reported as invalid input; the wording is left open, so just
    // the code is compared.
    r = call("fs_walk_files",
             {{"id", "x"}, {"roots", {t.path()}}, {"options", {{"maxFiles", "many"}}}});
    EXPECT_EQ(std::get<VlError>(r).code, ErrorCode::invalidInput);
}

TEST(WalksRegistry, StaleMarksGoAfterSixtySecondsButRunningWalksStay) {
    Walks w;
    auto now = std::chrono::steady_clock::now();
    // The lambda holds a reference to `now`, so adding to the variable moves the registry's clock
    // without any sleeping.
    w.set_clock_for_testing([&] { return now; });
    w.flag("cancelled")->store(true);
    // The flag is held on to, as a running walk would do, while the one for "cancelled" is let go
    // at once.
    auto running = w.flag("running");
    now += 61s;
    auto fresh = w.flag("other");
    // "running" and "other" are left; the mark for "cancelled" is past its sixty seconds and has
    // gone.
    EXPECT_EQ(w.size(), 2u);
    // The same flag object must come back; with a new one, a cancel would no longer reach the
    // walk.
    EXPECT_EQ(w.flag("running"), running);
    EXPECT_FALSE(w.flag("cancelled")->load()) << "a new, unset flag";
}

// The steps build on each other: d is made first, then d/f inside it, which is later renamed to g.
TEST_F(Fixture, FileOperations) {
    TempDir t;
    t.write("plain", "x");
    EXPECT_EQ(reply(call("fs_create_dir", {{"path", t / "d"}})), "null");
    // The parent is a regular file. The error names the path that was asked for, not the parent.
    EXPECT_EQ(reply(call("fs_create_dir", {{"path", t / "plain/d"}})),
              R"(error {"code":"invalidInput","message":"not a directory","path":")" +
                  t / "plain/d" + "\"}");
    EXPECT_EQ(reply(call("fs_create_file", {{"path", t / "d/f"}})), "null");
    // Renaming must not replace an existing file. The source has to survive the refusal too,
    // because the next rename uses it.
    EXPECT_EQ(
        reply(call("fs_rename", {{"from", t / "d/f"}, {"to", t / "plain"}})),
        R"(error {"code":"alreadyExists","message":"a file or folder with this name already exists","path":")" +
            t / "plain" + "\"}");
    EXPECT_EQ(reply(call("fs_rename", {{"from", t / "d/f"}, {"to", t / "g"}})), "null");
    auto listing = nlohmann::json::parse(reply(call("fs_list_dir", {{"path", t.path()}})));
    // plain, d and g.
    EXPECT_EQ(listing.size(), 3u);
    EXPECT_EQ(reply(call("fs_open_path", {{"path", "rel"}})),
              R"(error {"code":"invalidInput","message":"not an absolute path","path":"rel"})");
    // A file in place of a folder and a missing folder get different error codes, checked here and
    // in the next step.
    EXPECT_EQ(reply(call("fs_open_terminal", {{"dir", t / "plain"}})),
              R"(error {"code":"invalidInput","message":"not a directory","path":")" + t / "plain" +
                  "\"}");
    EXPECT_EQ(
        reply(call("fs_open_terminal", {{"dir", t / "nope"}})),
        R"(error {"code":"notFound","message":"folder not found","path":")" + t / "nope" + "\"}");
    EXPECT_TRUE(reply(call("fs_trash", {{"path", t / "nope"}}))
                    .starts_with(R"(error {"code":"notFound",)"));
}

TEST_F(Fixture, WatchCommands) {
    TempDir t;
    std::string f = t.write("f", "");
    // The reply lists the paths that could not be watched; a missing one does not stop the others
    // from being watched.
    auto r =
        call("watch_start", {{"id", "docs"}, {"paths", {f, t / "missing"}}, {"recursive", false}});
    EXPECT_EQ(reply(r), nlohmann::json({t / "missing"}).dump());
    // For an unknown id, watch_add hands back the given paths as not watched, while remove and
    // stop simply succeed.
    EXPECT_EQ(reply(call("watch_add", {{"id", "nope"}, {"paths", {"/x"}}, {"recursive", true}})),
              R"(["/x"])");
    EXPECT_EQ(reply(call("watch_remove", {{"id", "nope"}, {"paths", {"/x"}}})), "null");
    EXPECT_EQ(reply(call("watch_stop", {{"id", "nope"}})), "null");
    // The temporary stream is closed at the end of the statement, so the write has reached the
    // file before polling starts.
    std::ofstream(f, std::ios::app) << "x";
    // Waits at most 100 × 20 ms, about two seconds, and goes on as soon as something arrives.
    for (int i = 0; i < 100 && channel->count() == 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(channel->count(), 1u);
    EXPECT_EQ(channel->messages[0].dump(), R"([{"kind":"modify","paths":[")" + f + R"("]}])");

    // Replacing the id stops the first watcher; an empty start is allowed and grows by watch_add.
    EXPECT_EQ(
        reply(call("watch_start",
                   {{"id", "docs"}, {"paths", nlohmann::json::array()}, {"recursive", false}})),
        "[]");
    EXPECT_EQ(
        reply(call("watch_add", {{"id", "docs"}, {"paths", {t.path()}}, {"recursive", false}})),
        "[]");
    // Drops the message of the first watcher, so the count below starts from zero.
    channel->messages.clear();
    t.write("new", "1");
    for (int i = 0; i < 100 && channel->count() == 0; ++i) std::this_thread::sleep_for(20ms);
    // Leaves time for an unwanted second message, which the loop above would miss as it stops at
    // the first.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(channel->count(), 1u) << "only the new watcher reports";
    EXPECT_EQ(reply(call("watch_remove", {{"id", "docs"}, {"paths", {t.path()}}})), "null");
    EXPECT_EQ(reply(call("watch_stop", {{"id", "docs"}})), "null");
    EXPECT_EQ(states.watchers.size(), 0u);
}

TEST_F(Fixture, DefaultAppsArgumentChecks) {
    // The error names "a.b", so the leading blank and dot, the capitals and the plus signs before
    // it were accepted.
    EXPECT_EQ(reply(call("default_apps_status", {{"exts", {" .MD", "c++", "a.b"}}})),
              R"(error {"code":"invalidInput","message":"not a file extension: \"a.b\""})");
    // The 257 entries are all the same, so the limit counts them as given, before any duplicates
    // are dropped.
    EXPECT_EQ(reply(call("default_apps_set", {{"exts", std::vector<std::string>(257, "md")}})),
              R"(error {"code":"invalidInput","message":"too many extensions"})");
    EXPECT_EQ(reply(call("default_apps_open_system_settings", nlohmann::json::object())), "null");
}

// ---- Through vlcall, with the environment a desktop would give ----

std::string vlcall(const std::string& env, const std::string& command, const nlohmann::json& args) {
    std::string exe = vl::testing::build_bin_dir() + "/vlcall";
    // `env` stays unquoted because it holds several assignments, or options such as -u, that must
    // split into words. The program path and the JSON are quoted to stay one word each. Standard
    // error is merged in, so error text can be compared as well.
    return run_output("env " + env + " " + shell_quote(exe) + " " + command + " " +
                      shell_quote(args.dump()) + " 2>&1");
}

TEST(Vlcall, TrashMovesIntoTheFreedesktopTrashAndNeverDeletes) {
    TempDir t;
    // Both folders lie in the temporary tree, so the test never touches the real user's Trash.
    // GIO_USE_VFS=local keeps GIO to its built-in local file access.
    std::string env = "XDG_DATA_HOME=" + shell_quote(t / "share") +
                      " HOME=" + shell_quote(t.path()) + " GIO_USE_VFS=local";
    t.write("doc.txt", "keep me");
    ::symlink("nowhere", (t / "broken").c_str());
    EXPECT_EQ(vlcall(env, "fs_trash", {{"path", t / "doc.txt"}}), "null\n");
    EXPECT_EQ(vl::testing::run_output("cat " + shell_quote(t / "share/Trash/files/doc.txt")),
              "keep me");
    // The .trashinfo file records where the item came from, which a restore needs.
    EXPECT_NE(
        run_output("cat " + shell_quote(t / "share/Trash/info/doc.txt.trashinfo")).find("Path="),
        std::string::npos);
    // The link's target does not exist, so a check that followed the link would wrongly report the
    // item as missing.
    EXPECT_EQ(vlcall(env, "fs_trash", {{"path", t / "broken"}}), "null\n");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and fail.
    EXPECT_EQ(::lstat((t / "share/Trash/files/broken").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is trashed";

    // No Trash can be made: an error, and the file stays.
    t.write("share2", "a file where the data folder should be");
    t.write("stays.txt", "x");
    // The data folder is a regular file here, so no Trash folder can be created below it.
    std::string out = vlcall("XDG_DATA_HOME=" + shell_quote(t / "share2") +
                                 " HOME=" + shell_quote(t.path()) + " GIO_USE_VFS=local",
                             "fs_trash", {{"path", t / "stays.txt"}});
    EXPECT_NE(out.find("Error during a `trash` operation: "), std::string::npos) << out;
    EXPECT_EQ(::access((t / "stays.txt").c_str(), F_OK), 0);
}

TEST(Vlcall, TerminalCandidatesAndOpenerGetArgvNotAShell) {
    TempDir t;
    // A shell would split this name at the blanks and the semicolon.
    std::string dir = t.mkdir("my dir; rm -rf x");
    // The fake programs find nothing on PATH, so they name their output files in full.
    t.write("bin/xterm", "#!/bin/sh\npwd > " + shell_quote(t / "out") + "\n");
    // Prints a bar after each argument, so the output shows how many there were: one argument "a
    // b" gives "a b|", two give "a|b|".
    t.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > " + shell_quote(t / "opened") + "\n");
    ::chmod((t / "bin/xterm").c_str(), 0755);
    ::chmod((t / "bin/xdg-open").c_str(), 0755);
    // The command does not wait for the program it starts, so the test polls for its output file.
    // The shell creates that file before anything is written to it, hence the extra 50 ms.
    auto wait_for = [](const std::string& p) {
        for (int i = 0; i < 100 && ::access(p.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(50ms);
    };
    // PATH holds nothing but the fake programs, so no real terminal or browser can open.
    std::string path = "PATH=" + shell_quote(t / "bin");
    EXPECT_EQ(vlcall("-u TERMINAL " + path, "fs_open_terminal", {{"dir", dir}}), "null\n");
    wait_for(t / "out");
    // The terminal gets the folder as its working directory, which the fake one prints with pwd.
    EXPECT_EQ(run_output("cat " + shell_quote(t / "out")), dir + "\n");

    // TERMINAL with a blank inside is skipped; a trimmed name is used first.
    ::unlink((t / "out").c_str());
    EXPECT_EQ(vlcall("TERMINAL='my term' " + path, "fs_open_terminal", {{"dir", dir}}), "null\n");
    wait_for(t / "out");
    EXPECT_EQ(run_output("cat " + shell_quote(t / "out")), dir + "\n");
    // The trimmed name is tried but is not on PATH, and neither is any fallback, so the command
    // reports an error.
    EXPECT_EQ(vlcall("TERMINAL=' nothere ' PATH=/nonexistent", "fs_open_terminal", {{"dir", dir}}),
              "{\"code\":\"notFound\",\"message\":\"no terminal application found\"}\n");

    std::string target = t.write("a file; with $(blanks)", "x");
    EXPECT_EQ(vlcall(path, "fs_open_path", {{"path", target}}), "null\n");
    wait_for(t / "opened");
    // A single bar at the end: the whole path arrived as one argument, with $(blanks) unexpanded.
    EXPECT_EQ(run_output("cat " + shell_quote(t / "opened")), target + "|");
}

TEST(Vlcall, DefaultAppsWithOurDesktopEntry) {
    TempDir t;
    // Configuration and data go to the temporary tree, while the system's shared MIME database
    // stays reachable through /usr/share.
    std::string env = "HOME=" + shell_quote(t.path()) +
                      " XDG_CONFIG_HOME=" + shell_quote(t / "config") +
                      " XDG_DATA_HOME=" + shell_quote(t / "data") +
                      " XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=";
    // Without our desktop entry every row fails with a Linux message.
    auto rows = nlohmann::ordered_json::parse(vlcall(env, "default_apps_set", {{"exts", {"md"}}}));
    EXPECT_EQ(rows[0]["ok"], false);
    EXPECT_NE(rows[0]["error"].get<std::string>().find("fennimar-plus.desktop"), std::string::npos);

    // Installed as set-up does it: Exec must name a program that exists, or GIO ignores the entry.
    std::string src = vl::testing::source_dir() + "/packaging/fennimar-plus.desktop";
    std::string exe = vl::testing::build_bin_dir() + "/fennimar-plus";
    // The sed command uses | as its delimiter because the program path contains slashes.
    run_output("mkdir -p " + shell_quote(t / "data/applications") +
               " && sed 's|^Exec=fennimar-plus|Exec=" + exe + "|' " + shell_quote(src) + " > " +
               shell_quote(t / "data/applications/fennimar-plus.desktop"));
    rows =
        nlohmann::ordered_json::parse(vlcall(env, "default_apps_set", {{"exts", {"md", "zzqq"}}}));
    // One row per extension in the order given; a failing one does not stop the others. The
    // ordered JSON type keeps the keys as printed, so the text can be compared whole.
    EXPECT_EQ(
        rows.dump(),
        R"([{"ext":"md","ok":true},{"ext":"zzqq","ok":false,"error":"Linux has no file type for this extension"}])");
    EXPECT_NE(run_output("cat " + shell_quote(t / "config/mimeapps.list"))
                  .find("text/markdown=fennimar-plus.desktop"),
              std::string::npos);
    auto status = nlohmann::ordered_json::parse(
        vlcall(env, "default_apps_status", {{"exts", {"md", "zzqq", "txt"}}}));
    EXPECT_EQ(status[0]["isDefault"], true);
    EXPECT_EQ(status[0]["handler"], "Fennimar+");
    EXPECT_EQ(status[0]["mimeType"], "text/markdown");
    EXPECT_EQ(status[0]["textual"], true);
    // An extension without a file type has no handler or mimeType key at all.
    EXPECT_EQ(status[1].dump(), R"({"ext":"zzqq","isDefault":false,"supported":false})");
    EXPECT_EQ(status[2]["isDefault"], false);
    // Cross-checks with the desktop's own tool, where it is installed, that others see the new
    // default too.
    if (::access("/usr/bin/xdg-mime", X_OK) == 0) {
        EXPECT_EQ(run_output("env " + env + " xdg-mime query default text/markdown"),
                  "fennimar-plus.desktop\n");
    }
}

}  // namespace
}  // namespace fs_commands_test
}  // namespace vl::app
