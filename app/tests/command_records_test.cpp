// The records the page sends and reads, as its build writes them into the command tables, held
// to the C++ readers and writers: a sample built from each request record (and each byte-body
// command's header record) is read without complaint, a wrong value in any of its fields is
// refused (so the field is read under that name), and each reply record the page declares is
// exactly what the C++ writer sends.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/git_query.hpp"
#include "app/services/process/process_table.hpp"
#include "app/services/process/program_lookup.hpp"
#include "app/services/process/pty_session.hpp"
#include "app/services/process/pump.hpp"
#include "app/services/runtime.hpp"
#include "app/services/setup.hpp"
#include "app/services/state.hpp"
#include "app/services/store_download.hpp"
#include "app/tests/dispatch_harness.hpp"
#include "core/cli.hpp"
#include "core/file_io.hpp"
#include "core/folders.hpp"
#include "core/hash.hpp"
#include "core/hex.hpp"
#include "core/http/http.hpp"
#include "core/largefile/largefile.hpp"
#include "core/loganalyze/loganalyze.hpp"
#include "core/printexport/printexport.hpp"
#include "core/remote/remote.hpp"
#include "core/search/search.hpp"
#include "core/store/store.hpp"
#include "core/text/text.hpp"
#include "core/tests/build_bin.hpp"
#include "core/tests/temp_tree.hpp"
#include "core/watch.hpp"
#include "platform/clipboard.hpp"
#include "platform/default_apps.hpp"

