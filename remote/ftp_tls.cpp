/*
 * Decides which server certificates an FTPS connection accepts, and converts names to and from a
 * legacy encoding. tls_connector installs a verifier in the TLS context; during a handshake it
 * asks the standard check first, then the known-hosts lines, and leaves a certificate it turns
 * away in a slot shared with the caller. refusal_of empties that slot into a refusal. The slot
 * locks its own mutex on every access, so the handshake and the reader may run on different
 * threads.
 */
#include "remote/ftp_tls.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <fmt/format.h>

#include "core/remote/remote.hpp"

namespace vl::remote {

void SeenSlot::put(HostKeyRefusal pair) {
    std::lock_guard lock(mu_);
    pair_ = std::move(pair);
}

std::optional<HostKeyRefusal> SeenSlot::take() {
    std::lock_guard lock(mu_);
    auto pair = std::move(pair_);
    // A moved-from optional still holds a value, so without this reset pending() would stay true
    // and a second take() would return an emptied pair.
    pair_.reset();
    return pair;
}

bool SeenSlot::pending() {
    std::lock_guard lock(mu_);
    return pair_.has_value();
}

std::optional<Refusal> refusal_of(SeenSlot& seen) {
    auto pair = seen.take();
    if (!pair) return std::nullopt;
    return Refusal{std::move(*pair)};
}

std::string certificate_fingerprint(std::string_view der) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    // Base64 writes four characters for every started group of three bytes, and EVP_EncodeBlock
    // adds a NUL: 32 digest bytes need 4 * 11 + 1 = 45. The count it returns, 44, leaves the NUL
    // out.
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    std::string text(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return "SHA256:" + text;
}

namespace {

struct TofuVerifier {
    std::string host;  // as stored in the site
    std::uint16_t port = 0;
    KnownHosts known;
    std::shared_ptr<SeenSlot> seen;
};

// The standard chain and name check first; a certificate it turns away is accepted only when
// the known-hosts lines hold its fingerprint for this server. OpenSSL still checks the
// handshake's signature against the certificate.
int verify_certificate(X509_STORE_CTX* store, void* arg) {
    auto* verifier = static_cast<TofuVerifier*>(arg);
    if (X509_verify_cert(store) == 1) return 1;
    X509* cert = X509_STORE_CTX_get0_cert(store);
    if (!cert) return 0;
    // Starting from null makes i2d_X509 allocate the buffer, which is then owned here and released
    // once its bytes are copied.
    unsigned char* der = nullptr;
    int len = i2d_X509(cert, &der);
    if (len <= 0) return 0;
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    RemoteHostKey key{verifier->host, verifier->port, "x509", certificate_fingerprint(bytes)};
    HostKeyCheck check = verifier->known.check(key);
    if (check.verdict == HostKeyCheck::Verdict::trusted) {
        // The failed standard check left its error in the store; clearing it makes the
        // connection's verify result agree with the acceptance.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    verifier->seen->put({std::move(key), std::move(check)});
    return 0;
}

}  // namespace

Result<std::shared_ptr<ftp::TlsSetup>> tls_connector(const RemoteSite& site, KnownHosts known,
                                                     std::shared_ptr<SeenSlot> seen,
                                                     std::string lookup_host) {
    auto tls = std::make_shared<ftp::TlsSetup>();
    SSL_CTX* ctx = tls->native_context();
    auto tls_error = [] {
        // Takes the oldest entry off OpenSSL's error queue; zero means the queue was empty, hence
        // the fixed text.
        unsigned long e = ERR_get_error();
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        return remote_error(Label::tls, e ? text : "the TLS configuration cannot be built");
    };
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
        return fail(tls_error());
    // Missing or unreadable roots leave the store empty: every certificate then goes through
    // the known-hosts lines.
    SSL_CTX_set_default_verify_paths(ctx);
    // A failed load of the roots may leave entries in the error queue, which a later OpenSSL call
    // on this thread would appear to have caused.
    ERR_clear_error();
    auto verifier = std::make_shared<TofuVerifier>(
        TofuVerifier{site.host, site.port, std::move(known), std::move(seen)});
    // With SSL_VERIFY_PEER a client ends the handshake when the verify callback returns 0.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // OpenSSL keeps just the raw pointer, so the setup must hold the shared verifier for as long
    // as the context can start handshakes.
    SSL_CTX_set_cert_verify_callback(ctx, &verify_certificate, verifier.get());
    tls->verifier = verifier;
    tls->host = std::move(lookup_host);
    return tls;
}

std::string NameEncoding::decode(std::string_view bytes) const {
    return encoding::decode(bytes, encoding_).text;
}

Expected<std::string, IoError> NameEncoding::encode(std::string_view text) const {
    auto bytes = encoding::encode(text, encoding_, false, false);
    if (!bytes)
        return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument),
                                       fmt::format("the name cannot be written in {}", name())});
    return std::move(*bytes);
}

std::shared_ptr<const ftp::NameCodec> name_codec(std::string_view label) {
    auto found = encoding::TextEncoding::from_whatwg_label(trim_white_space(label));
    if (!found || found->kind() == encoding::Kind::utf8 || found->id() == "utf-8") return nullptr;
    return std::make_shared<NameEncoding>(*found);
}

}  // namespace vl::remote
