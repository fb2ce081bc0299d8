/*
 * Computes hex digests through libcrypto functions looked up at run time. A Digest is started, fed
 * by updates and finished once by hex(); hash_bytes does this for one block in memory, hash_reader
 * for a loop of reads. hash_files runs hash_file on each path, and hash_file hands its descriptor
 * to hash_reader as a Reader. A set cancel flag makes hash_reader return an empty optional, which
 * hash_file turns into a cancelled error that ends hash_files; other errors stay in the entry of
 * their file.
 */
#include "core/hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/system_library.hpp"

namespace vl::hash {

namespace {

// libcrypto's digest functions. Loaded on the first digest: it is the largest library the
// program uses, and most runs never hash anything.
struct Crypto {
    static constexpr const char* kSoname = "libcrypto.so.3";
    // The decltype operands are not evaluated: they take the signatures from the OpenSSL header
    // without creating a link-time need for libcrypto.
    decltype(&EVP_MD_CTX_new) ctx_new;
    decltype(&EVP_MD_CTX_free) ctx_free;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) finish;
    decltype(&EVP_md5) md5;
    decltype(&EVP_sha1) sha1;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_sha512) sha512;

    // The four digest getters share one signature, so a name paired with the wrong member would
    // still compile and would give the wrong digest.
    void bind(SystemLibrary& lib) {
        lib.bind("EVP_MD_CTX_new", ctx_new);
        lib.bind("EVP_MD_CTX_free", ctx_free);
        lib.bind("EVP_DigestInit_ex", init);
        lib.bind("EVP_DigestUpdate", update);
        lib.bind("EVP_DigestFinal_ex", finish);
        lib.bind("EVP_md5", md5);
        lib.bind("EVP_sha1", sha1);
        lib.bind("EVP_sha256", sha256);
        lib.bind("EVP_sha512", sha512);
    }
};

const EVP_MD* digest_of(const Crypto& c, HashAlgorithm a) {
    switch (a) {
        case HashAlgorithm::md5:
            return c.md5();
        case HashAlgorithm::sha1:
            return c.sha1();
        case HashAlgorithm::sha256:
            return c.sha256();
        case HashAlgorithm::sha512:
            return c.sha512();
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler can warn when a new algorithm lacks its case.
    return c.sha256();
}

// One digest in progress.
class Digest {
  public:
    static Result<Digest> start(HashAlgorithm algorithm) {
        auto c = load_table<Crypto>();
        if (!c) return fail(c.error());
        // The Digest keeps a reference to the loaded table, so the table has to outlive it. A null
        // context is caught before init could use it, and when init fails the destructor of d
        // frees the context.
        Digest d(**c);
        if (!d.ctx_ || (*c)->init(d.ctx_, digest_of(**c, algorithm), nullptr) != 1)
            return fail(ErrorCode::internal, "cannot set up the digest");
        return d;
    }
    // Moving empties the source, so the context is freed by one owner only.
    Digest(Digest&& o) noexcept : c_(o.c_), ctx_(std::exchange(o.ctx_, nullptr)) {}
    Digest& operator=(Digest&&) = delete;
    ~Digest() {
        if (ctx_) c_.ctx_free(ctx_);
    }

    void update(const void* data, std::size_t n) { c_.update(ctx_, data, n); }
    // Call it once and last: after EVP_DigestFinal_ex the context takes no more data. len receives
    // the real digest size, such as 16 bytes for MD5, which makes 32 hex digits.
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        c_.finish(ctx_, md, &len);
        return to_hex(std::string_view(reinterpret_cast<char*>(md), len));
    }

  private:
    explicit Digest(const Crypto& c) : c_(c), ctx_(c.ctx_new()) {}

    const Crypto& c_;
    EVP_MD_CTX* ctx_;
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
    // unsigned char keeps bytes from 0x80 up positive, as the table index needs; 0xAF splits into
    // 10 and 15 and gives "af".
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

Result<std::optional<std::string>> hash_reader(HashAlgorithm algorithm, const Reader& read,
                                               const std::atomic<bool>& cancel,
                                               const std::function<void(std::uint64_t)>& progress) {
    auto digest = Digest::start(algorithm);
    if (!digest) return fail(digest.error());
    constexpr std::size_t kBuffer = 1 << 20;
    auto buf = std::make_unique<char[]>(kBuffer);
    std::uint64_t done = 0;
    for (;;) {
        // A cancel is a success without a value, not an error. The test comes before each read,
        // and a read retried after EINTR passes through it again.
        if (cancel.load(std::memory_order_relaxed)) return std::optional<std::string>();
        long n = read(buf.get(), kBuffer);
        if (n == -EINTR) continue;
        if (n < 0) return fail(VlError::io(static_cast<int>(-n)));
        if (n == 0) break;
        digest->update(buf.get(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        if (progress) progress(done);
    }
    return std::optional<std::string>(digest->hex());
}

Result<std::string> hash_bytes(HashAlgorithm algorithm, std::string_view bytes) {
    auto digest = Digest::start(algorithm);
    if (!digest) return fail(digest.error());
    digest->update(bytes.data(), bytes.size());
    return digest->hex();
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
            // A file that grows while it is read would push done past the size; the larger of the
            // two is the total, so 150 bytes read of a 100-byte file report 150 of 150.
            if (progress) progress(done, std::max(size, done));
        });
    // The Reader reports a bare errno, so the path is added here.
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
        // The output keeps the order of paths, with one entry for each. A file that fails gets an
        // entry with its error and the loop goes on; a cancel drops the entries gathered so far.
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

// The first event passes, and so does one with done >= total, which includes an empty total of 0.
// Only a sent event restarts the interval; restarting it on dropped ones would let a steady stream
// block itself.
bool ProgressThrottle::should_send(std::uint64_t done, std::uint64_t total, Clock::time_point now) {
    if (last_ && done < total && now - *last_ < interval_) return false;
    last_ = now;
    return true;
}

}  // namespace vl::hash
