// vlremote: the remote-file rules from a shell, without a network. Each verb prints one JSON
// line (a listing one per input line); errors print as error JSON on standard error, status 1.
//   vlremote path normalize|parent PATH | path join FOLDER NAME | path temp-sibling PATH N
//   vlremote perms TEXT-OR-OCTAL
//   vlremote known-hosts check|trust|forget FILE KEY-JSON
//   vlremote listing mlsd|list FOLDER        (lines on standard input)
//   vlremote mdtm TEXT
//   vlremote [--known-hosts FILE] [--secret-file FILE] SITE-JSON connect
// A secret is read only from a file, so it never shows on a command line.

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/files.hpp"
#include "core/fsx.hpp"
#include "core/json_read.hpp"
#include "core/known_hosts.hpp"
#include "core/remote_path.hpp"
#include "core/remote_types.hpp"
#include "remote/ftp.hpp"
#include "remote/listing.hpp"

using namespace vl;
using namespace vl::remote;
using nlohmann::ordered_json;

namespace {

// The trusted-servers file lists which servers the user trusts: kept private to the user.
constexpr unsigned kKnownHostsMode = 0600;

int usage() {
    std::cerr << "usage: vlremote path normalize|parent PATH\n"
                 "       vlremote path join FOLDER NAME\n"
                 "       vlremote path temp-sibling PATH NUMBER\n"
                 "       vlremote perms TEXT-OR-OCTAL\n"
                 "       vlremote known-hosts check|trust|forget FILE KEY-JSON\n"
                 "       vlremote listing mlsd|list FOLDER < LINES\n"
                 "       vlremote mdtm TEXT\n"
                 "       vlremote [--known-hosts FILE] [--secret-file FILE] SITE-JSON connect\n";
    return 2;
}

int print(const ordered_json& j) {
    std::cout << j.dump() << "\n";
    return 0;
}

int failed(const VlError& e) {
    std::cerr << e.to_json_text() << "\n";
    return 1;
}

template <class T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

std::optional<std::uint64_t> parse_number(std::string_view s, int base) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

int path_verb(const std::vector<std::string>& a) {
    if (a.size() == 2 && a[0] == "normalize") return print(normalize(a[1]));
    if (a.size() == 2 && a[0] == "parent") return print(or_null(parent(a[1])));
    if (a.size() == 3 && a[0] == "join") return print(join(a[1], a[2]));
    if (a.size() == 3 && a[0] == "temp-sibling") {
        auto n = parse_number(a[2], 10);
        if (!n) return failed(VlError::invalid_input("not a number: " + a[2]));
        return print(temp_sibling(a[1], *n));
    }
    return usage();
}

// An octal number ("7755", "0o644") or a permission text ("rwsr-sr-t", "drwxr-xr-x").
int perms_verb(const std::string& arg) {
    std::string_view digits = arg;
    if (digits.starts_with("0o")) digits.remove_prefix(2);
    std::optional<std::uint32_t> mode;
    if (auto n = parse_number(digits, 8); n && *n <= UINT32_MAX)
        mode = static_cast<std::uint32_t>(*n);
    else
        mode = parse_permissions(arg);
    if (!mode) return print(nullptr);
    char octal[16];
    auto end = std::to_chars(octal, octal + sizeof octal, *mode & 07777, 8).ptr;
    return print({{"mode", std::string(octal, end)}, {"text", permissions_string(*mode)}});
}

Result<KnownHosts> read_known_hosts(const std::string& file) {
    auto text = files::read_all(file);
    if (!text) {
        if (text.error().code == ErrorCode::notFound) return KnownHosts{};
        return fail(text.error());
    }
    return KnownHosts::parse(*text);
}

int known_hosts_verb(const std::vector<std::string>& a) {
    if (a.size() != 3) return usage();
    const std::string& verb = a[0];
    if (verb != "check" && verb != "trust" && verb != "forget") return usage();
    auto parsed = json_read::parse_without_duplicates(a[2]);
    if (!parsed) return failed(parsed.error());
    auto key = RemoteHostKey::from_json(*parsed);
    if (!key) return failed(key.error());
    auto list = read_known_hosts(a[1]);
    if (!list) return failed(list.error());

    auto verdict = [&] {
        HostKeyCheck c = list->check(*key);
        static constexpr const char* kNames[] = {"trusted", "unknown", "changed"};
        ordered_json j;
        j["check"] = kNames[static_cast<int>(c.verdict)];
        j["known"] = c.verdict == HostKeyCheck::Verdict::changed ? ordered_json(c.known)
                                                                 : ordered_json(nullptr);
        return j;
    };
    if (verb == "check") return print(verdict());
    if (verb == "trust") {
        list->trust(*key);
        if (auto w = fsx::write_atomic_with_mode(a[1], list->to_text(), kKnownHostsMode); !w)
            return failed(w.error());
        return print(verdict());
    }
    bool removed = list->forget(key->host, key->port);
    if (removed)
        if (auto w = fsx::write_atomic_with_mode(a[1], list->to_text(), kKnownHostsMode); !w)
            return failed(w.error());
    return print({{"removed", removed}});
}

int listing_verb(const std::vector<std::string>& a) {
    if (a.size() != 2 || (a[0] != "mlsd" && a[0] != "list")) return usage();
    bool mlsd = a[0] == "mlsd";
    std::string line;
    while (std::getline(std::cin, line)) {
        auto row = mlsd ? parse_mlsd_line(a[1], line) : parse_list_line(a[1], line);
        print(row ? row->to_json() : ordered_json("rejected"));
    }
    return 0;
}

struct SiteOptions {
    std::optional<std::string> known_hosts;
    std::optional<std::string> secret_file;
};

bool is_ftp(RemoteProtocol p) {
    return p == RemoteProtocol::ftp || p == RemoteProtocol::ftpsExplicit ||
           p == RemoteProtocol::ftpsImplicit;
}

// `vlremote [options] SITE-JSON VERB ...`: a real server, connected as the pool would.
int site_verb(const SiteOptions& options, const std::string& site_json,
              const std::vector<std::string>& a) {
    auto parsed = json_read::parse_without_duplicates(site_json);
    if (!parsed) return failed(parsed.error());
    auto site = RemoteSite::from_json(*parsed);
    if (!site) return failed(VlError::invalid_input("invalid site: " + site.error().message));
    if (a.empty() || a[0] != "connect" || a.size() != 1) return usage();
    KnownHosts known;
    if (options.known_hosts) {
        auto list = read_known_hosts(*options.known_hosts);
        if (!list) return failed(list.error());
        known = std::move(*list);
    }
    std::optional<std::string> secret;
    if (options.secret_file) {
        auto text = files::read_all(*options.secret_file);
        if (!text) return failed(text.error());
        secret = std::move(*text);
        if (secret->ends_with('\n')) secret->pop_back();
    }
    if (!is_ftp(site->protocol))
        return failed(VlError::invalid_input("this build connects FTP sites only"));
    auto opened = ftp_connect(*site, secret, std::move(known));
    if (!opened) return failed(opened.error());
    if (auto* refusal = std::get_if<Refusal>(&*opened)) return print(refusal->outcome().to_json());
    auto& done = std::get<FtpOpened>(*opened);
    done.conn.stream->quit();
    return print(RemoteConnectOutcome{Connected{done.home, KeychainUse::none}}.to_json());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::vector<std::string> args(argv + 1, argv + argc);
    SiteOptions options;
    std::size_t at = 0;
    while (at + 1 < args.size() && args[at].starts_with("--")) {
        if (args[at] == "--known-hosts")
            options.known_hosts = args[at + 1];
        else if (args[at] == "--secret-file")
            options.secret_file = args[at + 1];
        else
            return usage();
        at += 2;
    }
    if (at >= args.size()) return usage();
    if (args[at].starts_with("{") || args[at].starts_with("["))
        return site_verb(options, args[at], {args.begin() + at + 1, args.end()});
    if (at != 0) return usage();
    std::string verb = argv[1];
    std::vector<std::string> rest(argv + 2, argv + argc);
    if (verb == "path") return path_verb(rest);
    if (verb == "perms" && rest.size() == 1) return perms_verb(rest[0]);
    if (verb == "known-hosts") return known_hosts_verb(rest);
    if (verb == "listing") return listing_verb(rest);
    if (verb == "mdtm" && rest.size() == 1) return print(or_null(parse_mdtm(rest[0])));
    return usage();
}
