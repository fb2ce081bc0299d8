/*
 * Keeps a list of accepted host keys as text lines of host, key type and fingerprint.
 * read_known_hosts loads it, check compares a presented key with it, and trust and forget change
 * only the list in memory; to_text gives the text to store. Entries are matched by the form
 * host_id builds. Each line also keeps its raw text, so comments and lines that cannot be read
 * survive a load and save.
 */
#include "core/remote/known_hosts.hpp"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/remote/path.hpp"

namespace vl::remote {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string host_id(std::string_view host, std::uint16_t port) {
    // Brackets are stripped first so that "[::1]" and "::1" give the same id.
    std::string_view h = trim_white_space(host);
    while (!h.empty() && h.front() == '[') h.remove_prefix(1);
    while (!h.empty() && h.back() == ']') h.remove_suffix(1);
    std::string lower = ascii_lower(h);
    // A colon inside the host calls for brackets to set the port apart: "::1" with port 22 becomes
    // "[::1]:22", "Example.org" becomes "example.org:22".
    if (lower.find(':') != std::string::npos) return fmt::format("[{}]:{}", lower, port);
    return fmt::format("{}:{}", lower, port);
}

KnownHosts KnownHosts::parse(std::string_view text) {
    KnownHosts list;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view raw;
        if (nl == std::string_view::npos) {
            raw = text.substr(start);
            start = text.size();
        } else {
            raw = text.substr(start, nl - start);
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            start = nl + 1;
        }
        Line line;
        line.raw = std::string(raw);
        std::string_view trimmed = trim_white_space(raw);
        // Comments and lines of fewer than three words keep an empty host, which no id can equal
        // since an id always holds a port. Words after the third stay in the raw text only.
        if (!trimmed.starts_with('#')) {
            auto words = split_white_space(trimmed);
            if (words.size() >= 3) {
                line.host = ascii_lower(words[0]);
                line.key_type = std::string(words[1]);
                line.fingerprint = std::string(words[2]);
            }
        }
        list.lines.push_back(std::move(line));
    }
    return list;
}

HostKeyCheck KnownHosts::check(const RemoteHostKey& key) const {
    std::string id = host_id(key.host, key.port);
    const Line* first_of_host = nullptr;
    for (const auto& line : lines) {
        if (line.host != id) continue;
        if (!first_of_host) first_of_host = &line;
        if (line.key_type != key.keyType) continue;
        // The first line with this host and key type decides; later duplicates are not looked at.
        if (line.fingerprint == key.fingerprint) return {HostKeyCheck::Verdict::trusted, {}};
        return {HostKeyCheck::Verdict::changed, line.fingerprint};
    }
    if (first_of_host)
        // The host is filed under another key type: a server that switched keys.
        return {HostKeyCheck::Verdict::changed,
                fmt::format("{} {}", first_of_host->key_type, first_of_host->fingerprint)};
    return {HostKeyCheck::Verdict::unknown, {}};
}

void KnownHosts::trust(const RemoteHostKey& key) {
    std::string id = host_id(key.host, key.port);
    // Old entries of this key type must go first, or check would stop at them and report a change.
    // Keys of other types stay.
    std::erase_if(lines, [&](const Line& l) { return l.host == id && l.key_type == key.keyType; });
    Line line;
    line.host = id;
    line.key_type = key.keyType;
    line.fingerprint = key.fingerprint;
    line.raw = fmt::format("{} {} {}", id, key.keyType, key.fingerprint);
    lines.push_back(std::move(line));
}

bool KnownHosts::forget(std::string_view host, std::uint16_t port) {
    std::string id = host_id(host, port);
    return std::erase_if(lines, [&](const Line& l) { return l.host == id; }) > 0;
}

std::string KnownHosts::to_text() const {
    std::string out;
    bool has_header = std::any_of(lines.begin(), lines.end(), [](const Line& l) {
        return l.raw.starts_with("# Fennimar+") || l.raw.starts_with("# Vantorel");
    });
    // A header found on any line is enough, so repeated saves do not pile up headers.
    if (!has_header) {
        out.append(kKnownHostsHeader);
        out.push_back('\n');
    }
    for (const auto& line : lines) {
        out.append(line.raw);
        out.push_back('\n');
    }
    return out;
}

Result<KnownHosts> read_known_hosts(const std::string& path) {
    auto text = file_io::read_all(path);
    if (!text) {
        // A file that does not exist counts as an empty list, so hosts are unknown; other read
        // errors are returned rather than passed off as an empty list.
        if (text.error().code == ErrorCode::notFound) return KnownHosts{};
        return fail(std::move(text.error()).with_path(path));
    }
    if (!is_valid_utf8(*text)) return fail(VlError::io(EILSEQ, path));
    return KnownHosts::parse(*text);
}

}  // namespace vl::remote
