#pragma once
// The command layer: one dispatcher for every command the page can call. It knows nothing of
// the transport, so tests and vlcall drive it directly.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/shared_buffer.hpp"

namespace vl::app {

struct States;
class Runtime;

// Where a command's body runs: on the caller's thread (the UI thread on the desktop), as a
// runtime task, on the blocking pool, or on the blocking pool one call at a time in the order
// dispatched, so that each sees what every earlier one did (`ordered`).
enum class Placement { ui, task, pool, ordered };
std::string_view placement_name(Placement p);

// A per-call message stream to the page ("onEvent", "onProgress", "onBatch").
class Channel {
  public:
    virtual ~Channel() = default;
    virtual void send(const nlohmann::json& message) = 0;
    // A message already serialised, for senders whose key order is part of the contract.
    virtual void send_text(const std::string& json) { send(nlohmann::json::parse(json)); }
};
// Sends on a channel whose receiver may be gone; a null channel is one nobody listens on. The
// page can reload or close the view while a job still runs, and no job's outcome depends on
// anyone hearing its progress, so a send that fails is dropped and the job goes on.
void send_or_drop(const std::shared_ptr<Channel>& channel, const nlohmann::json& message);
void send_text_or_drop(const std::shared_ptr<Channel>& channel, const std::string& json);

using ChannelFactory =
    std::function<std::shared_ptr<Channel>(std::string_view key, const nlohmann::json& value)>;

// What commands may ask of the application: events, exit, the UI thread.
class Host {
  public:
    virtual ~Host() = default;
    // Ordered, so records keep their documented key order on the wire.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
    virtual void request_exit(int code) = 0;
    // Runs fn on the UI thread and returns at once; headless hosts run it inline.
    virtual void run_on_ui(std::function<void()> fn) = 0;
};

struct Call {
    std::string name;
    nlohmann::json args = nlohmann::json::object();  // the argument object when the body is not raw
    std::optional<std::string> body;                 // raw request body
    std::map<std::string, std::string> headers;      // lower-case names
    ChannelFactory channels;
};

struct Reply {
    // text: a JSON string value held as its plain UTF-8, so that a transport that can carry
    // it unescaped does so; json_text() gives its JSON form.
    enum class Kind { json, bytes, text };
    Reply() = default;
    Reply(Kind k, std::string content, std::shared_ptr<const SharedBuffer> in_shared = nullptr)
        : kind(k), data(std::move(content)), shared(std::move(in_shared)) {}
    Kind kind = Kind::json;
    std::string data;  // serialised JSON, the bytes (byte frames included), or the text
    // Bytes kept in shared memory instead of `data` (then empty): a transport that can pass
    // descriptors hands the memory on as it is.
    std::shared_ptr<const SharedBuffer> shared;

    static Reply json(const nlohmann::json& value);
    // For replies whose key order is part of the contract.
    static Reply ordered(const nlohmann::ordered_json& value);
    static Reply null() { return Reply{Kind::json, "null"}; }
    static Reply bytes(std::string data) { return Reply{Kind::bytes, std::move(data)}; }
    static Reply shared_bytes(std::shared_ptr<const SharedBuffer> buffer) {
        return Reply{Kind::bytes, {}, std::move(buffer)};
    }
    static Reply text(std::string value) { return Reply{Kind::text, std::move(value)}; }
    // The bytes of a bytes reply, wherever they are kept.
    std::string_view bytes_view() const { return shared ? shared->view() : std::string_view(data); }
    // The reply as JSON text: itself for json, the quoted string for text.
    std::string json_text() const;
};

// The transport's own plain-text rejection (unknown command, bad arguments); not a VlError.
struct [[nodiscard]] Rejection {
    std::string text;
};

using Outcome = std::variant<Reply, VlError, Rejection>;
using ReplySink = std::function<void(Outcome)>;

// `path` is a string naming a file-system entry or a name in one; `paths` an array whose
// string items are such. Either refuses a NUL character, which the system would cut the
// path at, so that another entry would be touched.
enum class ArgType {
    string,
    path,
    boolean,
    integer,
    u32,
    u64,
    number,
    object,
    array,
    paths,
    bytes,
    any,
    channel
};

// The type's name as it is declared ("string", "u64", "channel", ...), for tests that compare
// the declarations with the page's own tables.
std::string_view arg_type_name(ArgType t);

struct Param {
    std::string key;
    ArgType type;
    bool optional = false;  // missing or null allowed
    // A further check of the value, refused like a wrong type with the check's message.
    std::function<Status(const nlohmann::json&)> check = {};
};

class CallContext {
  public:
    CallContext(Call& call, States& states, Host& host)
        : call_(call), states_(states), host_(host) {}

