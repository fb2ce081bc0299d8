/*
 * Answers what the page asks of the host: its own files, the preview document, and commands, which
 * come either as requests on a URI scheme or as user messages. Both command routes pass
 * caller_allowed, wrap the making of the call in a Prepare and go through run_call to the
 * dispatcher. The Outcome that comes back is turned into a WireReply, and a successful one of 1
 * MiB or more can travel as a memfd instead of inline. Blocking body reads are kept on worker
 * threads, while replies are finished on the UI thread.
 */
#include "app/host/transport.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <openssl/crypto.h>

#include <unordered_map>

#include <fmt/format.h>

#include "app/host/bodies.hpp"
#include "app/host/embedded.hpp"
#include "app/host/heap_trim.hpp"
#include "app/host/host_ops.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"
#include "core/file_io.hpp"
#include "core/ipc.hpp"
#include "core/json_write.hpp"
#include "core/random_hex.hpp"
#include "core/text/text.hpp"

namespace vl::app::host {

namespace {

constexpr std::string_view kText = "text/plain; charset=utf-8";
// A reply that is one string, as its UTF-8 bytes (the host script knows the type).
constexpr std::string_view kStringReply = "application/x-vl-string";
constexpr int kErrorStatus = 422;  // a command's VlError
constexpr std::string_view kHostPrefix = "__host/";

std::string header(SoupMessageHeaders* headers, const char* name) {
    const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return v ? v : "";
}

bool on_ui_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// Runs fn at once on the UI thread and otherwise queues it there, so a caller cannot count on fn
// having run when this returns.
void on_ui(GtkHost& host, std::function<void()> fn) {
    if (on_ui_thread())
        fn();
    else
        host.run_on_ui(std::move(fn));
}

// The main view's address, "" when there is no view or it has none yet.
std::string_view page_uri(GtkHost& host) {
    // The result points into a string that WebKit owns, so use it before the view can move to
    // another address.
    const char* uri = host.view() ? webkit_web_view_get_uri(host.view()) : nullptr;
    return uri ? uri : "";
}

// A request body: shared memory the page sent ahead, or the request's own stream.
class BodySource {
  public:
    BodySource() = default;
    explicit BodySource(UniqueFd memfd) : memfd_(std::move(memfd)) {}
    explicit BodySource(GInputStream* stream) : stream_(stream) {}  // takes the reference
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;
    ~BodySource() {
        if (stream_) g_object_unref(stream_);
    }
    bool present() const { return memfd_ || stream_; }
    // Blocks: called on a worker.
    Result<std::string> read() {
        if (memfd_) return read_memfd(memfd_.get());
        if (stream_) return read_stream(stream_);
        return std::string();
    }

