/*
 * Takes a call by command name, checks its arguments against the declared parameters and runs the
 * handler, in place or on one of the runtime's queues. The order is fixed: lookup, types, paths,
 * placement, handler, so a handler can rely on the declared types. Replies, errors and rejections
 * all leave through the call's sink. The table is filled first and then moved into the dispatcher;
 * queued jobs point into it, so it must not change afterwards.
 */
#include "app/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "app/services/runtime.hpp"
#include "app/services/state.hpp"
#include "core/ipc.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace vl::app {

std::string_view placement_name(Placement p) {
    switch (p) {
        case Placement::ui:
            return "ui";
        case Placement::task:
            return "task";
        case Placement::pool:
            return "pool";
        case Placement::ordered:
            return "ordered";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler's
    // switch warning can point out a placement that was added but not named.
    return "?";
}

// For events beside the reply: a closed or failing channel must not end the job that reports on
// it, so a null channel is skipped and any exception is swallowed.
void send_or_drop(const std::shared_ptr<Channel>& channel, const nlohmann::json& message) {
    if (!channel) return;
    try {
        channel->send(message);
    } catch (...) {
    }
}

// The text goes out as it is, unparsed, so the caller must pass complete JSON.
void send_text_or_drop(const std::shared_ptr<Channel>& channel, const std::string& json) {
    if (!channel) return;
    try {
        channel->send_text(json);
    } catch (...) {
    }
}

Reply Reply::json(const nlohmann::json& value) {
    return Reply{Kind::json, vl::json_write::dump(value)};
}

// Keeps the keys in the order they were inserted, where Reply::json takes a value whose keys
// nlohmann::json has sorted.
Reply Reply::ordered(const nlohmann::ordered_json& value) {
    return Reply{Kind::json, vl::json_write::dump(value)};
}

// Only plain text needs work: it becomes a quoted, escaped JSON string, so a"b turns into "a\"b".
// Any other kind is returned unchanged.
std::string Reply::json_text() const {
    if (kind != Kind::text) return data;
    return vl::json_write::dump(nlohmann::json(data));
}

Expected<nlohmann::json, Rejection> parse_args(std::string_view command, std::string_view text) {
    auto parsed = json_read::parse_without_duplicates(text);
    if (parsed) return std::move(*parsed);
    // A repeated key is told apart from broken JSON by the end of the message alone, so this
    // wording must stay in step with the parser's. Only the repeated key's message is passed on;
    // other failures get one general text.
    if (parsed.error().message.ends_with("is given twice"))
        return std::unexpected(Rejection{fmt::format("{}: {}", command, parsed.error().message)});
    return std::unexpected(Rejection{fmt::format("{}: the arguments are not JSON", command)});
}

// Used both by the dispatcher's checks and by bad_argument, so a wrong type and a bad nested value
// read alike, as in "remote_stat: argument path: ...".
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view what) {
    return fmt::format("{}: argument {}: {}", command, key, what);
}

std::string not_found_text(std::string_view name) {
    return fmt::format("command {} not found", name);
}

namespace {

// Commands the page can call whose families are not built into this program yet; each answers
// that it is not available. A family that is built binds its commands where it runs them.
// Every family is built today; a new one starts here until its commands are bound.
constexpr std::array<std::string_view, 0> kNotBuilt{};

}  // namespace

std::string_view arg_type_name(ArgType t) {
    switch (t) {
        case ArgType::string:
            return "string";
        case ArgType::path:
            return "path";
        case ArgType::boolean:
            return "boolean";
        case ArgType::integer:
            return "integer";
        case ArgType::u32:
            return "u32";
        case ArgType::u64:
            return "u64";
        case ArgType::number:
            return "number";
        case ArgType::object:
            return "object";
        case ArgType::array:
            return "array";
        case ArgType::paths:
            return "paths";
        case ArgType::bytes:
            return "bytes";
        case ArgType::any:
            return "any";
        case ArgType::channel:
            return "channel";
    }
    return "?";
}