namespace vl::app {
namespace command_records_test {
namespace {

using nlohmann::json;

json page_tables() {
    const auto file =
        std::filesystem::path(vl::testing::source_dir()) / "web/build/command-tables.json";
    std::ifstream in(file);
    // A missing file is recorded as a failure and answered with an empty object, so the caller
    // goes on with no commands instead of stopping on a parse error. A file that is there but
    // malformed, or has no commands entry, throws.
    if (!in) {
        ADD_FAILURE() << file << " is missing: `npm run build` in web/ writes it";
        return json::object();
    }
    return json::parse(in).at("commands");
}

// ---- shapes: {"type": ...} as contract.ts writes them ----

bool is_optional(const json& field) {
    return field.contains("optional");
}
const json& inner(const json& field) {
    // An optional field wraps its real shape as {"optional": shape}. The result refers into the
    // field passed in and lives no longer than it does.
    return is_optional(field) ? field["optional"] : field;
}

bool fits(const json& v, const json& s) {
    // Walks value and shape together, calling itself for nested shapes. A type name not listed
    // below ends in the false at the bottom, so a new kind of shape is refused until it is added
    // here.
    const std::string type = s.at("type");
    if (type == "string") return v.is_string();
    if (type == "number") return v.is_number();
    if (type == "integer") return v.is_number_integer();
    if (type == "boolean") return v.is_boolean();
    if (type == "null") return v.is_null();
    if (type == "literal")
        return v.is_string() && std::ranges::find(s["values"], v) != s["values"].end();
    if (type == "array")
        return v.is_array() &&
               std::ranges::all_of(v, [&](const json& i) { return fits(i, s["of"]); });
    if (type == "tuple") {
        // A tuple has one shape per position, so a different length is refused before the
        // positions are compared.
        if (!v.is_array() || v.size() != s["of"].size()) return false;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!fits(v[i], s["of"][i])) return false;
        return true;
    }
    if (type == "map")
        return v.is_object() && std::ranges::all_of(v.items(), [&](const auto& i) {
                   return fits(i.value(), s["of"]);
               });
    if (type == "union")
        return std::ranges::any_of(s["of"], [&](const json& o) { return fits(v, o); });
    if (type == "record") {
        if (!v.is_object()) return false;
        // Leaving out a field is allowed just when it is optional. If the key is present its value
        // must fit, and null does not stand for absent: with an optional integer total, {} fits
        // but {"total": null} does not.
        for (const auto& [key, field] : s["fields"].items()) {
            if (!v.contains(key)) {
                if (!is_optional(field)) return false;
            } else if (!fits(v[key], inner(field))) {
                return false;
            }
        }
        // Keys the record does not declare are refused as well, so a renamed field cannot slip
        // through as an extra one.
        return std::ranges::all_of(v.items(),
                                   [&](const auto& i) { return s["fields"].contains(i.key()); });
    }
    return false;
}

// A string a reader takes for a field of that name: paths are absolute, names known.
json sample_string(const std::string& key) {
    // Readers check more than the JSON type, so these names need values that pass such checks;
    // RTF, for one, must begin with {\rtf. When a reader gets stricter about a field, its sample
    // has to follow here.
    static const std::map<std::string, json> kByKey = {
        {"path", "/tmp/a"},
        {"root", "/tmp"},
        {"cwd", "/tmp"},
        {"folder", "/tmp"},
        {"url", "https://example.org/p"},
        {"method", "GET"},
        {"host", "example.org"},
        {"encoding", "UTF-8"},
        {"ansi", "windows-1252"},
        {"localeHint", "en"},
        {"query", "a"},
        {"commandLine", "true"},
        {"program", "true"},
        {"shell", "/bin/sh"},
        {"text", "a"},
        {"rtf", "{\\rtf1 a}"},
        {"html", "<p>a</p>"},
        {"id", "a"},
        {"siteId", "a"},
        {"format", "auto"},
    };
    auto it = kByKey.find(key);
    return it != kByKey.end() ? it->second : json("a");
}

// A few values that fit the shape: the first is the fullest.
std::vector<json> samples(const json& s, const std::string& key = "") {
    // The key is the name of the nearest enclosing field and is handed down through arrays,
    // tuples, maps and unions, so a list of strings under root is sampled as ["/tmp"] and not as
    // ["a"].
    const std::string type = s.at("type");
    if (type == "string") return {sample_string(key)};
    // The whole number 1 fits both number and integer.
    if (type == "number" || type == "integer") return {1};
    if (type == "boolean") return {true, false};
    if (type == "null") return {nullptr};
    if (type == "literal") return std::vector<json>(s["values"].begin(), s["values"].end());
    // One list with an element, so that the element's shape is tried, and one empty list.
    if (type == "array") return {json::array({samples(s["of"], key).front()}), json::array()};
    if (type == "tuple") {
        json out = json::array();
        for (const auto& o : s["of"]) out.push_back(samples(o, key).front());
        return {out};
    }
    if (type == "map") return {json{{"k", samples(s["of"], key).front()}}, json::object()};
    if (type == "union") {
        std::vector<json> out;
        // The samples of each option follow one another, so the front of a union is the front of
        // its first option. Callers that take the front try that option alone.
        for (const auto& o : s["of"])
            for (auto& v : samples(o, key)) out.push_back(std::move(v));
        return out;
    }
    // A record: every field, then only the required ones, then each field's other values.
    json full = json::object(), bare = json::object();
    for (const auto& [k, field] : s["fields"].items()) {
        // The field's own name becomes the key from here down.
        full[k] = samples(inner(field), k).front();
        if (!is_optional(field)) bare[k] = full[k];
    }
    // Take a record with a boolean a and an optional string b. This gives {a: true, b: "a"} and
    // {a: true}, and the loop below adds {a: false, b: "a"}.
    std::vector<json> out{full, bare};
    for (const auto& [k, field] : s["fields"].items()) {
        auto values = samples(inner(field), k);
        // Starts at 1 because value 0 is already in the full record. One field changes at a time,
        // which keeps the number of samples at a sum and not a product.
        for (std::size_t i = 1; i < values.size(); ++i) {
            json variant = full;
            variant[k] = values[i];
            out.push_back(std::move(variant));
        }
    }
    return out;
}

// A value the shape refuses.
json wrong(const json& s) {
    // The candidates are tried in order and the first misfit is taken. For a string that is the
    // nested list [[[]]]; a shape that accepts deeply nested lists falls through to "a" or a later
    // one.
    for (json v : {json::array({json::array({json::array()})}), json("a"), json(1.5), json(true),
                   json{{"wrong", 1}}})
        if (!fits(v, s)) return v;
    // Reached when the shape takes each candidate above; null is then the last thing left to try.
    return nullptr;
}

// A byte-body command's header as a record shape: its arguments, an optional one as null or left
// out.
json header_shape(const std::string& name, const json& args) {
    // Argument types that come without a shape of their own. The integer widths share one shape,
    // so ranges are not tested. An unknown type makes the lookup below throw, so a new argument
    // type needs an entry here.
    static const std::map<std::string, json> kArgShape = {
        {"string", {{"type", "string"}}},
        {"path", {{"type", "string"}}},
        {"boolean", {{"type", "boolean"}}},
        {"integer", {{"type", "integer"}}},
        {"u32", {{"type", "integer"}}},
        {"u64", {{"type", "integer"}}},
        {"number", {{"type", "number"}}},
        {"paths", {{"type", "array"}, {"of", {{"type", "string"}}}}},
    };
    json fields = json::object();
    for (const auto& a : args) {
        const std::string type = a.at("type");
        json shape = a.contains("shape") ? a["shape"] : kArgShape.at(type);
        // Wrapping a union with null in an optional yields three cases from samples(): the value
        // in the full record, null in a variant, and the key left out of the bare record.
        if (a.at("optional").get<bool>())
            fields[a.at("key").get<std::string>()] = {
                {"optional", {{"type", "union"}, {"of", {shape, {{"type", "null"}}}}}}};
        else
            fields[a.at("key").get<std::string>()] = shape;
    }
    return {{"type", "record"}, {"name", name}, {"fields", fields}};
}

// ---- the C++ side ----

// The readers of the records the page sends as JSON arguments, by the record's name.
const std::map<std::string, HeaderReader>& record_readers() {
    // A record the page starts to send needs an entry here under the page's name for it, or
    // record_problems reports that no reader is known. The map is built once and lives on, so
    // iterators into it stay valid.
    static const std::map<std::string, HeaderReader> kReaders = {
        {"DetectOptions", header_reader(encoding::DetectOptions::from_json)},
        {"OpenOptions", header_reader(doc_io::OpenOptions::from_json)},
        {"SaveTarget", header_reader(doc_io::SaveTarget::from_json)},
        {"ClipboardFormats", header_reader(printexport::read_formats)},
        {"WalkOptions", header_reader(folders::WalkOptions::from_json)},
        {"FindInFilesRequest", header_reader(search::FindInFilesRequest::from_json)},
        {"LargeFileOpenOptions", header_reader(largefile::OpenOptions::from_json)},
        {"LargeFileQuery", header_reader(largefile::Query::from_json)},
        {"RunRequest", header_reader(process::RunRequest::from_json)},
        {"PtySpawnRequest", header_reader(process::PtySpawnRequest::from_json)},
        {"HttpRequest", header_reader(http::read_request)},
        {"LogAnalyzeOptions", header_reader(loganalyze::run::AnalyzeOptions::from_json)},
        {"LogFilterOptions", header_reader(loganalyze::run::FilterOptions::from_json)},
        {"RemoteConnectRequest", header_reader(remote::RemoteConnectRequest::from_json)},
        {"RemoteHostKey", header_reader(remote::RemoteHostKey::from_json)},
    };
    return kReaders;
}

json ordered(const nlohmann::ordered_json& j) {
    // ordered_json is a separate type that keeps keys in insertion order. Going through text turns
    // it into the plain json that the shape checks take; the order of the keys plays no part in
    // them.
    return json::parse(j.dump());
}

// A row with every value a log line may give.
loganalyze::run::LogRow full_log_row() {
    return {.line = 1,
            .time = 1700000000000,
            .ip = "10.0.0.1",
            .method = "GET",
            .path = "/a",
            .status = 200,
            .duration_ms = 1.5,
            .level = "info",
            .message = "m",
            .text = "t"};
}

// A clipboard that takes every form it is given.
struct TakingClipboard : platform::Clipboard {
    void read_text(bool, std::function<void(std::optional<std::string>)> done) override {
        // Answers at once that there is no text, so a reader is not left waiting.
        done(std::nullopt);
    }
    std::optional<Written> write_formats(std::string, std::optional<std::string> html,
                                         std::optional<std::string> rtf) override {
        // Says which forms were given, so the reply can be made with both values of each flag.
        return Written{html.has_value(), rtf.has_value()};
    }
};

// What the C++ writers send for each reply or event record the page declares, by its name.
const std::map<std::string, std::function<std::vector<json>()>>& reply_writers() {
    // Each entry builds sample values and runs them through the real writer. The samples should
    // show optional values both set and unset and, for a union, each of its records, since a form
    // that is not sampled is not compared. The functions run when the page declares the record,
    // not when the map is built.
    static const std::map<std::string, std::function<std::vector<json>()>> kWriters = {
        {"PreparedInstall",
         [] {
             store::StagedPackage p;
             p.dir = ".staging/i-abc";
             p.id = "acme.tool";
             p.version = "1.0.0";
             p.manifest = "{}";
             p.files = 2;
             p.size = 10;
             p.locales = {{"en", "{}"}};
             std::vector<json> out{json::parse(store::prepared_json(p))};
             // The same package again with a previous version and without locales, so both are
             // seen filled and empty.
             p.previous_version = "0.9.0";
             p.locales.clear();
             out.push_back(json::parse(store::prepared_json(p)));
             return out;
         }},
        {"InstallOutcome",
         [] {
             return std::vector<json>{
                 json::parse(store::install_outcome_json({"acme.tool", "1.0.0", std::nullopt})),
                 json::parse(store::install_outcome_json({"acme.tool", "1.0.0", "0.9.0"}))};
         }},
        {"RegistryIndex",
         [] {
             // The last two values take turns being set, one in each sample, so both are checked
             // with and without a value.
             return std::vector<json>{
                 json::parse(store::registry_index_json({"{}", true, std::nullopt, "t"})),
                 json::parse(store::registry_index_json({"{}", false, "unsigned", std::nullopt}))};
         }},
        {"FileStat",
         [] {
             const FileStat file{.size = 12, .mtimeMs = 1.5, .readonly = true, .isDir = false};
             const FileStat folder{.size = 0, .mtimeMs = 2, .readonly = false, .isDir = true};
             return std::vector<json>{file.to_json(), folder.to_json()};
         }},
        {"DirEntry",
         [] {
             // A link that sets the optional values, followed by an entry with just a name and a
             // path that shows what the defaults are sent as.
             folders::DirEntry link{.name = "l",
                                    .path = "/tmp/l",
                                    .kind = folders::EntryKind::symlink,
                                    .targetKind = folders::EntryKind::dir,
                                    .size = 3,
                                    .mtimeMs = 1.5,
                                    .hidden = true};
             folders::DirEntry file{.name = "a", .path = "/tmp/a"};
             return std::vector<json>{ordered(link.to_json()), ordered(file.to_json())};
         }},
        {"WalkSummary",
         [] {
             return std::vector<json>{
                 ordered(folders::WalkSummary{.files = 3, .truncated = true}.to_json())};
         }},
        {"LargeFileInfo",
         [] {
             largefile::Info info{.id = 1, .path = "/tmp/a", .size = 10, .encoding = "UTF-8"};
             info.stat = FileStat{.size = 10, .mtimeMs = 1.5};
             return std::vector<json>{ordered(info.to_json())};
         }},
        {"LargeFileProgress",
         [] { return std::vector<json>{ordered(largefile::Progress{.done = true}.to_json())}; }},
        {"LargeFileLines",
         [] {
             largefile::Lines lines{.start = 3, .lines = {{"a", 2, true}}};
             return std::vector<json>{ordered(lines.to_json())};
         }},
        {"LargeFileTail",
         [] {
             // One tail whose first line number is given and one without it, as the writer has to
             // express both.
             largefile::TailLines known{.start = 3, .lines = {{"a", 0, false}}};
             largefile::TailLines unknown{.lines = {}};
             return std::vector<json>{ordered(known.to_json()), ordered(unknown.to_json())};
         }},
        {"LargeFileMatch",
         [] {
             return std::vector<json>{ordered(largefile::Match{1, 2, 3}.to_json())};
         }},
        {"LargeFileScanProgress",
         [] {
             return std::vector<json>{ordered(largefile::ScanProgress{10, 20, 1, true}.to_json())};
         }},
        {"RemoteConnectOutcome",
         [] {
             using namespace remote;
             const RemoteHostKey key{"example.org", 22, "ssh-ed25519", "SHA256:abc"};
             std::vector<json> out;
             // One outcome for each record of the union; check_written_variants complains about a
             // record that none of these samples matches.
             for (RemoteConnectOutcome outcome :
                  {RemoteConnectOutcome{Connected{"/home/a", KeychainUse::saved}},
                   RemoteConnectOutcome{HostKeyUnknown{key}},
                   RemoteConnectOutcome{HostKeyChanged{key, "SHA256:old"}},
                   RemoteConnectOutcome{NeedSecret{SecretKind::passphrase, true}}})
                 out.push_back(ordered(outcome.to_json()));
             return out;
         }},
        {"RemoteEntry",
         [] {
             remote::RemoteEntry bare{.name = "a", .path = "/a"};
             remote::RemoteEntry link{.name = "l",
                                      .path = "/l",
                                      .kind = remote::EntryKind::symlink,
                                      .size = 3,
                                      .mtimeMs = 1.5,
                                      .permissions = "lrwxrwxrwx",
                                      .mode = 0777,
                                      .linkTarget = "/a",
                                      .targetIsDir = true};
             return std::vector<json>{ordered(bare.to_json()), ordered(link.to_json())};
         }},
        {"RemoteTransferEvent",
         [] {
             // The second sample has no total and is sent with null, which the page's shape must
             // allow.
             return std::vector<json>{ordered(remote::RemoteTransferEvent{5, 10}.to_json()),
                                      ordered(remote::RemoteTransferEvent{5, {}}.to_json())};
         }},
        {"LogFilterSummary",
         [] {
             return std::vector<json>{
                 ordered(loganalyze::run::FilterSummary{3, 2, true, 9}.to_json())};
         }},
        {"LogFilterResult",
         [] {
             loganalyze::run::FilterResult result;
             // A full row beside one with nothing but its line number, to show how the values a
             // log line lacks are sent.
             result.rows = {full_log_row(), loganalyze::run::LogRow{.line = 2}};
             result.summary = {2, 2, false, 9};
             return std::vector<json>{ordered(result.to_json())};
         }},
        {"LogFilterEvent",
         [] {
             using loganalyze::run::event_json;
             using loganalyze::run::FilterEvent;
             // The two kinds of event the filter sends: a batch of rows and a progress report.
             return std::vector<json>{
                 ordered(event_json(FilterEvent{std::vector{full_log_row()}})),
                 ordered(event_json(FilterEvent{loganalyze::run::FilterProgress{1, 2, 3, 4}}))};
         }},
        {"ProcessEvent",
         [] {
             using process::RunEvent;
             RunEvent out{.type = RunEvent::Type::stdout_text, .text = "a"};
             RunEvent err{.type = RunEvent::Type::stderr_text, .text = "b"};
             RunEvent skipped{.type = RunEvent::Type::skipped, .bytes = 9};
             std::vector<json> sent;
             // The exit event is sent twice, once with its first value set and once with its
             // second, as either may be missing.
             for (const RunEvent& e : {out, err, skipped, RunEvent::exit_with(0, std::nullopt, 5),
                                       RunEvent::exit_with(std::nullopt, 9, 5)})
                 sent.push_back(json::parse(e.json()));
             return sent;
         }},
        {"TerminalEvent",
         [] {
             using process::RunEvent;
             return std::vector<json>{
                 json::parse(process::pty_data_json("a")),
                 json::parse(process::pty_exit_json(RunEvent::exit_with(0, std::nullopt, 1))),
                 json::parse(process::pty_exit_json(RunEvent::exit_with(std::nullopt, 9, 1)))};
         }},
        {"ProgramLookup",
         [] {
             return std::vector<json>{
                 json::parse(process::ProgramLookup{"/bin/sh", true}.json()),
                 json::parse(process::ProgramLookup{std::nullopt, false}.json())};
         }},
        {"FsEvent",
         [] {
             using watch::FsEventKind;
             std::vector<json> sent;
             for (FsEventKind kind : {FsEventKind::create, FsEventKind::modify, FsEventKind::remove,
                                      FsEventKind::rename, FsEventKind::other})
                 for (const auto& e : json::parse(watch::events_json({{kind, {"/tmp/a"}}})))
                     sent.push_back(e);
             return sent;
         }},
        {"GitFileInfo",
         [] {
             // A file with branch and attribute text beside one with an empty string and no text,
             // to cover both ways the optional value is sent.
             git::FileInfo tracked{"/r", "main", "a.txt", true, "text"};
             git::FileInfo untracked{"/r", "", "b.txt", false, std::nullopt};
             return std::vector<json>{json::parse(git::to_json_text(tracked)),
                                      json::parse(git::to_json_text(untracked))};
         }},
        {"GitBlameInfo",
         [] {
             return std::vector<json>{json::parse(
                 git::to_json_text(git::BlameInfo{"abc", "ab", "A", 1700000000, "s", false}))};
         }},
        {"HexSlice",
         [] {
             return std::vector<json>{json::parse(
                 hex::HexSlice{.totalSize = 9, .offset = 2, .bytes = {0, 255}}.to_json_text())};
         }},
        {"FileHash",
         [] {
             hash::FileHash done{.path = "/tmp/a", .hash = "00", .error = std::nullopt};
             VlError error = VlError::invalid_input("no");
             // The path is set on the error as well, so the error's own optional field is part of
             // the sample.
             error.path = "/tmp/b";
             hash::FileHash failed{.path = "/tmp/b", .hash = std::nullopt, .error = error};
             return std::vector<json>{done.to_json(), failed.to_json()};
         }},
        {"HashProgress",
         [] {
             // What hash_files sends on its channel while it reads a file.
             struct Recording : Channel {
                 std::vector<json> sent;
                 void send(const json& message) override { sent.push_back(message); }
             };
             // Shared so that the command can hold the channel while it runs and the messages can
             // still be read here afterwards.
             auto channel = std::make_shared<Recording>();
             vl::testing::TempDir dir;
             const std::string file = dir.write("a.txt", "abc");
             testing::DispatchHarness harness;
             auto outcome =
                 harness.call("hash_files",
                              {{"id", "h"},
                               {"paths", {file}},
                               {"algorithm", "sha256"},
                               {"onProgress", {{"__vlChannel", 1}}}},
                              [channel](std::string_view, const json&) -> std::shared_ptr<Channel> {
                                  return channel;
                              });
             if (!std::holds_alternative<Reply>(outcome)) ADD_FAILURE() << "hash_files failed";
             // A writer that returns nothing gives the checks nothing to complain about and would
             // pass unnoticed, so silence has to be reported here.
             if (channel->sent.empty()) ADD_FAILURE() << "hash_files sent no progress";
             return channel->sent;
         }},
        {"BootstrapInfo",
         [] {
             // What bootstrap answers, with a file waiting to open that sets every field.
             cli::OpenRequest open{.path = "/tmp/a",
                                   .line = 2,
                                   .column = 3,
                                   .readOnly = true,
                                   .language = "cpp",
                                   .monitor = true,
                                   .diffWith = "/tmp/b",
                                   .hex = true,
                                   .inlineText = "t"};
             // The waiting file goes in through the constructor, so these states must be made with
             // it before the dispatcher is built.
             States states({open}, true, false);
             HeadlessHost host;
             Runtime runtime;
             CommandTable table;
             register_all_commands(table);
             Dispatcher dispatcher(states, host, runtime, std::move(table));
             Call call;
             call.name = "bootstrap";
             auto outcome = call_and_wait(dispatcher, call);
             auto* reply = std::get_if<Reply>(&outcome);
             if (!reply) {
                 ADD_FAILURE() << "bootstrap gave no reply";
                 // An empty list adds no further complaint; the failure has already been recorded.
                 return std::vector<json>{};
             }
             return std::vector<json>{json::parse(reply->data)};
         }},
        {"SaveOutcome",
         [] {
             const doc_io::SaveOutcome saved{FileStat{.size = 3, .mtimeMs = 1.5}};
             // The two outcomes of a save: the new file facts, or the first character the encoding
             // cannot hold.
             const doc_io::SaveOutcome refused{encoding::Unmappable{1, 2, "\u20ac", 3}};
             return std::vector<json>{saved.to_json(), refused.to_json()};
         }},
        {"FindInFilesEvent",
         [] {
             search::FindInFilesFile file{.path = "/tmp/a", .encoding = "UTF-8", .matches = 2};
             file.hits = {
                 {.line = 1, .col = 2, .len = 1, .text = "abc", .ranges = {{1, 2}, {2, 3}}}};
             // An empty list fits any array shape, so the summary carries one error; without it
             // the shape of the entries would go untested.
             search::FindInFilesSummary summary{.errors = {{"/tmp/b", "no"}},
                                                .filesSearched = 2,
                                                .filesMatched = 1,
                                                .matches = 2,
                                                .errorCount = 1,
                                                .truncated = true};
             return std::vector<json>{json::parse(search::files_event_json({file})),
                                      json::parse(search::progress_event_json(1, "/tmp/a")),
                                      json::parse(search::done_event_json(summary))};
         }},
        {"LogReport",
         [] {
             // An access log with a timed request and a line that is not one, then nothing at all.
             const std::string text =
                 "10.1.2.3 - - [10/Oct/2023:13:55:36 +0000] \"GET /a?b=1 HTTP/1.1\" 503 12 \"-\" "
                 "\"ua\" 7 \"web\" \"svc\" 1500ms\n"
                 "not a request\n";
             std::atomic<bool> cancel{false};
             std::vector<json> out;
             for (const std::string& t : {text, std::string()}) {
                 auto report = loganalyze::run::analyze(loganalyze::TextSource{t}, {}, cancel, {});
                 if (!report) {
                     // A failed analysis is recorded and the loop goes on, so the other text is
                     // still checked.
                     ADD_FAILURE() << report.error().message;
                     continue;
                 }
                 out.push_back(ordered(*report));
             }
             return out;
         }},
        {"LogProgress",
         [] {
             return std::vector<json>{ordered(loganalyze::run::progress_json({5, 10, 2}))};
         }},
        {"DefaultAppStatus",
         [] {
             // A type the system knows and one it does not.
             std::vector<json> out;
             for (const auto& row : platform::default_apps_status({"txt", "zzqq"}))
                 out.push_back(ordered(row));
             return out;
         }},
        {"DefaultAppResult",
         [] {
             // An extension without a type: refused before anything is changed.
             std::vector<json> out;
             for (const auto& row : platform::default_apps_set({"zzqq"}))
                 out.push_back(ordered(row));
             return out;
         }},
        {"PluginFile",
         [] {
             // What plugin_files answers for an installed plugin of one file.
             vl::testing::TempDir dir;
             testing::DispatchHarness harness;
             // The store has to be in place before the call, because the plugin is looked up in
             // the configuration folder it stands for.
             EXPECT_TRUE(
                 harness.states.app.install_config(config_store::ConfigStore(dir.path() + "/cfg")));
             std::filesystem::create_directories(dir.path() + "/cfg/plugins/a-b");
             // The stream is a temporary that closes at the end of the statement, so the content
             // is on disk before the command reads it.
             std::ofstream(dir.path() + "/cfg/plugins/a-b/main.js") << "main();";
             auto outcome = harness.call("plugin_files", {{"id", "a-b"}});
             auto* reply = std::get_if<Reply>(&outcome);
             if (!reply) {
                 ADD_FAILURE() << "plugin_files gave no reply";
                 return std::vector<json>{};
             }
             std::vector<json> out;
             // The reply is a list, and the record describes one of its elements.
             for (const auto& file : json::parse(reply->data)) out.push_back(file);
             if (out.empty()) ADD_FAILURE() << "plugin_files listed no file";
             return out;
         }},
        {"ClipboardWritten",
         [] {
             // The clipboard is shared by the whole process. It is installed before the calls and
             // taken out again below, which is reached even after a failed call because
             // ADD_FAILURE does not leave the function.
             platform::install_clipboard(std::make_shared<TakingClipboard>());
             testing::DispatchHarness harness;
             std::vector<json> out;
             for (const json& formats :
                  {json{{"text", "t"}},
                   json{{"text", "t"}, {"html", "<b>t</b>"}, {"rtf", "{\\rtf1 t}"}}}) {
                 auto outcome = harness.call("clipboard_write_formats", {{"formats", formats}});
                 if (auto* reply = std::get_if<Reply>(&outcome))
                     out.push_back(json::parse(reply->data));
                 else
                     ADD_FAILURE() << "clipboard_write_formats gave no reply";
             }
             platform::install_clipboard(nullptr);
             return out;
         }},
        {"InstallProgress",
         [] {
             // Progress without a known total, then with one.
             return std::vector<json>{json::parse(progress_json({5, std::nullopt})),
                                      json::parse(progress_json({5, 10}))};
         }},
    };
    return kWriters;
}

// ---- the checks ----

void check_read(const std::string& what, const json& shape, const HeaderReader& read,
                std::vector<std::string>& out) {
    // First half: whatever the page may send has to be accepted. The reader's own message is
    // appended, as it says which value it objected to.
    for (const auto& sample : samples(shape))
        if (auto s = read(sample); !s)
            out.push_back(fmt::format("{}: the page's {} is refused here: {}", what, sample.dump(),
                                      s.error().message));
    // Second half: a reader that does not look at a field cannot object to its value. Each field
    // in turn gets a value its shape refuses, and if the record is still accepted, the reader does
    // not know that name. The other fields keep their accepted values, so a refusal points to the
    // one changed.
    const json full = samples(shape).front();
    for (const auto& [key, field] : shape["fields"].items()) {
        json bad = full;
        bad[key] = wrong(inner(field));
        if (read(bad))
            out.push_back(
                fmt::format("{}: `{}` is not read here (a wrong value passes)", what, key));
    }
}

// Compares in both directions: what is sent must be known to the page and fit, and what the page
// requires must be sent. Problems are collected without stopping at the first. With no values in
// sent it finds nothing, so the writers have to supply samples.
void check_written(const std::string& what, const json& shape, const std::vector<json>& sent,
                   std::vector<std::string>& out) {
    const json& fields = shape["fields"];
    for (const auto& value : sent) {
        for (const auto& [key, v] : value.items()) {
            if (!fields.contains(key))
                out.push_back(
                    fmt::format("{}: `{}` is sent here, but the page does not read it", what, key));
            else if (!fits(v, inner(fields[key])))
                out.push_back(fmt::format("{}: `{}` is sent as {}, which the page refuses", what,
                                          key, v.dump()));
        }
        // Left-out optional fields are fine; a left-out required field is reported for each sample
        // that lacks it.
        for (const auto& [key, field] : fields.items())
            if (!is_optional(field) && !value.contains(key))
                out.push_back(
                    fmt::format("{}: the page reads `{}`, which is not sent here", what, key));
    }
}

// The named shape a reply or event is, or of which it is a list, or which it is or null: a
// record, or a named union of records.
const json* named_of(const json& shape) {
    // The pointer leads into the shape passed in, which must outlive it. A list of records and a
    // record or null both lead to the record itself; a plain string leads to nullptr, and the
    // caller then has nothing to compare.
    if (shape.at("type") == "record") return &shape;
    if (shape.at("type") == "union" && shape.contains("name")) return &shape;
    if (shape.at("type") == "array") return named_of(shape["of"]);
    if (shape.at("type") == "union")
        for (const auto& option : shape["of"])
            if (option.at("type") != "null") return named_of(option);
    return nullptr;
}

// Each value sent fits one of the union's records exactly, and each record is sent.
void check_written_variants(const std::string& what, const json& shape,
                            const std::vector<json>& sent, std::vector<std::string>& out) {
    // Names of the records that at least one sample matched without a problem.
    std::set<std::string> seen;
    for (const auto& value : sent) {
        // Holds the complaints of the option that came closest, so a value that fits none is
        // reported against the record it most resembles and not against each one.
        std::vector<std::string> fewest;
        bool first = true;
        for (const auto& option : shape["of"]) {
            std::vector<std::string> problems;
            check_written(what + " " + option["name"].get<std::string>(), option, {value},
                          problems);
            if (problems.empty()) {
                seen.insert(option["name"]);
                // A match wipes out the complaints of options tried before it.
                fewest.clear();
                first = false;
                break;
            }
            // The flag is needed because fewest starts out empty, and no list is shorter than
            // that. On a tie the earlier option stays.
            if (first || problems.size() < fewest.size()) fewest = std::move(problems);
            first = false;
        }
        out.insert(out.end(), fewest.begin(), fewest.end());
    }
    // The other direction: a record the page expects but no sample matched. A renamed kind
    // therefore shows up twice, once as a misfit and once as a record that is not sent.
    for (const auto& option : shape["of"])
        if (!seen.contains(option["name"].get<std::string>()))
            out.push_back(fmt::format("{}: the page reads {}, which is not sent here", what,
                                      option["name"].get<std::string>()));
}

// Everything that differs between the page's records and the C++ readers and writers.
std::vector<std::string> record_problems(const CommandTable& table, const json& page) {
    std::vector<std::string> out;
    // Shared by requests, replies and events, so a record used by several commands is compared
    // once, in the shape of the first command that names it.
    std::set<std::string> checked;
    for (const auto& [name, command] : page.items()) {
        const CommandSpec* spec = table.find(name);
        if (!spec || !spec->handler) continue;  // the command table test names these
        // For a command with a byte body the arguments travel in a header, which is checked as one
        // record under the command's name; its arguments are not looked at one by one.
        if (command.at("body").get<bool>()) {
            if (!spec->header)
                out.push_back(name + ": a byte-body command without its header reader here");
            else
                check_read(name + " header", header_shape(name, command["args"]), spec->header,
                           out);
        } else {
            for (const auto& a : command["args"]) {
                // Just arguments that are records themselves are compared here; one with a plain
                // type, or with a list as its shape, is passed over.
                if (!a.contains("shape") || a["shape"].at("type") != "record") continue;
                const std::string record = a["shape"]["name"];
                // The name is entered before the lookup, so a missing reader is reported once and
                // not for each command that uses the record.
                if (!checked.insert(record).second) continue;
                auto reader = record_readers().find(record);
                if (reader == record_readers().end())
                    out.push_back(record + ": no reader of it is known here");
                else
                    check_read(record, a["shape"], reader->second, out);
            }
        }
        // These run for byte-body commands too, since the form of the request says nothing about
        // the reply.
        for (const char* key : {"replyShape", "eventShape"}) {
            if (!command.contains(key)) continue;
            const json* named = named_of(command[key]);
            if (!named) continue;
            const std::string record_name = (*named)["name"];
            // A name already seen is skipped, which also spares running its writer again; some
            // writers start a dispatcher and touch the disk.
            if (!checked.insert(record_name).second) continue;
            auto writer = reply_writers().find(record_name);
            if (writer == reply_writers().end())
                out.push_back(record_name + ": no writer of it is known here");
            else if ((*named)["type"] == "union")
                check_written_variants(record_name, *named, writer->second(), out);
            else
                check_written(record_name, *named, writer->second(), out);
        }
    }
    return out;
}

CommandTable full_table() {
    CommandTable t;
    register_all_commands(t);
    return t;
}

TEST(CommandTable, ThePagesRecordsAreTheOnesReadAndWrittenHere) {
    const json page = page_tables();
    // Comparing with an empty list, and not asking whether it is empty, makes a failure print each
    // problem.
    EXPECT_EQ(record_problems(full_table(), page), std::vector<std::string>{});
    // Each byte-body command reads its header with a declared reader.
    int bodies = 0;
    for (const auto& [name, command] : page.items())
        if (command.at("body").get<bool>()) ++bodies;
    // The count is fixed on purpose: adding or removing a byte-body command on the page means
    // changing this number, and an empty table cannot pass.
    EXPECT_EQ(bodies, 8);
}

json& field_of(json& page, const char* command, const char* shape_key, const char* field) {
    // Indexing a non-const json creates missing keys, so the result can replace a field that
    // exists, such as files, or add a new one, such as percent.
    return page[command][shape_key]["fields"][field];
}

TEST(CommandTable, ADriftedRecordIsFound) {
    json page = page_tables();
    // Stops the test when the tables could not be loaded; the edits below would otherwise create
    // empty entries and fail in confusing ways.
    ASSERT_TRUE(page.contains("plugin_registry_fetch"));
    // A reply field renamed on the page.
    auto& index = page["plugin_registry_fetch"]["replyShape"]["fields"];
    // Copying and then erasing renames the field. It should surface twice: the old name is sent
    // but not read, the new one is read but not sent.
    index["trusted"] = index["trustedComment"];
    index.erase("trustedComment");
    // An event field the page wants that is never sent, and a type the page would refuse.
    field_of(page, "plugin_install_download", "eventShape", "percent") = {{"type", "integer"}};
    // The writer's sample sends the number 2 here, which a string shape refuses.
    field_of(page, "plugin_install_download", "replyShape", "files") = {{"type", "string"}};
    // A variant of a reply renamed, and a size the page takes for always known.
    page["remote_connect"]["replyShape"]["of"][3]["fields"]["kind"]["values"] = {"secretNeeded"};
    // The transfer sample without a total sends null, which a plain integer does not take.
    field_of(page, "remote_download", "eventShape", "total") = {{"type", "integer"}};
    // A request field renamed on the page: the reader here never sees it.
    for (auto& a : page["file_open"]["args"])
        if (a["key"] == "options") {
            // The reader does not know enc, so a wrong value under that name passes, and that is
            // how the rename is noticed.
            a["shape"]["fields"]["enc"] = a["shape"]["fields"]["encoding"];
            a["shape"]["fields"].erase("encoding");
        }
    // A header field the command requires that the page no longer sends.
    auto& fetch = page["plugin_fetch"]["args"];
    // A json array is erased by position, hence the subtraction. If the argument were gone from
    // the table, the position would equal the size and erase would throw.
    fetch.erase(std::ranges::find_if(fetch, [](const json& a) { return a["key"] == "method"; }) -
                fetch.begin());
    const auto problems = record_problems(full_table(), page);
    // Each of these has to be among the problems; others may be there as well, because one edit
    // can cause several.
    for (const std::string expected : {
             "RegistryIndex: `trustedComment` is sent here, but the page does not read it",
             "RegistryIndex: the page reads `trusted`, which is not sent here",
             "InstallProgress: the page reads `percent`, which is not sent here",
             "PreparedInstall: `files` is sent as 2, which the page refuses",
             "OpenOptions: `enc` is not read here (a wrong value passes)",
             "RemoteConnectOutcome: the page reads RemoteNeedSecret, which is not sent here",
             "RemoteConnectOutcome RemoteNeedSecret: `kind` is sent as \"needSecret\", which the "
             "page refuses",
             "RemoteTransferEvent: `total` is sent as null, which the page refuses",
         })
        EXPECT_TRUE(std::ranges::find(problems, expected) != problems.end()) << expected;
    EXPECT_TRUE(std::ranges::any_of(problems, [](const std::string& p) {
        // The full message holds the sample and the reader's own words, so it is matched by its
        // start and by the word refused, not as a whole.
        return p.starts_with("plugin_fetch header: the page's") && p.find("refused") != p.npos;
    }));
}

}  // namespace
}  // namespace command_records_test
}  // namespace vl::app
