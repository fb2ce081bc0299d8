#pragma once
// File digests (MD5, SHA-1, SHA-256, SHA-512) with progress and cancel.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace vl::hash {

enum class HashAlgorithm : std::uint8_t { md5, sha1, sha256, sha512 };
std::optional<HashAlgorithm> algorithm_from_name(std::string_view name);

struct FileHash {
    std::string path;
    std::optional<std::string> hash;
    std::optional<VlError> error;

    nlohmann::json to_json() const;
};

std::string to_hex(std::string_view bytes);

// A read of up to `size` bytes into `buf`: bytes read, 0 at the end, or -errno.
using Reader = std::function<long(char* buf, std::size_t size)>;

// Digest of everything `read` gives; nullopt when cancelled. Progress gets the bytes done.
Result<std::optional<std::string>> hash_reader(
    HashAlgorithm algorithm, const Reader& read, const std::atomic<bool>& cancel,
    const std::function<void(std::uint64_t done)>& progress);

// Hex digest of bytes in memory.
Result<std::string> hash_bytes(HashAlgorithm algorithm, std::string_view bytes);

Result<std::string> hash_file(
    const std::string& path, HashAlgorithm algorithm, const std::atomic<bool>& cancel,
    const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

using ProgressFn = std::function<void(std::uint32_t index, const std::string& path,
                                      std::uint64_t done, std::uint64_t total)>;
Result<std::vector<FileHash>> hash_files(const std::vector<std::string>& paths,
                                         HashAlgorithm algorithm, const std::atomic<bool>& cancel,
                                         const ProgressFn& progress);

// Drops events that are not final when the last one went out less than `interval` ago.
class ProgressThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressThrottle(Clock::duration interval = std::chrono::milliseconds(100))
        : interval_(interval) {}
    bool should_send(std::uint64_t done, std::uint64_t total, Clock::time_point now = Clock::now());

  private:
    Clock::duration interval_;
    std::optional<Clock::time_point> last_;
};

}  // namespace vl::hash
