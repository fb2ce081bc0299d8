#pragma once
// Request bodies and messages as they come from the web process, which is treated as
// untrusted: every size is checked against the bytes really there and capped, every message's
// shape is checked before it is read, and bodies never waited for are let go.

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::app::host {

// The largest request body taken through either path.
inline constexpr std::size_t kMaxBody = std::size_t{1} << 30;

// The bytes of a shared-memory body: its real size (never a size the sender states), at most
// `cap`, all of it or an error.
Result<std::string> read_memfd(int fd, std::size_t cap = kMaxBody);

// A request body stream read to its end on the calling thread (a worker: the stream blocks).
// A read error is an error, never a shorter body.
Result<std::string> read_stream(GInputStream* in, std::size_t cap = kMaxBody);

// Bodies the page sent ahead of their command, by id, until the command takes them. Each is
// kept as its descriptor; one not claimed within kLife is closed, and at most kMaxKept wait.
class BodyShelf {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLife = std::chrono::seconds(60);
    static constexpr std::size_t kMaxKept = 64;

    void put(std::string id, UniqueFd fd, Clock::time_point now = Clock::now());
    std::optional<UniqueFd> take(const std::string& id, Clock::time_point now = Clock::now());
    void clear() { kept_.clear(); }
    std::size_t size() const { return kept_.size(); }

  private:
    void expire(Clock::time_point now);
    struct Kept {
        UniqueFd fd;
        Clock::time_point since;
    };
    std::map<std::string, Kept> kept_;
};

// The messages the web process sends, read only when they have the expected types.
struct CallMessage {
    std::string name, args, token;
};
std::optional<CallMessage> parse_call_message(GVariant* parameters);
// "vl-bulk-body": the id that the command request will name.
std::optional<std::string> parse_body_message(GVariant* parameters);

// The call's arguments from the JSON text of the argument object.
std::variant<Call, Rejection> with_json_args(Call call, std::string_view json_text);
// The same object sent in two parts: the string argument `key` as the body's UTF-8 bytes, the
// others in "x-vl-meta". Spares escaping a large string on both sides.
std::variant<Call, Rejection> with_text_arg(Call call, const std::string& key, std::string body);

}  // namespace vl::app::host
