#include "core/hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "core/file_io.hpp"

namespace vl::hash {

namespace {

const EVP_MD* digest_of(HashAlgorithm a) {
    switch (a) {
        case HashAlgorithm::md5:
            return EVP_md5();
        case HashAlgorithm::sha1:
            return EVP_sha1();
        case HashAlgorithm::sha256:
            return EVP_sha256();
        case HashAlgorithm::sha512:
            return EVP_sha512();
    }
    return EVP_sha256();
}

struct CtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

VlError cancelled() {
    return VlError(ErrorCode::cancelled, "hashing cancelled");
}

}  // namespace

std::optional<HashAlgorithm> algorithm_from_name(std::string_view name) {
    if (name == "md5") return HashAlgorithm::md5;
    if (name == "sha1") return HashAlgorithm::sha1;
    if (name == "sha256") return HashAlgorithm::sha256;
    if (name == "sha512") return HashAlgorithm::sha512;
    return std::nullopt;
}

nlohmann::json FileHash::to_json() const {
    nlohmann::json j = {{"path", path}};
    if (hash) j["hash"] = *hash;
    if (error) j["error"] = error->to_json();
    return j;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

Result<std::optional<std::string>> hash_reader(HashAlgorithm algorithm, const Reader& read,
                                               const std::atomic<bool>& cancel,
                                               const std::function<void(std::uint64_t)>& progress) {
    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digest_of(algorithm), nullptr) != 1)
        return fail(ErrorCode::internal, "cannot set up the digest");
    constexpr std::size_t kBuffer = 1 << 20;
    auto buf = std::make_unique<char[]>(kBuffer);
    std::uint64_t done = 0;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return std::optional<std::string>();
        long n = read(buf.get(), kBuffer);
        if (n == -EINTR) continue;
        if (n < 0) return fail(VlError::io(static_cast<int>(-n)));
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf.get(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        if (progress) progress(done);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return std::optional<std::string>(to_hex(std::string_view(reinterpret_cast<char*>(md), len)));
}

Result<std::string> hash_file(const std::string& path, HashAlgorithm algorithm,
                              const std::atomic<bool>& cancel,
                              const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno, path);
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::isDirectory, "is a directory", path);
    // A FIFO would block the open or the read, a device may never end.
    auto opened = file_io::open_regular(path, &st);
    if (!opened) return fail(std::move(opened.error()));
    UniqueFd fd = std::move(*opened);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    auto r = hash_reader(
        algorithm,
        [&](char* buf, std::size_t n) -> long {
            ssize_t got = ::read(fd.get(), buf, n);
            return got < 0 ? -errno : static_cast<long>(got);
        },
        cancel,
        [&](std::uint64_t done) {
            if (progress) progress(done, std::max(size, done));
        });
    if (!r) return fail(std::move(r.error()).with_path(path));
    if (!*r) return fail(cancelled());
    return std::move(**r);
}

Result<std::vector<FileHash>> hash_files(const std::vector<std::string>& paths,
                                         HashAlgorithm algorithm, const std::atomic<bool>& cancel,
                                         const ProgressFn& progress) {
    std::vector<FileHash> out;
    out.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (cancel.load(std::memory_order_relaxed)) return fail(cancelled());
        const auto index = static_cast<std::uint32_t>(std::min<std::size_t>(i, UINT32_MAX));
        auto h =
            hash_file(paths[i], algorithm, cancel, [&](std::uint64_t done, std::uint64_t total) {
                if (progress) progress(index, paths[i], done, total);
            });
        if (h) {
            out.push_back(FileHash{paths[i], std::move(*h), std::nullopt});
        } else if (h.error().code == ErrorCode::cancelled) {
            return fail(std::move(h.error()));
        } else {
            out.push_back(FileHash{paths[i], std::nullopt, std::move(h.error())});
        }
    }
    return out;
}

bool ProgressThrottle::should_send(std::uint64_t done, std::uint64_t total, Clock::time_point now) {
    if (last_ && done < total && now - *last_ < interval_) return false;
    last_ = now;
    return true;
}

}  // namespace vl::hash
