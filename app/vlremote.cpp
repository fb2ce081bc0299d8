// vlremote: the remote-file rules from a shell, without a network. Each verb prints one JSON
// line (a listing one per input line); errors print as error JSON on standard error, status 1.
//   vlremote path normalize|parent PATH | path join FOLDER NAME | path temp-sibling PATH N
//   vlremote perms TEXT-OR-OCTAL
//   vlremote known-hosts check|trust|forget FILE KEY-JSON
//   vlremote listing mlsd|list FOLDER        (lines on standard input)
//   vlremote mdtm TEXT
//   vlremote [--known-hosts FILE] [--secret-file FILE] SITE-JSON connect
//   vlremote [options] SITE-JSON OP PATH [ARG]   (list, stat, read LIMIT, write LOCAL, create,
//       mkdir, rename TO, delete [--recursive], chmod OCTAL, upload LOCAL, download LOCAL;
//       progress as "onEvent: {...}" lines; --cancel-after BYTES cancels a transfer)
// Secrets come only from a file, never from the command line, and are never printed.
// Names are bytes: paths print through `name_text`, and path arguments (remote and local) are
// read through `name_bytes`, so a name a listing printed addresses the same file again.

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/remote/remote.hpp"
#include "remote/ftp.hpp"
#include "remote/ftp_ops.hpp"
#include "remote/listing.hpp"
#include "remote/sftp.hpp"

using namespace vl;
using namespace vl::remote;
using nlohmann::ordered_json;

