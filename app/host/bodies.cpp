/*
 * Takes in what the web process sends and turns it into a Call's arguments or a refusal. A body
 * comes as a shared-memory descriptor, which read_memfd copies out, or as a stream, which
 * read_stream drains. Descriptors sent ahead wait in BodyShelf until take hands them over. The
 * parse functions check a message's type before unpacking it, and the with_ functions put parsed
 * arguments into the Call they were given or return a Rejection in its place.
 */
#include "app/host/bodies.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/ipc.hpp"
#include "core/text/text.hpp"

namespace vl::app::host {

namespace {

VlError too_large(std::size_t cap) {
    return VlError(ErrorCode::tooLarge,
                   fmt::format("the request body is larger than {} bytes", cap));
}

}  // namespace

Result<std::string> read_memfd(int fd, std::size_t cap) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_errno(errno);
    // A memfd counts as a regular file, for which st_size is the real length; a pipe or socket is
    // refused here.
    if (!S_ISREG(st.st_mode))
        return fail(ErrorCode::invalidInput, "the request body is not shared memory");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > cap) return fail(too_large(cap));
    std::string body;
    int err = 0;
    bool short_read = false;
    // The buffer is filled straight from the file; nothing is zeroed first.
    // The size asked for, not the callback's: libstdc++ 12 passes the grown capacity there.
    body.resize_and_overwrite(size, [&](char* data, std::size_t) {
        const auto n = static_cast<std::size_t>(size);
        std::size_t filled = 0;
        while (filled < n) {
            // The explicit offset leaves the file position alone, which duplicates of the
            // descriptor share.
            ssize_t got = ::pread(fd, data + filled, n - filled, static_cast<off_t>(filled));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                err = errno;
                break;
            }
            if (got == 0) {
                // The file shrank after fstat, so the promised bytes are not there.
                short_read = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        // Becomes the string's length, so bytes that were not written are not part of it.
        return filled;
    });
    if (err) return fail_errno(err);
    if (short_read) return fail(ErrorCode::io, "the request body ended early");
    return body;
}

Result<std::string> read_stream(GInputStream* in, std::size_t cap) {
    std::string body;
    std::size_t filled = 0;
    for (;;) {
        // Keeps at least 1 MiB of room while the cap allows it. The buffer starts at 4 MiB; with
        // 3.5 MiB filled it grows to 8 MiB, since doubling gives more than 3.5 + 4.
        if (body.size() - filled < (std::size_t{1} << 20)) {
            // One byte past the cap is room enough to see that a body is too large.
            const std::size_t want =
                std::max<std::size_t>(filled + (std::size_t{4} << 20), body.size() * 2);
            body.resize(std::min(want, cap + 1));
            // With a cap of 10 the buffer stops at 11 bytes: a body of 10 leaves one byte free for
            // the read that finds the end, while an 11th byte fills it and fails here. The check
            // also keeps the read length above zero, so a result of 0 can mean the end.
            if (filled == body.size()) return fail(too_large(cap));
        }
        GError* error = nullptr;
        gssize n =
            g_input_stream_read(in, body.data() + filled, body.size() - filled, nullptr, &error);
        if (n < 0) {
            VlError e(ErrorCode::io, std::string("the request body could not be read: ") +
                                         (error ? error->message : "unknown error"));
            if (error) g_error_free(error);
            return fail(std::move(e));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > cap) return fail(too_large(cap));
    body.resize(filled);
    return body;
}

void BodyShelf::put(std::string id, UniqueFd fd, Clock::time_point now) {
    expire(now);
    // Makes room by dropping the entries that have waited longest. An id that is still present
    // afterwards is overwritten and its time starts again.
    while (kept_.size() >= kMaxKept) {
        auto oldest = std::min_element(kept_.begin(), kept_.end(), [](auto& a, auto& b) {
            return a.second.since < b.second.since;
        });
        kept_.erase(oldest);
    }
    kept_[std::move(id)] = Kept{std::move(fd), now};
}

std::optional<UniqueFd> BodyShelf::take(const std::string& id, Clock::time_point now) {
    // Expiring first means that a body exactly 60 seconds old is already gone. One that is found
    // leaves the shelf, so an id can be claimed once.
    expire(now);
    auto it = kept_.find(id);
    if (it == kept_.end()) return std::nullopt;
    UniqueFd fd = std::move(it->second.fd);
    kept_.erase(it);
    return fd;
}

void BodyShelf::expire(Clock::time_point now) {
    std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.since >= kLife; });
}

std::optional<CallMessage> parse_call_message(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        return std::nullopt;
    const gchar *name = nullptr, *args = nullptr, *token = nullptr;
    // The & forms lend pointers into the variant, so the result copies the strings while the
    // variant is still held.
    g_variant_get(parameters, "(&s&s&s)", &name, &args, &token);
    return CallMessage{name, args, token};
}

std::optional<std::string> parse_body_message(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)")))
        return std::nullopt;
    const gchar* id = nullptr;
    guint64 claimed = 0;  // the sender's word for the size; only the memfd's own size counts
    g_variant_get(parameters, "(&st)", &id, &claimed);
    return std::string(id);
}

namespace {

Rejection bad_args(std::string_view command, std::string_view why) {
    return Rejection{fmt::format("{}: {}", command, why)};
}

}  // namespace

std::variant<Call, Rejection> with_json_args(Call call, std::string_view json_text) {
    // Empty text leaves the arguments the call already had.
    if (json_text.empty()) return call;
    auto parsed = parse_args(call.name, json_text);
    if (!parsed) return std::move(parsed.error());
    call.args = std::move(*parsed);
    return call;
}

// The arguments arrive as one large string in the body (as UTF-8) and the others in
// "x-vl-meta": the same object the page passed, without JSON escaping on the way.
std::variant<Call, Rejection> with_text_arg(Call call, const std::string& key, std::string body) {
    auto meta_header = call.headers.find("x-vl-meta");
    // An absent header and one that does not decode get the same refusal.
    auto decoded =
        meta_header == call.headers.end() ? std::nullopt : ipc::percent_decode(meta_header->second);
    if (!decoded) return bad_args(call.name, "missing x-vl-meta header");
    auto args = ipc::parse_object(*decoded);
    if (!args) return bad_args(call.name, args.error().message);
    if (key.empty() || args->contains(key))
        return bad_args(call.name, "key `" + key + "` is given twice");
    // By default nlohmann::json throws when it serializes a string that is not UTF-8, so bad bytes
    // are stopped before they enter the arguments.
    if (!encoding::valid_utf8(body)) return bad_args(call.name, "text is not valid UTF-8");
    (*args)[key] = std::move(body);
    call.args = std::move(*args);
    call.headers.erase(meta_header);
    return call;
}

}  // namespace vl::app::host
