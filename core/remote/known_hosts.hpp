#pragma once
// The servers the user trusts, one line per key: "host:port key-type fingerprint". Servers are
// trusted on first use; the list is kept as text lines so that writing it back reproduces
// comments, blank lines and lines it cannot read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/remote/types.hpp"

namespace vl::remote {

// "host:port", or "[host]:port" for a host with a colon; trimmed, brackets removed, ASCII lower
// case.
std::string host_id(std::string_view host, std::uint16_t port);

struct HostKeyCheck {
    enum class Verdict { trusted, unknown, changed };
    Verdict verdict = Verdict::unknown;
    std::string known;  // changed: what is filed for the host instead

    bool operator==(const HostKeyCheck&) const = default;
};

inline constexpr std::string_view kKnownHostsHeader =
    "# Fennimar+ trusted servers: host:port key-type fingerprint";

class KnownHosts {
  public:
    struct Line {
        std::optional<std::string> host;  // an entry's host id; absent for other lines
        std::string key_type;
        std::string fingerprint;
        std::string raw;  // the line as read, without its line break

        bool operator==(const Line&) const = default;
    };

    static KnownHosts parse(std::string_view text);

    HostKeyCheck check(const RemoteHostKey& key) const;
    // Files the key in place of the host's key of the same type, at the end of the list.
    void trust(const RemoteHostKey& key);
    // Removes every key of the host; true when a line went.
    bool forget(std::string_view host, std::uint16_t port);
    std::string to_text() const;

    std::vector<Line> lines;
};

// The lines of the known-hosts file at `path`; a missing file has none. A file that cannot be
// read, or is not UTF-8, is an I/O error with the path.
Result<KnownHosts> read_known_hosts(const std::string& path);

}  // namespace vl::remote