namespace {

// Returns 2, while `failed` returns 1, so a caller can tell a malformed command line from an
// operation that was tried and went wrong.
int usage() {
    std::cerr << "usage: vlremote path normalize|parent PATH\n"
                 "       vlremote path join FOLDER NAME\n"
                 "       vlremote path temp-sibling PATH NUMBER\n"
                 "       vlremote perms TEXT-OR-OCTAL\n"
                 "       vlremote known-hosts check|trust|forget FILE KEY-JSON\n"
                 "       vlremote listing mlsd|list FOLDER < LINES\n"
                 "       vlremote mdtm TEXT\n"
                 "       vlremote [--known-hosts FILE] [--secret-file FILE] [--cancel-after N]\n"
                 "                SITE-JSON connect | OP PATH [ARG]\n";
    return 2;
}

// Never throws on text that is not UTF-8 (a server's message, a damaged file).
std::string json_line(const ordered_json& j) {
    return vl::json_write::dump(j);
}

// The constant 0 lets a verb end with `return print(...)` and so turn its result into the exit
// status in one step.
int print(const ordered_json& j) {
    std::cout << json_line(j) << "\n";
    return 0;
}

// Message and path may hold bytes that are not UTF-8, so each is converted before it enters the
// JSON. The "path" key is left out, not null, when the error carries no path.
int failed(const VlError& e) {
    ordered_json j;
    j["code"] = error_code_name(e.code);
    j["message"] = lossy_utf8(e.message);
    if (e.path) j["path"] = name_text(*e.path);
    std::cerr << json_line(j) << "\n";
    return 1;
}

ordered_json path_json(const std::optional<std::string>& path) {
    return path ? ordered_json(name_text(*path)) : ordered_json(nullptr);
}

template <class T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

// Accepts a text only if the whole of it is digits of `base`. "12x" stops at the x, so `end`
// misses the end of the text and the result is empty; a sign, a leading space or a value above 64
// bits is refused as well.
std::optional<std::uint64_t> parse_number(std::string_view s, int base) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

int path_verb(const std::vector<std::string>& a) {
    // Decodes an argument on demand. The index is unchecked, so each use comes after the size test
    // on the same line or block.
    auto bytes = [&](std::size_t i) { return name_bytes(a[i]); };
    if (a.size() == 2 && a[0] == "normalize") return print(path_json(normalize(bytes(1))));
    if (a.size() == 2 && a[0] == "parent") return print(path_json(parent(bytes(1))));
    if (a.size() == 3 && a[0] == "join") return print(path_json(join(bytes(1), bytes(2))));
    if (a.size() == 3 && a[0] == "temp-sibling") {
        auto n = parse_number(a[2], 10);
        if (!n) return failed(VlError::invalid_input("not a number: " + a[2]));
        return print(path_json(temp_sibling(bytes(1), *n)));
    }
    return usage();
}

// An octal number ("7755", "0o644") or a permission text ("rwsr-sr-t", "drwxr-xr-x").
int perms_verb(const std::string& arg) {
    // The prefix is cut from a view only, so `arg` stays whole for the text parser below when the
    // digits do not parse.
    std::string_view digits = arg;
    if (digits.starts_with("0o")) digits.remove_prefix(2);
    std::optional<std::uint32_t> mode;
    // Octal is tried first: "0o644" becomes "644" and then 420. The upper bound protects the
    // narrowing cast; a larger number goes on to `parse_permissions` like any other text.
    if (auto n = parse_number(digits, 8); n && *n <= UINT32_MAX)
        mode = static_cast<std::uint32_t>(*n);
    else
        mode = parse_permissions(arg);
    // Text that is neither form is an answer, not an error: null on standard output with status 0.
    if (!mode) return print(nullptr);
    char octal[16];
    // The mask keeps the low twelve bits, so "100644" prints as mode "644", while
    // `permissions_string` still receives the full value. At most four digits come out, without a
    // terminator, which is why the string is built from the pointer pair.
    auto end = std::to_chars(octal, octal + sizeof octal, *mode & 07777, 8).ptr;
    return print({{"mode", std::string(octal, end)}, {"text", permissions_string(*mode)}});
}

int known_hosts_verb(const std::vector<std::string>& a) {
    if (a.size() != 3) return usage();
    const std::string& verb = a[0];
    // The verb is checked before the key is parsed, so a misspelled verb gives the usage text and
    // status 2 even when the JSON is bad too.
    if (verb != "check" && verb != "trust" && verb != "forget") return usage();
    auto parsed = json_read::parse_without_duplicates(a[2]);
    if (!parsed) return failed(parsed.error());
    auto key = RemoteHostKey::from_json(*parsed);
    if (!key) return failed(key.error());
    auto print_check = [](const HostKeyCheck& c) {
        // Indexed by the numeric value of the verdict, so the words must stay in the order of the
        // enumerators. Reordering either side would print the wrong word without a compile error.
        static constexpr const char* kNames[] = {"trusted", "unknown", "changed"};
        ordered_json j;
        j["check"] = kNames[static_cast<int>(c.verdict)];
        // The known keys are printed for a changed verdict alone; for the other two the field is
        // present but null, which keeps the shape of the line the same.
        j["known"] = c.verdict == HostKeyCheck::Verdict::changed ? ordered_json(c.known)
                                                                 : ordered_json(nullptr);
        return print(j);
    };
    // A successful write is reported as trusted directly, without reading the file again.
    if (verb == "trust") {
        if (auto trusted = trust_host(a[1], *key); !trusted) return failed(trusted.error());
        return print_check({HostKeyCheck::Verdict::trusted, {}});
    }
    // Host and port select what is removed. The rest of the key plays no part in it, though the
    // JSON must still have parsed as a complete key above.
    if (verb == "forget") {
        auto removed = forget_host(a[1], key->host, key->port);
        if (!removed) return failed(removed.error());
        return print({{"removed", *removed}});
    }
    auto list = read_known_hosts(a[1]);
    if (!list) return failed(list.error());
    return print_check(list->check(*key));
}

int listing_verb(const std::vector<std::string>& a) {
    if (a.size() != 2 || (a[0] != "mlsd" && a[0] != "list")) return usage();
    bool mlsd = a[0] == "mlsd";
    const std::string folder = name_bytes(a[1]);
    std::string line;
    // `getline` removes the newline but not a carriage return, so a line ending in CR LF reaches
    // the parser with its CR.
    while (std::getline(std::cin, line)) {
        auto row = mlsd ? parse_mlsd_line(folder, line) : parse_list_line(folder, line);
        // A line the parser turns down still prints "rejected", so output line N always belongs to
        // input line N. It does not change the exit status.
        print(row ? row->to_json() : ordered_json("rejected"));
    }
    return 0;
}

struct SiteOptions {
    std::string known_hosts;
    // Empty means no secret file was given. An empty file gives a present but empty string, which
    // is a different case.
    std::optional<std::string> secret;
    std::optional<std::uint64_t> cancel_after;  // test seam: cancel a transfer past this many bytes
};

int done_null(const Status& r) {
    return r ? print(nullptr) : failed(r.error());
}
int done_stat(const Result<FileStat>& r) {
    return r ? print(r->to_json()) : failed(r.error());
}

// The FTP operations under the names the SFTP connection gives them.
struct FtpSite {
    // Borrowed from the `FtpOpened` in `site_verb`, which must outlive this object and closes the
    // connection itself.
    FtpConn& c;
    // Exists so that `run_op` can read `r->bytes` for both protocols; the template needs matching
    // names and shapes, not a common base class.
    struct Read {
        std::string bytes;
    };
    Result<std::vector<RemoteEntry>> list(const std::string& p) { return ftp::list(c, p); }
    Result<std::optional<FileStat>> stat(const std::string& p) { return ftp::stat(c, p); }
    Result<Read> read(const std::string& p, std::uint64_t limit) {
        auto r = ftp::read(c, p, limit);
        if (!r) return fail(r.error());
        return Read{std::move(r->bytes)};
    }
    Result<FileStat> write(const std::string& p, std::string_view bytes) {
        return ftp::write(c, p, bytes);
    }
    Status create_file(const std::string& p) { return ftp::create_file(c, p); }
    Status mkdir(const std::string& p) { return ftp::mkdir(c, p); }
    Status rename(const std::string& from, const std::string& to) {
        return ftp::rename(c, from, to);
    }
    Status remove(const std::string& p, bool recursive) { return ftp::remove(c, p, recursive); }
    Status chmod(const std::string& p, std::uint32_t mode) { return ftp::chmod(c, p, mode); }
    Result<FileStat> upload(const std::string& p, const std::string& local, Progress* progress) {
        return ftp::upload(c, p, local, progress);
    }
    Status download(const std::string& p, const std::string& local, Progress* progress) {
        return ftp::download(c, p, local, progress);
    }
};

// One operation on the open connection; results as JSON lines, errors on standard error.
template <class Conn>
int run_op(Conn& conn, const SiteOptions& options, const std::vector<std::string>& a) {
    // Runs with the connection already open. Returning from here is enough on any path, because
    // `site_verb` closes the connection afterwards.
    if (a.size() < 2) return usage();
    const std::string& op = a[0];
    const std::string path = normalize(name_bytes(a[1]));
    // The third argument: a local path, a new remote path, a number or a flag.
    const std::string arg = a.size() == 3 ? name_bytes(a[2]) : std::string();
    // Shared by `progress` and its callback, which is how a report of bytes done can ask the
    // running transfer to stop.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Progress progress(flag, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        std::cout << "onEvent: " << json_line(RemoteTransferEvent{done, total}.to_json()) << "\n";
        // Setting the flag is a request, not a stop. With a limit of 100000, a report of 65536
        // leaves it alone and one of 131072 sets it; a limit of 0 sets it at the first report. The
        // callback holds references to locals, so `progress` must not outlive this call.
        if (options.cancel_after && done >= *options.cancel_after) *flag = true;
    });
    // Each operation tests its exact argument count, so a surplus argument falls through to the
    // usage text instead of being ignored.
    if (op == "list" && a.size() == 2) {
        auto rows = conn.list(path);
        if (!rows) return failed(rows.error());
        for (const auto& row : *rows) print(row.to_json());
        return 0;
    }
    if (op == "stat" && a.size() == 2) {
        auto st = conn.stat(path);
        if (!st) return failed(st.error());
        // Two layers: a failed result was handled above, while a successful but empty one prints
        // null with status 0.
        return print(*st ? ordered_json((*st)->to_json()) : ordered_json(nullptr));
    }
    if (op == "read" && a.size() == 3) {
        auto limit = parse_number(a[2], 10);
        if (!limit) return failed(VlError::invalid_input("not a number: " + a[2]));
        auto r = conn.read(path, *limit);
        if (!r) return failed(r.error());
        // The raw bytes go out with no JSON and no added newline, so the output can be compared
        // with the file byte for byte.
        std::cout.write(r->bytes.data(), static_cast<std::streamsize>(r->bytes.size()));
        return 0;
    }
    if (op == "write" && a.size() == 3) {
        // The local file is read whole before the remote side is touched, so an unreadable one
        // leaves the remote file as it was.
        auto bytes = file_io::read_all(arg);
        if (!bytes) return failed(bytes.error());
        return done_stat(conn.write(path, *bytes));
    }
    if (op == "create" && a.size() == 2) return done_null(conn.create_file(path));
    if (op == "mkdir" && a.size() == 2) return done_null(conn.mkdir(path));
    // Here the third argument is a remote path and is normalized like the first. For write, upload
    // and download it is a local path and is passed on unchanged.
    if (op == "rename" && a.size() == 3) return done_null(conn.rename(path, normalize(arg)));
    if (op == "delete" && (a.size() == 2 || (a.size() == 3 && a[2] == "--recursive")))
        return done_null(conn.remove(path, a.size() == 3));
    if (op == "chmod" && a.size() == 3) {
        auto mode = parse_number(a[2], 8);
        // The number is octal without a prefix: "755" gives 493, "0o755" is refused, and so is
        // "10000", one above the highest mode 7777.
        if (!mode || *mode > 07777) return failed(VlError::invalid_input("not a mode: " + a[2]));
        return done_null(conn.chmod(path, static_cast<std::uint32_t>(*mode)));
    }
    if (op == "upload" && a.size() == 3) return done_stat(conn.upload(path, arg, &progress));
    if (op == "download" && a.size() == 3) return done_null(conn.download(path, arg, &progress));
    return usage();
}

