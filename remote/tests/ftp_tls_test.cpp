// FTPS with explicit and implicit TLS, certificates trusted on first use, and legacy name
// encodings, against the pyftpdlib server with certificates made by the test.

#include <signal.h>

#include <cstdlib>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "remote/ftp.hpp"
#include "remote/ftp_tls.hpp"
#include "remote/pool.hpp"
#include "remote/transfers.hpp"
#include "remote/tests/ftp_fixture.hpp"

namespace vl::remote {
namespace ftp_tls_test {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::run_program;
using testing::TempFolder;

// The same constant goes into the server's user switch and into the client calls, so the two sides
// can't drift apart.
constexpr const char* kPassword = "tls-pw";

// A key and a certificate for 127.0.0.1: self-signed, or signed by `ca` when given.
void make_certificate(const fs::path& dir, const std::string& name,
                      const std::optional<std::string>& ca = std::nullopt) {
    // TlsServer and openssl_fingerprint rebuild these paths from the folder and the name, so the
    // .key and .crt endings must stay the same in all three places.
    const std::string key = (dir / (name + ".key")).string();
    const std::string crt = (dir / (name + ".crt")).string();
    if (!ca) {
        // CA:TRUE lets a certificate from this branch also serve as the signer in the branch
        // below. The clients connect by address, so the IP entry is what a host check can match,
        // and -nodes leaves the key without a passphrase, so nothing prompts.
        auto [rc, out] = run_program(
            "openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=" + name, "-addext",
             "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"});
        // A fatal assertion needs a function returning void and leaves only this function; the
        // caller goes on to its next statement.
        ASSERT_EQ(rc, 0);
        return;
    }
    const std::string csr = (dir / (name + ".csr")).string();
    const std::string ext = (dir / (name + ".ext")).string();
    // The address is given at signing time through an extension file, because the signing command
    // doesn't take extensions from the request by default.
    testing::write_file(ext, "subjectAltName=IP:127.0.0.1\n");
    auto [rc1, o1] =
        run_program("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + name});
    ASSERT_EQ(rc1, 0);
    // The signer's files must already be in the same folder, made by an earlier call without `ca`.
    const std::string ca_crt = (dir / (*ca + ".crt")).string();
    const std::string ca_key = (dir / (*ca + ".key")).string();
    auto [rc2, o2] =
        run_program("openssl", {"x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
                                "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext});
    ASSERT_EQ(rc2, 0);
}

// "SHA256:" and the unpadded Base64 digest of the DER certificate, by the openssl tools.
std::string openssl_fingerprint(const fs::path& dir, const std::string& name) {
    // The DER and digest files stay in the certificate folder and are overwritten when the same
    // name is asked for again.
    const std::string der = (dir / (name + ".der")).string();
    const std::string digest = (dir / (name + ".sha256")).string();
    run_program("openssl",
                {"x509", "-in", (dir / (name + ".crt")).string(), "-outform", "DER", "-out", der});
    run_program("openssl", {"dgst", "-sha256", "-binary", "-out", digest, der});
    // -A puts the Base64 on one line, so only padding and a final newline are left to strip from
    // the end.
    auto [rc, b64] = run_program("openssl", {"base64", "-A", "-in", digest});
    while (!b64.empty() && (b64.back() == '=' || b64.back() == '\n')) b64.pop_back();
    return "SHA256:" + b64;
}

// Members are destroyed in reverse order, so the server goes before the folder that holds its root
// and log. Keep `dir` declared first.
struct TlsServer {
    TempFolder dir;
    std::unique_ptr<FtpServer> server;

    // `cert` is a bare name such as "self", resolved to self.crt and self.key inside `certs`. The
    // switches in `more` go last on the command line.
    TlsServer(const std::string& mode, const std::string& cert, std::vector<std::string> more = {},
              const fs::path& certs = {}) {
        fs::create_directories(dir.path() / "root");
        // The one file in the root is what the tests' listings count on: one line, ending in
        // a.txt. The log sits beside the root, not in it, so it doesn't show up as a second entry.
        testing::write_file(dir.path() / "root" / "a.txt", "alpha");
        std::vector<std::string> args{
            "--tls=" + mode, "--cert=" + (certs / (cert + ".crt")).string(),
            "--key=" + (certs / (cert + ".key")).string(), std::string("--user=bob:") + kPassword};
        args.insert(args.end(), more.begin(), more.end());
        server = std::make_unique<FtpServer>(dir.path() / "root", dir.path() / "log", args);
    }
    // Anything but "implicit" gives the explicit protocol, so `mode` should be the string the
    // server was started with.
    RemoteSite site(const std::string& mode) const {
        return server->site(mode == "implicit" ? RemoteProtocol::ftpsImplicit
                                               : RemoteProtocol::ftpsExplicit);
    }
};

// Runs one LIST from start to finish on an open connection. It returns a value, so it can't use
// fatal assertions: failures are recorded and the lines read so far are returned, which callers
// then count.
std::vector<std::string> list_lines(FtpConn& conn) {
    std::vector<std::string> lines;
    auto started = conn.stream->start_transfer("LIST");
    EXPECT_TRUE(started) << (started ? "" : describe(started.error()));
    // With no transfer started there is nothing to read or finish.
    if (!started) return lines;
    auto read = conn.stream->read_lines([&](std::string l) { lines.push_back(std::move(l)); });
    EXPECT_TRUE(read) << (read ? "" : describe(read.error()));
    // The finish comes after the lines are read, and it completes the transfer so that the same
    // connection can be used for another listing.
    auto done = conn.stream->finish();
    EXPECT_TRUE(done) << (done ? "" : describe(done.error()));
    return lines;
}

// The tests of this suite share one set of certificates, made once before the first of them runs;
// each test starts a server of its own with one of the set.
class FtpTls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        certs_ = new TempFolder;
        make_certificate(certs_->path(), "self");
        make_certificate(certs_->path(), "other");
        make_certificate(certs_->path(), "ca");
        // This must come after "ca", whose key and certificate sign it.
        make_certificate(certs_->path(), "signed", "ca");
    }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    // Valid only between the suite's set-up and tear-down, as the pointer is null outside them.
    static const fs::path& certs() { return certs_->path(); }
    static TempFolder* certs_;
};
TempFolder* FtpTls::certs_ = nullptr;

// Connects twice to the same server: with no known hosts the certificate comes back as a refusal,
// and once the key from that refusal is trusted the same site opens.
TEST_F(FtpTls, SelfSignedIsTrustedOnFirstUse) {
    const std::string fingerprint = openssl_fingerprint(certs(), "self");
    // A SHA-256 digest is 32 bytes, which is 44 Base64 characters with one padding sign; stripped
    // of it, 43 follow the 7 of "SHA256:". This also catches an openssl step that produced
    // nothing.
    ASSERT_EQ(fingerprint.size(), 7u + 43u);
    for (std::string mode : {"explicit", "implicit"}) {
        SCOPED_TRACE(mode);
        TlsServer fx(mode, "self", {}, certs());
        ASSERT_TRUE(fx.server->up()) << fx.server->errors();
        auto site = fx.site(mode);
        site.host = " 127.0.0.1";  // stored as typed; looked up trimmed

        auto first = ftp_connect(site, std::string(kPassword), KnownHosts{});
        ASSERT_TRUE(first) << first.error().to_json_text();
        // A refusal is a successful result holding another alternative, not an error, so both
        // layers are checked before std::get.
        ASSERT_TRUE(std::holds_alternative<Refusal>(*first));
        auto outcome = outcome_of(std::get<Refusal>(*first)).to_json();
        EXPECT_EQ(outcome["kind"], "hostKeyUnknown");
        // The host is reported with its leading space, exactly as the site holds it.
        EXPECT_EQ(outcome["hostKey"]["host"], " 127.0.0.1");
        EXPECT_EQ(outcome["hostKey"]["port"], fx.server->port());
        EXPECT_EQ(outcome["hostKey"]["keyType"], "x509");
        EXPECT_EQ(outcome["hostKey"]["fingerprint"], fingerprint);
        // The login never started.
        EXPECT_EQ(fx.server->log().find("USER"), std::string::npos);

        KnownHosts known;
        // The key is passed on untouched, space in the host included, so the second connect also
        // shows that such an entry is found again.
        known.trust(std::get<HostKeyRefusal>(std::get<Refusal>(*first)).key);
        auto second = ftp_connect(site, std::string(kPassword), known);
        ASSERT_TRUE(second) << second.error().to_json_text();
        // The pointer looks into `second`, which must outlive its use.
        auto* opened = std::get_if<FtpOpened>(&*second);
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->conn.stream->secure());
        auto lines = list_lines(opened->conn);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].ends_with("a.txt"));
        // PROT P is the command that asks for encrypted data connections, so the listing was
        // protected as well as the login.
        EXPECT_NE(fx.server->log().find("PROT P"), std::string::npos);
    }
}

