/*
 * Brings the editor process up and runs it to its exit code. The command line is parsed first,
 * then the application context is built, and then the launch is either handed to a running
 * instance or carried on here. Carrying on builds the state, host and dispatcher as locals of one
 * function, and the signal, hand-over and child-stopping callbacks keep references to them. That
 * works because the process leaves through _exit, so those locals are not destroyed while other
 * threads may still call in.
 */
#include "app/host/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "app/dispatcher.hpp"
#include "app/host/context.hpp"
#include "app/host/gtk_host.hpp"
#include "app/host/heap_trim.hpp"
#include "app/host/shutdown.hpp"
#include "app/services/handover.hpp"
#include "app/services/runtime.hpp"
#include "app/services/setup.hpp"
#include "app/services/state.hpp"
#include "core/cli.hpp"
#include "core/instance.hpp"
#include "platform/clipboard.hpp"

namespace vl::app {

namespace {

constexpr int kStartupFailure = 101;

std::string working_dir() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Ends the process without running destructors or atexit handlers, so stdio is flushed by hand
// first.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(nullptr);
    ::_exit(kStartupFailure);
}

// Built on a thread of its own with an 8 MiB stack while the caller waits.
Result<host::AppContext> build_context_on_big_stack() {
    struct Job {
        // Starts as a failure so that the result holds a value before the thread assigns the real
        // one.
        Result<host::AppContext> result = fail(ErrorCode::internal, "not built");
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            static_cast<Job*>(p)->result = host::build_app_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error number and leaves errno alone, so rc is what gets reported;
    // there is no thread to join then.
    if (rc != 0) return fail_errno(rc);
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

// A second launch's arguments, parsed against its own working directory. Its flags that
// concern the process (no session, multiple instances, standard input) do not apply here.
void on_handover(handover::Message message, States& states, host::GtkHost& host) {
    std::vector<std::string> args;
    // The first argument is the program name, which run() does not pass to parse_args either; the
    // check keeps begin() + 1 in range for an empty list.
    if (!message.args.empty()) args.assign(message.args.begin() + 1, message.args.end());
    auto parsed = cli::parse_args(args, message.cwd);
    host.focus_main_window();
    if (parsed.requests.empty()) return;
    states.app.deliver_opens(std::move(parsed.requests), host);
    host.focus_main_window();
}

}  // namespace

int run(int argc, char** argv) {
    host::keep_heap_thresholds_fixed();
    const std::string cwd = working_dir();
    std::vector<std::string> args;
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            automation = true;
        else
            args.emplace_back(argv[i]);
    }
    auto parsed = cli::parse_args(args, cwd);
    if (parsed.stdin_requested) cli::fill_stdin_text(parsed.requests, cli::read_stdin_text());
    const bool extra_at_once = parsed.multiInst || parsed.stdin_requested;

    auto context = build_context_on_big_stack();
    if (!context) die("failed to build the application context: " + context.error().message);

    const auto config_dir = instance::default_config_dir(instance::kAppId);
    const auto legacy_dir = instance::default_config_dir(instance::kLegacyAppId);
    // Runs before prepare_launch, which may be given the directory that this fills.
    if (config_dir && legacy_dir) instance::migrate_legacy_config_dir(*legacy_dir, *config_dir);

    auto launch =
        instance::prepare_launch(extra_at_once, extra_at_once ? std::nullopt : config_dir);
    std::optional<std::string> handover_path;
    if (launch.install_handover && config_dir) handover_path = handover::socket_path(*config_dir);
    if (launch.install_handover && !launch.primary && handover_path) {
        std::vector<std::string> all(argv, argv + argc);
        if (handover::send(*handover_path, handover::Message{std::move(all), cwd})) return 0;
        // Nobody took it (the other instance is going away): run on as an extra instance.
    }

    // A launch that meant to hand over and found no taker also counts as an extra instance, since
    // launch.primary is still false.
    States states(std::move(parsed.requests), parsed.noSession, !launch.primary);
    // Set before the signal listener starts, because a forced exit on its thread calls these
    // stoppers.
    shutdown::child_stoppers().processes = [&states](std::chrono::milliseconds grace) {
        states.processes.kill_all(grace);
    };
    shutdown::child_stoppers().terminals = [&states](std::chrono::milliseconds grace) {
        states.ptys.kill_all(grace);
    };

    if (!gtk_init_check(nullptr, nullptr))
        die("failed to build the Fennimar+ application: cannot open the display");
    platform::install_clipboard(platform::make_gtk_clipboard());
    if (auto dir = install_config_store(states.app); !dir)
        die("failed to build the Fennimar+ application: " + dir.error().message);

    Runtime runtime;
    host::GtkHost host(states, runtime, *context, host::HostOptions{automation});
    CommandTable table;
    register_all_commands(table);
    Dispatcher dispatcher(states, host, runtime, std::move(table));
    // The dispatcher needs the host and the host needs the dispatcher, so the link back is made
    // here, before the window exists and its page can send commands.
    host.attach(dispatcher);

    shutdown::QuitControls controls;
    controls.frontend_ready = &states.app.frontend_ready_flag();
    controls.request_quit = [&host] { host.emit("vl://quit-requested", nullptr); };
    // Called from the watchdog thread when a requested quit has not ended the process within one
    // step.
    controls.confirm_and_exit = [&states, &host] {
        states.app.confirm_quit();
        host.request_exit(0);
    };
    if (auto st = shutdown::install_signal_listener(std::move(controls)); !st)
        std::fprintf(stderr,
                     "[fennimar-plus] termination signals end the app without the quit flow: %s\n",
                     st.error().message.c_str());

    std::unique_ptr<handover::Server> server;
    // Just the primary instance listens; without a configuration directory handover_path is empty
    // and no server is started.
    if (launch.install_handover && launch.primary && handover_path) {
        auto started = handover::Server::start(
            *handover_path,
            [&states, &host](handover::Message m) { on_handover(std::move(m), states, host); });
        if (started)
            server = std::move(*started);
        else
            std::fprintf(stderr, "[fennimar-plus] second launches cannot hand over: %s\n",
                         started.error().message.c_str());
    }

    host.create_window();
    const int code = host.run();
    // Done by hand because _exit runs no destructors.
    server.reset();
    std::fflush(nullptr);
    // Workers may still hold states; leave without running destructors under them.
    ::_exit(code);
}

}  // namespace vl::app