// Connects the site; a refusal is printed as the connect's outcome and ends the run.
int site_verb(const SiteOptions& options, const std::string& site_json,
              const std::vector<std::string>& rest) {
    auto parsed = json_read::parse_without_duplicates(site_json);
    if (!parsed) return failed(parsed.error());
    auto site = RemoteSite::from_json(*parsed);
    if (!site) return failed(site.error());
    // Stays empty when no file was named, and the connect then starts from an empty list.
    KnownHosts known;
    if (!options.known_hosts.empty()) {
        auto list = read_known_hosts(options.known_hosts);
        if (!list) return failed(list.error());
        known = std::move(*list);
    }
    // True for the single word alone. "connect" with a further argument goes to `run_op`, which
    // does not know it and prints the usage.
    const bool only_connect = rest == std::vector<std::string>{"connect"};
    if (site->protocol != RemoteProtocol::sftp) {
        auto opened = ftp_connect(*site, options.secret, std::move(known));
        if (!opened) return failed(opened.error());
        // A refusal is a successful result of the connect call, not an error, so it goes to
        // standard output. It counts as status 0 when connecting was the whole request and 1 when
        // an operation was asked for and did not run.
        if (auto* r = std::get_if<Refusal>(&*opened)) {
            print(outcome_of(*r).to_json());
            return only_connect ? 0 : 1;
        }
        // A reference into `opened`, which therefore has to live until the connection is closed
        // below.
        auto& done = std::get<FtpOpened>(*opened);
        FtpSite conn{done.conn};
        // The status is held in a variable so that the close comes after the operation and before
        // the return, whatever the operation returned.
        int status =
            only_connect
                ? print(RemoteConnectOutcome{Connected{done.home, KeychainUse::none}}.to_json())
                : run_op(conn, options, rest);
        ftp::close(done.conn);
        return status;
    }
    auto opened = connect(std::move(known), *site, options.secret);
    if (!opened) return failed(opened.error());
    if (auto* r = std::get_if<Refusal>(&*opened)) {
        print(outcome_of(*r).to_json());
        return rest == std::vector<std::string>{"connect"} ? 0 : 1;
    }
    // Same course as the FTP branch, but the connection sits behind a pointer and already has the
    // methods `run_op` calls, so no adapter is needed.
    auto& conn = std::get<Opened>(*opened);
    int status =
        rest == std::vector<std::string>{"connect"}
            ? print(RemoteConnectOutcome{Connected{conn.home, KeychainUse::none}}.to_json())
            : run_op(*conn.conn, options, rest);
    conn.conn->close();
    return status;
}

