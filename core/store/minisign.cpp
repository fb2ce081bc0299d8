/*
 * Verifies a minisign signature over the registry index and returns the trusted comment that came
 * with it. verify_minisign reads the public key and the signature file, compares their key ids,
 * then checks two Ed25519 signatures: one over a hash of the index, one over the first signature
 * together with the trusted comment. libsodium has to start before any of this. Refusals of the
 * key or signature carry permissionDenied, the code accept_index may set aside, while a failed
 * start is internal.
 */
#include "core/store/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/base.hpp"
#include "core/store/errors.hpp"

namespace vl::store {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;

struct PublicKey {
    std::array<unsigned char, kKeyIdSize> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdSize> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

VlError denied(std::string_view detail) {
    return fail("signature", detail, ErrorCode::permissionDenied);
}

std::string_view without_boms(std::string_view s) {
    while (s.starts_with(kBom)) s.remove_prefix(kBom.size());
    return s;
}

// Strict standard Base64 of exactly `out.size()` bytes.
template <std::size_t N>
bool decode_exact(std::string_view text, std::array<unsigned char, N>& out) {
    std::size_t len = 0;
    // The null ignore list makes blanks inside the text an error, and the null end pointer does
    // the same for leftover characters. Too much data fails as well, since only out.size() bytes
    // fit.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Shorter input decodes without an error, so the length has to be compared.
    return len == out.size();
}

// Lines split at LF, a CR before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // "a\r\nb\n" gives "a" and "b"; a final LF adds no empty line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The last meaningful line of the key text, decoded; none when it is not a minisign key.
std::optional<PublicKey> read_public_key(std::string_view text) {
    const auto lines = split_lines(without_boms(base::trim_white_space(text)));
    // The search runs from the end, and the first line that is neither blank nor an untrusted
    // comment decides: if it is bad, no earlier line is tried.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string_view line = base::trim_white_space(*it);
        if (line.empty() || line.starts_with("untrusted comment:")) continue;
        // Two algorithm letters, eight bytes of key id, then the 32-byte key: 42 bytes in all.
        std::array<unsigned char, 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES> raw{};
        if (!decode_exact(line, raw) || raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
        PublicKey key;
        std::memcpy(key.id.data(), raw.data() + 2, kKeyIdSize);
        std::memcpy(key.key.data(), raw.data() + 2 + kKeyIdSize, key.key.size());
        return key;
    }
    return std::nullopt;
}

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported =
    "This signature algorithm is not supported by this implementation";

// The signature file: an untrusted comment, the signature line, the trusted comment and the
// global signature; anything after them is ignored.
Expected<Signature, std::string_view> read_signature(std::string_view text) {
    const auto lines = split_lines(text);
    if (lines.size() < 4) return std::unexpected(kInvalidEncoding);
    std::array<unsigned char, 2 + kKeyIdSize + crypto_sign_BYTES> raw{};
    Signature sig;
    if (!decode_exact(lines[1], raw) || !lines[2].starts_with(kTrustedPrefix) ||
        !decode_exact(lines[3], sig.global_signature))
        return std::unexpected(kInvalidEncoding);
    // "ED" marks a signature over the hash of the file, "Ed" one over the file itself; the latter
    // is still read so that verify_minisign can refuse it with its own message.
    if (raw[0] == 'E' && raw[1] == 'D')
        sig.prehashed = true;
    else if (!(raw[0] == 'E' && raw[1] == 'd'))
        return std::unexpected(kUnsupported);
    std::memcpy(sig.key_id.data(), raw.data() + 2, kKeyIdSize);
    std::memcpy(sig.signature.data(), raw.data() + 2 + kKeyIdSize, sig.signature.size());
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    return sig;
}

bool ed25519_valid(const std::array<unsigned char, crypto_sign_BYTES>& signature,
                   std::string_view message, const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.key.data()) == 0;
}

bool sodium_ready() {
    // The static runs sodium_init once, even with several threads. A result of 1 means it was
    // already initialised, which is why the test is not for zero.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<std::string> verify_minisign(std::string_view public_key, std::string_view index,
                                    std::string_view signature) {
    if (!sodium_ready()) return vl::fail(ErrorCode::internal, "libsodium could not start");
    const auto key = read_public_key(public_key);
    if (!key)
        return vl::fail(
            denied("no valid registry public key is set (Settings → Preferences → Plugins → Plugin "
                   "Store)"));
    auto sig = read_signature(without_boms(signature));
    if (!sig)
        return vl::fail(denied(
            fmt::format("index.json.minisig is not a minisign signature ({})", sig.error())));
    // Compared before the signatures are checked, so that a different key gets its own message.
    if (sig->key_id != key->id) return vl::fail(denied("index.json was signed with another key"));
    if (!sig->prehashed)
        return vl::fail(denied(
            "index.json.minisig is a legacy signature; sign the index with a current minisign"));

    // The hash is unkeyed BLAKE2b at its full 64 bytes, the form minisign signs when prehashing.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(index.data()), index.size(), nullptr,
                       0);
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // "trusted comment: " prefix, so a comment of ten bytes makes a message of 74. Another order,
    // or the prefix left in, would make valid files fail.
    std::string signed_comment(reinterpret_cast<const char*>(sig->signature.data()),
                               sig->signature.size());
    signed_comment += sig->trusted_comment;
    if (!ed25519_valid(sig->signature,
                       {reinterpret_cast<const char*>(digest.data()), digest.size()}, *key) ||
        !ed25519_valid(sig->global_signature, signed_comment, *key))
        return vl::fail(denied("the signature does not match index.json"));
    return std::move(sig->trusted_comment);
}

}  // namespace vl::store