namespace {

// Words for error messages, which may be shared, as string and path do; arg_type_name gives each
// type a name of its own.
std::string_view type_name(ArgType t) {
    switch (t) {
        case ArgType::string:
        case ArgType::path:
            return "a string";
        case ArgType::boolean:
            return "a boolean";
        case ArgType::integer:
            return "a whole number";
        case ArgType::u32:
            return "a whole number from 0 to 4294967295";
        case ArgType::u64:
            return "a whole number 0 or more";
        case ArgType::number:
            return "a number";
        case ArgType::object:
            return "an object";
        case ArgType::array:
        case ArgType::paths:
            return "an array";
        case ArgType::bytes:
            return "an array of whole numbers from 0 to 255";
        case ArgType::any:
            return "a value";
        case ArgType::channel:
            return "a channel to the page";
    }
    return "a value";
}

bool type_matches(ArgType t, const nlohmann::json& v) {
    switch (t) {
        case ArgType::string:
        case ArgType::path:
            return v.is_string();
        case ArgType::boolean:
            return v.is_boolean();
        // Accepts either sign and sets no range; a tighter one belongs in the parameter's check,
        // as with the port limit of 65535.
        case ArgType::integer:
            return v.is_number_integer();
        // Tested as unsigned first, so -1 and 5.0 fail before the range counts; 4294967295 passes
        // and 4294967296 does not.
        case ArgType::u32:
            return v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu;
        case ArgType::u64:
            return v.is_number_unsigned();
        case ArgType::number:
            return v.is_number();
        case ArgType::object:
            return v.is_object();
        // Only the array itself is tested here. The items of "paths" are checked when the handler
        // calls strings.
        case ArgType::array:
        case ArgType::paths:
            return v.is_array();
        // Every item must be a whole number from 0 to 255; an empty array passes.
        case ArgType::bytes:
            return v.is_array() && std::ranges::all_of(v, [](const nlohmann::json& b) {
                       return b.is_number_unsigned() && b.get<std::uint64_t>() <= 255;
                   });
        case ArgType::any:
            return true;
        case ArgType::channel:
            return v.is_object() && v.contains("__vlChannel");
    }
    return false;
}

[[nodiscard]] std::optional<Rejection> check_args(const CommandSpec& spec, const Call& call) {
    if (call.body) return std::nullopt;  // raw-body commands read their own header
    // A command without parameters accepts any arguments, even none; the others need an object to
    // look their keys up in.
    if (!call.args.is_object() && !spec.params.empty())
        return Rejection{fmt::format("{}: the arguments must be an object, got {}", spec.name,
                                     json_read::describe(call.args))};
    for (const auto& p : spec.params) {
        auto it = call.args.find(p.key);
        // An explicit null counts as missing, in line with CallContext::has. An optional one then
        // skips both the type test and the extra check.
        if (it == call.args.end() || it->is_null()) {
            if (p.optional) continue;
            return Rejection{fmt::format("{}: missing argument {}", spec.name, p.key)};
        }
        if (!type_matches(p.type, *it))
            return Rejection{argument_error_text(
                spec.name, p.key,
                fmt::format("expected {}, got {}", type_name(p.type), json_read::describe(*it)))};
        // Runs after the type test, so a check may take the declared type for granted. Its message
        // is wrapped with the command and key.
        if (p.check)
            if (auto s = p.check(*it); !s)
                return Rejection{argument_error_text(spec.name, p.key, s.error().message)};
    }
    return std::nullopt;
}

VlError nul_in_path() {
    return VlError::invalid_input("path contains a NUL character");
}

// Keys whose strings name a file, folder or program wherever they sit in the arguments, so
// that a nested request or a new command is covered without declaring its paths.
constexpr std::string_view kNamingKeys[] = {"path",    "paths", "dir",  "directory", "folder",
                                            "root",    "roots", "cwd",  "shell",     "program",
                                            "command", "file",  "files"};

// Matches whole keys only: "localPath" is not in the list and is covered by its declared type
// instead.
bool names_files(std::string_view key) {
    return std::ranges::find(kNamingKeys, key) != std::end(kNamingKeys);
}

bool holds_nul(const nlohmann::json& v);

// Walks objects and arrays until it meets a naming key; from there holds_nul takes over and every
// string below counts. In {"request":{"root":"a\0b"}} "request" is only walked through and "root"
// is refused, while a NUL under a key such as "data" is let through.
bool naming_key_holds_nul(const nlohmann::json& v) {
    if (v.is_object()) {
        for (const auto& [key, item] : v.items())
            if (names_files(key) ? holds_nul(item) : naming_key_holds_nul(item)) return true;
    } else if (v.is_array()) {
        for (const auto& item : v)
            if (naming_key_holds_nul(item)) return true;
    }
    return false;
}

// Paths are checked after the types, as the command's own invalidInput error.
[[nodiscard]] std::optional<VlError> check_paths(const CommandSpec& spec, const Call& call) {
    if (call.body) return std::nullopt;
    if (naming_key_holds_nul(call.args)) return nul_in_path();
    // The second pass covers parameters declared as paths under keys that are not in the list,
    // such as "name" in config_read. Items that are not strings are passed over here; strings
    // reports them.
    for (const auto& p : spec.params) {
        if (p.type != ArgType::path && p.type != ArgType::paths) continue;
        auto it = call.args.find(p.key);
        if (it == call.args.end()) continue;
        if (it->is_string()) {
            if (auto s = refuse_nul(it->get_ref<const std::string&>()); !s) return s.error();
        } else if (it->is_array()) {
            for (const auto& item : *it)
                if (item.is_string())
                    if (auto s = refuse_nul(item.get_ref<const std::string&>()); !s)
                        return s.error();
        }
    }
    return std::nullopt;
}

// Looks at values at any depth, but not at the keys of objects.
bool holds_nul(const nlohmann::json& v) {
    if (v.is_string()) return v.get_ref<const std::string&>().find('\0') != std::string::npos;
    if (v.is_structured())
        for (const auto& item : v)
            if (holds_nul(item)) return true;
    return false;
}

// Shared by calls run in place and queued ones, so both turn a standard exception into the same
// job_failed error under the command's name. The call is not const because a handler may take its
// body out.
Outcome run_body(const CommandSpec& spec, Call& call, States& states, Host& host) {
    try {
        CallContext ctx(call, states, host);
        Result<Reply> r = spec.handler(ctx);
        if (r) return std::move(*r);
        return std::move(r.error());
    } catch (const std::exception& e) {
        return job_failed(spec.name, e.what());
    }
}

Result<Reply> not_built(std::string_view name) {
    return fail(ErrorCode::internal, fmt::format("{} is not available in this build yet", name));
}

}  // namespace