TEST_F(FtpTls, ChangedCertificateNamesTheStoredFingerprint) {
    TlsServer fx("explicit", "other", {}, certs());
    ASSERT_TRUE(fx.server->up()) << fx.server->errors();
    auto site = fx.site("explicit");
    KnownHosts known;
    // The entry has the server's own host, port and key type but the fingerprint of another
    // certificate, so only the fingerprint differs.
    known.trust({site.host, site.port, "x509", openssl_fingerprint(certs(), "self")});
    auto result = ftp_connect(site, std::string(kPassword), known);
    ASSERT_TRUE(result) << result.error().to_json_text();
    ASSERT_TRUE(std::holds_alternative<Refusal>(*result));
    auto outcome = outcome_of(std::get<Refusal>(*result)).to_json();
    EXPECT_EQ(outcome["kind"], "hostKeyChanged");
    // The outcome carries both sides: `hostKey` is what the server presented now,
    // `knownFingerprint` is what was stored.
    EXPECT_EQ(outcome["hostKey"]["fingerprint"], openssl_fingerprint(certs(), "other"));
    EXPECT_EQ(outcome["knownFingerprint"], openssl_fingerprint(certs(), "self"));
}

TEST_F(FtpTls, CertificateFromATrustedAuthorityNeedsNoLine) {
    TlsServer fx("explicit", "signed", {}, certs());
    ASSERT_TRUE(fx.server->up()) << fx.server->errors();
    auto site = fx.site("explicit");
    // A different "x509" line on file does not matter when the roots vouch for the server.
    KnownHosts known;
    known.trust({site.host, site.port, "x509", openssl_fingerprint(certs(), "self")});
    const char* before = std::getenv("SSL_CERT_FILE");
    // The value is copied because setenv may invalidate the pointer from getenv. An empty optional
    // means the variable was unset, which is different from set to an empty string.
    std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("SSL_CERT_FILE", (certs() / "ca.crt").c_str(), 1);
    auto result = ftp_connect(site, std::string(kPassword), known);
    // The environment is restored before any assertion on the result, since a fatal one returns at
    // once and would leave the test authority trusted for later tests in this process.
    if (saved)
        ::setenv("SSL_CERT_FILE", saved->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(result) << result.error().to_json_text();
    EXPECT_TRUE(std::holds_alternative<FtpOpened>(*result));

    // Without that authority the same certificate is only a changed key.
    auto again = ftp_connect(site, std::string(kPassword), known);
    // Only the environment changed between the two connects, so this result also shows that the
    // trusted roots are looked up anew for a connect and not kept from the previous one.
    ASSERT_TRUE(again) << again.error().to_json_text();
    ASSERT_TRUE(std::holds_alternative<Refusal>(*again));
    EXPECT_EQ(outcome_of(std::get<Refusal>(*again)).to_json()["kind"], "hostKeyChanged");
}

TEST_F(FtpTls, DataConnectionsResumeTheControlSession) {
    TlsServer fx("explicit", "self", {"--strict-resume"}, certs());
    ASSERT_TRUE(fx.server->up()) << fx.server->errors();
    // A client that does not resume (Python's ftplib) is refused by the strict server.
    const std::string script =
        "import ftplib, ssl, sys\n"
        "c = ssl.create_default_context(); c.check_hostname = False; c.verify_mode = "
        "ssl.CERT_NONE\n"
        "f = ftplib.FTP_TLS(context=c); f.connect('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
        "f.login('bob', sys.argv[2]); f.prot_p()\n"
        "try:\n    f.retrlines('LIST', lambda line: None); print('listed')\n"
        "except ftplib.all_errors as e:\n    print('refused', e)\n";
    // With -c, sys.argv[0] is "-c", so the port and the password arrive as arguments 1 and 2.
    auto [rc, out] = run_program("/usr/bin/python3",
                                 {"-c", script, std::to_string(fx.server->port()), kPassword});
    // The script catches errors around the LIST only. A failed connect or login prints no
    // "refused" line and fails here, so this can't pass for the wrong reason.
    EXPECT_TRUE(out.starts_with("refused")) << out;

    auto site = fx.site("explicit");
    KnownHosts known;
    known.trust({site.host, site.port, "x509", openssl_fingerprint(certs(), "self")});
    auto result = ftp_connect(site, std::string(kPassword), known);
    ASSERT_TRUE(result) << result.error().to_json_text();
    auto* opened = std::get_if<FtpOpened>(&*result);
    ASSERT_NE(opened, nullptr);
    // Three listings on one control connection make three data connections, so resuming has to
    // work again after the first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list_lines(opened->conn).size(), 1u);
}

TEST(FtpNames, LegacyEncoding) {
    TempFolder dir;
    fs::create_directories(dir.path() / "root");
    // The name is UTF-8 on disk, and é is the two bytes C3 A9. The server sends it as the single
    // windows-1252 byte E9, and the client must turn it back.
    testing::write_file(dir.path() / "root" / "caf\xc3\xa9.txt", "x");
    FtpServer server(dir.path() / "root", dir.path() / "log",
                     {"--encoding=cp1252", std::string("--user=bob:") + kPassword});
    ASSERT_TRUE(server.up()) << server.errors();
    auto site = server.site();
    // The label has spaces around it and is an alias: the error expected below names windows-1252.
    site.nameEncoding = " latin1 ";

    // A folder name that windows-1252 cannot hold is refused before anything is sent.
    site.initialDir = "\xc4\x9f";  // ğ
    auto refused = ftp_connect(site, std::string(kPassword), KnownHosts{});
    // Unlike an unknown certificate, this is an error and not a Refusal.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the name cannot be written in windows-1252");
    for (const auto& line : server.log_lines()) EXPECT_FALSE(line.starts_with("CWD")) << line;

    // Without a start folder the same site and encoding connect, so the failure above came from
    // the name alone.
    site.initialDir.reset();
    auto result = ftp_connect(site, std::string(kPassword), KnownHosts{});
    ASSERT_TRUE(result) << result.error().to_json_text();
    auto* opened = std::get_if<FtpOpened>(&*result);
    ASSERT_NE(opened, nullptr);
    auto lines = list_lines(opened->conn);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("caf\xc3\xa9.txt")) << lines[0];

    // Labels that name no encoding, and UTF-8 itself, install nothing.
    for (const char* label : {"", "utf-8", "UTF8", "no-such-encoding"})
        EXPECT_EQ(name_codec(label), nullptr) << label;
    EXPECT_NE(name_codec("latin1"), nullptr);
}