  private:
    UniqueFd memfd_;
    GInputStream* stream_ = nullptr;
};

// Replies from this size on take the bulk path when the page has it.
constexpr std::size_t kBulkMin = 1u << 20;

// When shared is set it is the body, and body_size() ignores the body field. The type is a view,
// so it has to point at text with static lifetime: it is carried into callbacks that run later.
struct WireReply {
    WireReply() = default;
    WireReply(int s, std::string_view t, std::string b) : status(s), type(t), body(std::move(b)) {}
    int status = 200;
    std::string_view type = kJson;
    std::string body;
    std::shared_ptr<const SharedBuffer> shared;  // the body, when it is kept in shared memory
};

std::size_t body_size(const WireReply& w) {
    return w.shared ? w.shared->size() : w.body.size();
}

// The body in a memfd for the page to map: its own memory when it is kept shared, else a
// copy; -1 when it cannot be made. Shared memory is sealed at its size first, so that the web
// process cannot cut the file under this process's mapping of it.
int reply_memfd(const WireReply& w) {
    if (w.shared) {
        const int own = w.shared->fd();
        if (::fcntl(own, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return -1;
        // The caller owns the returned descriptor. It is a duplicate, so the memory stays alive
        // for the page after the SharedBuffer is gone.
        return ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    }
    int fd = ::memfd_create("vl-reply", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // A partly written copy is discarded, and the callers fall back to sending the body inline.
    if (file_io::write_all(fd, w.body) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// For the paths that carry the body inside the reply.
void body_inline(WireReply& w) {
    if (!w.shared) return;
    w.body.assign(w.shared->view());
    w.shared.reset();
}

// A Reply becomes status 200, a VlError 422 with its JSON, and a Rejection 400 with plain text.
WireReply to_wire(Outcome outcome) {
    WireReply w;
    if (auto* r = std::get_if<Reply>(&outcome)) {
        if (r->kind == Reply::Kind::bytes) w.type = "application/octet-stream";
        if (r->kind == Reply::Kind::text) {
            // A text reply goes as its bytes, which the page takes as the string itself; only
            // text that is not UTF-8 needs the JSON form (with replacement characters).
            if (!encoding::valid_utf8(r->data)) return WireReply{200, kJson, r->json_text()};
            w.type = kStringReply;
        }
        w.body = std::move(r->data);
        w.shared = std::move(r->shared);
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

// Sends a scheme reply from whichever thread produced it. With bulk_ok, a 3 MiB success goes out
// as a memfd; an error, a body under 1 MiB or a failed memfd takes the inline path below.
void finish_outcome(GtkHost& host, const ReplyHandle& reply, Outcome outcome, bool bulk_ok) {
    WireReply w = to_wire(std::move(outcome));
    trim_heap_soon(body_size(w));
    if (bulk_ok && w.status == 200 && body_size(w) >= kBulkMin) {
        if (int fd = reply_memfd(w); fd >= 0) {
            auto send = [&host, reply, status = w.status, type = w.type, fd] {
                // The random id ties the two halves together: the descriptor goes out under it,
                // and the empty reply names it in x-vl-bulk.
                const std::string id = random_hex(16);
                host.send_bulk_reply(id, type, fd);
                reply->finish(status, type, std::string(), {{"x-vl-bulk", id}});
            };
            if (on_ui_thread())
                send();
            else
                host.run_on_ui(send);
            return;
        }
    }
    body_inline(w);
    if (on_ui_thread()) {
        reply->finish(w.status, w.type, std::move(w.body));
        return;
    }
    host.run_on_ui([reply, status = w.status, type = w.type, body = std::move(w.body)]() mutable {
        reply->finish(status, type, std::move(body));
    });
}

// Sends messages to one channel of the page. For id 7 the prefix is [0,7, and so the message
// {"a":1} is posted as [0,7,{"a":1}].
class PageChannel : public Channel {
  public:
    PageChannel(GtkHost& host, std::uint64_t id)
        : host_(host), prefix_("[0," + std::to_string(id) + ",") {}
    void send(const nlohmann::json& message) override {
        host_.post_to_page(prefix_ + vl::json_write::dump(message) + "]");
    }
    // The text must already be one JSON value, as it is put between the prefix and the closing
    // bracket unchecked.
    void send_text(const std::string& json) override { host_.post_to_page(prefix_ + json + "]"); }

  private:
    GtkHost& host_;
    std::string prefix_;
};

// Makes the call ready to dispatch: reads the body, parses the arguments. Runs off the UI
// thread whenever there is a body to read.
using Prepare = std::function<std::variant<Call, Rejection>()>;

// A rejection goes straight to the sink. When dispatch() returns false, that is taken to mean that
// no command has this name, and on_unknown answers instead.
void dispatch_prepared(GtkHost& host, std::variant<Call, Rejection> prepared, const ReplySink& sink,
                       const std::function<void()>& on_unknown) {
    if (auto* r = std::get_if<Rejection>(&prepared)) {
        sink(std::move(*r));
        return;
    }
    if (!host.dispatcher().dispatch(std::move(std::get<Call>(prepared)), sink)) on_unknown();
}

// An ordered command is made ready on the ordered lane too (its body read, its arguments
// parsed), so that calls finish in arrival order; one that may be answered at once with nothing
// pending is made ready here and left to the dispatcher, which queues it behind pending work.
// Other calls with a body are read on the blocking pool and dispatched from there (on the UI
// thread for commands that run there).
void run_call(GtkHost& host, const std::string& name, Prepare prepare, bool has_body,
              ReplySink sink, std::function<void()> on_unknown) {
    // Null for an unknown name; such a call still goes on to dispatch_prepared, where on_unknown
    // can answer it.
    const CommandSpec* spec = host.dispatcher().table().find(name);
    // An ordered command without a body takes the lane unless it is marked at_once; with a body it
    // takes the lane either way.
    if (spec && spec->placement == Placement::ordered && (has_body || !spec->at_once)) {
        host.runtime().spawn_ordered([&host, prepare = std::move(prepare), sink = std::move(sink),
                                      on_unknown = std::move(on_unknown)] {
            dispatch_prepared(host, prepare(), sink, on_unknown);
        });
        return;
    }
    if (!has_body) {
        dispatch_prepared(host, prepare(), sink, on_unknown);
        return;
    }
    const bool on_ui_placement = spec && spec->placement == Placement::ui;
    host.runtime().spawn_blocking([&host, prepare = std::move(prepare), sink = std::move(sink),
                                   on_unknown = std::move(on_unknown), on_ui_placement]() mutable {
        // Shared so that the callback queued for the UI thread can be copied without copying the
        // Call.
        auto prepared = std::make_shared<std::variant<Call, Rejection>>(prepare());
        if (!on_ui_placement) {
            dispatch_prepared(host, std::move(*prepared), sink, on_unknown);
            return;
        }
        host.run_on_ui([&host, prepared, sink, on_unknown] {
            dispatch_prepared(host, std::move(*prepared), sink, on_unknown);
        });
    });
}

}  // namespace

// Decides whether a command call is let in; one failed check refuses it. Message calls fill in the
// method, origin and view as constants, so for them the token and the page address decide.
bool caller_allowed(const CallerFacts& f, std::string_view expected) {
    if (f.method != "POST") return false;
    // An empty expected token refuses everyone. The sizes are compared first because CRYPTO_memcmp
    // reads the same count from both buffers; its time does not depend on where they differ.
    if (expected.empty() || f.token.size() != expected.size() ||
        CRYPTO_memcmp(f.token.data(), expected.data(), expected.size()) != 0)
        return false;
    if (f.origin != kPageOrigin) return false;
    if (!f.from_main_view) return false;
    // The slash matters: without it an address whose host merely begins with the same characters
    // would match.
    return f.page_uri.starts_with(std::string(kPageOrigin) + "/");
}

bool navigation_allowed(std::string_view uri, std::string_view preview_url) {
    if (uri.starts_with("vl-app://localhost/") || uri.starts_with("blob:vl-app://localhost/"))
        return true;
    // An in-page link only moves to a fragment of the same empty, source or preview document.
    const std::string_view address = uri.substr(0, uri.find('#'));
    // An address such as about:srcdoc#part is compared as about:srcdoc. The emptiness check keeps
    // an address that is just a fragment from matching when there is no preview.
    if (!preview_url.empty() && address == preview_url) return true;
    return address == "about:srcdoc" || address == "about:blank";
}

// Inline scripts may run in the preview, but sandbox without allow-same-origin gives it an opaque
// origin, and default-src 'none' also stops its scripts from fetching.
std::string preview_frame_policy() {
    return "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline' data:; "
           "img-src data:; media-src data:; font-src data:; form-action 'none'; "
           "base-uri 'none'; sandbox allow-scripts";
}

// Builds the policy for the page itself. The digest is the base64 SHA-256 of an inline script,
// which 'self' alone would block; an empty digest adds no hash source.
std::string content_security_policy(std::string_view bridge_digest) {
    std::string script_src = "script-src 'self' blob:";
    if (!bridge_digest.empty()) script_src += " 'sha256-" + std::string(bridge_digest) + "'";
    // connect-src has to name the command scheme and frame-src the preview scheme, or the engine
    // would refuse those requests from the page.
    const std::string directives[] = {
        "default-src 'self'",
        script_src,
        "worker-src 'self' blob:",
        "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: blob:",
        "font-src 'self' data:",
        "frame-src 'self' blob: " + std::string(kPreviewScheme) + ":",
        "connect-src 'self' " + std::string(kIpcScheme) + ":",
    };
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d;
    }
    return out;
}

// Turns {"__vlChannel": 7} into a channel with id 7. Other values give null, negative or
// fractional ids included.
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
    // The cache has no lock, so this has to stay on one thread. A path that is not found is not
    // stored.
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

void serve_preview_document(GtkHost& host, WebKitURISchemeRequest* request) {
    PendingReply reply(request, false);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string& served = host.preview_url();
    // Served just to the main view, for a GET of exactly the current preview address. An empty
    // served address means there is no preview; a missing method counts as GET.
    if (webkit_uri_scheme_request_get_web_view(request) != host.view() || served.empty() ||
        served != (uri ? uri : "") || g_strcmp0(method ? method : "GET", "GET") != 0) {
        reply.finish(404, kText, "not found");
        return;
    }
    reply.finish(200, "text/html; charset=utf-8", host.preview_html(),
                 {{"Content-Security-Policy", preview_frame_policy()},
                  {"Referrer-Policy", "no-referrer"},
                  {"X-Content-Type-Options", "nosniff"}});
}

void serve_command(GtkHost& host, WebKitURISchemeRequest* request) {
    auto reply = std::make_shared<PendingReply>(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const std::string token = header(headers, "x-vl-token");
    const std::string origin = header(headers, "Origin");
    CallerFacts facts{webkit_uri_scheme_request_get_http_method(request) ?: "", token, origin,
                      webkit_uri_scheme_request_get_web_view(request) == host.view(),
                      page_uri(host)};
    // Comes before the body is looked up, so a refused call leaves a body sent ahead untouched.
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
    std::shared_ptr<BodySource> body;
    if (const std::string ref = header(headers, "x-vl-bulk-body"); !ref.empty()) {
        auto taken = host.bodies().take(ref);
        // A reference that leads to no body is an error; treating it as empty would run the
        // command without its arguments.
        if (!taken) {
            reply->finish(400, kText, "the request body is missing");
            return;
        }
        body = std::make_shared<BodySource>(std::move(*taken));
    } else {
        body = std::make_shared<BodySource>(webkit_uri_scheme_request_get_http_body(request));
    }

    if (name->starts_with(kHostPrefix)) {
        std::string op = name->substr(kHostPrefix.size());
        // Parses the text and runs the operation on the UI thread: directly when there is no body,
        // otherwise after a worker has read it.
        auto run = [&host, reply, op](Result<std::string> text) {
            // Bodies that cannot be read are refused, never taken as shorter ones.
            if (!text) {
                reply->finish(400, kText, text.error().message);
                return;
            }
            // An empty body means no arguments and is parsed as {}. The last argument turns parse
            // exceptions off, so bad JSON shows up as a discarded value.
            auto args =
                nlohmann::json::parse(text->empty() ? std::string("{}") : *text, nullptr, false);
            if (args.is_discarded() || !args.is_object()) {
                reply->finish(400, kText, "invalid host call arguments");
                return;
            }
            run_host_op(host, op, args, reply);
        };
        if (!body->present()) {
            run(std::string());
            return;
        }
        host.runtime().spawn_blocking([&host, body, run] {
            auto text = std::make_shared<Result<std::string>>(body->read());
            host.run_on_ui([run, text] { run(std::move(*text)); });
        });
        return;
    }

    const bool bulk_ok = header(headers, "x-vl-bulk-ok") == "1";
    const std::string body_kind = header(headers, "x-vl-body");
    const std::string text_arg = header(headers, "x-vl-text-arg");
    Call call;
    call.name = *name;
    soup_message_headers_foreach(
        headers,
        [](const char* key, const char* value, gpointer p) {
            // Names are stored in lower case so that lookups need one spelling; for a repeated
            // header the last value stays.
            std::string k(key);
            for (auto& c : k) c = static_cast<char>(g_ascii_tolower(c));
            static_cast<Call*>(p)->headers[k] = value;
        },
        &call);
    // These serve the transport itself; the token in particular is not passed on to commands.
    for (const char* internal :
         {"x-vl-token", "x-vl-bulk-body", "x-vl-bulk-ok", "x-vl-body", "x-vl-text-arg"})
        call.headers.erase(internal);
    call.channels = page_channels(host);
    const std::string command = call.name;
    // Good for one run, since it moves the call out and uses up the body. The body is held by
    // shared_ptr because std::function needs a copyable target and BodySource is not copyable.
    Prepare prepare = [body, call = std::move(call), body_kind,
                       text_arg]() mutable -> std::variant<Call, Rejection> {
        auto bytes = body->read();
        if (!bytes) return Rejection{bytes.error().message};
        trim_heap_soon(bytes->size());
        // The raw kind hands the bytes over unparsed. Otherwise the body is the text for the
        // argument named in the header, or JSON arguments when no name was sent.
        if (body_kind == "raw") {
            call.body = std::move(*bytes);
            return std::move(call);
        }
        if (!text_arg.empty()) return with_text_arg(std::move(call), text_arg, std::move(*bytes));
        return with_json_args(std::move(call), *bytes);
    };
    run_call(
        host, command, std::move(prepare), body->present(),
        [&host, reply, bulk_ok](Outcome outcome) {
            finish_outcome(host, reply, std::move(outcome), bulk_ok);
        },
        [&host, reply, command] {
            on_ui(host, [reply, command] { reply->finish(404, kText, not_found_text(command)); });
        });
}

namespace {

// A reply for the message path; a large one is put into a memfd here, on the thread that
// made it, and goes beside the message rather than inside it: fewer copies.
struct MessageReply {
    WireReply wire;
    UniqueFd memfd;
};

MessageReply message_reply(WireReply w) {
    trim_heap_soon(body_size(w));
    MessageReply r{std::move(w), UniqueFd()};
    if (r.wire.status == 200 && body_size(r.wire) >= kBulkMin) {
        // A failed memfd leaves this empty, and the body then goes inline.
        r.memfd = UniqueFd(reply_memfd(r.wire));
        if (r.memfd) {
            r.wire.body.clear();
            r.wire.shared.reset();
        }
    }
    body_inline(r.wire);
    return r;
}

void send_message_reply(WebKitUserMessage* message, MessageReply r) {
    // The variant takes over this string without a copy and deletes it when it is freed.
    auto* heap = new std::string(std::move(r.wire.body));
    GVariant* body = g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, heap->data(), heap->size(), TRUE,
        [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    // A string_view need not end in a null byte, which the variant's s format requires.
    const std::string type(r.wire.type);
    GVariant* params =
        g_variant_new("(us@ay)", static_cast<guint>(r.wire.status), type.c_str(), body);
    WebKitUserMessage* reply;
    if (r.memfd) {
        // Released because the list will close it; closing it here as well could hit an unrelated
        // descriptor.
        int fd = r.memfd.release();
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the fd
        reply = webkit_user_message_new_with_fd_list("vl-reply", params, fds);
        g_object_unref(fds);
    } else {
        reply = webkit_user_message_new("vl-reply", params);
    }
    webkit_user_message_send_reply(message, reply);
}

void send_message_reply(WebKitUserMessage* message, WireReply w) {
    send_message_reply(message, MessageReply{std::move(w), UniqueFd()});
}

}  // namespace

void serve_command_message(GtkHost& host, WebKitUserMessage* message) {
    auto parsed = parse_call_message(webkit_user_message_get_parameters(message));
    if (!parsed) {
        send_message_reply(message, WireReply{400, kText, "malformed command message"});
        return;
    }
    if (parsed->args.size() > kMaxBody) {
        send_message_reply(message, WireReply{400, kText, "the request body is too large"});
        return;
    }
    // The message comes from the main view's web process; the rest of the rule is the scheme's.
    CallerFacts facts{"POST", parsed->token, kPageOrigin, true, page_uri(host)};
    if (!caller_allowed(facts, host.token())) {
        send_message_reply(message, WireReply{403, kText, "forbidden"});
        return;
    }
    Call call;
    call.name = parsed->name;
    call.channels = page_channels(host);
    // Keeps the message alive past this handler; whichever callback answers drops the reference
    // after the reply.
    g_object_ref(message);
    const std::string command = call.name;
    Prepare prepare = [call = std::move(call), args = std::move(parsed->args)]() mutable {
        return with_json_args(std::move(call), args);
    };
    // has_body is false because the arguments are already in memory, so no worker is needed to
    // read them; an ordered command can still take the lane.
    run_call(
        host, command, std::move(prepare), false,
        [&host, message](Outcome outcome) {
            // Built before the switch to the UI thread, so that a large body is copied on the
            // thread that delivered the outcome. Shared because its UniqueFd cannot be copied into
            // a queued callback.
            auto r = std::make_shared<MessageReply>(message_reply(to_wire(std::move(outcome))));
            on_ui(host, [message, r] {
                send_message_reply(message, std::move(*r));
                g_object_unref(message);
            });
        },
        [&host, message, command] {
            on_ui(host, [message, command] {
                send_message_reply(message, WireReply{404, kText, not_found_text(command)});
                g_object_unref(message);
            });
        });
}

}  // namespace vl::app::host
