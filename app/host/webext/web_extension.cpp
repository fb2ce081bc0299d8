// The web-process side of the host bridge. WebKit's custom schemes carry a request through the
// whole loader and move bodies in 8 KiB pieces: about 1 ms per call and 20 MB/s at best. So
// small commands travel as one user message each way, and large bodies and replies as memfds
// attached to user messages; the scheme stays the path for everything else.
//
// Only the top frame of our own page gets the bridge object, and the host script takes it
// out of the global scope before any page script runs.

#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "app/host/heap_trim.hpp"
#include "core/random_hex.hpp"

namespace {

constexpr const char* kOrigin = "vl-app://localhost/";

struct PageBulk {
    JSCContext* context = nullptr;  // the top frame's main world, where replies land
    JSCValue* arrived = nullptr;    // the host script's callback for replies that came
    GHashTable* ready = nullptr;    // id -> JSCValue ArrayBuffer not yet taken
};

PageBulk* bulk_of(WebKitWebPage* page) {
    auto* b = static_cast<PageBulk*>(g_object_get_data(G_OBJECT(page), "vl-bulk"));
    if (!b) {
        b = new PageBulk;
        b->ready = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
        g_object_set_data_full(G_OBJECT(page), "vl-bulk", b, [](gpointer p) {
            auto* pb = static_cast<PageBulk*>(p);
            if (pb->arrived) g_object_unref(pb->arrived);
            if (pb->context) g_object_unref(pb->context);
            g_hash_table_destroy(pb->ready);
            delete pb;
        });
    }
    return b;
}

// The page functions hold the page weakly: script of a closing page can still run after its
// WebKitWebPage is gone, and must then send nothing.
GWeakRef* page_ref(WebKitWebPage* page) {
    auto* ref = g_new0(GWeakRef, 1);
    g_weak_ref_init(ref, page);
    return ref;
}

void free_page_ref(gpointer ref) {
    g_weak_ref_clear(static_cast<GWeakRef*>(ref));
    g_free(ref);
}

// The live page, referenced, or null once it is gone.
WebKitWebPage* live_page(gpointer ref) {
    return static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(ref)));
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// send(Uint8Array or string) -> id: the bytes go to the host; the id names them in the command
// request. A string goes as its UTF-8 bytes, converted here.
char* bulk_send(JSCValue* value, gpointer ref) {
    const bool is_string = jsc_value_is_string(value);
    if (!is_string && !jsc_value_is_typed_array(value)) return nullptr;
    WebKitWebPage* page = live_page(ref);
    if (!page) return nullptr;
    GBytes* text = nullptr;
    gsize size = 0;
    const char* data = nullptr;
    if (is_string) {
        text = jsc_value_to_string_as_bytes(value);
        data = static_cast<const char*>(g_bytes_get_data(text, &size));
    } else {
        size = jsc_value_typed_array_get_size(value);
        gsize count = 0;
        data = static_cast<const char*>(jsc_value_typed_array_get_data(value, &count));
    }
    int fd = memfd_create("vl-bulk", MFD_CLOEXEC);
    const bool written = fd >= 0 && (!size || write_all(fd, data, size));
    if (text) {
        g_bytes_unref(text);
        vl::app::host::trim_heap_soon(size);
    }
    if (!written) {
        if (fd >= 0) close(fd);
        g_object_unref(page);
        return nullptr;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the fd
    const std::string id = vl::random_hex(16);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        "vl-bulk-body", g_variant_new("(st)", id.c_str(), static_cast<guint64>(size)), fds);
    g_object_unref(fds);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    g_object_unref(page);
    return g_strdup(id.c_str());
}

// take(id) -> the reply (a string for text types, else an ArrayBuffer) or null
JSCValue* bulk_take(const char* id, gpointer ref) {
    WebKitWebPage* page = live_page(ref);
    if (!page) return nullptr;
    auto* b = bulk_of(page);
    auto* value = static_cast<JSCValue*>(g_hash_table_lookup(b->ready, id));
    if (value) {
        g_object_ref(value);
        g_hash_table_remove(b->ready, id);
    }
    g_object_unref(page);
    return value;
}

struct PendingCall {
    JSCValue* callback;
    bool text_frame;  // a byte frame reply is wanted as {head, text}
};

// A reply body as the page wants it: text for JSON, plain-text and string replies, else an
// ArrayBuffer.
bool is_text_type(const char* type) {
    return g_str_has_prefix(type, "application/json") || g_str_has_prefix(type, "text/plain") ||
           g_str_has_prefix(type, "application/x-vl-string");
}

// A string of UTF-8 bytes, every U+FEFF in them kept; the engine makes an empty string of
// bytes that are not UTF-8.
JSCValue* string_value(JSCContext* ctx, const char* bytes, gsize size) {
    GBytes* b = g_bytes_new_static(bytes, size);
    JSCValue* text = jsc_value_new_string_from_bytes(ctx, b);
    g_bytes_unref(b);
    return text;
}

