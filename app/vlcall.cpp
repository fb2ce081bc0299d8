// vlcall: runs commands through the dispatcher in-process and prints their replies.
//   vlcall COMMAND [JSON-ARGS] [--body FILE|-] [--meta JSON] [--config-dir DIR] [-- COMMAND ...]
// In a chained command's JSON arguments, the string "@prev.<key>" stands for that key of the
// previous command's JSON reply.
// largefile_open, process_run and pty_spawn are waited for to their last message; the output
// events of runs and terminals are acknowledged one by one, as the desktop client does.

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/process/process_table.hpp"
#include "app/services/runtime.hpp"
#include "app/services/setup.hpp"
#include "app/services/state.hpp"
#include "core/file_io.hpp"
#include "core/json_write.hpp"

using namespace vl;
using namespace vl::app;

namespace {

int usage() {
    std::cerr
        << "usage: vlcall COMMAND [JSON-ARGS] [--body FILE|-] [--meta JSON] [--config-dir DIR]"
           " [-- COMMAND ...]\n";
    return 2;
}

std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::mutex out_mu;

// Set once the last message of a command whose work goes on after its reply has been printed.
struct DoneLatch {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;

    void open() {
        std::lock_guard lock(mu);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [this] { return done; });
    }
};

// What a channel's message means to the command that waits on it.
struct Follow {
    std::shared_ptr<DoneLatch> latch;
    // For runs and terminals: called with each handled output event.
    std::function<void()> acknowledge;
};

bool is_last_message(std::string_view key, std::string_view json) {
    if (key == "onProgress") {
        auto msg = nlohmann::json::parse(json, nullptr, false);
        return msg.is_object() && msg.value("done", false);
    }
    // Run events start with their type; "exit" is always the last one.
    return key == "onEvent" && json.starts_with(R"({"type":"exit")");
}

class PrintingChannel : public Channel {
  public:
    PrintingChannel(std::string key, Follow follow)
        : key_(std::move(key)), follow_(std::move(follow)) {}
    void send(const nlohmann::json& message) override { send_text(vl::json_write::dump(message)); }
    void send_text(const std::string& json) override {
        {
            std::lock_guard lock(out_mu);
            // Written in pieces: a run's events are 64 KiB each, and a line built for each
            // would take fresh memory every time.
            std::cout << key_ << ": " << json << '\n' << std::flush;
        }
        if (!follow_.latch) return;
        if (is_last_message(key_, json))
            follow_.latch->open();
        else if (follow_.acknowledge)
            follow_.acknowledge();
    }

  private:
    std::string key_;
    Follow follow_;
};

// Commands whose work goes on after the reply; the next chained command waits for its end.
bool finishes_later(std::string_view name) {
    return name == "largefile_open" || name == "process_run" || name == "pty_spawn";
}

// The command that returns flow-control credits for a streaming command's events.
std::optional<std::string> acknowledged_by(std::string_view name) {
    if (name == "process_run") return "process_ack";
    if (name == "pty_spawn") return "pty_ack";
    return std::nullopt;
}

bool replies_with_frame(std::string_view name) {
    static const std::set<std::string_view> framed = {"file_open", "remote_read_text", "tail_read",
                                                      "http_request", "plugin_fetch"};
    return framed.contains(name);
}

struct Invocation {
    Call call;
    std::optional<std::string> meta;
};

// One command's words: NAME [JSON-ARGS] [--body FILE|-] [--meta JSON] [--config-dir DIR].
std::optional<int> read_invocation(const std::vector<std::string>& words, Invocation& inv,
                                   std::optional<std::string>& config_dir) {
    if (words.empty()) return usage();
    inv.call.name = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& a = words[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= words.size()) return std::nullopt;
            return words[++i];
        };
        if (a == "--body") {
            auto f = next();
            if (!f) return usage();
            if (*f == "-") {
                std::string data((std::istreambuf_iterator<char>(std::cin)),
                                 std::istreambuf_iterator<char>());
                inv.call.body = std::move(data);
            } else {
                auto data = file_io::read_all(*f);
                if (!data) {
                    std::cerr << data.error().to_json_text() << '\n';
                    return 1;
                }
                inv.call.body = std::move(*data);
            }
        } else if (a == "--meta") {
            inv.meta = next();
            if (!inv.meta) return usage();
        } else if (a == "--config-dir") {
            config_dir = next();
            if (!config_dir) return usage();
        } else {
            auto j = parse_args(inv.call.name, a);
            if (!j) {
                std::cerr << "vlcall: " << j.error().text << '\n';
                return 2;
            }
            inv.call.args = std::move(*j);
        }
    }
    if (inv.meta) inv.call.headers["x-vl-meta"] = percent_encode(*inv.meta);
    return std::nullopt;
}

// Prints a bytes reply from `offset` on. Shared memory goes to the output by the kernel
// (sendfile): its pages are never mapped into this process.
void print_from(const Reply& reply, std::size_t offset) {
    if (reply.shared) {
        auto at = static_cast<off_t>(offset);
        const auto end = static_cast<off_t>(reply.shared->size());
        while (at < end) {
            ssize_t sent = ::sendfile(STDOUT_FILENO, reply.shared->fd(), &at,
                                      static_cast<std::size_t>(end - at));
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) break;  // an output sendfile cannot write to: written below
        }
        offset = static_cast<std::size_t>(at);
    }
    const std::string_view rest = reply.bytes_view().substr(offset);
    std::cout.write(rest.data(), static_cast<std::streamsize>(rest.size()));
}