    const Call& call() const { return call_; }
    States& states() { return states_; }
    Host& host() { return host_; }

    // Arguments were checked against the command's parameters before the body runs.
    const nlohmann::json& arg(std::string_view key) const;
    bool has(std::string_view key) const;  // present and not null
    std::string str(std::string_view key) const { return arg(key).get<std::string>(); }
    bool boolean(std::string_view key) const { return arg(key).get<bool>(); }
    std::int64_t integer(std::string_view key) const { return arg(key).get<std::int64_t>(); }
    std::uint64_t u64(std::string_view key) const { return arg(key).get<std::uint64_t>(); }
    double number(std::string_view key) const { return arg(key).get<double>(); }
    std::shared_ptr<Channel> channel(std::string_view key) const;
    // invalidInput for an argument the body read itself and found wrong: "{command}: argument
    // {key}: {what e says}".
    VlError bad_argument(std::string_view key, const VlError& e) const;
    // An array argument whose items must all be strings, else invalidInput.
    Result<std::vector<std::string>> strings(std::string_view key) const;

    // Raw-body requests: the decoded "x-vl-meta" object, or invalidInput.
    Result<nlohmann::json> meta() const;
    // The header's text, percent-decoded; "missing x-vl-meta header" when absent or unusable.
    Result<std::string> meta_text() const;
    bool has_raw_body() const { return call_.body.has_value(); }
    const std::string& body() const { return *call_.body; }
    std::string take_body() { return std::move(*call_.body); }

  private:
    Call& call_;
    States& states_;
    Host& host_;
};

using Handler = std::function<Result<Reply>(CallContext&)>;
// For an ordered command: whether this call (its arguments already checked) is light enough to
// answer at once on the caller's thread while no ordered work is pending, there being nothing
// earlier left for it to see.
using AtOnce = std::function<bool(const Call&, States&)>;

// How a byte-body command reads the record in its "x-vl-meta" header: fine, or why it is
// refused. Declared with the command, so that the page's header record is checked against the
// very reader the command uses.
using HeaderReader = std::function<Status(const nlohmann::json&)>;

// A header reader from a function that reads the record into its type.
template <class Read>
HeaderReader header_reader(Read read) {
    return [read = std::move(read)](const nlohmann::json& j) -> Status {
        auto record = read(j);
        if (!record) return fail(record.error());
        return {};
    };
}

struct CommandSpec {
    std::string name;
    std::optional<Placement> placement;  // stated by the family that binds the command
    std::vector<Param> params;
    Handler handler;      // empty until the feature that owns the command is built in
    AtOnce at_once;       // ordered commands only; empty: always queued
    HeaderReader header;  // byte-body commands only
};

// Every command the page can call. Each family declares its commands in one place: name,
// where the body runs, parameters and handler. A name the page calls whose family is not
// built yet is listed without a handler and answers that it is not available.
class CommandTable {
  public:
    CommandTable();  // the commands not built yet
    // A table whose not-built commands are `not_built` (a family on its way in).
    explicit CommandTable(std::span<const std::string_view> not_built);
    const std::vector<CommandSpec>& commands() const { return commands_; }
    const CommandSpec* find(std::string_view name) const;
    // Declares a command; throws std::logic_error for a name bound twice, or for `at_once`
    // given to a command that is not ordered.
    void bind(std::string_view name, Placement placement, std::vector<Param> params,
              Handler handler, AtOnce at_once = {});
    // Declares a command whose request is a byte body with its record in the header.
    void bind_body(std::string_view name, Placement placement, HeaderReader header,
                   Handler handler);

  private:
    std::vector<CommandSpec> commands_;
};

class Dispatcher {
  public:
    Dispatcher(States& states, Host& host, Runtime& runtime, CommandTable table);

    // False when the name is not a command (the transport then rejects it as not found).
    // Otherwise `sink` is called exactly once, from any thread. The body runs where the
    // command's placement says; an ordered one dispatched from the ordered lane runs there.
    bool dispatch(Call call, ReplySink sink);

    const CommandTable& table() const { return table_; }
    States& states() { return states_; }
    Host& host() { return host_; }

  private:
    States& states_;
    Host& host_;
    Runtime& runtime_;
    CommandTable table_;
};

std::string not_found_text(std::string_view name);
// "{command}: argument {key}: {what}", the wording of every refused argument.
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view what);

// Reads a command's JSON argument text; a key given twice in one object is refused.
Expected<nlohmann::json, Rejection> parse_args(std::string_view command, std::string_view text);

// invalidInput when the text holds a NUL character.
Status refuse_nul(std::string_view path_or_name);

// Binds every command family that is built into this program.
void register_all_commands(CommandTable& table);

}  // namespace vl::app
