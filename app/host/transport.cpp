#include "app/host/transport.hpp"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <unordered_map>

#include "app/host/embedded.hpp"
#include "app/host/host_ops.hpp"
#include "app/runtime.hpp"
#include "core/fsx.hpp"
#include "core/ipc.hpp"
#include "core/random_hex.hpp"

namespace vl::app::host {

namespace {

constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr int kErrorStatus = 422;  // a command's VlError
constexpr std::string_view kHostPrefix = "__host/";

std::string header(SoupMessageHeaders* headers, const char* name) {
    const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return v ? v : "";
}

std::string read_body(WebKitURISchemeRequest* request) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    std::string body;
    if (!in) return body;
    std::size_t filled = 0;
    for (;;) {
        if (body.size() - filled < (1u << 20)) body.resize(filled + (4u << 20));
        gssize n =
            g_input_stream_read(in, body.data() + filled, body.size() - filled, nullptr, nullptr);
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    body.resize(filled);
    g_object_unref(in);
    return body;
}

bool on_ui_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// Replies from this size on take the bulk path when the page has it.
constexpr std::size_t kBulkMin = 1u << 20;

// A copy of the reply for the page to map; -1 when it cannot be made.
int reply_memfd(const std::string& body) {
    int fd = ::memfd_create("vl-reply", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (fsx::write_all(fd, body) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct WireReply {
    int status = 200;
    std::string_view type = kJson;
    std::string body;
};

WireReply to_wire(Outcome outcome) {
    WireReply w;
    if (auto* r = std::get_if<Reply>(&outcome)) {
        if (r->kind == Reply::Kind::bytes) w.type = "application/octet-stream";
        w.body = std::move(r->data);
    } else if (auto* e = std::get_if<VlError>(&outcome)) {
        w.status = kErrorStatus;
        w.body = e->to_json_text();
    } else {
        w.status = 400;
        w.type = kText;
        w.body = std::move(std::get<Rejection>(outcome).text);
    }
    return w;
}

void finish_outcome(GtkHost& host, const ReplyHandle& reply, Outcome outcome, bool bulk_ok) {
    auto [status, type, body] = to_wire(std::move(outcome));
    if (bulk_ok && status == 200 && body.size() >= kBulkMin) {
        if (int fd = reply_memfd(body); fd >= 0) {
            auto send = [&host, reply, status = status, type = type, fd] {
                const std::string id = random_hex(16);
                host.send_bulk_reply(id, fd);
                reply->finish(status, type, std::string(), {{"x-vl-bulk", id}});
            };
            if (on_ui_thread())
                send();
            else
                host.run_on_ui(send);
            return;
        }
    }
    if (on_ui_thread()) {
        reply->finish(status, type, std::move(body));
        return;
    }
    host.run_on_ui([reply, status = status, type = type, body = std::move(body)]() mutable {
        reply->finish(status, type, std::move(body));
    });
}

class PageChannel : public Channel {
  public:
    PageChannel(GtkHost& host, std::uint64_t id)
        : host_(host), prefix_("[0," + std::to_string(id) + ",") {}
    void send(const nlohmann::json& message) override {
        host_.post_to_page(
            prefix_ + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]");
    }
    void send_text(const std::string& json) override { host_.post_to_page(prefix_ + json + "]"); }

  private:
    GtkHost& host_;
    std::string prefix_;
};

bool is_store_command(std::string_view name) {
    return name == "config_read" || name == "config_write" || name == "config_delete" ||
           name == "config_list";
}

// Parses the JSON arguments and dispatches. The configuration-store commands write with a full
// flush and may carry megabytes (unsaved-text backups), so they and their JSON leave the UI
// thread: one at a time, in arrival order, so that a read sees every earlier write.
void run_call(GtkHost& host, Call call, std::optional<std::string> json_text, ReplySink sink,
              std::function<void()> on_unknown) {
    const bool ordered = is_store_command(call.name);
    auto work = [&host, call = std::move(call), json_text = std::move(json_text),
                 sink = std::move(sink), on_unknown = std::move(on_unknown)]() mutable {
        if (json_text && !json_text->empty()) {
            auto parsed = parse_args(call.name, *json_text);
            if (!parsed) {
                sink(std::move(parsed.error()));
                return;
            }
            call.args = std::move(*parsed);
        }
        if (!host.dispatcher().dispatch(std::move(call), sink)) on_unknown();
    };
    if (ordered)
        host.runtime().spawn_ordered(std::move(work));
    else
        work();
}

}  // namespace

bool caller_allowed(const CallerFacts& f, std::string_view expected) {
    if (f.method != "POST") return false;
    if (expected.empty() || f.token.size() != expected.size() ||
        CRYPTO_memcmp(f.token.data(), expected.data(), expected.size()) != 0)
        return false;
    if (f.origin != kPageOrigin) return false;
    if (!f.from_main_view) return false;
    return f.page_uri.starts_with(std::string(kPageOrigin) + "/");
}

std::string content_security_policy(std::string_view bridge_digest) {
    std::string script_src = "script-src 'self' blob:";
    if (!bridge_digest.empty()) script_src += " 'sha256-" + std::string(bridge_digest) + "'";
    const std::string directives[] = {
        "default-src 'self'",         script_src,
        "worker-src 'self' blob:",    "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: blob:", "font-src 'self' data:",
        "frame-src 'self' blob:",     "connect-src 'self' " + std::string(kIpcScheme) + ":",
    };
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d;
    }
    return out;
}

ChannelFactory page_channels(GtkHost& host) {
    return [&host](std::string_view, const nlohmann::json& value) -> std::shared_ptr<Channel> {
        if (!value.is_object()) return nullptr;
        auto it = value.find("__vlChannel");
        if (it == value.end() || !it->is_number_unsigned()) return nullptr;
        return std::make_shared<PageChannel>(host, it->get<std::uint64_t>());
    };
}

void serve_asset(GtkHost& host, WebKitURISchemeRequest* request) {
    PendingReply reply(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request)
                           ? webkit_uri_scheme_request_get_path(request)
                           : "/";
    if (!std::string_view(uri ? uri : "").starts_with(std::string(kPageOrigin) + "/")) {
        reply.finish(404, kText, "not found");
        return;
    }
    if (path.empty() || path == "/") path = "/index.html";
    // Decompressed once; the page asks for the same files again on every reload.
    static std::unordered_map<std::string, std::string> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        auto data = load(web_assets, path);
        if (!data) {
            reply.finish(404, kText, "not found");
            return;
        }
        it = cache.emplace(path, std::move(*data)).first;
    }
    std::vector<std::pair<std::string, std::string>> extra;
    if (path.ends_with(".html"))
        extra.emplace_back("Content-Security-Policy", host.content_security_policy());
    reply.finish(200, content_type(path), it->second, extra);
}

void serve_command(GtkHost& host, WebKitURISchemeRequest* request) {
    auto reply = std::make_shared<PendingReply>(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const std::string token = header(headers, "x-vl-token");
    const std::string origin = header(headers, "Origin");
    const char* page_uri = host.view() ? webkit_web_view_get_uri(host.view()) : nullptr;
    CallerFacts facts{webkit_uri_scheme_request_get_http_method(request) ?: "", token, origin,
                      webkit_uri_scheme_request_get_web_view(request) == host.view(),
                      page_uri ? page_uri : ""};
    if (!caller_allowed(facts, host.token())) {
        reply->finish(403, kText, "forbidden");
        return;
    }

    std::string_view raw_path = webkit_uri_scheme_request_get_path(request) ?: "";
    if (raw_path.starts_with('/')) raw_path.remove_prefix(1);
    auto name = ipc::percent_decode(raw_path);
    if (!name) {
        reply->finish(404, kText, not_found_text(raw_path));
        return;
    }
    std::string body;
    if (const std::string ref = header(headers, "x-vl-bulk-body"); !ref.empty()) {
        auto taken = host.take_bulk_body(ref);
        if (!taken) {
            reply->finish(400, kText, "the request body is missing");
            return;
        }
        body = std::move(*taken);
    } else {
        body = read_body(request);
    }
    const bool bulk_ok = header(headers, "x-vl-bulk-ok") == "1";
    if (name->starts_with(kHostPrefix)) {
        auto args = nlohmann::json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
            reply->finish(400, kText, "invalid host call arguments");
            return;
        }
        run_host_op(host, std::string_view(*name).substr(kHostPrefix.size()), args, reply);
        return;
    }

    Call call;
    call.name = *name;
    soup_message_headers_foreach(
        headers,
        [](const char* key, const char* value, gpointer p) {
            std::string k(key);
            for (auto& c : k) c = static_cast<char>(g_ascii_tolower(c));
            static_cast<Call*>(p)->headers[k] = value;
        },
        &call);
    for (const char* internal : {"x-vl-token", "x-vl-bulk-body", "x-vl-bulk-ok", "x-vl-body"})
        call.headers.erase(internal);
    std::optional<std::string> json_text;
    if (header(headers, "x-vl-body") == "raw")
        call.body = std::move(body);
    else
        json_text = std::move(body);
    call.channels = page_channels(host);
    const std::string command = call.name;
    run_call(
        host, std::move(call), std::move(json_text),
        [&host, reply, bulk_ok](Outcome outcome) {
            finish_outcome(host, reply, std::move(outcome), bulk_ok);
        },
        [reply, command] { reply->finish(404, kText, not_found_text(command)); });
}

namespace {

void send_message_reply(WebKitUserMessage* message, const WireReply& w) {
    auto* heap = new std::string(w.body);
    GVariant* body = g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, heap->data(), heap->size(), TRUE,
        [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    const std::string type(w.type);
    WebKitUserMessage* reply = webkit_user_message_new(
        "vl-reply", g_variant_new("(us@ay)", static_cast<guint>(w.status), type.c_str(), body));
    webkit_user_message_send_reply(message, reply);
}

}  // namespace

void serve_command_message(GtkHost& host, WebKitUserMessage* message) {
    const gchar *name = nullptr, *args = nullptr, *token = nullptr;
    g_variant_get(webkit_user_message_get_parameters(message), "(&s&s&s)", &name, &args, &token);
    const char* page_uri = webkit_web_view_get_uri(host.view());
    // The message comes from the main view's web process; the rest of the rule is the scheme's.
    CallerFacts facts{"POST", token, kPageOrigin, true, page_uri ? page_uri : ""};
    if (!caller_allowed(facts, host.token())) {
        send_message_reply(message, WireReply{403, kText, "forbidden"});
        return;
    }
    Call call;
    call.name = name;
    call.channels = page_channels(host);
    g_object_ref(message);
    const std::string command = call.name;
    run_call(
        host, std::move(call), std::string(args),
        [&host, message](Outcome outcome) {
            auto w = std::make_shared<WireReply>(to_wire(std::move(outcome)));
            auto send = [message, w] {
                send_message_reply(message, *w);
                g_object_unref(message);
            };
            if (on_ui_thread())
                send();
            else
                host.run_on_ui(send);
        },
        [message, command] {
            send_message_reply(message, WireReply{404, kText, not_found_text(command)});
            g_object_unref(message);
        });
}

}  // namespace vl::app::host
