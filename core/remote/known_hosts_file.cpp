#include "core/remote/known_hosts_file.hpp"

#include <filesystem>
#include <mutex>

#include "core/file_io.hpp"

namespace vl::remote {

namespace {

// Anyone who can write the file could add a key and be trusted as that server.
constexpr unsigned kKnownHostsMode = 0600;

// Every read-change-write of the file in this process, one at a time.
std::mutex& change_turn() {
    static std::mutex turn;
    return turn;
}

}  // namespace

Status write_known_hosts(const std::string& path, const KnownHosts& list) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return fail(VlError::io(ec, folder.string()));
    }
    auto written = file_io::write_atomic_with_mode(path, list.to_text(), kKnownHostsMode);
    if (!written) return fail(written.error());
    return {};
}

Status trust_host(const std::string& path, const RemoteHostKey& key) {
    std::lock_guard turn(change_turn());
    auto list = read_known_hosts(path);
    if (!list) return fail(list.error());
    list->trust(key);
    return write_known_hosts(path, *list);
}

Result<bool> forget_host(const std::string& path, std::string_view host, std::uint16_t port) {
    std::lock_guard turn(change_turn());
    auto list = read_known_hosts(path);
    if (!list) return fail(list.error());
    if (!list->forget(host, port)) return false;
    if (auto written = write_known_hosts(path, *list); !written) return fail(written.error());
    return true;
}

}  // namespace vl::remote