JSCValue* reply_value(JSCContext* ctx, const char* type, const char* bytes, gsize size) {
    if (is_text_type(type)) return string_value(ctx, bytes, size);
    JSCValue* ctor = jsc_context_get_value(ctx, "ArrayBuffer");
    JSCValue* body =
        jsc_value_constructor_call(ctor, G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
    g_object_unref(ctor);
    gsize length = 0;
    if (void* data = jsc_value_array_buffer_get_data(body, &length); data && length == size)
        std::memcpy(data, bytes, size);
    return body;
}

// A reply's memfd mapped for reading, its pages mapped at once rather than one fault at a
// time; `ok` is false when it cannot be mapped.
class MappedReply {
  public:
    explicit MappedReply(int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
        size_ = static_cast<gsize>(st.st_size);
        ok_ = true;
        if (size_ == 0) return;
        void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map == MAP_FAILED) {
            ok_ = false;
            return;
        }
        map_ = map;
    }
    MappedReply(const MappedReply&) = delete;
    MappedReply& operator=(const MappedReply&) = delete;
    ~MappedReply() {
        if (map_) munmap(map_, size_);
    }
    bool ok() const { return ok_; }
    const char* data() const { return map_ ? static_cast<const char*>(map_) : ""; }
    gsize size() const { return size_; }

  private:
    void* map_ = nullptr;
    gsize size_ = 0;
    bool ok_ = false;
};

// The engine refuses buffers over outside memory, so the bytes are copied into its own.
JSCValue* reply_value_from_fd(JSCContext* ctx, const char* type, int fd) {
    MappedReply mapped(fd);
    vl::app::host::trim_heap_soon(mapped.size());  // runs later, once the copies are freed
    return mapped.ok() ? reply_value(ctx, type, mapped.data(), mapped.size()) : nullptr;
}

double string_length(JSCValue* text) {
    JSCValue* length = jsc_value_object_get_property(text, "length");
    const double n = jsc_value_to_double(length);
    g_object_unref(length);
    return n;
}

// A document's reply, a byte frame (u32 LE length N, N bytes of JSON head, then UTF-8 text),
// as {head, text}: the text becomes a string here in one pass over the bytes, instead of a
// buffer for the page to decode. Null when the frame is malformed or a part is not UTF-8: the
// page then gets the bytes and decodes them itself.
JSCValue* text_frame_value(JSCContext* ctx, const char* bytes, gsize size) {
    guint32 head_size = 0;
    if (size < sizeof head_size) return nullptr;
    std::memcpy(&head_size, bytes, sizeof head_size);
    head_size = GUINT32_FROM_LE(head_size);
    const gsize rest = size - sizeof head_size;
    if (head_size > rest) return nullptr;
    const char* head_bytes = bytes + sizeof head_size;
    JSCValue* head = string_value(ctx, head_bytes, head_size);
    JSCValue* text = string_value(ctx, head_bytes + head_size, rest - head_size);
    JSCValue* frame = nullptr;
    if ((head_size == 0 || string_length(head) > 0) &&
        (rest == head_size || string_length(text) > 0)) {
        frame = jsc_value_new_object(ctx, nullptr, nullptr);
        jsc_value_object_set_property(frame, "head", head);
        jsc_value_object_set_property(frame, "text", text);
    }
    g_object_unref(head);
    g_object_unref(text);
    return frame;
}

// A reply body for `call`: a byte frame asked for as text becomes {head, text} when it can.
JSCValue* call_body_value(JSCContext* ctx, const char* type, const char* bytes, gsize size,
                          bool text_frame) {
    if (text_frame && !is_text_type(type))
        if (JSCValue* frame = text_frame_value(ctx, bytes, size)) return frame;
    return reply_value(ctx, type, bytes, size);
}

// The host's answer: callback(status, content type, body).
void on_call_reply(GObject* source, GAsyncResult* result, gpointer p) {
    auto* call = static_cast<PendingCall*>(p);
    JSCContext* ctx = jsc_value_get_context(call->callback);
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    guint status = 0;
    const gchar* type = "text/plain";
    GVariant* body_variant = nullptr;
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(usay)")))
        g_variant_get(params, "(u&s@ay)", &status, &type, &body_variant);
    JSCValue* body = nullptr;
    gsize body_size = 0;
    GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply) : nullptr;
    if (body_variant && fds && g_unix_fd_list_get_length(fds) == 1) {
        int fd = g_unix_fd_list_get(fds, 0, nullptr);
        if (fd >= 0) {
            MappedReply mapped(fd);
            body_size = mapped.size();
            if (mapped.ok())
                body = call_body_value(ctx, type, mapped.data(), mapped.size(), call->text_frame);
            close(fd);
        }
        if (!body) {
            status = 0;
            type = "text/plain";
        }
    }
    if (!body) {
        gsize size = 0;
        const char* bytes =
            body_variant && status
                ? static_cast<const char*>(g_variant_get_fixed_array(body_variant, &size, 1))
                : "the host did not answer";
        if (!body_variant || !status) size = std::strlen(bytes);
        body_size = size;
        body = call_body_value(ctx, type, bytes, size, call->text_frame);
    }
    JSCValue* r = jsc_value_function_call(call->callback, G_TYPE_UINT, status, G_TYPE_STRING, type,
                                          JSC_TYPE_VALUE, body, G_TYPE_NONE);
    if (r) g_object_unref(r);
    g_object_unref(body);
    if (body_variant) g_variant_unref(body_variant);
    if (reply) g_object_unref(reply);
    g_object_unref(call->callback);
    delete call;
    // The message and the copies made while the text became a string are freed by now.
    vl::app::host::trim_heap_soon(body_size);
}