// A cancel while the server's process is stopped ends an upload, a download and a text save as
// cancelled, long before the idle limit and with no time-out reported later, over FTP and FTPS
// alike; once the server runs again the site's next call gets through, the file as it was.
TEST_F(FtpTls, CancelWhileTheServerIsStopped) {
    // "none" runs plain FTP and skips both the TLS switches and the certificate step.
    for (std::string mode : {"none", "explicit"}) {
        SCOPED_TRACE(mode);
        TempFolder dir;
        const fs::path root = dir.path() / "root";
        fs::create_directories(root);
        testing::write_file(root / "doc.txt", "good\n");
        testing::write_file(root / "big.bin", "");
        // Growing an empty file fills it with zeros without writing 64 MiB from the test.
        fs::resize_file(root / "big.bin", 64 * 1024 * 1024);
        const std::string local = (dir.path() / "local.bin").string();
        testing::write_file(local, "");
        fs::resize_file(local, 64 * 1024 * 1024);
        std::vector<std::string> args{std::string("--user=bob:") + kPassword};
        if (mode != "none") {
            args.push_back("--tls=" + mode);
            args.push_back("--cert=" + (certs() / "self.crt").string());
            args.push_back("--key=" + (certs() / "self.key").string());
        }
        FtpServer server(root, dir.path() / "log", args);
        ASSERT_TRUE(server.up()) << server.errors();
        const RemoteSite site =
            server.site(mode == "none" ? RemoteProtocol::ftp : RemoteProtocol::ftpsExplicit);
        KnownHosts known;
        if (mode != "none") {
            // A first connect with no known hosts is made just to obtain the server's key from its
            // refusal.
            auto first = ftp_connect(site, std::string(kPassword), KnownHosts{});
            ASSERT_TRUE(first && std::holds_alternative<Refusal>(*first));
            known.trust(std::get<HostKeyRefusal>(std::get<Refusal>(*first)).key);
        }
        // The pool takes a path, so the trusted key goes through its text form in a file. For
        // plain FTP the set is empty.
        const std::string known_hosts = (dir.path() / "known_hosts").string();
        testing::write_file(known_hosts, known.to_text());
        RemotePool pool;
        RemoteConnectRequest request{site, std::string(kPassword), false};
        // The site is connected while the server still runs, so the cases below start from a
        // working connection.
        auto connected = pool.connect(request, known_hosts);
        ASSERT_TRUE(connected && std::holds_alternative<Connected>(connected->value));

        using Run = std::function<Status(Progress&)>;
        // The operations return different results, so the wrappers reduce them to a Status: the
        // error is passed on and a value is dropped.
        const std::pair<const char*, Run> cases[] = {
            {"upload",
             [&](Progress& p) -> Status {
                 auto st = upload(pool, site.id, local, "/up.bin", p);
                 if (!st) return fail(st.error());
                 return {};
             }},
            {"download",
             [&](Progress& p) {
                 return download(pool, site.id, "/big.bin", (dir.path() / "down.bin").string(),
                                 p);
             }},
            {"save",
             [&](Progress& p) -> Status {
                 // The save takes the bare cancel flag where the transfers take the whole
                 // Progress.
                 auto st = pool.write(site.id, "/doc.txt",
                                      std::make_shared<const std::string>("new"), p.cancel_flag());
                 if (!st) return fail(st.error());
                 return {};
             }},
        };
        // The cases share one pool and site, so each also depends on the site having recovered
        // from the cancel before it.
        for (const auto& [name, run] : cases) {
            SCOPED_TRACE(name);
            // The flag is registered before the work starts, so a cancel that arrives ahead of the
            // worker thread is still seen by it.
            auto flag = pool.start_transfer("x");
            Progress progress(flag, nullptr);
            // Stopped before the call: it waits on a command's reply, where no data flows.
            ::kill(server.pid(), SIGSTOP);
            // The call runs on another thread because it would block this one while the server is
            // stopped. The future's destructor waits for that thread, so the captured references
            // stay valid.
            auto done = std::async(std::launch::async, [&] { return run(progress); });
            pool.cancel("x");
            const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            ::kill(server.pid(), SIGCONT);
            pool.end_transfer("x");
            // Checked only after the server has been resumed: a fatal return also waits for the
            // worker and shuts the server down, which a stopped process could hold up.
            ASSERT_TRUE(ended);
            auto result = done.get();
            ASSERT_FALSE(result);
            // Both code and message are compared, so a time-out reported in place of the cancel
            // would fail.
            EXPECT_EQ(result.error(), VlError(ErrorCode::cancelled, "transfer cancelled"));
            // The test doesn't reconnect the site itself; this call has to get through on its own.
            auto st = pool.stat(site.id, "/doc.txt");
            ASSERT_TRUE(st) << st.error().to_json_text();
            // Read straight from the server's folder, so a half-done save would show here.
            EXPECT_EQ(testing::read_file(root / "doc.txt"), "good\n");
        }
    }
}

}  // namespace
}  // namespace ftp_tls_test
}  // namespace vl::remote