int site_main(int argc, char** argv) {
    SiteOptions options;
    int i = 1;
    // Options come in pairs, and the loop stops at the first word that is not one. With
    // `--known-hosts FILE SITE connect`, `i` moves from 1 to 3 and the site is `argv[3]`.
    for (; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--known-hosts") {
            options.known_hosts = argv[i + 1];
        } else if (flag == "--secret-file") {
            auto text = file_io::read_all(argv[i + 1], 1 << 16);
            if (!text) return failed(text.error());
            std::string secret = std::move(*text);
            // Removes one newline, the one an editor adds. Other trailing white space, a CR
            // included, stays part of the secret.
            if (secret.ends_with('\n')) secret.pop_back();
            options.secret = std::move(secret);
        } else if (flag == "--cancel-after") {
            options.cancel_after = parse_number(argv[i + 1], 10);
            if (!options.cancel_after) return usage();
        } else {
            break;
        }
    }
    // The site and at least one word after it must remain.
    if (argc - i < 2) return usage();
    return site_verb(options, argv[i], std::vector<std::string>(argv + i + 1, argv + argc));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string verb = argv[1];
    std::vector<std::string> rest(argv + 2, argv + argc);
    if (verb == "path") return path_verb(rest);
    if (verb == "perms" && rest.size() == 1) return perms_verb(rest[0]);
    if (verb == "known-hosts") return known_hosts_verb(rest);
    if (verb == "listing") return listing_verb(rest);
    if (verb == "mdtm" && rest.size() == 1) return print(or_null(parse_mdtm(rest[0])));
    // Gets the original arguments, not `rest`, since the first word may be an option or the site
    // itself.
    return site_main(argc, argv);
}