const nlohmann::json& CallContext::arg(std::string_view key) const {
    // Static, so that the reference returned for a missing key stays valid after the call; a
    // missing key and an explicit null look the same to the caller.
    static const nlohmann::json null_value;
    auto it = call_.args.find(key);
    return it == call_.args.end() ? null_value : *it;
}

bool CallContext::has(std::string_view key) const {
    auto it = call_.args.find(key);
    return it != call_.args.end() && !it->is_null();
}

std::shared_ptr<Channel> CallContext::channel(std::string_view key) const {
    // A call without a channel source gives null, which the send functions accept and skip.
    if (!call_.channels) return nullptr;
    return call_.channels(key, arg(key));
}

// Prefixes the message with command and key and makes the code invalidInput whatever it was; the
// error's path is kept.
VlError CallContext::bad_argument(std::string_view key, const VlError& e) const {
    return VlError(ErrorCode::invalidInput, argument_error_text(call_.name, key, e.message),
                   e.path);
}

Result<std::vector<std::string>> CallContext::strings(std::string_view key) const {
    std::vector<std::string> out;
    // A missing or null argument has no items and gives an empty list. One item that is not a
    // string fails the whole list.
    for (const auto& v : arg(key)) {
        if (!v.is_string())
            return fail(bad_argument(
                key, VlError::invalid_input(fmt::format(
                         "expected an array of strings, one item is {}", json_read::describe(v)))));
        out.push_back(v.get<std::string>());
    }
    return out;
}

Result<std::string> CallContext::meta_text() const {
    auto missing = [] { return VlError::invalid_input("missing x-vl-meta header"); };
    auto it = call_.headers.find("x-vl-meta");
    if (it == call_.headers.end()) return fail(missing());
    // Only tab and printable ASCII may stand in the raw header; other characters have to be
    // percent-encoded. A header that breaks this, or does not decode, is answered like a missing
    // one.
    for (unsigned char c : it->second)
        if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return fail(missing());
    auto decoded = ipc::percent_decode(it->second);
    if (!decoded) return fail(missing());
    return std::move(*decoded);
}

Result<nlohmann::json> CallContext::meta() const {
    auto decoded = meta_text();
    if (!decoded) return fail(decoded.error());
    auto header = ipc::parse_object(*decoded);
    // The header carries paths and options, never free text: a NUL would cut a path short.
    if (header && holds_nul(*header)) return fail(nul_in_path());
    return header;
}

