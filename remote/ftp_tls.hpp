#pragma once
// FTPS certificates and FTP name encodings. A certificate the system's roots vouch for is
// accepted; any other is trusted on first use through the known-hosts lines, like an SSH key:
// the verifier turns an unknown or changed one away and leaves it in the `seen` slot, from
// which the connect makes the refusal the user decides on.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/remote/remote.hpp"
#include "core/text/text.hpp"
#include "remote/ftp_client.hpp"
#include "remote/refusal.hpp"

namespace vl::remote {

// The last certificate the verifier turned away, shared between it and the connect.
class SeenSlot {
  public:
    void put(HostKeyRefusal pair);
    std::optional<HostKeyRefusal> take();
    bool pending();

  private:
    std::mutex mu_;
    std::optional<HostKeyRefusal> pair_;
};

// Takes the pending certificate out of the slot as a refusal.
std::optional<Refusal> refusal_of(SeenSlot& seen);

// The "x509" key of a DER certificate: "SHA256:" and the unpadded Base64 of its digest.
std::string certificate_fingerprint(std::string_view der);

// One TLS client context for the site's control and data connections: the system's roots,
// TLS 1.2 and 1.3, and the trust-on-first-use verifier with `known`. `lookup_host` is the name
// (or address) the certificate must carry.
Result<std::shared_ptr<ftp::TlsSetup>> tls_connector(const RemoteSite& site, KnownHosts known,
                                                     std::shared_ptr<SeenSlot> seen,
                                                     std::string lookup_host);

// Command and reply texts in a legacy encoding.
class NameEncoding final : public ftp::NameCodec {
  public:
    explicit NameEncoding(encoding::TextEncoding encoding) : encoding_(encoding) {}
    std::string decode(std::string_view bytes) const override;
    Expected<std::string, IoError> encode(std::string_view text) const override;
    std::string name() const { return encoding_.id(); }

  private:
    encoding::TextEncoding encoding_;
};

// The codec for a site's name encoding: nothing for UTF-8 or a label that names no encoding.
std::shared_ptr<const ftp::NameCodec> name_codec(std::string_view label);

}  // namespace vl::remote