// call(name, argsJson, token, callback, textFrame): a small command as one message each way,
// which is quicker than a request through the scheme.
void bulk_call(const char* name, const char* args, const char* token, JSCValue* callback,
               gboolean text_frame, gpointer ref) {
    if (!name || !args || !token || !jsc_value_is_function(callback)) return;
    WebKitWebPage* page = live_page(ref);
    if (!page) return;
    WebKitUserMessage* message =
        webkit_user_message_new("vl-call", g_variant_new("(sss)", name, args, token));
    webkit_web_page_send_message_to_view(
        page, message, nullptr, on_call_reply,
        new PendingCall{JSC_VALUE(g_object_ref(callback)), text_frame != FALSE});
    g_object_unref(page);
}

void bulk_on_arrive(JSCValue* callback, gpointer ref) {
    WebKitWebPage* page = live_page(ref);
    if (!page) return;
    auto* b = bulk_of(page);
    if (b->arrived) g_object_unref(b->arrived);
    b->arrived = jsc_value_is_function(callback) ? JSC_VALUE(g_object_ref(callback)) : nullptr;
    g_object_unref(page);
}

// A large reply to a request through the scheme, with its content type: text types arrive as
// the string itself, made here, and the rest as an ArrayBuffer; `take(id)` hands it out.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), "vl-bulk-reply") != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) return TRUE;
    const gchar* id = nullptr;
    const gchar* type = nullptr;
    g_variant_get(params, "(&s&s)", &id, &type);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!fds || g_unix_fd_list_get_length(fds) != 1) return TRUE;
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return TRUE;
    auto* b = bulk_of(page);
    JSCValue* value = b->context ? reply_value_from_fd(b->context, type, fd) : nullptr;
    close(fd);
    // A reply that could not be read is announced all the same; the page finds nothing.
    if (value) g_hash_table_insert(b->ready, g_strdup(id), value);
    if (b->arrived) {
        JSCValue* r = jsc_value_function_call(b->arrived, G_TYPE_STRING, id, G_TYPE_NONE);
        if (r) g_object_unref(r);
    }
    return TRUE;
}

void on_window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                       gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri || !g_str_has_prefix(uri, kOrigin)) return;
    auto* b = bulk_of(page);
    g_hash_table_remove_all(b->ready);
    if (b->arrived) g_object_unref(b->arrived);
    b->arrived = nullptr;

    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    if (b->context) g_object_unref(b->context);
    b->context = JSC_CONTEXT(g_object_ref(ctx));
    JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
    JSCValue* send = jsc_value_new_function(ctx, "send", G_CALLBACK(bulk_send), page_ref(page),
                                            free_page_ref, G_TYPE_STRING, 1, JSC_TYPE_VALUE);
    JSCValue* take = jsc_value_new_function(ctx, "take", G_CALLBACK(bulk_take), page_ref(page),
                                            free_page_ref, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
    JSCValue* arrive =
        jsc_value_new_function(ctx, "onArrive", G_CALLBACK(bulk_on_arrive), page_ref(page),
                               free_page_ref, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    jsc_value_object_set_property(obj, "send", send);
    jsc_value_object_set_property(obj, "take", take);
    jsc_value_object_set_property(obj, "onArrive", arrive);
    JSCValue* call = jsc_value_new_function(
        ctx, "call", G_CALLBACK(bulk_call), page_ref(page), free_page_ref, G_TYPE_NONE, 5,
        G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_BOOLEAN);
    jsc_value_object_set_property(obj, "call", call);
    g_object_unref(call);
    jsc_context_set_value(ctx, "__vlHostExtension", obj);
    g_object_unref(send);
    g_object_unref(take);
    g_object_unref(arrive);
    g_object_unref(obj);
    g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    // WebKit's own threads are running by now; the thresholds are global and take effect from
    // the next allocation on.
    vl::app::host::keep_heap_thresholds_fixed();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_cleared), nullptr);
    g_signal_connect(extension, "page-created",
                     G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                         g_signal_connect(page, "user-message-received", G_CALLBACK(on_message),
                                          nullptr);
                     }),
                     nullptr);
}