// C file calls stop at the first NUL, so "a\0b" would name the file "a". An empty string passes.
Status refuse_nul(std::string_view path_or_name) {
    if (path_or_name.find('\0') != std::string_view::npos) return fail(nul_in_path());
    return {};
}

CommandTable::CommandTable() : CommandTable(kNotBuilt) {}

// Lists names without a handler, which dispatch answers as not available instead of not found. A
// later bind fills in the same entry.
CommandTable::CommandTable(std::span<const std::string_view> not_built) {
    commands_.reserve(not_built.size());
    for (auto name : not_built)
        commands_.push_back(CommandSpec{std::string(name), {}, {}, {}, {}, {}});
}

// The pointer aims into the vector, so a later bind that adds a command may leave it dangling.
const CommandSpec* CommandTable::find(std::string_view name) const {
    for (const auto& c : commands_)
        if (c.name == name) return &c;
    return nullptr;
}

void CommandTable::bind(std::string_view name, Placement placement, std::vector<Param> params,
                        Handler handler, AtOnce at_once) {
    // dispatch asks at_once only for ordered commands, so elsewhere it would be ignored without a
    // word; throwing shows the mistake at start-up.
    if (at_once && placement != Placement::ordered)
        throw std::logic_error(
            fmt::format("bind: {} is answered at once but is not ordered", name));
    auto it = std::ranges::find(commands_, name, &CommandSpec::name);
    if (it == commands_.end()) {
        commands_.push_back(CommandSpec{std::string(name), {}, {}, {}, {}, {}});
        // Adding an entry may move the vector's storage, so the iterator is taken afresh.
        it = std::prev(commands_.end());
    } else if (it->handler) {
        throw std::logic_error(fmt::format("bind: {} is bound twice", name));
    }
    it->placement = placement;
    it->params = std::move(params);
    it->handler = std::move(handler);
    it->at_once = std::move(at_once);
}

void CommandTable::bind_body(std::string_view name, Placement placement, HeaderReader header,
                             Handler handler) {
    // No parameters are declared because the arguments come in the header, which the handler reads
    // itself. bind creates the entry, so the header reader can only be attached after it.
    bind(name, placement, {}, std::move(handler));
    std::ranges::find(commands_, name, &CommandSpec::name)->header = std::move(header);
}

Dispatcher::Dispatcher(States& states, Host& host, Runtime& runtime, CommandTable table)
    : states_(states), host_(host), runtime_(runtime), table_(std::move(table)) {}

// False means the name is unknown and the sink was not called, so the caller must answer. True
// means the sink has been called or was handed on to a queued job.
bool Dispatcher::dispatch(Call call, ReplySink sink) {
    const CommandSpec* spec = table_.find(call.name);
    if (!spec) return false;
    if (!spec->handler) {
        sink(not_built(spec->name).error());
        return true;
    }
    // Types come before paths, so a call with both faults is answered with the type's rejection.
    if (auto rejection = check_args(*spec, call)) {
        sink(std::move(*rejection));
        return true;
    }
    if (auto bad_path = check_paths(*spec, call)) {
        sink(std::move(*bad_path));
        return true;
    }
    const Placement placement = spec->placement.value_or(Placement::pool);
    // An ordered call runs here if this is already the ordered lane, or if nothing is pending
    // there and its at_once test agrees. The pending count is asked first: with work still queued,
    // running here would overtake earlier calls.
    const bool here =
        placement == Placement::ui ||
        (placement == Placement::ordered &&
         (Runtime::on_ordered_lane() ||
          (spec->at_once && runtime_.ordered_pending() == 0 && spec->at_once(call, states_))));
    if (here) {
        sink(run_body(*spec, call, states_, host_));
        return true;
    }
    // The call and sink move into the job, so neither may be used below. The job also keeps `this`
    // and a pointer into the table, so the dispatcher must outlive its queued work. It is mutable
    // because run_body needs a call it can change.
    auto job = [spec, call = std::move(call), sink = std::move(sink), this]() mutable {
        sink(run_body(*spec, call, states_, host_));
    };
    if (placement == Placement::task)
        runtime_.spawn(std::move(job));
    else if (placement == Placement::ordered)
        runtime_.spawn_ordered(std::move(job));
    else
        runtime_.spawn_blocking(std::move(job));
    return true;
}

}  // namespace vl::app