// Prints the outcome; returns the exit code. Call with out_mu held.
int report(std::string_view name, const Outcome& outcome) {
    if (auto* reply = std::get_if<Reply>(&outcome)) {
        const std::string_view bytes = reply->bytes_view();
        if (reply->kind != Reply::Kind::bytes) {
            std::cout << reply->json_text() << '\n';
        } else if (replies_with_frame(name) && bytes.size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            std::uint32_t n =
                b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
            // A large text's header is padded to the room left in front of it.
            std::string_view head = bytes.substr(4, n);
            while (head.ends_with(' ')) head.remove_suffix(1);
            std::cout << head << '\n';
            std::cout.flush();
            print_from(*reply, std::min<std::size_t>(bytes.size(), 4 + n));
        } else {
            std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::cout.flush();
        return 0;
    }
    if (auto* err = std::get_if<VlError>(&outcome)) {
        std::cerr << err->to_json_text() << '\n';
        return 1;
    }
    std::cerr << std::get<Rejection>(outcome).text << '\n';
    return 2;
}

// Runs the call and prints its outcome the moment the back end gives it, so that the output
// keeps the order in which the back end sent the reply and the channel messages. A JSON reply is
// kept in `reply` for the next command of the chain.
int call_and_report(Dispatcher& dispatcher, Call call, std::optional<nlohmann::json>& reply) {
    auto printed = std::make_shared<std::promise<int>>();
    auto code = printed->get_future();
    const std::string name = call.name;
    reply.reset();
    const bool dispatched =
        dispatcher.dispatch(std::move(call), [printed, name, &reply](Outcome o) {
            std::lock_guard lock(out_mu);
            if (auto* r = std::get_if<Reply>(&o); r && r->kind != Reply::Kind::bytes) {
                auto value = nlohmann::json::parse(r->json_text(), nullptr, false);
                if (!value.is_discarded()) reply = std::move(value);
            }
            printed->set_value(report(name, o));
        });
    if (!dispatched) {
        std::lock_guard lock(out_mu);
        return report(name, Rejection{not_found_text(name)});
    }
    return code.get();
}

constexpr std::string_view kPrevious = "@prev.";

// Replaces every string "@prev.<key>" in a chained command's arguments by that key of the
// previous command's JSON reply, so that a chain can name what only this process knows (the
// token of a pending install). False, after saying which key, when there is no such value.
bool fill_from_previous(nlohmann::json& value, const std::optional<nlohmann::json>& previous) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.starts_with(kPrevious)) return true;
        const std::string key = text.substr(kPrevious.size());
        if (!previous || !previous->is_object() || !previous->contains(key)) {
            std::cerr << "vlcall: " << text << ": the previous reply has no key `" << key << "`\n";
            return false;
        }
        value = (*previous)[key];
        return true;
    }
    if (value.is_structured())
        for (auto& item : value)
            if (!fill_from_previous(item, previous)) return false;
    return true;
}

}  // namespace

// Several commands run in one process when separated by "--"; the first failure stops the run.
// A chained command's argument "@prev.<key>" is that key of the previous command's JSON reply.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    process::limit_allocator_arenas();
    std::vector<std::vector<std::string>> groups(1);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--")
            groups.emplace_back();
        else
            groups.back().emplace_back(argv[i]);
    }
    std::optional<std::string> config_dir;
    std::vector<Invocation> invocations(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (auto code = read_invocation(groups[g], invocations[g], config_dir)) return *code;

    States states({}, false, true);
    HeadlessHost host([](std::string_view event, const nlohmann::ordered_json& payload) {
        std::lock_guard lock(out_mu);
        std::cout << "event " << event << ": " << payload.dump() << '\n';
    });
    if (auto r = install_config_store(states.app, config_dir); !r) {
        std::cerr << r.error().to_json_text() << '\n';
        return 1;
    }
    Runtime runtime;
    CommandTable table;
    register_all_commands(table);
    Dispatcher dispatcher(states, host, runtime, std::move(table));

    int code = 0;
    std::optional<nlohmann::json> previous;
    for (std::size_t i = 0; i < invocations.size(); ++i) {
        Call& call = invocations[i].call;
        if (i > 0 && !fill_from_previous(call.args, previous)) {
            code = 2;
            break;
        }
        // Supply every channel the command takes.
        if (const CommandSpec* spec = dispatcher.table().find(call.name);
            spec && call.args.is_object()) {
            int next_id = 1;
            for (const auto& p : spec->params)
                if (p.type == ArgType::channel && !call.args.contains(p.key))
                    call.args[p.key] = {{"__vlChannel", next_id++}};
        }
        std::string name = call.name;
        Follow follow;
        if (finishes_later(name)) follow.latch = std::make_shared<DoneLatch>();
        if (auto ack_name = acknowledged_by(name); ack_name && call.args.contains("id"))
            follow.acknowledge = [&dispatcher, ack_name = *ack_name, id = call.args["id"]] {
                Call ack;
                ack.name = ack_name;
                ack.args = {{"id", id}, {"count", 1u}};
                (void)call_and_wait(dispatcher, std::move(ack));
            };
        call.channels = [follow](std::string_view key,
                                 const nlohmann::json&) -> std::shared_ptr<Channel> {
            return std::make_shared<PrintingChannel>(std::string(key), follow);
        };
        code = call_and_report(dispatcher, std::move(call), previous);
        if (code != 0) break;
        if (follow.latch) follow.latch->wait();
    }
    runtime.shutdown();
    return code;
}
